#include "closing/ClosingBatch.h"
#include "closing/ClosingHistory.h"

#include "db/QueryRows.h"
#include "db/RowInserter.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>
#include <utility>

namespace zbs::closing {

namespace {

// The write statements below name the batch's evaluations with "%KEYS:alias%": a range of RMT_EVAL (so that
// the database reads them through the primary key instead of scanning the table) and membership in the
// connection's temporary table of the batch's keys, filled once per batch (fillKeyTable()). Reads say
// "%RANGE:alias%": the range when the batch fills most of it, else the list of the batch's RMT_EVAL without
// the range (PostgreSQL, taking range and list for independent filters, would expect about one row and join
// the detail by rescanning it once per evaluation); either way the reader drops the rows that are not in the
// batch. The keys are
// integers that this run read and converted itself, written as numerals; nothing of the client's text ever
// reaches these statements, and everything else is bound.
const QString kStagedKeys = QStringLiteral("ED_LCIER");

} // namespace

QString stagedKeysTable() {
    return kStagedKeys;
}

QString keyValues(const QVector<EvaluationKey>& keys) {
    QString list;
    list.reserve(int(keys.size()) * 14);
    for (const EvaluationKey& key : keys) {
        if (!list.isEmpty())
            list += QLatin1Char(',');
        list += QLatin1Char('(') + QString::number(key.rmtEval) + QLatin1Char(',') +
                QString::number(key.rmtCali) + QLatin1Char(')');
    }
    return list;
}

namespace {

// The lowest and highest RMT_EVAL of a non-empty key list.
std::pair<int, int> evalRange(const QVector<EvaluationKey>& keys) {
    const auto [lowest, highest] =
        std::minmax_element(keys.begin(), keys.end(), [](const EvaluationKey& a, const EvaluationKey& b) {
            return a.rmtEval < b.rmtEval;
        });
    return {lowest->rmtEval, highest->rmtEval};
}

// The distinct RMT_EVAL of the keys as numerals, in ascending order.
QString evalList(const QVector<EvaluationKey>& keys) {
    QVector<int> evals;
    evals.reserve(keys.size());
    for (const EvaluationKey& key : keys)
        evals.append(key.rmtEval);
    std::sort(evals.begin(), evals.end());
    evals.erase(std::unique(evals.begin(), evals.end()), evals.end());
    QString list;
    list.reserve(int(evals.size()) * 8);
    for (int eval : std::as_const(evals)) {
        if (!list.isEmpty())
            list += QLatin1Char(',');
        list += QString::number(eval);
    }
    return list;
}

QString withKeys(const QString& sql, const QVector<EvaluationKey>& keys) {
    const auto [low, high] = evalRange(keys);
    const bool dense = qint64(high) - low < 2 * keys.size();
    const QString evals = dense ? QString() : evalList(keys);
    QString out = sql;
    static const QRegularExpression token(QStringLiteral("%(KEYS|RANGE):(\\w*)%"));
    for (auto match = token.match(out); match.hasMatch(); match = token.match(out)) {
        const QString prefix = match.captured(2).isEmpty() ? QString() : match.captured(2) + QLatin1Char('.');
        const bool staged = match.captured(1) == QLatin1String("KEYS");
        QString condition =
            !staged && !dense ? QStringLiteral("%1RMT_EVAL IN (%2)").arg(prefix, evals)
                              : QStringLiteral("%1RMT_EVAL BETWEEN %2 AND %3").arg(prefix).arg(low).arg(high);
        if (staged)
            condition +=
                QStringLiteral(" AND (%1RMT_EVAL, %1RMT_CALI) IN (SELECT RMT_EVAL, RMT_CALI FROM %2)")
                    .arg(prefix, kStagedKeys);
        out.replace(match.capturedStart(), match.capturedLength(), condition);
    }
    return out;
}

// The key table holding exactly these rows, of the given columns; RES_EVAL and CAN_OBJE are what a closing
// batch is about to write of each key, other users of the table leave them empty.
zb::Result<void> fillKeyTable(QSqlDatabase& connection, const QStringList& columns,
                              const QVector<QVariantList>& rows) {
    QSqlQuery query(connection);
    if (!query.exec(
            QStringLiteral(
                "CREATE TEMP TABLE IF NOT EXISTS %1 (RMT_EVAL INTEGER NOT NULL, RMT_CALI INTEGER NOT NULL, "
                "RES_EVAL NUMERIC(7,2), CAN_OBJE INTEGER, PRIMARY KEY (RMT_EVAL, RMT_CALI))")
                .arg(kStagedKeys)))
        return zb::Error{db::sqlErrorText(query)};
    return db::replaceRows(connection, kStagedKeys, columns, rows);
}

} // namespace

zb::Result<void> stageKeys(QSqlDatabase& connection, const QVector<EvaluationKey>& keys) {
    QVector<QVariantList> rows;
    rows.reserve(keys.size());
    for (const EvaluationKey& key : keys)
        rows.append({key.rmtEval, key.rmtCali});
    return fillKeyTable(connection, {QStringLiteral("RMT_EVAL"), QStringLiteral("RMT_CALI")}, rows);
}

namespace {

// Keys taken out of the key table again (inside the caller's transaction).
zb::Result<void> unstageKeys(QSqlDatabase& connection, const QVector<EvaluationKey>& keys) {
    if (keys.isEmpty())
        return {};
    QSqlQuery query(connection);
    if (!query.exec(QStringLiteral("DELETE FROM %1 WHERE (RMT_EVAL, RMT_CALI) IN (VALUES %2)")
                        .arg(kStagedKeys, keyValues(keys))))
        return zb::Error{db::sqlErrorText(query)};
    return {};
}

qint64 keyId(int rmtEval, int rmtCali) {
    return (qint64(rmtEval) << 32) | quint32(rmtCali);
}

// An identification stored as a number, written without decimals.
QString numberText(const QVariant& value) {
    if (value.isNull())
        return QString();
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (ok && d == double(qint64(d)))
        return QString::number(qint64(d));
    return value.toString().trimmed();
}

// Matching contracts of the evaluation's employee; only closings need them.
const QString kContractsSql = QStringLiteral(
    "(SELECT COUNT(*) FROM NM_CONTR C WHERE C.COD_EMPR = ES.COD_EMPR AND C.COD_EMPL = ES.COD_EMPL "
    "  AND (ES.NRO_CONT IS NULL OR RTRIM(ES.NRO_CONT) = '' OR C.NRO_CONT = ES.NRO_CONT))");

// The evaluation's result from its detail: what the run writes to ED_RESEV and what a preview shows. "* 1.0"
// keeps SQLite from dividing integers.
constexpr const char* kResultOfDetailText = "ROUND(SUM(D.PES_FACT * D.CAL_FACT) * 1.0 / 100, 2)";

// What the batch writes of each staged key, from the detail as it is inside the write transaction: its result
// (when it writes results) and its number of objectives (when it writes the partials, one per objective).
// Each key's detail is read through the primary key, which costs SQLite less than joining an aggregate of the
// batch's range; a key whose detail is gone gets no result and no objectives.
QString stagedValuesSql(bool results, bool partials) {
    QStringList columns, values;
    if (results) {
        columns << QStringLiteral("RES_EVAL");
        values << QLatin1String(kResultOfDetailText);
    }
    if (partials) {
        columns << QStringLiteral("CAN_OBJE");
        values << QStringLiteral("COUNT(DISTINCT D.COD_OBJE)");
    }
    const QString target = columns.size() == 1
                               ? columns.first()
                               : QLatin1Char('(') + columns.join(QStringLiteral(", ")) + QLatin1Char(')');
    return QStringLiteral("UPDATE %1 SET %2 = (SELECT %3 FROM ED_DEVAL D WHERE D.COD_EMPR = :PIN_COD_EMPR "
                          "AND D.RMT_EVAL = %1.RMT_EVAL AND D.RMT_CALI = %1.RMT_CALI)")
        .arg(kStagedKeys, target, values.join(QStringLiteral(", ")));
}

// Staged keys whose evaluation is no longer there.
const QString kGoneSql =
    QStringLiteral("SELECT K.RMT_EVAL, K.RMT_CALI FROM %1 K WHERE NOT EXISTS (SELECT 1 FROM ED_ESTDL E WHERE "
                   "E.COD_EMPR = :PIN_COD_EMPR AND E.RMT_EVAL = K.RMT_EVAL AND E.RMT_CALI = K.RMT_CALI)")
        .arg(kStagedKeys);

// What the checks need of each evaluation and, with `values`, what the run writes of it: its result and (with
// `objectives`) its number of objectives, one partial each. A run reads this for every evaluation, so the
// lean form leaves out what only a refusal's text, a preview or a preview's token needs (names, the closing's
// details, the detail's separate counts, the last changes, and the result unless `values`); the full form has
// everything.
QString factsSql(bool full, bool contracts, bool values, bool objectives) {
    const auto pick = [full](const char* fullText, const char* leanText) {
        return QLatin1String(full ? fullText : leanText);
    };
    return QStringLiteral(
               "SELECT ES.RMT_EVAL, ES.RMT_CALI, ES.COD_EMPL, ES.NRO_CONT, ES.IND_CIER, %1, %2 AS CAN_CONT, "
               "D.CAN_FACT, D.SUM_PESO, D.CAN_PESO, %3, %4, D.RES_EVAL, D.CAN_OBJE FROM ED_ESTDL ES %5"
               "LEFT JOIN (SELECT D.COD_EMPR, D.RMT_EVAL, D.RMT_CALI, COUNT(*) AS CAN_FACT, "
               "SUM(D.PES_FACT) AS SUM_PESO, SUM(CASE WHEN D.PES_FACT IS NULL OR D.PES_FACT < 0 OR "
               "D.PES_FACT > 100 %6THEN 1 ELSE 0 END) AS CAN_PESO, %7"
               "%8 AS RES_EVAL, %9 AS CAN_OBJE "
               "FROM ED_DEVAL D WHERE D.COD_EMPR = :PIN_COD_EMPR_D AND %RANGE:D% "
               "GROUP BY D.COD_EMPR, D.RMT_EVAL, D.RMT_CALI) D "
               "ON D.COD_EMPR = ES.COD_EMPR AND D.RMT_EVAL = ES.RMT_EVAL AND D.RMT_CALI = ES.RMT_CALI "
               "WHERE ES.COD_EMPR = :PIN_COD_EMPR AND %RANGE:ES%")
        .arg(pick("ES.TIP_CIER, ES.MOT_CIER, ES.FEC_CIER, EM.NOM_EMPL, EM.APE_EMPL",
                  "NULL, NULL, NULL, NULL, NULL"),
             contracts ? kContractsSql : QStringLiteral("0"),
             // in the lean form CAN_PESO counts every factor out of order, weight or grade
             pick("D.CAN_SINC, D.CAN_FUER", "0, 0"), pick("ES.ACT_HORA, D.MAX_HORA", "NULL, NULL"),
             pick("LEFT JOIN BI_EMPLE EM ON EM.COD_EMPR = ES.COD_EMPR AND EM.COD_EMPL = ES.COD_EMPL ", ""),
             pick("", "OR D.CAL_FACT IS NULL OR D.CAL_FACT < 0 OR D.CAL_FACT > 100 "),
             pick("SUM(CASE WHEN D.CAL_FACT IS NULL THEN 1 ELSE 0 END) AS CAN_SINC, "
                  "SUM(CASE WHEN D.CAL_FACT < 0 OR D.CAL_FACT > 100 THEN 1 ELSE 0 END) AS CAN_FUER, "
                  "MAX(D.ACT_HORA) AS MAX_HORA, ",
                  ""),
             QLatin1String(full || values ? kResultOfDetailText : "NULL"),
             QLatin1String(values && objectives ? "COUNT(DISTINCT D.COD_OBJE)" : "0"));
}

// A statement without parameters or rows (a savepoint).
zb::Result<void> execPlain(QSqlDatabase& connection, const QString& sql) {
    QSqlQuery query(connection);
    if (!query.exec(sql))
        return zb::Error{db::sqlErrorText(query)};
    return {};
}

// The keys, in their order, whose key id passes the test.
template <typename Test> QVector<EvaluationKey> keysWhere(const QVector<EvaluationKey>& keys, Test test) {
    QVector<EvaluationKey> out;
    for (const EvaluationKey& key : keys)
        if (test(keyId(key.rmtEval, key.rmtCali)))
            out.append(key);
    return out;
}

// The closing mark goes only on evaluations still open.
const QString kCloseSql = QStringLiteral(
    "UPDATE ED_ESTDL SET IND_CIER = 'S', FEC_CIER = :PDT_FEC_CIER, TIP_CIER = :PST_TIP_CIER, "
    "MOT_CIER = :PST_MOT_CIER, ACT_USUA = :PST_ACT_USUA, ACT_HORA = :PDT_ACT_HORA, ACT_ESTA = 'M' "
    "WHERE COD_EMPR = :PIN_COD_EMPR AND COALESCE(IND_CIER, 'N') <> 'S' AND %KEYS:%");
const QString kReturningKeys = QStringLiteral(" RETURNING RMT_EVAL, RMT_CALI");

// Staged keys whose evaluation is closed already: the ones the closing mark leaves alone. Each key is looked
// up by the primary key; as a join, SQLite would rather walk every closed evaluation of the company.
const QString kClosedStagedSql =
    QStringLiteral("SELECT K.RMT_EVAL, K.RMT_CALI FROM %1 K WHERE EXISTS (SELECT 1 FROM ED_ESTDL E WHERE "
                   "E.COD_EMPR = :PIN_COD_EMPR AND E.RMT_EVAL = K.RMT_EVAL AND E.RMT_CALI = K.RMT_CALI AND "
                   "COALESCE(E.IND_CIER, 'N') = 'S')")
        .arg(kStagedKeys);

// The result: the weighted average of the grades, weights in percent, as the batch read it (staged); a row
// that exists is replaced ("M"), a missing one inserted ("A").
const QString kResultSql =
    QStringLiteral(
        "INSERT INTO ED_RESEV (COD_EMPR, RMT_EVAL, RMT_CALI, RES_EVAL, FEC_CALC, ACT_USUA, ACT_HORA, "
        "ACT_ESTA) "
        "SELECT :PIN_COD_EMPR, K.RMT_EVAL, K.RMT_CALI, K.RES_EVAL, :PDT_FEC_CALC, :PST_ACT_USUA, "
        ":PDT_ACT_HORA, "
        "'A' FROM %1 K WHERE K.RES_EVAL IS NOT NULL "
        "ON CONFLICT (COD_EMPR, RMT_EVAL, RMT_CALI) DO UPDATE SET RES_EVAL = excluded.RES_EVAL, "
        "FEC_CALC = excluded.FEC_CALC, ACT_USUA = excluded.ACT_USUA, ACT_HORA = excluded.ACT_HORA, "
        "ACT_ESTA = 'M'")
        .arg(kStagedKeys);

const QString kPartialsDeleteSql =
    QStringLiteral("DELETE FROM ED_COBJE WHERE COD_EMPR = :PIN_COD_EMPR AND %KEYS:% "
                   "AND NOT EXISTS (SELECT 1 FROM ED_DEVAL D WHERE D.COD_EMPR = ED_COBJE.COD_EMPR "
                   "  AND D.RMT_EVAL = ED_COBJE.RMT_EVAL AND D.RMT_CALI = ED_COBJE.RMT_CALI AND D.COD_OBJE = "
                   "ED_COBJE.COD_OBJE)");

// Per objective: its weight in the evaluation and the weighted average of its factors' grades (0 for an
// objective that weighs nothing).
const QString kPartialsSql = QStringLiteral(
    "INSERT INTO ED_COBJE (COD_EMPR, RMT_EVAL, RMT_CALI, COD_OBJE, PES_OBJE, RES_OBJE, ACT_USUA, ACT_HORA, "
    "ACT_ESTA) "
    "SELECT D.COD_EMPR, D.RMT_EVAL, D.RMT_CALI, D.COD_OBJE, SUM(D.PES_FACT), "
    "CASE WHEN SUM(D.PES_FACT) > 0 THEN ROUND(SUM(D.PES_FACT * D.CAL_FACT) * 1.0 / SUM(D.PES_FACT), 2) "
    "ELSE 0 END, :PST_ACT_USUA, :PDT_ACT_HORA, 'A' FROM ED_DEVAL D "
    "WHERE D.COD_EMPR = :PIN_COD_EMPR AND %KEYS:D% "
    "GROUP BY D.COD_EMPR, D.RMT_EVAL, D.RMT_CALI, D.COD_OBJE "
    "ON CONFLICT (COD_EMPR, RMT_EVAL, RMT_CALI, COD_OBJE) DO UPDATE SET PES_OBJE = excluded.PES_OBJE, "
    "RES_OBJE = excluded.RES_OBJE, ACT_USUA = excluded.ACT_USUA, ACT_HORA = excluded.ACT_HORA, ACT_ESTA = "
    "'M'");

} // namespace

zb::Result<QVector<EvaluationFacts>> ClosingBatch::readFacts(QSqlDatabase& connection,
                                                             const QVector<EvaluationKey>& keys, bool full,
                                                             bool values) const {
    QSqlQuery query(connection);
    db::QueryRows::setUp(query);
    if (!query.prepare(
            withKeys(factsSql(full, m_request.closes(), values, m_request.writesPartials()), keys)))
        return zb::Error{db::sqlErrorText(query)};
    m_database.bindParams(query, {{QStringLiteral("PIN_COD_EMPR_D"), m_request.company},
                                  {QStringLiteral("PIN_COD_EMPR"), m_request.company}});
    if (!query.exec())
        return zb::Error{db::sqlErrorText(query)};
    const QList<db::ColumnInfo> columns = m_database.describeColumns(query);
    QHash<qint64, int> place; // a key's place in the batch
    place.reserve(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i)
        place.insert(keyId(keys[i].rmtEval, keys[i].rmtCali), int(i));
    QVector<EvaluationFacts> all(keys.size());
    db::QueryRows rows(query);
    while (rows.next()) {
        const auto at = place.constFind(keyId(int(rows.integer(0)), int(rows.integer(1))));
        if (at == place.constEnd())
            continue; // in the batch's range, not in the batch
        EvaluationFacts& facts = all[at.value()];
        facts.found = true;
        facts.codEmpl = numberText(rows.value(2));
        facts.nroCont = rows.text(3);
        facts.closed = rows.text(4).trimmed() == QLatin1String("S");
        facts.tipCier = rows.text(5);
        facts.motCier = rows.text(6);
        if (!rows.isNull(7))
            facts.fecCier = m_database.logicalValue(rows.value(7), columns[7]).toDateTime();
        facts.nomEmpl = (rows.text(8).trimmed() + QLatin1Char(' ') + rows.text(9).trimmed()).trimmed();
        facts.contracts = int(rows.integer(10));
        facts.factors = int(rows.integer(11));
        facts.weightSum = rows.real(12);
        facts.badWeights = int(rows.integer(13));
        facts.missingGrades = int(rows.integer(14));
        facts.badGrades = int(rows.integer(15));
        if (!rows.isNull(16))
            facts.actHora = rows.value(16).toString();
        if (!rows.isNull(17))
            facts.detailHora = rows.value(17).toString();
        facts.hasResult = !rows.isNull(18);
        facts.result = facts.hasResult ? rows.real(18) : 0;
        facts.objectives = int(rows.integer(19));
    }
    if (!rows.error().isEmpty())
        return zb::Error{rows.error()};
    return all;
}

zb::Result<void> ClosingBatch::run(QSqlDatabase& connection, const QString& sql,
                                   const QVector<EvaluationKey>& keys, const db::SqlParams& params) const {
    QSqlQuery query(connection);
    if (!query.prepare(withKeys(sql, keys)))
        return zb::Error{db::sqlErrorText(query)};
    m_database.bindParams(query, params);
    if (!query.exec())
        return zb::Error{db::sqlErrorText(query)};
    return {};
}

// The closing mark on the staged keys: the number of rows it closed and, given `returned`, their keys.
zb::Result<int> ClosingBatch::markClosed(QSqlDatabase& connection, const QVector<EvaluationKey>& keys,
                                         QSet<qint64>* returned) const {
    QSqlQuery query(connection);
    db::QueryRows::setUp(query);
    if (!query.prepare(withKeys(returned ? kCloseSql + kReturningKeys : kCloseSql, keys)))
        return zb::Error{db::sqlErrorText(query)};
    m_database.bindParams(query, {{QStringLiteral("PDT_FEC_CIER"), m_log.stamp},
                                  {QStringLiteral("PST_TIP_CIER"), m_request.optionCode()},
                                  {QStringLiteral("PST_MOT_CIER"), m_request.reason},
                                  {QStringLiteral("PST_ACT_USUA"), m_log.user},
                                  {QStringLiteral("PDT_ACT_HORA"), m_log.stamp},
                                  {QStringLiteral("PIN_COD_EMPR"), m_request.company}});
    if (!query.exec())
        return zb::Error{db::sqlErrorText(query)};
    if (!returned)
        return query.numRowsAffected();
    db::QueryRows rows(query);
    while (rows.next())
        returned->insert(keyId(int(rows.integer(0)), int(rows.integer(1))));
    if (!rows.error().isEmpty())
        return zb::Error{rows.error()};
    return int(returned->size());
}

// Returns the keys this run closed. Where one write transaction runs at a time nothing changes between two of
// its statements: the mark nearly always closes every staged key, and when it does not it is taken back and
// made again once the keys closed before it are known. (SQLite keeps every row a statement returns aside
// before it hands out the first, which costs more than asking again in the rare case.) Elsewhere the mark
// returns the rows it closed.
zb::Result<QVector<EvaluationKey>> ClosingBatch::writeClosing(QSqlDatabase& connection,
                                                              const QVector<EvaluationKey>& keys) const {
    if (!m_database.serialisesWrites()) {
        QSet<qint64> returned;
        if (auto marked = markClosed(connection, keys, &returned); !marked)
            return zb::Error{marked.error()};
        return keysWhere(keys, [&](qint64 id) { return returned.contains(id); });
    }
    if (auto saved = execPlain(connection, QStringLiteral("SAVEPOINT zb_mark")); !saved)
        return zb::Error{saved.error()};
    auto marked = markClosed(connection, keys, nullptr);
    if (!marked)
        return zb::Error{marked.error()};
    zb::Result<QVector<EvaluationKey>> ours = keys;
    if (marked.value() != keys.size()) {
        if (auto undone = execPlain(connection, QStringLiteral("ROLLBACK TO zb_mark")); !undone)
            return zb::Error{undone.error()};
        ours = markOpenOnes(connection, keys);
    }
    if (!ours)
        return ours;
    if (auto released = execPlain(connection, QStringLiteral("RELEASE zb_mark")); !released)
        return zb::Error{released.error()};
    return ours;
}

// The mark again, on a database that writes one transaction at a time, knowing which staged keys are closed
// already.
zb::Result<QVector<EvaluationKey>> ClosingBatch::markOpenOnes(QSqlDatabase& connection,
                                                              const QVector<EvaluationKey>& keys) const {
    auto before = readKeys(connection, kClosedStagedSql);
    if (!before)
        return zb::Error{before.error()};
    QSet<qint64> closedBefore;
    for (const EvaluationKey& key : before.value())
        closedBefore.insert(keyId(key.rmtEval, key.rmtCali));
    const QVector<EvaluationKey> open =
        keysWhere(keys, [&](qint64 id) { return !closedBefore.contains(id); });
    auto marked = markClosed(connection, keys, nullptr);
    if (!marked)
        return zb::Error{marked.error()};
    if (marked.value() != open.size())
        return zb::Error{QStringLiteral("El cierre marcó %1 evaluaciones en lugar de %2.")
                             .arg(marked.value())
                             .arg(open.size())};
    return open;
}

zb::Result<void> ClosingBatch::writeResults(QSqlDatabase& connection,
                                            const QVector<EvaluationKey>& keys) const {
    const db::SqlParams params{{QStringLiteral("PDT_FEC_CALC"), m_log.stamp},
                               {QStringLiteral("PST_ACT_USUA"), m_log.user},
                               {QStringLiteral("PDT_ACT_HORA"), m_log.stamp},
                               {QStringLiteral("PIN_COD_EMPR"), m_request.company}};
    return run(connection, kResultSql, keys, params);
}

zb::Result<void> ClosingBatch::writePartials(QSqlDatabase& connection,
                                             const QVector<EvaluationKey>& keys) const {
    const db::SqlParams params{{QStringLiteral("PST_ACT_USUA"), m_log.user},
                               {QStringLiteral("PDT_ACT_HORA"), m_log.stamp},
                               {QStringLiteral("PIN_COD_EMPR"), m_request.company}};
    if (auto removed = run(connection, kPartialsDeleteSql, keys, {params.back()}); !removed)
        return removed;
    return run(connection, kPartialsSql, keys, params);
}

zb::Result<BatchDecision> ClosingBatch::decide(const QVector<EvaluationKey>& keys) const {
    auto connection = m_database.connection();
    if (!connection)
        return zb::Error{connection.error()};
    return decide(connection.value(), keys, true, false);
}

// The lean read decides every key; the keys it refuses (and the batch's last one, whose employee the progress
// row names) are read again in full for the texts. The full read decides those keys anew. With `values` the
// facts carry what the batch writes of each key.
zb::Result<BatchDecision> ClosingBatch::decide(QSqlDatabase& connection, const QVector<EvaluationKey>& keys,
                                               bool full, bool values) const {
    auto facts = readFacts(connection, keys, full, values);
    if (!facts)
        return zb::Error{facts.error()};
    BatchDecision decision;
    decision.facts = std::move(facts.value());
    decision.reasons.reserve(keys.size());
    QVector<int> again;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        decision.reasons.append(refusalReasons(keys[i], decision.facts[i], m_request));
        if (!full && (!decision.reasons.back().isEmpty() || i + 1 == keys.size()))
            again.append(int(i));
    }
    if (again.isEmpty())
        return decision;
    QVector<EvaluationKey> some;
    some.reserve(again.size());
    for (int i : std::as_const(again))
        some.append(keys[i]);
    auto detailed = readFacts(connection, some, true, values);
    if (!detailed)
        return zb::Error{detailed.error()};
    for (qsizetype j = 0; j < again.size(); ++j) {
        decision.facts[again[j]] = detailed->at(j);
        decision.reasons[again[j]] = refusalReasons(some[j], detailed->at(j), m_request);
    }
    return decision;
}

