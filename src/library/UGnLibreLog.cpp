// The process error log of TDtmGnLibre: its three modes, the clean-up of a session's log on the server.
#include "library/UGnLibre.h"

#include "data/ClientDataSet.h"
#include "data/USClientDataSet.h"
#include "data/USDCOMConnection.h"
#include "data/USDatabase.h"
#include "data/USQuery.h"
#include "platform/core/Clock.h"
#include "platform/core/Errors.h"
#include "platform/core/Platform.h"
#include "platform/core/Variants.h"

#include <QFile>
#include <QLocale>
#include <cmath>
#include <optional>

namespace {

// Longest entry kept in a single write, counted in characters over the whole text, code prefix
// included. It is also the width of the client list's TXT_ERRO field, so the two must change
// together.
constexpr int kLargoEntrada = 1024;
// Number of pending rows at which GrabarEnCache sends the cache to the database by itself; a
// smaller remainder waits for a call to AplicarLogCache.
constexpr int kLoteCache = 50;

// Dialect names as SDatabase::Dialect() is compared with them here: exact text, upper case.
const QString kMotorMssql = QStringLiteral("MSSQL");
const QString kMotorOra = QStringLiteral("ORA");
const QString kMotorSqlite = QStringLiteral("SQLITE");

// Fragments of driver messages that say nothing to the user, removed in this order in any letter case.
const char* const kFragmentos[] = {
    "[Phys]",
    "[ODBC]",
    "[Microsoft]",
    "[SQL Server Native Client 10.0]",
    "[SQL Server Native Client 11.0]",
    "[SQL Server Native Client 12.0]",
    "[SQL Server]",
    "dbo.",
    "[Firedac]",
};

// Gives empty text when the query has no connection. Empty text equals none of the engine names,
// so a test against this result also guards the use of Connection() that follows it.
QString motorDe(const SQuery& query) {
    return query.Connection() ? query.Connection()->Dialect() : QString();
}

// Reads a variant as a number the way the log's codes need it: an empty variant counts as 0, while
// a null one, or text that is not a number, gives no value and leaves the caller to use the text
// itself.
std::optional<double> comoNumero(const QVariant& valor) {
    if (zb::VarIsEmpty(valor))
        return 0.0;
    if (zb::VarIsNull(valor))
        return std::nullopt;
    bool ok = false;
    double numero = 0;
    switch (valor.metaType().id()) {
    case QMetaType::QString: {
        const QString texto = valor.toString().trimmed();
        // The C locale goes first, so "12.5" is twelve and a half whatever the user's settings;
        // the default locale only sees text the C locale rejected.
        numero = QLocale::c().toDouble(texto, &ok);
        if (!ok)
            numero = QLocale().toDouble(texto, &ok);
        break;
    }
    case QMetaType::Bool:
        // True is -1, not 1, so a code of true is written as "-1".
        return valor.toBool() ? -1.0 : 0.0;
    default:
        numero = valor.toDouble(&ok);
    }
    return ok ? std::optional<double>(numero) : std::nullopt;
}

// Builds the UPDATE that adds an entry to a run's existing row. The line break and the new text
// are joined inside the database, so the stored text is never read back here. SQL Server joins
// with + and needs the cast to do so on a long text column; an engine that is neither SQL Server
// nor SQLite, or an unknown one, gets the || and CHR form.
QStringList sentenciaAgregar(const QString& motor) {
    QStringList sql{QStringLiteral(" UPDATE GN_DLOGE SET ")};
    if (motor == kMotorMssql)
        sql << QStringLiteral(
            " TXT_ERRO = CAST(TXT_ERRO AS NVARCHAR(MAX)) + CHAR(13) + CHAR(10) + :PST_TXT_ERRO ");
    else if (motor == kMotorSqlite) // SQLite names the function char
        sql << QStringLiteral(" TXT_ERRO = TXT_ERRO || char(13)||char(10) || :PST_TXT_ERRO ");
    else
        sql << QStringLiteral(" TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO ");
    // Trailing blanks are removed from the columns but not from the parameters, so the caller must
    // pass the user and program already trimmed. These five conditions are the same key
    // QryConteoLog counts by; if they differed, a row could be counted and then not updated.
    sql << QStringLiteral(" WHERE COD_EMPR = :PSM_COD_EMPR ")
        << QStringLiteral("   AND RMT_LOGP = :PIN_RMT_LOGP ")
        << QStringLiteral("   AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA) ")
        << QStringLiteral("   AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG) ")
        << QStringLiteral("   AND RMT_THRD = :PIN_RMT_THRD ");
    return sql;
}

// Builds the INSERT of a new log row. Only Oracle's form names RMT_ERRO, because elsewhere the
// database fills that column. The two conditional pieces, column and parameter, must stay at the
// same position in their lists.
QStringList sentenciaInsertar(bool oracle) {
    QStringList sql{QStringLiteral(" INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, "),
                    QStringLiteral("                       COD_EMPR, RMT_LOGP, COD_USUA, "),
                    QStringLiteral("                       COD_PROG, FEC_PROC, "),
                    QStringLiteral("                       RMT_THRD, TXT_ERRO  ")};
    if (oracle)
        sql << QStringLiteral(", RMT_ERRO ");
    sql << QStringLiteral(") ") << QStringLiteral(" VALUES (:PST_ACT_USUA, :PDT_ACT_HORA, :PST_ACT_ESTA, ")
        << QStringLiteral("         :PSM_COD_EMPR, :PIN_RMT_LOGP, :PST_COD_USUA, ")
        << QStringLiteral("         :PST_COD_PROG, :PDT_FEC_PROC, ")
        << QStringLiteral("         :PIN_RMT_THRD, :PST_TXT_ERRO  ");
    if (oracle)
        sql << QStringLiteral(", :PIN_RMT_ERRO ");
    sql << QStringLiteral(") ");
    return sql;
}

// The limit applies to the finished entry, so a code prefix takes its room from the message.
QString cortar(const QString& texto, bool corta) {
    return corta ? texto.left(kLargoEntrada) : texto;
}

// EjecutarLimpieza sends the values of these three statements as a plain list, so each one must
// keep its parameters in the order company, session number, user, program.
const char* const kBorrarDetalle =
    " DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND "
    "(UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = "
    "UPPER(RTRIM(:PST_COD_PROG))) ";
const char* const kBorrarCabecera =
    " DELETE FROM GN_LOGPR  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND "
    "(UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = "
    "UPPER(RTRIM(:PST_COD_PROG))) ";
// The session number is matched against RMT_IPRO here. Unlike the two log deletes, this comparison
// ignores letter case only and does not trim blanks.
const char* const kBorrarRegistro =
    " DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND        (RMT_IPRO = :PIN_RMT_IPRO) AND       "
    " "
    "(UPPER (COD_USUA) = UPPER (:PST_COD_USUA)) AND        (UPPER (COD_PROG) = UPPER (:PST_COD_PROG)) ";

} // namespace

