/*
 * Reads the next number of a document type's counter and later advances that counter by one.
 * Leer_Consecutivo remembers the number it read for a company, document and month, and
 * Actualizar_Consecutivo moves the counter only if it still stands at that number. This
 * comparison, made inside the update statement, keeps two workstations from both advancing from
 * the same reading. The queries share one dataset, so each must be finished with before the next
 * is prepared. Exceptions become failure values in the two public-facing calls, Leer_Consecutivo
 * and Actualizar_Consecutivo.
 */
#include "procform/UConsecutivos.h"
#include "data/USClientDataSet.h"
#include "platform/core/Errors.h"

namespace {

// Asked before the counter itself, so that an unknown document type (-1) and one without numbering
// (0) can be told from a missing counter row (-3).
const char* const kDocumento =
    " select con_line from gn_docum    where  cod_empr = :cod_empr and         cod_docu "
    "= :cod_docu     ";

// The counter of the document type for the date, whatever its period kind; the permanent counter has no
// maximum.
const char* const kContador =
    " select c.num_cons, 0 as max_cons  from   gn_conse c,gn_docum d  where  c.cod_empr = :cod_empr and "
    "        d.cod_empr = c.cod_empr and         d.cod_docu = :cod_docu and         c.cod_cons = d.cod_cons "
    "and         d.con_line = \"S\" and         c.per_cons = \"P\"  union  select p.num_cons, p.max_cons  "
    "from   gn_conse c,gn_docum d,gn_perco p  where  c.cod_empr = :cod_empr and         d.cod_empr = "
    "c.cod_empr and         p.cod_empr = c.cod_empr and         d.cod_docu = :cod_docu and         "
    "c.cod_cons = d.cod_cons and         c.cod_cons = p.cod_cons and         d.con_line = \"S\" and         "
    "c.per_cons = \"A\" and         p.ano_peri = :ano_peri and         p.mes_peri = 0  union  select "
    "p.num_cons, p.max_cons  from   gn_conse c,gn_docum d,gn_perco p  where  c.cod_empr = :cod_empr and    "
    "     d.cod_empr = c.cod_empr and         p.cod_empr = c.cod_empr and         d.cod_docu = :cod_docu "
    "and         c.cod_cons = d.cod_cons and         c.cod_cons = p.cod_cons and         d.con_line = \"S\" "
    "and         c.per_cons = \"M\" and         p.ano_peri = :ano_peri and         p.mes_peri = :mes_peri ";

// The outer join (*=) keeps the document's row when no counter matches, with per_cons null, so
// Avanzar can see that case.
const char* const kTipoContador =
    " select d.con_line,d.cod_cons,c.per_cons  from   gn_docum d,gn_conse c  where  "
    "d.cod_empr = :cod_empr and         d.cod_docu = :cod_docu and         "
    "d.cod_empr *= c.cod_empr and         d.cod_cons *= c.cod_cons     ";

// Each advance moves the counter only from the number that was read, and only while the period has no
// maximum (0) or has not passed it.
const char* const kAvanzarAnual =
    " update gn_perco  set    num_cons = num_cons + 1  where  cod_empr = :cod_empr and         cod_cons = "
    ":cod_cons and         ano_peri = :ano_peri and         mes_peri = 0 and         num_cons = :num_cons "
    "and         (coalesce(max_cons, 0) = 0 or num_cons <= max_cons) ";
// Yearly counters are stored under month 0 and monthly ones under their own month: a date in March
// 2024 uses 2024/0 for the first and 2024/3 for the second.
const char* const kAvanzarMensual =
    " update gn_perco  set    num_cons = num_cons + 1  where  cod_empr = :cod_empr and         cod_cons = "
    ":cod_cons and         ano_peri = :ano_peri and         mes_peri = :mes_peri and         num_cons = "
    ":num_cons and         (coalesce(max_cons, 0) = 0 or num_cons <= max_cons) ";
// The permanent counter sits in gn_conse itself, with neither a period nor a maximum to test.
const char* const kAvanzarPermanente = " update gn_conse  set    num_cons = num_cons + 1  where  cod_empr = "
                                       ":cod_empr and         cod_cons = :cod_cons and         num_cons = "
                                       ":num_cons ";

} // namespace

// Closes whatever the previous query left open, so values still needed from it must be copied out
// before this call.
void TConsecutivos::Preparar(const QString& pStSQL) {
    gCdsTemporal.Close();
    gCdsTemporal.SetCommandText(QString());
    gCdsTemporal.SetCommandText(pStSQL);
}

// A positive result is the number to use. 0 means the document type is not numbered, -1 that it is
// unknown or the read failed, -2 that the maximum has been passed and -3 that no counter row
// exists for the date.
qint32 TConsecutivos::Leer_Consecutivo(quint16 Empresa, quint16 Documento, const QDateTime& Fecha) {
    const Periodo periodo{Empresa, Documento, Fecha.date().year(), Fecha.date().month()};
    // The earlier reading goes first, so a read that fails leaves no old number for the next
    // advance to use. The key holds year and month even for yearly and permanent counters, so the
    // advance must be given a date in the same month to find it.
    gNumerosLeidos.remove(periodo);
    try {
        const qint32 numero = LeerNumero(Empresa, Documento, Fecha);
        if (numero > 0)
            gNumerosLeidos.insert(periodo, numero);
        return numero;
    } catch (const std::exception&) {
        // The exception may have left the dataset open.
        gCdsTemporal.Close();
        return -1;
    }
}