// Inside the write transaction: the accepted keys staged with what the batch writes of each (when it read
// before its turn, the keys are staged already and only the values are worked out here), and their history
// rows written. An evaluation removed since the batch read it is taken out and refused.
zb::Result<QVector<EvaluationKey>> ClosingBatch::stageAccepted(QSqlDatabase& connection,
                                                               const QVector<EvaluationKey>& accepted,
                                                               const QVector<const EvaluationFacts*>& facts,
                                                               QVector<QString>* texts) const {
    if (auto staged = stageValues(connection, accepted, facts); !staged)
        return zb::Error{staged.error()};
    const auto [low, high] = evalRange(accepted);
    const HistoryScope scope{m_request.closes(), m_request.writesResult(), m_request.writesPartials()};
    auto recorded = recordChange(m_database, connection, scope,
                                 {m_request.company, m_log.history, m_log.user, m_log.stamp,
                                  m_request.optionCode(), m_request.reason, low, high});
    if (!recorded)
        return zb::Error{recorded.error()};
    if (recorded.value() == accepted.size())
        return accepted;
    auto gone = readKeys(connection, kGoneSql);
    if (!gone)
        return zb::Error{gone.error()};
    if (auto unstaged = unstageKeys(connection, gone.value()); !unstaged)
        return zb::Error{unstaged.error()};
    QSet<qint64> goneIds;
    for (const EvaluationKey& key : gone.value()) {
        goneIds.insert(keyId(key.rmtEval, key.rmtCali));
        texts->append(
            refusalMessage(key, EvaluationFacts{}, refusalReasons(key, EvaluationFacts{}, m_request)));
    }
    QVector<EvaluationKey> left;
    for (const EvaluationKey& key : accepted)
        if (!goneIds.contains(keyId(key.rmtEval, key.rmtCali)))
            left.append(key);
    return left;
}