// Prepares the queries without a connection; InicLog gives them one. The insert and append queries
// get only a name here, because their text depends on the engine and is written by InicLog too.
TDtmGnLibre::TDtmGnLibre(QObject* parent)
    : QObject(parent), m_qryBuscarProg(std::make_unique<SQuery>()),
      m_qryConteoLog(std::make_unique<SQuery>()), m_qryInsertLog(std::make_unique<SQuery>()),
      m_qryAppendLog(std::make_unique<SQuery>()), m_qryLogCache(std::make_unique<SQuery>()),
      m_qryGnDloge(std::make_unique<SClientDataSet>()) {
    m_qryBuscarProg->SetName(QStringLiteral("QryBuscarProg"));
    m_qryBuscarProg->SQL().SetText(QStringLiteral("SELECT COD_PROG\nFROM GN_PROGR\nWHERE UPPER (COD_PROG) = "
                                                  "UPPER (:PSTCODPROG)"));
    m_qryConteoLog->SetName(QStringLiteral("QryConteoLog"));
    m_qryConteoLog->SQL().SetText(QStringLiteral("SELECT COUNT(COD_EMPR) AS CONTEO\nFROM GN_DLOGE\n"
                                                 "WHERE COD_EMPR = :PSM_COD_EMPR\n"
                                                 "  AND RMT_LOGP = :PIN_RMT_LOGP\n"
                                                 "  AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA)\n"
                                                 "  AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG)\n"
                                                 "  AND RMT_THRD = :PIN_RMT_THRD"));
    m_qryInsertLog->SetName(QStringLiteral("QryInsertLog"));
    m_qryAppendLog->SetName(QStringLiteral("QryAppendLog"));
    m_qryLogCache->SetName(QStringLiteral("QryLogCache"));
    // The condition is never true, so opening this query brings the columns and no rows: it serves
    // only to append.
    m_qryLogCache->SQL().SetText(QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA,\nCOD_EMPR, RMT_LOGP, "
                                                "COD_USUA,\nCOD_PROG, FEC_PROC, RMT_ERRO,\nRMT_THRD, "
                                                "TXT_ERRO\nFROM GN_DLOGE\nWHERE 1 = 0"));
    // With cached updates a posted row stays in memory until ApplyUpdates, which is what makes the
    // batches of the cached mode possible.
    m_qryLogCache->SetCachedUpdates(true);
    m_qryGnDloge->SetName(QStringLiteral("QryGnDloge"));
    m_qryGnDloge->SetProviderName(QStringLiteral("DtsPGnDloge"));
    m_qryGnDloge->Params().CreateParam(rpc::FieldType::SmallInt, QStringLiteral("PSM_COD_EMPR"));
    m_qryGnDloge->Params().CreateParam(rpc::FieldType::Integer, QStringLiteral("PIN_RMT_LOGP"));
    m_qryGnDloge->Params().CreateParam(rpc::FieldType::String, QStringLiteral("PST_COD_PROG"));
}

