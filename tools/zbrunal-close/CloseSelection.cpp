/*
 * Builds the SQL that selects the evaluations of a run. A Selection starts from a fixed join,
 * analyses it and derives the company's condition; fields() then turns the columns of a result
 * into criterion rows, and statement() fills those rows with the user's expressions and has the
 * qbe functions translate them. Keys read by readKeys() are appended as one more condition, so
 * criteria and keys narrow the selection together.
 */
#include "CloseSelection.h"

#include "platform/core/Application.h"

#include <QFile>
#include <QRegularExpression>

namespace zbclose {

namespace {

// The closing form's grid: every evaluation with its employee, position, evaluator and evaluator's position;
// the closings leave out the evaluations already rated, agreed and projected.
QString baseStatement(bool closing) {
    QString sql = QStringLiteral(
        "SELECT ES.RMT_EVAL,ES.RMT_CALI,ES.COD_EMPL, ES.NRO_CONT, EM.NOM_EMPL, EM.APE_EMPL, ES.COD_CARG, "
        "CA.NOM_CARG, ES.COD_NIVE, ES.COD_EVAL, EMEVA.NOM_EMPL, EMEVA.APE_EMPL, CAEVA.NOM_CARG, ES.FEC_COMP, "
        "ES.COD_ARBO, ES.IDE_ARBO, ES.IND_CALI, ES.RMT_NIVE, ES.COD_NIV1, ES.COD_NIV2, ES.COD_NIV3, "
        "ES.COD_NIV4, ES.COD_NIV5, ES.COD_NIV6, ES.COD_NIV7, ES.COD_GRUP, ES.IND_CONC, ES.NUM_ROLE, "
        "ES.FEC_INIC, ES.FEC_FINA  FROM  ED_ESTDL ES, BI_EMPLE EM, BI_CARGO CA, BI_EMPLE EMEVA, BI_CARGO "
        "CAEVA  WHERE ");
    if (closing)
        sql += QStringLiteral(" ((ES.IND_CALI = 'N') OR (ES.IND_CONC = 'N') OR (ES.EVA_PROY = 'N')) AND ");
    // These are inner joins: an evaluation whose employee, position, evaluator or evaluator's
    // position has no row is not selected.
    return sql + QStringLiteral(" EM.COD_EMPR = ES.COD_EMPR  AND EM.COD_EMPL = ES.COD_EMPL "
                                "AND CA.COD_EMPR = ES.COD_EMPR AND CA.COD_CARG = ES.COD_CARG "
                                "AND EMEVA.COD_EMPR = ES.COD_EMPR AND EMEVA.COD_EMPL = ES.COD_EVAL "
                                "AND CAEVA.COD_EMPR = ES.COD_EMPR AND CAEVA.COD_CARG = ES.CAR_EVAL ");
}

// The field a criterion names: its dialog expression (ES.COD_EMPL) or the bare column (COD_EMPL).
qsizetype fieldIndex(const QList<TCampoQBE>& fields, const QString& name) {
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString& campo = fields.at(i).Campo;
        // The first match wins. NOM_EMPL occurs for both EM and EMEVA, so reaching the later one
        // in the list takes the prefixed name.
        if (campo.compare(name, Qt::CaseInsensitive) == 0 ||
            campo.section(QLatin1Char('.'), -1).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The keys as a condition on the evaluation's own columns; numbers the program read itself.
QString keysCondition(const QList<EvaluationKey>& keys) {
    QStringList rows;
    rows.reserve(keys.size());
    for (const EvaluationKey& key : keys)
        rows << QStringLiteral("(%1, %2)").arg(key.evaluation).arg(key.rating);
    // Keys 10,1 and 11,2 give IN (VALUES (10, 1), (11, 2)). An empty list would leave broken SQL,
    // so the caller tests for it.
    return QStringLiteral(" AND (ES.RMT_EVAL, ES.RMT_CALI) IN (VALUES ") + rows.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

} // namespace

zb::Result<QList<EvaluationKey>> readKeys(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return zb::Error{QStringLiteral("no se pudo leer %1: %2").arg(file, in.errorString())};
    static const QRegularExpression separator(QStringLiteral("[,;\\s]+"));
    QList<EvaluationKey> keys;
    // Blank and comment lines are counted too, so the number in an error is the line's place in
    // the file.
    for (int number = 1; !in.atEnd(); ++number) {
        const QString line = QString::fromUtf8(in.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = line.split(separator, Qt::SkipEmptyParts);
        bool okEvaluation = false, okRating = false;
        // value() gives an empty string for a missing part, which fails to convert, so a line with
        // one number is refused without reading past the list.
        const EvaluationKey key{parts.value(0).toLongLong(&okEvaluation),
                                parts.value(1).toLongLong(&okRating)};
        if (parts.size() != 2 || !okEvaluation || !okRating || key.evaluation <= 0 || key.rating <= 0)
            return zb::Error{QStringLiteral("%1, línea %2: se esperaba RMT_EVAL y RMT_CALI y no \"%3\"")
                                 .arg(file)
                                 .arg(number)
                                 .arg(line)};
        keys << key;
    }
    // An empty list must not get through: statement() takes it to mean no restriction by key, and
    // the run would cover every evaluation the other conditions allow.
    if (keys.isEmpty())
        return zb::Error{QStringLiteral("%1 no tiene llaves de evaluaciones").arg(file)};
    return keys;
}

Selection::Selection(const QString& kind, int company) : m_base(baseStatement(isClosingKind(kind))) {
    // The analysis has to come first, because the company filter is built from it.
    qbe::AnalizarSQL(m_base, m_analysis);
    // The grid's statement has its WHERE already: the company condition joins it.
    m_companyFilter = qbe::FiltroEmpresa(qbe::TConsulta::Simple, QString::number(company), 1, m_analysis);
}

QString Selection::filtered() const {
    // The company's condition alone, without criteria or keys.
    return qbe::ConsultaConFiltro(m_base, m_companyFilter);
}

QList<TCampoQBE> Selection::fields(const QList<rpc::FieldDef>& columns) const {
    QList<qbe::TCampoDataSet> campos;
    for (const rpc::FieldDef& column : columns)
        campos << qbe::TCampoDataSet{column.name, column.name, column.type, true, false};
    QStringList excluded;
    return qbe::CargarCampos(campos, m_analysis, excluded, false, false);
}

zb::Result<QString> Selection::statement(const QList<TCampoQBE>& fields, const QList<Criterion>& criteria,
                                         const QList<EvaluationKey>& keys,
                                         const QString& sessionDateFormat) const {
    qbe::TEntradaCriterios entrada;
    // A copy receives the expressions, so the caller's list stays unchanged and can serve again.
    entrada.filas = fields;
    for (const Criterion& c : criteria) {
        const qsizetype i = fieldIndex(fields, c.field);
        if (i < 0)
            return zb::Error{QStringLiteral("la selección no tiene el campo %1").arg(c.field)};
        // The test is on the row found, so ES.COD_EMPL and COD_EMPL count as the same field and
        // the second is refused.
        if (!entrada.filas[i].Expresion.isEmpty())
            return zb::Error{QStringLiteral("el campo %1 tiene dos criterios").arg(c.field)};
        entrada.filas[i].Expresion = c.expression;
    }
    entrada.tabla = qbe::TablaQBE(qbe::Corto(m_analysis.GStTabEmpr), fields);
    entrada.formatoSesion = sessionDateFormat;
    entrada.formatoAplicacion = zb::Application::instance().ShortDateFormat();
    const qbe::TCriterios criterios = qbe::AsignarSQL(entrada);
    // An expression that cannot be translated ends here with the text from qbe, before any SQL is
    // put together.
    if (!criterios.ok())
        return zb::Error{criterios.error};
    QString sql = qbe::ConsultaSimple(m_base, m_companyFilter, criterios.sql);
    if (!keys.isEmpty())
        sql += keysCondition(keys);
    return sql;
}

} // namespace zbclose