// The values come from the facts when the batch read them inside this transaction, else from the detail
// read again here (the keys were staged before the transaction).
zb::Result<void> ClosingBatch::stageValues(QSqlDatabase& connection, const QVector<EvaluationKey>& accepted,
                                           const QVector<const EvaluationFacts*>& facts) const {
    if (m_read == BatchRead::BeforeTurn)
        return run(connection, stagedValuesSql(m_request.writesResult(), m_request.writesPartials()),
                   accepted, {{QStringLiteral("PIN_COD_EMPR"), m_request.company}});
    QVector<QVariantList> rows;
    rows.reserve(accepted.size());
    for (qsizetype i = 0; i < accepted.size(); ++i) {
        const EvaluationFacts& of = *facts[i];
        rows.append({accepted[i].rmtEval, accepted[i].rmtCali,
                     m_request.writesResult() && of.hasResult ? QVariant(of.result) : QVariant(),
                     m_request.writesPartials() ? QVariant(of.objectives) : QVariant()});
    }
    return fillKeyTable(connection,
                        {QStringLiteral("RMT_EVAL"), QStringLiteral("RMT_CALI"), QStringLiteral("RES_EVAL"),
                         QStringLiteral("CAN_OBJE")},
                        rows);
}

zb::Result<QVector<EvaluationKey>> ClosingBatch::readKeys(QSqlDatabase& connection,
                                                          const QString& sql) const {
    QSqlQuery query(connection);
    db::QueryRows::setUp(query);
    if (!query.prepare(sql))
        return zb::Error{db::sqlErrorText(query)};
    m_database.bindParams(query, {{QStringLiteral("PIN_COD_EMPR"), m_request.company}});
    if (!query.exec())
        return zb::Error{db::sqlErrorText(query)};
    QVector<EvaluationKey> keys;
    db::QueryRows rows(query);
    while (rows.next())
        keys.append(EvaluationKey{int(rows.integer(0)), int(rows.integer(1)), 0, 0, {}});
    if (!rows.error().isEmpty())
        return zb::Error{rows.error()};
    return keys;
}