// Defined here and not in the header because the header only forward-declares the classes held by
// unique_ptr, and destroying them needs their full definitions. This is also why QFile is
// included.
TDtmGnLibre::~TDtmGnLibre() = default;

// Takes out every occurrence of each fragment, wherever it stands. For example "[Microsoft][SQL
// Server]Invalid object name 'dbo.X'" becomes "Invalid object name 'X'".
QString TDtmGnLibre::DepurarMensaje(const QString& pStMensaje) {
    QString texto = pStMensaje;
    for (const char* fragmento : kFragmentos)
        texto.remove(QString::fromLatin1(fragmento), Qt::CaseInsensitive);
    return texto;
}

// A numeric code is written as a whole number, with halves rounded away from zero: "0012" gives
// "<b>12</b>  " and 12.5 gives "<b>13</b>  ". A code such as "E12" is not a number and keeps its
// own text.
QString TDtmGnLibre::TextoCodigo(const QVariant& pVaCodigo) {
    const std::optional<double> numero = comoNumero(pVaCodigo);
    // Infinity and NaN are kept as text because converting them to an integer is undefined.
    const QString codigo = numero && std::isfinite(*numero) ? QString::number(qint64(std::round(*numero)))
                                                            : pVaCodigo.toString();
    return QStringLiteral("<b>") + codigo + QStringLiteral("</b>  ");
}

// Returns the list open and ready for Append, creating it again if somebody closed it. The module
// keeps ownership of the pointer.
TClientDataSet* TDtmGnLibre::CdsRptErrores() {
    if (!m_cdsRptErrores) {
        m_cdsRptErrores = std::make_unique<TClientDataSet>();
        m_cdsRptErrores->SetName(QStringLiteral("CdsRptErrores"));
        m_cdsRptErrores->AddFieldDef(QStringLiteral("TXT_ERRO"), rpc::FieldType::String, kLargoEntrada);
    }
    if (!m_cdsRptErrores->Active())
        m_cdsRptErrores->CreateDataSet();
    return m_cdsRptErrores.get();
}

// Rows that failed in an earlier apply are still pending and are counted too.
int TDtmGnLibre::PendientesLogCache() const {
    return m_qryLogCache->ChangeCount();
}

