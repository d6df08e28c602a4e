/*
 * Writes the history of closing runs: a row per run, and per evaluation its values before and
 * after the writes. startHistory() gives the number the other calls need, and finishHistory()
 * completes the row. Between them, in the caller's write transaction and with the keys staged on
 * the same connection, either recordBefore(), the writes and recordAfter() follow each other, or
 * recordChange() records both sides ahead of the writes; forgetKeys() takes back rows of keys not
 * written. Cancelling uses a flag on the run's row and a mark in memory, and cancelRequested()
 * asks the mark first.
 */
#include "closing/ClosingHistory.h"

#include "closing/ClosingBatch.h"
#include "db/Schema.h"

#include <QMutex>
#include <QPair>
#include <QSet>
#include <QSqlQuery>

namespace zbs::closing {

namespace {

// Width of the texts of a run's row; longer texts are cut rather than refused.
constexpr int kTextWidth = 200;

// The evaluations as they are now, for the keys of the connection's key table: the closing columns, the
// result and the number of partials; with `after`, also the values after the writes (columns, values).
const QString kPartialsCount = QStringLiteral(
    "(SELECT COUNT(*) FROM ED_COBJE O WHERE O.COD_EMPR = E.COD_EMPR AND O.RMT_EVAL = E.RMT_EVAL "
    "AND O.RMT_CALI = E.RMT_CALI)");

// An empty range stays empty and puts no limit on the statement. Otherwise 'E' gives " AND
// E.RMT_EVAL BETWEEN :PIN_EVAL_DESDE AND :PIN_EVAL_HASTA", and both names must be bound.
QString rangeOf(const QString& range, char alias) {
    return range.isEmpty() ? QString() : range.arg(QLatin1Char(alias));
}

// Columns and values run in parallel, so afterColumns and afterValues must hold the same items in
// the same order, each list starting with a comma; left empty, the row takes only the values
// before. The join to ED_ESTDL drops a staged key whose evaluation is gone, while the left join
// keeps one without a result: EXI_RESE_A is then 'N' and its result columns are NULL.
QString beforeSql(const QString& afterColumns = {}, const QString& afterValues = {},
                  const QString& range = {}) {
    return QStringLiteral(
               "INSERT INTO ED_HDCIE (COD_EMPR, RMT_HCIE, RMT_EVAL, RMT_CALI, COD_EMPL, IND_CIER_A, "
               "FEC_CIER_A, "
               "TIP_CIER_A, MOT_CIER_A, USU_ESTD_A, HOR_ESTD_A, EST_ESTD_A, EXI_RESE_A, RES_EVAL_A, "
               "FEC_CALC_A, "
               "USU_RESE_A, HOR_RESE_A, EST_RESE_A, CAN_COBJ_A, IND_REAB, ACT_USUA, ACT_HORA, ACT_ESTA%1) "
               "SELECT E.COD_EMPR, :PIN_RMT_HCIE, E.RMT_EVAL, E.RMT_CALI, E.COD_EMPL, E.IND_CIER, "
               "E.FEC_CIER, "
               "E.TIP_CIER, E.MOT_CIER, E.ACT_USUA, E.ACT_HORA, E.ACT_ESTA, "
               "CASE WHEN R.RMT_EVAL IS NULL THEN 'N' ELSE 'S' END, R.RES_EVAL, R.FEC_CALC, R.ACT_USUA, "
               "R.ACT_HORA, R.ACT_ESTA, %2, 'N', :PST_ACT_USUA, :PDT_ACT_HORA, 'A'%3 "
               "FROM %4 K JOIN ED_ESTDL E ON E.COD_EMPR = :PIN_COD_EMPR AND E.RMT_EVAL = K.RMT_EVAL AND "
               "E.RMT_CALI = K.RMT_CALI%5 "
               "LEFT JOIN ED_RESEV R ON R.COD_EMPR = E.COD_EMPR AND R.RMT_EVAL = E.RMT_EVAL AND "
               "R.RMT_CALI = E.RMT_CALI")
        .arg(afterColumns, kPartialsCount, afterValues, stagedKeysTable(), rangeOf(range, 'E'));
}

// What a closing batch is about to write, as the values after: its own stamp, option and reason where it
// closes, the key table's result and number of partials where it writes them (no result row is written for
// an evaluation left without detail), else the values as they are.
QString plannedAfter(const HistoryScope& scope) {
    // Eight values in the order of the column list in recordChange(): five for the closing, two
    // for the result, one for the partials. With only `results` set, the closing values and the
    // count repeat what stands now.
    QStringList values;
    values << (scope.closes
                   ? QStringLiteral("'S', :PDT_ACT_HORA, :PST_TIP_CIER, :PST_MOT_CIER, :PDT_ACT_HORA")
                   : QStringLiteral("E.IND_CIER, E.FEC_CIER, E.TIP_CIER, E.MOT_CIER, E.ACT_HORA"));
    // Result and time change together: without a staged result the old pair stays, NULL when there
    // is no result row.
    values << (scope.results
                   ? QStringLiteral("CASE WHEN K.RES_EVAL IS NULL THEN R.RES_EVAL ELSE K.RES_EVAL END, "
                                    "CASE WHEN K.RES_EVAL IS NULL THEN R.ACT_HORA ELSE :PDT_ACT_HORA END")
                   : QStringLiteral("R.RES_EVAL, R.ACT_HORA"));
    // A NULL count in the key table is recorded as 0 partials.
    values << (scope.partials ? QStringLiteral("COALESCE(K.CAN_OBJE, 0)") : kPartialsCount);
    return QStringLiteral(", ") + values.join(QStringLiteral(", "));
}

// One row for each partial, its own user, time and state going to USU_COBJ, HOR_COBJ and EST_COBJ,
// while ACT_USUA and ACT_HORA come from the run. An evaluation without partials gives no row.
const QString kPartialsBeforeSql = QStringLiteral(
    "INSERT INTO ED_HDCOB (COD_EMPR, RMT_HCIE, RMT_EVAL, RMT_CALI, COD_OBJE, PES_OBJE, RES_OBJE, USU_COBJ, "
    "HOR_COBJ, EST_COBJ, ACT_USUA, ACT_HORA, ACT_ESTA) "
    "SELECT O.COD_EMPR, :PIN_RMT_HCIE, O.RMT_EVAL, O.RMT_CALI, O.COD_OBJE, O.PES_OBJE, O.RES_OBJE, "
    "O.ACT_USUA, O.ACT_HORA, O.ACT_ESTA, :PST_ACT_USUA, :PDT_ACT_HORA, 'A' "
    "FROM %1 K JOIN ED_COBJE O ON O.COD_EMPR = :PIN_COD_EMPR AND O.RMT_EVAL = K.RMT_EVAL AND "
    "O.RMT_CALI = K.RMT_CALI%2");

// A batch's keys lie in a narrow range of RMT_EVAL: naming it lets the database read the evaluations by that
// range instead of probing the key table with every evaluation of the company.
const QString kBatchRange = QStringLiteral(" AND %1.RMT_EVAL BETWEEN :PIN_EVAL_DESDE AND :PIN_EVAL_HASTA");

// Reads the tables again, so it must come after the writes. It completes rows already inserted and
// adds none. The key list at the end confines it to the keys staged now: rows of the run's other
// batches share RMT_HCIE and would otherwise be updated again.
const QString kAfterSql = QStringLiteral(
    "UPDATE ED_HDCIE SET IND_CIER_D = E.IND_CIER, FEC_CIER_D = E.FEC_CIER, TIP_CIER_D = E.TIP_CIER, "
    "MOT_CIER_D = E.MOT_CIER, HOR_ESTD_D = E.ACT_HORA, RES_EVAL_D = R.RES_EVAL, HOR_RESE_D = R.ACT_HORA, "
    "CAN_COBJ_D = (SELECT COUNT(*) FROM ED_COBJE O WHERE O.COD_EMPR = E.COD_EMPR AND "
    "O.RMT_EVAL = E.RMT_EVAL AND O.RMT_CALI = E.RMT_CALI) "
    "FROM ED_ESTDL E LEFT JOIN ED_RESEV R ON R.COD_EMPR = E.COD_EMPR AND R.RMT_EVAL = E.RMT_EVAL AND "
    "R.RMT_CALI = E.RMT_CALI "
    "WHERE ED_HDCIE.COD_EMPR = :PIN_COD_EMPR AND ED_HDCIE.RMT_HCIE = :PIN_RMT_HCIE "
    "AND E.COD_EMPR = ED_HDCIE.COD_EMPR AND E.RMT_EVAL = ED_HDCIE.RMT_EVAL AND "
    "E.RMT_CALI = ED_HDCIE.RMT_CALI "
    "AND (ED_HDCIE.RMT_EVAL, ED_HDCIE.RMT_CALI) IN (SELECT RMT_EVAL, RMT_CALI FROM %1)");

} // namespace

// The statement runs on the given connection, hence inside its open transaction and with its
// temporary key table. params may hold names the statement lacks: recordChange() passes one list,
// option and reason included, to the partials insert too, so bindParams() has to accept that.
zb::Result<int> execBound(const db::Database& database, QSqlDatabase& connection, const QString& sql,
                          const db::SqlParams& params) {
    QSqlQuery query(connection);
    if (!query.prepare(sql))
        return zb::Error{db::sqlErrorText(query)};
    database.bindParams(query, params);
    if (!query.exec())
        return zb::Error{db::sqlErrorText(query)};
    return query.numRowsAffected();
}

zb::Result<int> startHistory(const db::Database& database, const HistoryRun& run) {
    int number = 0;
    // Drawing the number and inserting the row share one transaction, and the number is answered
    // only when that succeeded.
    auto written = database.transaction([&](QSqlDatabase& connection) -> zb::Result<void> {
        auto next = db::nextCounter(connection, run.company, QStringLiteral("ED_HCIER"));
        if (!next)
            return zb::Error{next.error()};
        number = next.value();
        // The row starts with zero counts and in state "P", which is what requestCancel() looks
        // for. FEC_INIC and ACT_HORA take the same stamp. An `original` of 0 means no reopening
        // and is stored as NULL.
        auto inserted =
            execBound(database, connection,
                      QStringLiteral(
                          "INSERT INTO ED_HCIER (COD_EMPR, RMT_HCIE, RMT_IPRO, COD_USUA, COD_PROG, TIP_PROC, "
                          "MOT_CIER, TXT_SELE, FEC_INIC, NUM_TOTA, NUM_PROC, NUM_CAMB, NUM_RECH, IND_ESTA, "
                          "IND_CANC, RMT_ORIG, ACT_USUA, ACT_HORA, ACT_ESTA) VALUES (:PIN_COD_EMPR, "
                          ":PIN_RMT_HCIE, :PIN_RMT_IPRO, :PST_COD_USUA, :PST_COD_PROG, :PST_TIP_PROC, "
                          ":PST_MOT_CIER, :PST_TXT_SELE, :PDT_FEC_INIC, 0, 0, 0, 0, :PST_IND_ESTA, 'N', "
                          ":PIN_RMT_ORIG, :PST_COD_USUA, :PDT_FEC_INIC, 'A')"),
                      {{QStringLiteral("PIN_COD_EMPR"), run.company},
                       {QStringLiteral("PIN_RMT_HCIE"), number},
                       {QStringLiteral("PIN_RMT_IPRO"), run.session},
                       {QStringLiteral("PST_COD_USUA"), run.user},
                       {QStringLiteral("PST_COD_PROG"), run.program},
                       {QStringLiteral("PST_TIP_PROC"), run.kind},
                       {QStringLiteral("PST_MOT_CIER"), run.reason},
                       {QStringLiteral("PST_TXT_SELE"), run.selection},
                       {QStringLiteral("PDT_FEC_INIC"), run.stamp},
                       {QStringLiteral("PST_IND_ESTA"), RunState::Running},
                       {QStringLiteral("PIN_RMT_ORIG"), run.original ? QVariant(run.original) : QVariant()}});
        if (!inserted)
            return zb::Error{inserted.error()};
        return {};
    });
    if (!written)
        return zb::Error{QStringLiteral("No se pudo registrar el proceso en el historial de cierres: %1")
                             .arg(written.error())};
    return number;
}

// Runs in a transaction of its own. FEC_FINA is the clock at this moment, not the run's stamp.
// Once the state is no longer "P", requestCancel() does not find the run any more.
zb::Result<void> finishHistory(const db::Database& database, int company, int number, const QString& state,
                               const HistoryCounts& counts, const QString& text) {
    return database.transaction([&](QSqlDatabase& connection) -> zb::Result<void> {
        auto updated = execBound(
            database, connection,
            QStringLiteral("UPDATE ED_HCIER SET FEC_FINA = :PDT_FEC_FINA, NUM_TOTA = :PIN_NUM_TOTA, "
                           "NUM_PROC = :PIN_NUM_PROC, NUM_CAMB = :PIN_NUM_CAMB, NUM_RECH = :PIN_NUM_RECH, "
                           "IND_ESTA = :PST_IND_ESTA, DES_HCIE = :PST_DES_HCIE, ACT_ESTA = 'M' "
                           "WHERE COD_EMPR = :PIN_COD_EMPR AND RMT_HCIE = :PIN_RMT_HCIE"),
            {{QStringLiteral("PDT_FEC_FINA"), QDateTime::currentDateTime()},
             {QStringLiteral("PIN_NUM_TOTA"), counts.total},
             {QStringLiteral("PIN_NUM_PROC"), counts.processed},
             {QStringLiteral("PIN_NUM_CAMB"), counts.changed},
             {QStringLiteral("PIN_NUM_RECH"), counts.refused},
             {QStringLiteral("PST_IND_ESTA"), state},
             {QStringLiteral("PST_DES_HCIE"), text.left(kTextWidth)},
             {QStringLiteral("PIN_COD_EMPR"), company},
             {QStringLiteral("PIN_RMT_HCIE"), number}});
        if (!updated)
            return zb::Error{updated.error()};
        return {};
    });
}

namespace {

// The partials as they are now, when the run writes them.
zb::Result<void> recordPartials(const db::Database& database, QSqlDatabase& connection,
                                const HistoryScope& scope, const db::SqlParams& params,
                                const QString& range = {}) {
    // A run that leaves ED_COBJE alone succeeds here without a statement. When a range is given,
    // params must hold its two bounds.
    if (scope.partials) {
        if (auto done = execBound(database, connection,
                                  kPartialsBeforeSql.arg(stagedKeysTable(), rangeOf(range, 'O')), params);
            !done)
            return zb::Error{done.error()};
    }
    return {};
}

} // namespace

// Must run before the first write to the staged evaluations, since it copies what the tables hold
// at that moment. The values after stay unset until recordAfter() fills them.
zb::Result<void> recordBefore(const db::Database& database, QSqlDatabase& connection, int company, int number,
                              const HistoryScope& scope, const QString& user, const QDateTime& stamp) {
    const db::SqlParams params{{QStringLiteral("PIN_RMT_HCIE"), number},
                               {QStringLiteral("PST_ACT_USUA"), user},
                               {QStringLiteral("PDT_ACT_HORA"), stamp},
                               {QStringLiteral("PIN_COD_EMPR"), company}};
    if (auto done = execBound(database, connection, beforeSql(), params); !done)
        return zb::Error{done.error()};
    return recordPartials(database, connection, scope, params);
}

zb::Result<int> recordChange(const db::Database& database, QSqlDatabase& connection,
                             const HistoryScope& scope, const PlannedChange& change) {
    // PDT_ACT_HORA is the history row's own time and also the planned FEC_CIER, HOR_ESTD_D and
    // HOR_RESE_D, so the batch must write with this very stamp. A staged key outside lowEval to
    // highEval gets no history row: with 101 to 140, an RMT_EVAL of 150 is passed over.
    const db::SqlParams params{{QStringLiteral("PIN_RMT_HCIE"), change.number},
                               {QStringLiteral("PST_ACT_USUA"), change.user},
                               {QStringLiteral("PDT_ACT_HORA"), change.stamp},
                               {QStringLiteral("PIN_COD_EMPR"), change.company},
                               {QStringLiteral("PST_TIP_CIER"), change.option},
                               {QStringLiteral("PST_MOT_CIER"), change.reason},
                               {QStringLiteral("PIN_EVAL_DESDE"), change.lowEval},
                               {QStringLiteral("PIN_EVAL_HASTA"), change.highEval}};
    const QString columns = QStringLiteral(
        ", IND_CIER_D, FEC_CIER_D, TIP_CIER_D, MOT_CIER_D, HOR_ESTD_D, RES_EVAL_D, HOR_RESE_D, CAN_COBJ_D");
    auto rows = execBound(database, connection, beforeSql(columns, plannedAfter(scope), kBatchRange), params);
    if (!rows)
        return zb::Error{rows.error()};
    // Rows of partials do not enter the answer, which stays the number of evaluations.
    if (auto partials = recordPartials(database, connection, scope, params, kBatchRange); !partials)
        return zb::Error{partials.error()};
    return rows;
}

zb::Result<void> recordAfter(const db::Database& database, QSqlDatabase& connection, int company,
                             int number) {
    // The key table must still hold the keys given to recordBefore(); a key no longer staged keeps
    // its row without values after.
    auto done =
        execBound(database, connection, kAfterSql.arg(stagedKeysTable()),
                  {{QStringLiteral("PIN_COD_EMPR"), company}, {QStringLiteral("PIN_RMT_HCIE"), number}});
    if (!done)
        return zb::Error{done.error()};
    return {};
}

zb::Result<void> forgetKeys(const db::Database& database, QSqlDatabase& connection, int company, int number,
                            const QVector<EvaluationKey>& keys) {
    // An empty list would leave VALUES without a row, which is not valid SQL.
    if (keys.isEmpty())
        return {};
    const db::SqlParams params{{QStringLiteral("PIN_COD_EMPR"), company},
                               {QStringLiteral("PIN_RMT_HCIE"), number}};
    // The keys go in as numerals, such as (1,1),(2,1), so the deletion does not depend on what is
    // staged. Where the run recorded no partials, the second one finds nothing.
    for (const char* table : {"ED_HDCIE", "ED_HDCOB"}) {
        auto done = execBound(database, connection,
                              QStringLiteral("DELETE FROM %1 WHERE COD_EMPR = :PIN_COD_EMPR AND RMT_HCIE = "
                                             ":PIN_RMT_HCIE AND (RMT_EVAL, RMT_CALI) IN (VALUES %2)")
                                  .arg(QLatin1String(table), keyValues(keys)),
                              params);
        if (!done)
            return zb::Error{done.error()};
    }
    return {};
}

namespace {

// Cancels asked of runs served by this process, by company and history number. The flag on the history row
// is what every server sees; this mark reaches a run of this process at once. On SQLite the run's writers
// hand the one write lock to each other, and the flag's own write would wait for it until the run ended.
QMutex g_cancelMutex;
// Company and number together name a run, as the numbers are counted per company.
QSet<QPair<int, int>> g_cancelMarks;

} // namespace

// Removing a mark that was never set does nothing, so a run that nobody cancelled may call this
// too.
void forgetCancel(int company, int number) {
    QMutexLocker lock(&g_cancelMutex);
    g_cancelMarks.remove({company, number});
}

bool cancelRequested(const db::Database& database, int company, int number) {
    {
        // The lock ends with this block, so the mutex is not held while the query below waits for
        // the database.
        QMutexLocker lock(&g_cancelMutex);
        if (g_cancelMarks.contains({company, number}))
            return true;
    }
    bool cancel = false;
    (void)database.select(
        QStringLiteral("SELECT IND_CANC FROM ED_HCIER WHERE COD_EMPR = :PIN_COD_EMPR AND RMT_HCIE = "
                       ":PIN_RMT_HCIE"),
        {{QStringLiteral("PIN_COD_EMPR"), company}, {QStringLiteral("PIN_RMT_HCIE"), number}},
        [&](QSqlQuery& query) -> zb::Result<void> {
            // Without a row `cancel` stays false, as it does when the read fails, and the run goes
            // on.
            cancel = query.next() && query.value(0).toString().trimmed() == QLatin1String("S");
            return {};
        });
    return cancel;
}

zb::Result<void> requestCancel(const db::Database& database, int company, int session, const QString& user) {
    const db::SqlParams params{{QStringLiteral("PIN_COD_EMPR"), company},
                               {QStringLiteral("PIN_RMT_IPRO"), session},
                               {QStringLiteral("PST_COD_USUA"), user}};
    // The running run and its user are read first: a read waits for no writer.
    QString owner;
    int number = 0;
    (void)database.select(
        QStringLiteral("SELECT COD_USUA, RMT_HCIE FROM ED_HCIER WHERE COD_EMPR = :PIN_COD_EMPR AND "
                       "RMT_IPRO = :PIN_RMT_IPRO AND IND_ESTA = 'P'"),
        params, [&](QSqlQuery& query) -> zb::Result<void> {
            // Only the first row is taken. Without one, owner stays empty and the last error below
            // is the answer.
            if (query.next()) {
                owner = query.value(0).toString().trimmed();
                number = query.value(1).toInt();
            }
            return {};
        });
    // Case and surrounding spaces do not count: "ana " may cancel a run of "ANA".
    if (!owner.isEmpty() && owner.compare(user.trimmed(), Qt::CaseInsensitive) == 0) {
        {
            // The mark comes before the update, which may wait for the lock the run's own writers
            // hold; set afterwards, it would reach a run of this process only when that wait was
            // over.
            QMutexLocker lock(&g_cancelMutex);
            g_cancelMarks.insert({company, number});
        }
        // The run's own row: it may have ended meanwhile, its cancel being the reason.
        db::SqlParams run = params;
        // Company and session alone could also match earlier runs of the same session; the number
        // confines the flag to the run found above.
        run.append({QStringLiteral("PIN_RMT_HCIE"), number});
        auto marked = database.execute(
            QStringLiteral("UPDATE ED_HCIER SET IND_CANC = 'S', USU_CANC = :PST_COD_USUA WHERE COD_EMPR = "
                           ":PIN_COD_EMPR AND RMT_IPRO = :PIN_RMT_IPRO AND RMT_HCIE = :PIN_RMT_HCIE"),
            run);
        if (!marked)
            return zb::Error{QStringLiteral("Error al cancelar el proceso: %1").arg(marked.error())};
        return {};
    }
    if (!owner.isEmpty())
        return zb::Error{
            QStringLiteral("El proceso de cierre de la sesión %1 lo ejecuta el usuario %2; sólo él "
                           "puede cancelarlo.")
                .arg(session)
                .arg(owner)};
    return zb::Error{
        QStringLiteral("No hay un proceso de cierre en ejecución para la empresa %1 y la sesión %2.")
            .arg(company)
            .arg(session)};
}

} // namespace zbs::closing
