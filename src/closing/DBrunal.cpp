/*
 * Builds the statement and the persistent fields of the evaluation selection, and the statements
 * that read the closing history. The constructor declares the fields and a first statement;
 * AsignarSql later replaces the command text, so both variants of the statement share one column
 * list. SqlSeleccion and the constructor assemble their text from the same parts. The history
 * statements are static and touch no dataset, so they can be used without the module's instance.
 */
#include "closing/DBrunal.h"

// The constructor does not store itself here: whoever creates the module assigns the pointer. The
// form's constructor and destructor test it for null.
TDtmBrunal* DtmBrunal = nullptr;

namespace {

// One persistent field of the selection: column name, type, length and grid label. The length
// matters for String fields; the entries of the other types carry 0.
struct Campo {
    const char* nombre;
    rpc::FieldType tipo;
    int tamano;
    const char* etiqueta;
};

// The evaluator's name and position come from the second joins of BI_EMPLE and BI_CARGO; the provider
// names those repeated columns with the suffix "_1".
const Campo kCampos[] = {
    {"RMT_EVAL", rpc::FieldType::Integer, 0, "Consec. Evaluación"},
    {"RMT_CALI", rpc::FieldType::SmallInt, 0, "Consecutivo Calificación"},
    {"COD_EMPL", rpc::FieldType::Float, 0, "Identificación"},
    {"NRO_CONT", rpc::FieldType::String, 12, "Nro. Contrato"},
    {"NOM_EMPL", rpc::FieldType::String, 25, "Nombres"},
    {"APE_EMPL", rpc::FieldType::String, 40, "Apellidos"},
    {"COD_CARG", rpc::FieldType::String, 6, "Cod. Cargo"},
    {"NOM_CARG", rpc::FieldType::String, 40, "Cargo"},
    {"COD_NIVE", rpc::FieldType::String, 2, "Código Nivel"},
    {"COD_EVAL", rpc::FieldType::Float, 0, "Identif. Evaluador"},
    {"NOM_EMPL_1", rpc::FieldType::String, 25, "Nombres Evaluador"},
    {"APE_EMPL_1", rpc::FieldType::String, 40, "Apellidos Evaluador"},
    {"NOM_CARG_1", rpc::FieldType::String, 40, "Cargo Evaluador"},
    {"FEC_COMP", rpc::FieldType::DateTime, 0, "Fecha Compromiso"},
    {"COD_ARBO", rpc::FieldType::SmallInt, 0, "Árbol"},
    {"IDE_ARBO", rpc::FieldType::String, 2, "Identificador Árbol"},
    {"IND_CALI", rpc::FieldType::String, 1, "Indicador Calificación"},
    {"RMT_NIVE", rpc::FieldType::Integer, 0, "Dependencia"},
    {"COD_NIV1", rpc::FieldType::Integer, 0, "Nivel 1"},
    {"COD_NIV2", rpc::FieldType::Integer, 0, "Nivel 2"},
    {"COD_NIV3", rpc::FieldType::Integer, 0, "Nivel 3"},
    {"COD_NIV4", rpc::FieldType::Integer, 0, "Nivel 4"},
    {"COD_NIV5", rpc::FieldType::Integer, 0, "Nivel 5"},
    {"COD_NIV6", rpc::FieldType::Integer, 0, "Nivel 6"},
    {"COD_NIV7", rpc::FieldType::Integer, 0, "Nivel 7"},
    {"COD_GRUP", rpc::FieldType::String, 4, "Grupo"},
    {"IND_CONC", rpc::FieldType::String, 1, "Indicador Concertación"},
    {"NUM_ROLE", rpc::FieldType::String, 6, "Rol"},
    {"FEC_INIC", rpc::FieldType::DateTime, 0, "Fecha Inicio Vigencia"},
    {"FEC_FINA", rpc::FieldType::DateTime, 0, "Fecha Final Vigencia"},
};

// The parts of the selection: columns and tables, the closing kinds' condition, and the joins of the
// evaluated employee (EM), the evaluator (EMEVA) and their positions (CA, CAEVA).
const char* const kSelect =
    "SELECT ES.RMT_EVAL,ES.RMT_CALI,ES.COD_EMPL, ES.NRO_CONT, EM.NOM_EMPL, EM.APE_EMPL, ES.COD_CARG, "
    "CA.NOM_CARG, ES.COD_NIVE, ES.COD_EVAL, EMEVA.NOM_EMPL, EMEVA.APE_EMPL, CAEVA.NOM_CARG, ES.FEC_COMP, "
    "ES.COD_ARBO, ES.IDE_ARBO, ES.IND_CALI, ES.RMT_NIVE, ES.COD_NIV1, ES.COD_NIV2, ES.COD_NIV3, ES.COD_NIV4, "
    "ES.COD_NIV5, ES.COD_NIV6, ES.COD_NIV7, ES.COD_GRUP, ES.IND_CONC, ES.NUM_ROLE, ES.FEC_INIC, ES.FEC_FINA  "
    "FROM  ED_ESTDL ES, BI_EMPLE EM, BI_CARGO CA, BI_EMPLE EMEVA, BI_CARGO CAEVA ";
const char* const kWhere = " WHERE ";
// Ends in AND because the joins follow it directly. A row with IND_CONC = 'N' is selected whatever
// the other two flags hold, and the outer parentheses keep the ORs from mixing with the ANDs of
// the joins.
const char* const kSinCerrar = " ((ES.IND_CALI = 'N') OR (ES.IND_CONC = 'N') OR (ES.EVA_PROY = 'N')) AND ";
// The first entry has no AND, so it can follow either WHERE or kSinCerrar and must stay first. The
// trailing blanks are needed because SqlSeleccion joins the parts with no separator. These are
// inner joins: an evaluation whose evaluator or position has no row drops out of the selection.
const char* const kJoins[] = {
    " EM.COD_EMPR = ES.COD_EMPR  ",          "AND EM.COD_EMPL = ES.COD_EMPL        ",
    "AND CA.COD_EMPR = ES.COD_EMPR        ", "AND CA.COD_CARG = ES.COD_CARG        ",
    "AND EMEVA.COD_EMPR = ES.COD_EMPR     ", "AND EMEVA.COD_EMPL = ES.COD_EVAL     ",
    "AND CAEVA.COD_EMPR = ES.COD_EMPR     ", "AND CAEVA.COD_CARG = ES.CAR_EVAL     ",
};

// With tiposCierre the list has 11 parts: select, WHERE, the condition and eight joins. Without it
// there are 10.
QStringList partesSeleccion(bool tiposCierre) {
    QStringList partes{QString::fromUtf8(kSelect), QString::fromUtf8(kWhere)};
    if (tiposCierre)
        partes << QString::fromUtf8(kSinCerrar);
    for (const char* join : kJoins)
        partes << QString::fromUtf8(join);
    return partes;
}

} // namespace

