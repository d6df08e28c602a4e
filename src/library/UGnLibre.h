#pragma once
// The general library data module: the routines every process module shares. One instance lives while the
// module is loaded (created and freed by the module's load and unload) and is reached through DtmGnLibre.
//
// Date, time and number utilities follow the suite's own conventions:
// - a commercial calendar of 30-day months and 360-day years for day counts and date shifts;
// - a leap year is any year divisible by 4, with no century exception (2100 counts as one). The platform's
//   calendar does know that 29 February 2100 does not exist, so asking for it raises the invalid-date error;
// - day counts are 16-bit values and wrap as such;
// - calendar letters "A" (actual) and "C" (commercial); unit letters, in either case, "D" days, "S" weeks,
//   "M" months, "A" or "Y" years, and for times "H", "M", "S" and "L" (milliseconds).
// Date-times are wall-clock readings, as the platform's are: a routine reads the date and the time of day of
// what it is given, whatever its zone, and every date-time it gives is built in UTC (no daylight-saving
// change), so a date is exactly 00:00 of its day in every zone. Every difference (day counts, day shifts,
// stopwatches, elapsed times) is one of wall-clock readings (docs/platform.md).
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <array>
#include <memory>

class QFile;
class QPagedPaintDevice;
class SClientDataSet;
class SDCOMConnection;
class SDatabase;
class SQuery;
class TClientDataSet;
class TDataSet;
class TZelvarDBgrid;

// The rounding kind of RedondearValor.
enum TTipoRedondeo { trNormal, trPorArriba, trPorAbajo };
// A range: lower bound, upper bound.
using TArrayVar = std::array<QVariant, 2>;
using TArrayPalabras = QStringList;

class TDtmGnLibre : public QObject {
    Q_OBJECT
public:
    explicit TDtmGnLibre(QObject* parent = nullptr);
    ~TDtmGnLibre() override;

    // The platform's day zero (30 December 1899, 00:00). A stopwatch reading is this day plus the elapsed
    // time, as a date-time difference is on the platform; TimeEllapsed(DiaCero(), reading) writes it out.
    static QDateTime DiaCero();

    // --- Dates -------------------------------------------------------------------------------------------
    bool EsBisiesto(quint16 pYear) const;
    quint16 Year(const QDateTime& pDtFecha) const;
    quint16 Month(const QDateTime& pDtFecha) const;
    quint16 Day(const QDateTime& pDtFecha) const;
    QDateTime EneroPrimero(const QDateTime& pDtFecha) const;
    QDateTime DiciembreUltimo(const QDateTime& pDtFecha) const;
    QDateTime PrimerDiaDelMes(const QDateTime& pDtFecha) const;
    QDateTime UltimoDiaDelMes(const QDateTime& pDtFecha) const;
    QDateTime EncodeDateC(qint16 pSmAno, qint16 pSmMes, qint16 pSmDia) const;
    QDateTime SumaAFecha(qint16 pSmCantidad, const QString& pStUnidad, const QDateTime& pDtFecha,
                         bool pBoAjuste) const;
    QDateTime SumaAFechaComerc(qint16 pSmCantidad, const QString& pStUnidad, const QDateTime& pDtFecha,
                               bool pBoAjuste, const QString& pStCalendario) const;
    qint16 DiasEntre(const QDateTime& pDtInicio, const QDateTime& pDtFin, const QString& pStCalendario) const;
    qint16 DiasEntreConsol(const QDateTime& pDtInicio, const QDateTime& pDtFin,
                           const QString& pStCalendario) const;
    void ValidarLimFecCalCom(quint16& pSmAno, quint16& pSmMes, quint16& pSmDia) const;
    void ValidarLimFecCalComInic(quint16& pSmAno, quint16& pSmMes, quint16& pSmDia) const;

    // --- Times -------------------------------------------------------------------------------------------
    QTime SumaATiempo(qint16 pSmCantidad, const QString& pStUnidad, const QTime& pDtHora) const;
    void IniciarCronometro(quint8 pByNumero);
    QDateTime GetTiempoCronometro(quint8 pByNumero);
    QDateTime Cronometro(quint8 pByNumero, const QString& pStAccion);
    QString TimeEllapsed(const QDateTime& pDtInicio, const QDateTime& pDtFin) const;