// Does the reading without touching gNumerosLeidos, since Avanzar also uses it for a number it
// needs only once.
qint32 TConsecutivos::LeerNumero(quint16 Empresa, quint16 Documento, const QDateTime& Fecha) {
    Preparar(QString::fromLatin1(kDocumento));
    gCdsTemporal.ParamByName(QStringLiteral("COD_EMPR"))->SetAsInteger(Empresa);
    gCdsTemporal.ParamByName(QStringLiteral("COD_DOCU"))->SetAsInteger(Documento);
    gCdsTemporal.Open();
    if (gCdsTemporal.IsEmpty()) {
        gCdsTemporal.Close();
        return -1;
    }
    if (gCdsTemporal.FieldByName(QStringLiteral("con_line"))->AsString() == QLatin1String("N")) {
        gCdsTemporal.Close();
        return 0;
    }
    Preparar(QString::fromLatin1(kContador));
    gCdsTemporal.ParamByName(QStringLiteral("COD_EMPR"))->SetAsInteger(Empresa);
    gCdsTemporal.ParamByName(QStringLiteral("COD_DOCU"))->SetAsInteger(Documento);
    gCdsTemporal.ParamByName(QStringLiteral("ANO_PERI"))->SetAsInteger(Fecha.date().year());
    gCdsTemporal.ParamByName(QStringLiteral("MES_PERI"))->SetAsInteger(Fecha.date().month());
    gCdsTemporal.Open();
    // Stands when the query finds no row, for instance when no period has been set up for the
    // date's year.
    qint32 numero = -3;
    if (!gCdsTemporal.IsEmpty()) {
        numero = gCdsTemporal.FieldByName(QStringLiteral("num_cons"))->AsInteger();
        const qint32 maximo = gCdsTemporal.FieldByName(QStringLiteral("max_cons"))->AsInteger();
        // The maximum itself may still be used: with a maximum of 100, number 100 is returned and
        // 101 gives -2. A maximum of 0 means no limit.
        if (maximo != 0 && numero > maximo)
            numero = -2;
    }
    gCdsTemporal.Close();
    return numero;
}

// False covers both an error and a counter that was not moved; true also covers a document type
// that has no counter to move.
bool TConsecutivos::Actualizar_Consecutivo(quint16 Empresa, quint16 Documento, const QDateTime& Fecha) {
    try {
        return Avanzar(Empresa, Documento, Fecha);
    } catch (const std::exception&) {
        gCdsTemporal.Close();
        return false;
    }
}

bool TConsecutivos::Avanzar(quint16 Empresa, quint16 Documento, const QDateTime& Fecha) {
    Preparar(QString::fromLatin1(kTipoContador));
    gCdsTemporal.ParamByName(QStringLiteral("COD_EMPR"))->SetAsInteger(Empresa);
    gCdsTemporal.ParamByName(QStringLiteral("COD_DOCU"))->SetAsInteger(Documento);
    gCdsTemporal.Open();
    if (gCdsTemporal.IsEmpty()) {
        gCdsTemporal.Close();
        return false;
    }
    if (gCdsTemporal.FieldByName(QStringLiteral("con_line"))->AsString() != QLatin1String("S")) {
        gCdsTemporal.Close();
        // Nothing to advance counts as success, so callers need not check first whether the
        // document is numbered.
        return true;
    }
    const TField* contador = gCdsTemporal.FieldByName(QStringLiteral("cod_cons"));
    const TField* periodicidad = gCdsTemporal.FieldByName(QStringLiteral("per_cons"));
    if (contador->IsNull() || periodicidad->IsNull()) { // no counter row behind the document type
        gCdsTemporal.Close();
        return false;
    }
    // Both values are copied before the dataset closes, because LeerNumero and the update below
    // reuse it.
    const quint16 counter = quint16(contador->AsInteger());
    // Only the first letter counts, in either case: "m" selects the monthly statement.
    const QString kind = periodicidad->AsString().left(1).toUpper();
    gCdsTemporal.Close();
    const char* sql = kind == QLatin1String("A")   ? kAvanzarAnual
                      : kind == QLatin1String("M") ? kAvanzarMensual
                      : kind == QLatin1String("P") ? kAvanzarPermanente
                                                   : nullptr;
    // An unknown period kind stops here, before the remembered reading is used up.
    if (!sql)
        return false;

    // The number this workstation read, or, when it read none for this period, the one standing now.
    const Periodo periodo{Empresa, Documento, Fecha.date().year(), Fecha.date().month()};
    // take removes the reading, so it serves one advance only, even if the update then changes
    // nothing. A further call without a new read starts from the number standing in the table.
    const qint32 leido = gNumerosLeidos.contains(periodo) ? gNumerosLeidos.take(periodo)
                                                          : LeerNumero(Empresa, Documento, Fecha);
    // Zero and the negative codes are not counter positions, so there is nothing to advance from.
    if (leido <= 0)
        return false;
    Preparar(QString::fromLatin1(sql));
    gCdsTemporal.ParamByName(QStringLiteral("COD_EMPR"))->SetAsInteger(Empresa);
    gCdsTemporal.ParamByName(QStringLiteral("COD_CONS"))->SetAsInteger(counter);
    gCdsTemporal.ParamByName(QStringLiteral("NUM_CONS"))->SetAsInteger(leido);
    // Only the parameters present in the chosen statement are set: the permanent one has no
    // period, and the yearly one has no month.
    if (kind != QLatin1String("P"))
        gCdsTemporal.ParamByName(QStringLiteral("ANO_PERI"))->SetAsInteger(Fecha.date().year());
    if (kind == QLatin1String("M"))
        gCdsTemporal.ParamByName(QStringLiteral("MES_PERI"))->SetAsInteger(Fecha.date().month());
    // If 41 was read and another workstation has since moved the counter to 42, the condition on
    // num_cons matches no row and the result is false. With a maximum of 100, advancing from 100
    // still succeeds and leaves 101, which the next read reports as -2.
    return gCdsTemporal.Execute() == 1;
}