// Nothing is opened here: the dataset knows its provider but gets its connection from the form.
TDtmBrunal::TDtmBrunal(QObject* parent) : QObject(parent), m_qryEdEstdl(std::make_unique<SClientDataSet>()) {
    setObjectName(QStringLiteral("DtmBrunal"));
    SClientDataSet& qry = *m_qryEdEstdl;
    qry.SetName(QStringLiteral("QryEdEstdl"));
    qry.SetProviderName(QStringLiteral("DtsPEdEstdl"));
    qry.SetReadOnly(true); // a selection to process, never edited
    // The column names are plain ASCII, but the labels hold accented letters stored as UTF-8; read
    // as Latin-1, "Código Nivel" would come out garbled.
    for (const Campo& c : kCampos)
        qry.CreateField(QString::fromLatin1(c.nombre), c.tipo, c.tamano)
            ->SetDisplayLabel(QString::fromUtf8(c.etiqueta));
    // Until the first AsignarSql the selection is the closing kinds' one, a line per part.
    qry.SetSQL(partesSeleccion(true));
}

TDtmBrunal::~TDtmBrunal() = default;

// Only an exact "E" adds the condition of the closing kinds. "A", or any other text, gives the
// statement without it.
QString TDtmBrunal::SqlSeleccion(const QString& pStOPcion) {
    return partesSeleccion(pStOPcion == QLatin1String("E")).join(QString());
}