    // --- Rounding ----------------------------------------------------------------------------------------
    long double RedondearFloat(long double pExNumero, qint16 pSmPotencia) const;
    double RedondearValor(double pDbNumero, int pInPaso, TTipoRedondeo pTipo) const;
    double RedondearVenez(double pDbNumero) const;

    // --- Number and date text ----------------------------------------------------------------------------
    double FormatearFloat(const QString& pStFormato, double pDbNumero) const;
    QString FormatFloatDef(const QString& pStFormato, const QVariant& pVaValor, double pDbDefecto) const;
    QString FStFormatearFlotante(double pDbNumero) const;
    QString FormatearNumero(double pDbNumero, const QString& pStSeparador, qint16 pSmDecimales) const;
    QString CorregirLongitud(qint16 pSmLongitud, const QString& pStTexto, const QString& pStTruncar,
                             QChar pChRelleno, const QString& pStJustificar) const;
    QString FormatearFecha(const QDateTime& pDtFecha, const QString& pStFormato) const;
    QString NombreMes(qint16 pSmMes, const QString& pStTipo) const;
    TArrayPalabras SepararPalabras(const QString& pStFrase) const;

    // --- Checks and ranges -------------------------------------------------------------------------------
    bool EsNumero(const QVariant& pVaValor) const;
    bool EsFecha(const QVariant& pVaValor) const;
    TArrayVar IntersecRangNum(const QVariant& pVaInf1, const QVariant& pVaSup1, const QVariant& pVaInf2,
                              const QVariant& pVaSup2) const;

    // --- Sequence numbers and query helpers ----------------------------------------------------------------
    // The next number of a numbered table of a company, kept in GN_CORMT (company, table name, last number)
    // and never below the table's highest number in use: [company, table, column]. Read and advance are one
    // statement on the module's connection, so two callers never get one number. The table and column are
    // the calling code's names (letters, digits and "_" only), never a user's text.
    qint32 GenerarRMT(const QVariant& pVaDatos);
    // The first free "<folder><stem>_001<.ext>", "_002"... of a file name (the stem is the name without its
    // last extension); with pBoReusar, also an existing candidate that nobody has open.
    QString GenerarSecuenciaArchivo(const QString& pStArchivo, bool pBoReusar);
    // "<stem><random 000..099>.<ext>" that does not exist or can be written.
    void GenerarSecuenciaArchivo(const QString& pStNombre, const QString& pStExtension, QString& pStArchivo);
    bool ArchivoenUso(const QString& pStArchivo);
    // Opens the dataset again when it is closed, when pBoForzar, or when the values (by position) are not the
    // ones its parameters hold; moves to the first record in every case.
    void ReConsultar(TClientDataSet& pDataSet, const QVariantList& pArValores, bool pBoForzar = false);
    void ReConsultar(SQuery& pQuery, const QVariantList& pArValores, bool pBoForzar = false);
    // The WHERE clause of the dataset's statement up to its GROUP BY or ORDER BY, or empty.
    QString SentenciaWhere(const TClientDataSet& pDataSet) const;
    // Replaces the ORDER BY of the statement (none when the ordering is blank) and opens it.
    void VerOrden(SQuery& pQuery, const QString& pStOrden);
    // The names of a country, department, municipality and locality ("NO EXISTE" when there is none),
    // through four look-up datasets read once from the server.
    void LocalQuerys(SDCOMConnection* pConexion, const QVariant& pVaPais, const QVariant& pVaDpto,
                     const QVariant& pVaMpio, const QVariant& pVaLoca, QString& pStPais, QString& pStDpto,
                     QString& pStMpio, QString& pStLoca);
    // Fills the named fields of the dataset (being edited) with the server's political-division texts.
    void DiviPol(SDCOMConnection* pConexion, TDataSet& pDataSet, const QVariantList& pArValores,
                 const QStringList& pSlCampos);
    TClientDataSet* QryPais() const { return m_qryPais.get(); }
    // The position (from 0) of the first grid column showing the field, by its exact name; raises when none.
    int NumeroColumna(const TZelvarDBgrid& pGrid, const QString& pStCampo) const;