// Inside the write transaction: the closing mark on the staged keys. An accepted evaluation that another run
// closed meanwhile loses its history row and its place in the key table, and is refused with its full facts.
zb::Result<QVector<EvaluationKey>> ClosingBatch::closeStaged(QSqlDatabase& connection,
                                                             const QVector<EvaluationKey>& ours,
                                                             QVector<QString>* texts) const {
    auto closed = writeClosing(connection, ours);
    if (!closed || closed->size() == ours.size())
        return closed;
    QSet<qint64> closedIds;
    for (const EvaluationKey& key : closed.value())
        closedIds.insert(keyId(key.rmtEval, key.rmtCali));
    QVector<EvaluationKey> notOurs;
    for (const EvaluationKey& key : ours)
        if (!closedIds.contains(keyId(key.rmtEval, key.rmtCali)))
            notOurs.append(key);
    auto facts = readFacts(connection, notOurs, true, false);
    if (!facts)
        return zb::Error{facts.error()};
    for (qsizetype i = 0; i < notOurs.size(); ++i)
        texts->append(refusalMessage(notOurs[i], facts->at(i), {closedMeanwhileReason()}));
    if (auto forgotten = forgetKeys(m_database, connection, m_request.company, m_log.history, notOurs);
        !forgotten)
        return zb::Error{forgotten.error()};
    if (auto unstaged = unstageKeys(connection, notOurs); !unstaged)
        return zb::Error{unstaged.error()};
    return closed;
}