// Starts the direct mode, and is also the first half of the cached one. The program must exist in
// GN_PROGR, otherwise the call raises. By then the company, the program, the connections and the
// emptied client list have already changed, while the process date, session and thread still hold
// their previous values.
void TDtmGnLibre::InicLog(const QString& pStNomProg, qint16 pSmCodigoEmpresa, qint32 pInSessionID,
                          SDatabase* pDataBase, const QString& pStCodUsua, const QDateTime& pDtFecProc,
                          const QString& pStSqlQbe, qint32 pInThreadID) {
    Q_UNUSED(pStSqlQbe);
    gBoCacheLogErrores = false;
    // A user already set is kept: the parameter counts only while gStCodUsua is blank, so a later
    // start does not replace the user of an earlier one.
    if (gStCodUsua.trimmed().isEmpty())
        gStCodUsua = pStCodUsua;
    gStCodProg = pStNomProg;
    gSmCodigoEmpresa = pSmCodigoEmpresa;
    gBoIndErro = false;
    CdsRptErrores()->EmptyDataSet();
    // All the log's queries share one connection. The engine tests and the SET NOCOUNT statements
    // rely on this, since one query's connection is used to prepare the session for another.
    for (SQuery* query : {m_qryBuscarProg.get(), m_qryConteoLog.get(), m_qryInsertLog.get(),
                          m_qryAppendLog.get(), m_qryLogCache.get()})
        query->SetConnection(pDataBase);
    if (gStCodProg.trimmed().isEmpty())
        gStCodProg = ProgramaPorDefecto();
    SQuery& buscar = *m_qryBuscarProg;
    buscar.Close();
    buscar.ParamByName(QStringLiteral("PSTCODPROG")).SetAsString(gStCodProg);
    try {
        buscar.Open();
        if (buscar.IsEmpty())
            throw zb::Exception(
                QStringLiteral("Error al iniciar Log de Errores: El código de programa no ha sido "
                               "encontrado en el maestro de programas."));
        // The search ignores letter case, so the program is replaced by the spelling of the master
        // table, and that is what the log rows store.
        gStCodProg = buscar.FieldByName(QStringLiteral("COD_PROG")).AsString().trimmed();
    } catch (...) {
        // Closes the look-up on the failing path as well, both when the program is not found and
        // when the query itself fails.
        buscar.Close();
        throw;
    }
    buscar.Close();
    gDtFecProc = pDtFecProc;
    gInRmtLogP = pInSessionID;
    gInRmtThrd = pInThreadID;
    const QString motor = pDataBase ? pDataBase->Dialect() : QString();
    // The statements are rewritten at every start because the engine may change with the
    // connection. This has to come after SetConnection, since motorDe reads the engine from the
    // insert query's connection.
    m_qryAppendLog->SQL().Assign(sentenciaAgregar(motor));
    m_qryInsertLog->SQL().Assign(sentenciaInsertar(motorDe(*m_qryInsertLog) == kMotorOra));
}

// InicLog does the common work and leaves the direct mode set, so the cached mode is switched on
// as the last step. If anything before it raises, the module stays in direct mode.
void TDtmGnLibre::InicLogCache(const QString& pStNomProg, qint16 pSmCodigoEmpresa, qint32 pInSessionID,
                               SDatabase* pDataBase, const QString& pStCodUsua, const QDateTime& pDtFecProc,
                               const QString& pStSqlQbe, qint32 pInThreadID) {
    InicLog(pStNomProg, pSmCodigoEmpresa, pInSessionID, pDataBase, pStCodUsua, pDtFecProc, pStSqlQbe,
            pInThreadID);
    if (motorDe(*m_qryLogCache) == kMotorOra) {
        // Oracle has no column the database fills: the log writes the error number itself.
        if (!m_qryLogCache->Active())
            m_qryLogCache->Open();
        // The field exists only once the query is open, hence the Open before it. GrabarEnCache
        // writes 0 into this field on Oracle.
        m_qryLogCache->FieldByName(QStringLiteral("RMT_ERRO")).SetReadOnly(false);
    }
    gBoCacheLogErrores = true;
}

// Resets only the mode, the error flag and the list; the run context and the connections stay as
// they were. Lines enter the list through GrabarLogCli and GrabarLogQ2Cli, while GrabarLog still
// writes to the database.
void TDtmGnLibre::InicLog() {
    gBoCacheLogErrores = false;
    gBoIndErro = false;
    CdsRptErrores()->EmptyDataSet();
}

// Logs an error with its code, limited to 1024 characters in all when it starts a row. The prefix
// "<b>12</b>  " takes 11 of them, which leaves 1013 for the message. gBoIndErro is raised before
// writing, so the run counts as having errors even if the write fails.
void TDtmGnLibre::GrabarLog(const QVariant& pVaCodigo, const QString& pStMenErro) {
    const QString mensaje = DepurarMensaje(pStMenErro);
    gBoIndErro = true;
    GrabarEntrada(TextoCodigo(pVaCodigo) + mensaje, true);
}