    // --- Process flags ------------------------------------------------------------------------------------
    // Flags are numbered per company (GN_CORMT under GN_DLOGF.RMT_FLAG) and written both to GN_DLOGF, on
    // the module's connection, and as lines of the flag file, which InicBanderas opens for appending.
    void InicBanderas(const QString& pStArchivoBanderas, SDatabase* pDataBase, const QString& pStCodUsua,
                      const QDateTime& pDtFecProc);
    void GenerarBandera(const QString& pStMenBand);
    // Closes the flag file; even when closing it fails, it is closed and the flag statement released
    // before the error is raised.
    void CerrarBanderas(const QDateTime& pDtHorInic, const QDateTime& pDtHorFina);
    bool gBoBanderasAbierto = false;
    QVariantList gDataIB;

    // --- Server date and database dialect -----------------------------------------------------------------
    // The module's own connection. Its description holds no server, user or credential: they come from the
    // section "DBGnLibre" of Textos.ini (DriverName, Server, Port, Database, User_Name) and the password from
    // the environment (ZELVAR_DB_PASSWORD), or, on PostgreSQL, from libpq's password file. Connecting
    // without DriverName or Database raises a configuration error.
    SDatabase* DBGnLibre();
    void ConfigurarDBGnLibre();
    // Prepares each new session of DBGnLibre for its dialect (date input and output day first).
    void DBGnLibreAfterConnect(SDatabase* Sender);
    static QStringList SesionDialecto(const QString& pStDriver);
    // The date in the format of Textos.ini [FormatoFechaServidor] Formato.
    QString FechaServidor(const QDateTime& pDtFecha) const;
    // Textos.ini [VERSION] MSSQL, 65 when missing or not a number.
    qint16 VersionMSSQL() const;

    // --- Process error log -------------------------------------------------------------------------------
    // Three modes, fixed by the start: direct (each error written at once into GN_DLOGE on the module's
    // database connection, one row per thread of a run, entries appended line by line), cached (one row per
    // error, held here and inserted in batches) and client list (lines of CdsRptErrores, never stored).
    void InicLog(const QString& pStNomProg, qint16 pSmCodigoEmpresa, qint32 pInSessionID,
                 SDatabase* pDataBase, const QString& pStCodUsua, const QDateTime& pDtFecProc,
                 const QString& pStSqlQbe, qint32 pInThreadID);
    void InicLogCache(const QString& pStNomProg, qint16 pSmCodigoEmpresa, qint32 pInSessionID,
                      SDatabase* pDataBase, const QString& pStCodUsua, const QDateTime& pDtFecProc,
                      const QString& pStSqlQbe, qint32 pInThreadID);
    void InicLog(); // the client list
    void GrabarLog(const QVariant& pVaCodigo, const QString& pStMenErro);
    void GrabarLogQ2(const QString& pStMenErro);
    void GrabarLogCli(const QVariant& pVaCodigo, const QString& pStMenErro);
    void GrabarLogQ2Cli(const QString& pStMenErro);
    // Inserts the cached rows. Rows that went in leave the cache; the ones that failed stay for the next
    // apply, and the call raises with their number and the first one's message.
    void AplicarLogCache();
    void CerrarLog(const QDateTime& pDtHorInic, QDateTime& pDtHorFina);
    // Delete a session's log (detail, then header) and a process-register row through the server.
    void LimpiarLogErrores(SDCOMConnection* pDcomCnction, qint16 pSmCodEmpr, qint32 pInSessionID,
                           const QString& pStCodUsua, const QString& pStCodProg);
    void LimpiarRegistroProc(SDCOMConnection* pDcomCnction, qint16 pSmCodEmpr, qint32 pInSessionID,
                             const QString& pStCodUsua, const QString& pStCodProg);
    // The entry text of an error with a code: "<b>" code "</b>" two blanks and the message.
    static QString TextoCodigo(const QVariant& pVaCodigo);
    static QString DepurarMensaje(const QString& pStMensaje);
    TClientDataSet* CdsRptErrores(); // created on first use
    SQuery* QryLogCache() const { return m_qryLogCache.get(); }
    int PendientesLogCache() const;

