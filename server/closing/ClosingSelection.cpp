/*
 * Reads the client's selection statement and turns its rows into the ordered, duplicate-free list
 * of evaluation keys a run works on. readSelection passes the database a consumer that finds the
 * key columns, then pulls rows one at a time until they end or fail. Errors come back as Spanish
 * text, with the refusals of the statement itself reworded for this use.
 */
#include "closing/ClosingSelection.h"

#include "db/ClientSql.h"
#include "db/Database.h"

#include <QHash>
#include <limits>

namespace zbs::closing {

namespace {

// Compares names exactly, case included, and gives -1 for a missing column; with repeated names
// the first wins.
int columnIndex(const QList<db::ColumnInfo>& columns, const QString& name) {
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns[i].name == name)
            return int(i);
    }
    return -1;
}

// Returns false and leaves *out alone when the value is no integer or does not fit an int;
// readSelection then drops the row without an error.
bool readKeyValue(const db::ClientRows& rows, int column, int* out) {
    const std::optional<qint64> value = rows.integer(column);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return false;
    *out = int(*value);
    return true;
}

} // namespace

zb::Result<QVector<EvaluationKey>> readSelection(const db::Database& database, const QString& statement,
                                                 int company, const db::ClientScope& scope,
                                                 const db::RunOptions& options) {
    QVector<EvaluationKey> keys;
    QHash<qint64, int> seen;
    auto consume = [&](db::ClientRows& query) -> zb::Result<void> {
        const QList<db::ColumnInfo>& columns = query.columns();
        const int eval = columnIndex(columns, QStringLiteral("RMT_EVAL"));
        const int cali = columnIndex(columns, QStringLiteral("RMT_CALI"));
        const int empr = columnIndex(columns, QStringLiteral("COD_EMPR"));
        // Checked before the first row is read, so a statement without these columns fails even
        // when it selects nothing.
        if (eval < 0 || cali < 0)
            return zb::Error{QStringLiteral("La consulta de selección debe traer las columnas RMT_EVAL y "
                                            "RMT_CALI de la evaluación.")};
        for (;;) {
            auto more = query.next();
            if (!more)
                return zb::Error{more.error()};
            if (!more.value())
                return {};
            EvaluationKey key;
            if (!readKeyValue(query, eval, &key.rmtEval) || !readKeyValue(query, cali, &key.rmtCali))
                continue;
            // RMT_EVAL takes the high 32 bits and RMT_CALI the low ones: 5 and 7 give 5 *
            // 4294967296 + 7 = 21474836487. The quint32 cast keeps a negative RMT_CALI from
            // spreading its sign over the high half.
            const qint64 id = (qint64(key.rmtEval) << 32) | quint32(key.rmtCali);
            if (seen.contains(id))
                continue;
            // COD_EMPR is optional; without it otherCompany stays 0.
            if (empr >= 0) {
                const int rowCompany = int(query.integer(empr).value_or(0));
                if (rowCompany != company)
                    key.otherCompany = rowCompany;
            }
            // Counts kept keys, not rows: (1,1), (1,1), (2,1) get positions 1 and 2 for the two
            // keys that remain.
            key.position = int(keys.size()) + 1;
            seen.insert(id, key.position);
            keys.append(key);
        }
    };
    // Only the keys leave the database, whatever else the statement selects.
    const auto result = database.clientSelectColumns(
        scope, statement, {},
        {QStringLiteral("RMT_EVAL"), QStringLiteral("RMT_CALI"), QStringLiteral("COD_EMPR")}, consume,
        options);
    // These two refusals are recognised by their whole text, so they must keep coming from the
    // same functions that the comparison calls.
    if (!result && (result.error() == db::oneStatementText() || result.error() == db::notAQueryText()))
        return zb::Error{
            QStringLiteral("La consulta de selección debe ser una única instrucción SELECT; no se "
                           "procesó ningún registro.")};
    if (!result)
        return zb::Error{
            QStringLiteral("Error al leer la selección de evaluaciones: %1").arg(result.error())};
    return keys;
}

} // namespace zbs::closing