// Logs a message with no code prefix and no length limit.
void TDtmGnLibre::GrabarLogQ2(const QString& pStMenErro) {
    const QString mensaje = DepurarMensaje(pStMenErro);
    gBoIndErro = true;
    GrabarEntrada(mensaje, false);
}

// Common path of both database modes. On SQL Server the session must end with NOCOUNT ON whether
// the write succeeded or not, because GrabarDirecto turns it off; that is why the statement
// appears on both the failing and the normal path.
void TDtmGnLibre::GrabarEntrada(const QString& pStEntrada, bool pBoCortar) {
    try {
        if (gBoCacheLogErrores)
            GrabarEnCache(pStEntrada, pBoCortar);
        else
            GrabarDirecto(pStEntrada, pBoCortar);
    } catch (...) {
        if (motorDe(*m_qryInsertLog) == kMotorMssql)
            m_qryInsertLog->Connection()->ExecSQL(QStringLiteral("SET NOCOUNT ON"));
        throw;
    }
    if (motorDe(*m_qryInsertLog) == kMotorMssql)
        m_qryInsertLog->Connection()->ExecSQL(QStringLiteral("SET NOCOUNT ON"));
}

// Adds one row per entry in memory, without looking for an earlier row of the same run as the
// direct mode does.
void TDtmGnLibre::GrabarEnCache(const QString& pStEntrada, bool pBoCortar) {
    SQuery& cache = *m_qryLogCache;
    if (!cache.Active())
        cache.Open();
    const QDateTime ahora = zb::Platform::get<zb::Clock>().now();
    cache.Append();
    cache.FieldByName(QStringLiteral("ACT_USUA")).SetValue(gStCodUsua);
    cache.FieldByName(QStringLiteral("ACT_HORA")).SetValue(ahora);
    cache.FieldByName(QStringLiteral("ACT_ESTA")).SetValue(QStringLiteral("A"));
    cache.FieldByName(QStringLiteral("COD_EMPR")).SetValue(int(gSmCodigoEmpresa));
    cache.FieldByName(QStringLiteral("RMT_LOGP")).SetValue(gInRmtLogP);
    cache.FieldByName(QStringLiteral("COD_USUA")).SetValue(gStCodUsua);
    cache.FieldByName(QStringLiteral("COD_PROG")).SetValue(gStCodProg);
    cache.FieldByName(QStringLiteral("FEC_PROC")).SetValue(gDtFecProc);
    if (motorDe(cache) == kMotorOra)
        cache.FieldByName(QStringLiteral("RMT_ERRO")).SetValue(0);
    cache.FieldByName(QStringLiteral("RMT_THRD")).SetValue(gInRmtThrd);
    cache.FieldByName(QStringLiteral("TXT_ERRO")).SetValue(cortar(pStEntrada, pBoCortar));
    cache.Post();
    // The entry that brings the pending rows to 50 sends them all. Failed rows stay in the count:
    // if 3 remain, the next batch leaves after 47 new entries. An error raised by the apply
    // reaches whoever was logging that entry.
    if (cache.ChangeCount() >= kLoteCache)
        AplicarLogCache();
}