    // The log context of a run, copied into every row the module writes for it.
    QString gStCodUsua;
    QString gStCodProg;
    qint16 gSmCodigoEmpresa = 0;
    QDateTime gDtFecProc;
    qint32 gInRmtLogP = 0;
    qint32 gInRmtThrd = 0;
    bool gBoCacheLogErrores = false;
    bool gBoIndErro = false;

    // --- Error report -------------------------------------------------------------------------------------
    // The run's report: the client list, then the GN_DLOGE rows of the company gSmCodigoEmpresa and the
    // session, under the company's header (NOM_EMPR, NIT_EMPR, BMP_REPO of pQryGnEmpre), in a print preview.
    void GenerarRptError(qint32 pInSessionID, TClientDataSet* pQryGnEmpre, bool pBoCliente);
    // The same document, written to a PDF file instead of shown.
    void ExportarRptError(qint32 pInSessionID, TClientDataSet* pQryGnEmpre, const QString& pStArchivo);
    void RptErroresGetValue(const QString& VarName, QVariant& Value) const;
    // Appends to the client list the TEX_EROR rows of an XML data packet.
    void CopiarErrores(const QString& pStErrores);
    SClientDataSet* QryGnDloge() const { return m_qryGnDloge.get(); }

    QString gStTituloRpt;
    QString gStRptDefinicion;

private:
    void ApuntarConsultas(SDatabase* pDataBase);
    SDatabase* ConexionConfigurada(); // DBGnLibre, configured from the settings when nobody set it up

    QString ProgramaPorDefecto() const;
    std::unique_ptr<SDatabase> CrearDBGnLibre();
    void AbrirLocal(std::unique_ptr<TClientDataSet>& pDataSet, SDCOMConnection* pConexion,
                    const char* pStName, const char* pStSql, const char* pStFiltro);

    std::unique_ptr<SDatabase> m_dbGnLibre; // made on first use
    std::unique_ptr<SQuery> m_qryBanderas;
    std::unique_ptr<QFile> m_txBanderas;
    std::unique_ptr<TClientDataSet> m_qryPais;
    std::unique_ptr<TClientDataSet> m_qryDpto;
    std::unique_ptr<TClientDataSet> m_qryMpio;
    std::unique_ptr<TClientDataSet> m_qryLoca;

    void GrabarEntrada(const QString& pStEntrada, bool pBoCortar);
    void GrabarEnCache(const QString& pStEntrada, bool pBoCortar);
    void GrabarDirecto(const QString& pStEntrada, bool pBoCortar);
    void PrepararRptError(qint32 pInSessionID, TClientDataSet* pQryGnEmpre);
    void DibujarRptError(QPagedPaintDevice& pDispositivo, TClientDataSet* pQryGnEmpre);
    void EjecutarLimpieza(SDCOMConnection* pDcomCnction, const QString& pStSql, const QVariant& pVaEmpresa,
                          qint32 pInSessionID, const QString& pStCodUsua, const QString& pStCodProg,
                          const QString& pStPrefijo);

    std::unique_ptr<TClientDataSet> m_cdsRptErrores;
    std::unique_ptr<SQuery> m_qryBuscarProg;
    std::unique_ptr<SQuery> m_qryConteoLog;
    std::unique_ptr<SQuery> m_qryInsertLog;
    std::unique_ptr<SQuery> m_qryAppendLog;
    std::unique_ptr<SQuery> m_qryLogCache;
    std::unique_ptr<SClientDataSet> m_qryGnDloge;

    // One start time per stopwatch number; a stopwatch never started reads from day zero.
    std::array<QDateTime, 256> gArCronometros;
};

extern TDtmGnLibre* DtmGnLibre;