// The form compares this command text with the one its worker answered to decide whether fetched
// rows still belong to the selection.
void TDtmBrunal::AsignarSql(const QString& pStOPcion) {
    // One line, so that the command text follows and the selection closes.
    m_qryEdEstdl->SetSQL({SqlSeleccion(pStOPcion)});
}

// Each name must be one of kCampos, "_1" suffix included. The order is the grid's own: the
// validity dates, for instance, stand well before their place in the statement.
QStringList TDtmBrunal::ColumnasGrilla() {
    return {QStringLiteral("RMT_EVAL"),   QStringLiteral("COD_EMPL"),   QStringLiteral("NRO_CONT"),
            QStringLiteral("NOM_EMPL"),   QStringLiteral("APE_EMPL"),   QStringLiteral("COD_CARG"),
            QStringLiteral("NOM_CARG"),   QStringLiteral("COD_NIVE"),   QStringLiteral("COD_EVAL"),
            QStringLiteral("NOM_EMPL_1"), QStringLiteral("APE_EMPL_1"), QStringLiteral("NOM_CARG_1"),
            QStringLiteral("FEC_COMP"),   QStringLiteral("FEC_INIC"),   QStringLiteral("FEC_FINA"),
            QStringLiteral("COD_ARBO"),   QStringLiteral("IDE_ARBO"),   QStringLiteral("IND_CALI"),
            QStringLiteral("RMT_NIVE"),   QStringLiteral("COD_NIV1"),   QStringLiteral("COD_NIV2"),
            QStringLiteral("COD_NIV3"),   QStringLiteral("COD_NIV4"),   QStringLiteral("COD_NIV5"),
            QStringLiteral("COD_NIV6"),   QStringLiteral("COD_NIV7"),   QStringLiteral("COD_GRUP"),
            QStringLiteral("IND_CONC"),   QStringLiteral("NUM_ROLE"),   QStringLiteral("RMT_EVAL"),
            QStringLiteral("RMT_CALI")};
}

// The company is a number, so arg() writes plain digits and no quoting is needed.
QString TDtmBrunal::SqlHistorial(qint16 pSmEmpresa) {
    return QStringLiteral(
               "SELECT RMT_HCIE, FEC_INIC, COD_USUA, TIP_PROC, MOT_CIER, IND_ESTA, NUM_TOTA, NUM_CAMB, "
               "NUM_RECH, "
               "RMT_ORIG, RMT_IPRO, DES_HCIE FROM ED_HCIER WHERE COD_EMPR = %1 ORDER BY RMT_HCIE DESC")
        .arg(pSmEmpresa);
}

// The LEFT JOIN keeps a run's rows even when the employee has no row in BI_EMPLE; the names are
// then null. The first arg() fills %1 and the second %2: company 3 and run 120 give H.COD_EMPR = 3
// AND H.RMT_HCIE = 120.
QString TDtmBrunal::SqlDetalleHistorial(qint16 pSmEmpresa, qint32 pInProceso) {
    return QStringLiteral(
               "SELECT H.RMT_EVAL, H.RMT_CALI, H.COD_EMPL, EM.NOM_EMPL, EM.APE_EMPL, H.IND_CIER_A, "
               "H.IND_CIER_D, "
               "H.TIP_CIER_D, H.RES_EVAL_A, H.RES_EVAL_D, H.CAN_COBJ_A, H.CAN_COBJ_D, H.IND_REAB, H.RMT_REAB "
               "FROM ED_HDCIE H LEFT JOIN BI_EMPLE EM ON EM.COD_EMPR = H.COD_EMPR AND EM.COD_EMPL = "
               "H.COD_EMPL "
               "WHERE H.COD_EMPR = %1 AND H.RMT_HCIE = %2 ORDER BY H.RMT_EVAL, H.RMT_CALI")
        .arg(pSmEmpresa)
        .arg(pInProceso);
}