// Keeps one row per company, session, user, program and thread: it counts the rows of that key,
// inserts when there is none and appends otherwise. Three errors of one thread make one insert and
// two appends, giving a single row with three entries separated by line breaks. pBoCortar acts
// only on the insert; appended entries go in whole.
void TDtmGnLibre::GrabarDirecto(const QString& pStEntrada, bool pBoCortar) {
    // Trimmed, upper-case copies used only to find the row. The insert stores the user and program
    // as the context holds them.
    const QString usuario = gStCodUsua.trimmed().toUpper();
    const QString programa = gStCodProg.trimmed().toUpper();
    try {
        // With NOCOUNT off the server reports the number of affected rows to the driver;
        // GrabarEntrada turns it on again afterwards.
        if (motorDe(*m_qryAppendLog) == kMotorMssql)
            m_qryAppendLog->Connection()->ExecSQL(QStringLiteral("SET NOCOUNT OFF"));
        SQuery& conteo = *m_qryConteoLog;
        conteo.Close();
        conteo.ParamByName(QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(gSmCodigoEmpresa);
        conteo.ParamByName(QStringLiteral("PIN_RMT_LOGP")).SetAsInteger(gInRmtLogP);
        conteo.ParamByName(QStringLiteral("PST_COD_USUA")).SetAsString(usuario);
        conteo.ParamByName(QStringLiteral("PST_COD_PROG")).SetAsString(programa);
        conteo.ParamByName(QStringLiteral("PIN_RMT_THRD")).SetAsInteger(gInRmtThrd);
        conteo.Open();
        const int filas = conteo.FieldByName(QStringLiteral("CONTEO")).AsInteger();
        conteo.Close();
        if (filas < 1) {
            SQuery& insertar = *m_qryInsertLog;
            insertar.ParamByName(QStringLiteral("PST_ACT_USUA")).SetAsString(gStCodUsua);
            insertar.ParamByName(QStringLiteral("PDT_ACT_HORA"))
                .SetAsDateTime(zb::Platform::get<zb::Clock>().now());
            insertar.ParamByName(QStringLiteral("PST_ACT_ESTA")).SetAsString(QStringLiteral("A"));
            insertar.ParamByName(QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(gSmCodigoEmpresa);
            insertar.ParamByName(QStringLiteral("PIN_RMT_LOGP")).SetAsInteger(gInRmtLogP);
            insertar.ParamByName(QStringLiteral("PST_COD_USUA")).SetAsString(gStCodUsua);
            insertar.ParamByName(QStringLiteral("PST_COD_PROG")).SetAsString(gStCodProg);
            insertar.ParamByName(QStringLiteral("PDT_FEC_PROC")).SetAsDateTime(gDtFecProc);
            // Only the Oracle insert has this parameter, so it is looked up as optional.
            if (SQueryParam* error = insertar.FindParam(QStringLiteral("PIN_RMT_ERRO")))
                error->SetAsInteger(0);
            insertar.ParamByName(QStringLiteral("PIN_RMT_THRD")).SetAsInteger(gInRmtThrd);
            insertar.ParamByName(QStringLiteral("PST_TXT_ERRO")).SetAsString(cortar(pStEntrada, pBoCortar));
            insertar.ExecSQL();
        } else {
            SQuery& agregar = *m_qryAppendLog;
            agregar.ParamByName(QStringLiteral("PST_TXT_ERRO")).SetAsString(pStEntrada);
            agregar.ParamByName(QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(gSmCodigoEmpresa);
            agregar.ParamByName(QStringLiteral("PIN_RMT_LOGP")).SetAsInteger(gInRmtLogP);
            agregar.ParamByName(QStringLiteral("PST_COD_USUA")).SetAsString(usuario);
            agregar.ParamByName(QStringLiteral("PST_COD_PROG")).SetAsString(programa);
            agregar.ParamByName(QStringLiteral("PIN_RMT_THRD")).SetAsInteger(gInRmtThrd);
            agregar.ExecSQL();
        }
    } catch (const zb::Exception& e) {
        // Adds the origin to the message of the module's own exceptions; exceptions of other types
        // pass through unchanged.
        throw zb::Exception(QStringLiteral("Error GrabarLog: ") + e.message());
    }
}

// Adds a line to the client list without touching the database. Blanks around the message are
// trimmed before the code is put in front, so the two blanks after the code remain, and the result
// is cut to the width of the field.
void TDtmGnLibre::GrabarLogCli(const QVariant& pVaCodigo, const QString& pStMenErro) {
    const QString mensaje = DepurarMensaje(pStMenErro);
    gBoIndErro = true;
    TClientDataSet* lista = CdsRptErrores();
    lista->Append();
    lista->FieldByName(QStringLiteral("TXT_ERRO"))
        ->SetAsString((TextoCodigo(pVaCodigo) + mensaje.trimmed()).left(kLargoEntrada));
    lista->Post();
}

// The same as GrabarLogCli without the code, so the message has the full width to itself.
void TDtmGnLibre::GrabarLogQ2Cli(const QString& pStMenErro) {
    const QString mensaje = DepurarMensaje(pStMenErro);
    gBoIndErro = true;
    TClientDataSet* lista = CdsRptErrores();
    lista->Append();
    lista->FieldByName(QStringLiteral("TXT_ERRO"))->SetAsString(mensaje.trimmed().left(kLargoEntrada));
    lista->Post();
}

// Does nothing when the cache was never opened or has no changes, so it can be called at the end
// of any run. That last call is needed for batches that did not reach 50 rows.
void TDtmGnLibre::AplicarLogCache() {
    SQuery& cache = *m_qryLogCache;
    if (!cache.Active() || cache.ChangeCount() == 0)
        return;
    // Rows that went in leave the pending set at once, so the next apply offers only the failed ones.
    const int fallidas = cache.ApplyUpdates(-1);
    if (fallidas > 0)
        throw zb::EDatabaseError(QStringLiteral("No se grabaron %1 registros del log de errores: %2")
                                     .arg(fallidas)
                                     .arg(cache.FirstApplyError()));
}

// Gives the closing time through pDtHorFina and nothing else. It does not send cached rows, so
// AplicarLogCache has to be called separately.
void TDtmGnLibre::CerrarLog(const QDateTime& pDtHorInic, QDateTime& pDtHorFina) {
    Q_UNUSED(pDtHorInic);
    pDtHorFina = zb::Platform::get<zb::Clock>().now();
}

// Runs one delete through the application server's EjecutarSQL and turns every kind of failure
// into one exception that starts with pStPrefijo: no connection, a call that could not be made, or
// a result of 1.
void TDtmGnLibre::EjecutarLimpieza(SDCOMConnection* pDcomCnction, const QString& pStSql,
                                   const QVariant& pVaEmpresa, qint32 pInSessionID, const QString& pStCodUsua,
                                   const QString& pStCodProg, const QString& pStPrefijo) {
    if (!pDcomCnction)
        throw zb::Exception(pStPrefijo + QStringLiteral("no hay conexión con el servidor de aplicaciones."));
    QVariant salida;
    QString error;
    // The values after the statement follow the order of its parameters.
    const zb::VarArray entrada{pStSql, pVaEmpresa, pInSessionID, pStCodUsua, pStCodProg};
    // Starts as a failure, so when Invoke raises, the caught message goes out through the same
    // throw as an error reported by the server.
    int resultado = 1;
    try {
        resultado = pDcomCnction->Invoke(QStringLiteral("EjecutarSQL"), entrada, salida, error);
    } catch (const zb::Exception& e) {
        error = e.message(); // the call could not be made, or the server refused it as a whole
    }
    if (resultado == 1)
        throw zb::Exception(pStPrefijo + error);
}

// Two separate server calls. If the detail cannot be deleted the exception stops here, and the
// header is not removed while its detail remains.
void TDtmGnLibre::LimpiarLogErrores(SDCOMConnection* pDcomCnction, qint16 pSmCodEmpr, qint32 pInSessionID,
                                    const QString& pStCodUsua, const QString& pStCodProg) {
    const QString usuario = pStCodUsua.trimmed().toUpper();
    const QString programa = pStCodProg.trimmed().toUpper();
    // The detail before its header.
    EjecutarLimpieza(pDcomCnction, QString::fromLatin1(kBorrarDetalle), int(pSmCodEmpr), pInSessionID,
                     usuario, programa, QStringLiteral("Error al Borrar el Detalle del Log de Errores: "));
    EjecutarLimpieza(pDcomCnction, QString::fromLatin1(kBorrarCabecera), int(pSmCodEmpr), pInSessionID,
                     usuario, programa, QStringLiteral("Error al Borrar el Log de Errores: "));
}

// Passes the user and program as received, because the statement itself converts both sides to
// upper case. Blanks are not trimmed on either side.
void TDtmGnLibre::LimpiarRegistroProc(SDCOMConnection* pDcomCnction, qint16 pSmCodEmpr, qint32 pInSessionID,
                                      const QString& pStCodUsua, const QString& pStCodProg) {
    EjecutarLimpieza(pDcomCnction, QString::fromLatin1(kBorrarRegistro), int(pSmCodEmpr), pInSessionID,
                     pStCodUsua, pStCodProg, QStringLiteral("Error al Borrar el Registro del Proceso: "));
}