// Wherever the batch reads (BatchRead), what it writes, and records as the values after, is the detail as it
// is when it writes.
zb::Result<BatchOutcome> ClosingBatch::process(const QVector<EvaluationKey>& keys) const {
    BatchOutcome outcome;
    if (keys.isEmpty())
        return outcome;
    // A preview's keys carry tokens, which the full read gives.
    const bool full =
        std::any_of(keys.begin(), keys.end(), [](const EvaluationKey& k) { return !k.token.isEmpty(); });
    const bool readFirst = m_read == BatchRead::BeforeTurn;
    BatchDecision first;
    if (readFirst) {
        auto connection = m_database.connection();
        if (!connection)
            return zb::Error{connection.error()};
        auto decided = decide(connection.value(), keys, full, false);
        if (!decided)
            return zb::Error{decided.error()};
        first = std::move(decided.value());
        // The key table is the connection's own temporary table, whose writes take no lock of the database:
        // the accepted keys go into it here, before the batch's turn to write.
        QVector<EvaluationKey> accepted;
        for (qsizetype i = 0; i < keys.size(); ++i)
            if (first.reasons[i].isEmpty())
                accepted.append(keys[i]);
        if (auto staged = stageKeys(connection.value(), accepted); !staged)
            return zb::Error{staged.error()};
    }
    const ClosingProgress::BatchWrite turn(m_progress);
    auto written = m_database.transaction([&](QSqlDatabase& connection) -> zb::Result<void> {
        BatchDecision inside;
        if (!readFirst) {
            auto decided = decide(connection, keys, full, true);
            if (!decided)
                return zb::Error{decided.error()};
            inside = std::move(decided.value());
        }
        const BatchDecision& decided = readFirst ? first : inside;
        const QVector<EvaluationFacts>& facts = decided.facts;
        QVector<EvaluationKey> ours;
        QVector<const EvaluationFacts*> oursFacts;
        QVector<QString> texts;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const QStringList& reasons = decided.reasons[i];
            if (reasons.isEmpty()) {
                ours.append(keys[i]);
                oursFacts.append(&facts[i]);
            } else {
                texts.append(refusalMessage(keys[i], facts[i], reasons));
            }
        }
        if (!ours.isEmpty()) {
            auto staged = stageAccepted(connection, ours, oursFacts, &texts);
            if (!staged)
                return zb::Error{staged.error()};
            ours = staged.value();
        }
        if (m_request.closes() && !ours.isEmpty()) {
            auto closed = closeStaged(connection, ours, &texts);
            if (!closed)
                return zb::Error{closed.error()};
            ours = closed.value();
        }
        if (!ours.isEmpty() && m_request.writesResult()) {
            if (auto done = writeResults(connection, ours); !done)
                return done;
        }
        if (!ours.isEmpty() && m_request.writesPartials()) {
            if (auto done = writePartials(connection, ours); !done)
                return done;
        }
        outcome.refused = int(texts.size());
        outcome.changed = int(ours.size());
        outcome.lastCodEmpl = facts.back().codEmpl;
        outcome.lastNomEmpl = facts.back().nomEmpl;
        return writeLogRows(m_database, connection, m_log, m_thread, texts);
    });
    if (!written)
        return zb::Error{written.error()};
    outcome.processed = int(keys.size());
    return outcome;
}

zb::Result<BatchOutcome> ClosingBatch::recordFailure(const QVector<EvaluationKey>& keys,
                                                     const QString& error) const {
    QVector<QString> texts;
    for (const EvaluationKey& key : keys)
        texts.append(refusalMessage(
            key, EvaluationFacts{},
            {QStringLiteral("no se procesó por un error de la base de datos: %1").arg(error)}));
    const ClosingProgress::BatchWrite turn(m_progress);
    auto written = m_database.transaction([&](QSqlDatabase& connection) {
        return writeLogRows(m_database, connection, m_log, m_thread, texts);
    });
    if (!written)
        return zb::Error{written.error()};
    BatchOutcome outcome;
    outcome.processed = int(keys.size());
    outcome.refused = int(keys.size());
    return outcome;
}

} // namespace zbs::closing
