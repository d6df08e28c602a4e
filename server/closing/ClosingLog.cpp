/*
 * Writes a closing run's entries in two process log tables, a header row in GN_LOGPR and error
 * text rows in GN_DLOGE. The header is first replaced with a zero error count and later updated
 * with end time, count and outcome, both found through the same four-column key, so the two calls
 * must get a LogContext with equal company, session, user and program. The header functions open
 * their own transactions, while the text rows go out on a connection the caller supplies and share
 * the fate of its transaction.
 */
#include "closing/ClosingLog.h"
#include "closing/ClosingHistory.h"

#include "db/Database.h"

#include <QSqlQuery>
#include <QStringList>
#include <algorithm>

namespace zbs::closing {

namespace {

// Binds the four placeholders that kHeaderWhere names; the INSERT in startLogHeader reuses the
// same names for its key columns. A placeholder renamed in one place has to be renamed in all
// three.
db::SqlParams headerKey(const LogContext& context) {
    return {{QStringLiteral("PSM_COD_EMPR"), context.company},
            {QStringLiteral("PIN_RMT_LOGP"), context.session},
            {QStringLiteral("PST_COD_USUA"), context.user},
            {QStringLiteral("PST_COD_PROG"), context.program}};
}

// Drops the value execBound returns on success and keeps its error, so the lambdas below can
// return the outcome straight to the transaction.
zb::Result<void> exec(const db::Database& database, QSqlDatabase& connection, const QString& sql,
                      const db::SqlParams& params) {
    auto done = execBound(database, connection, sql, params);
    if (!done)
        return zb::Error{done.error()};
    return {};
}

// Starts with a space because it is appended directly to the DELETE and UPDATE texts.
const QString kHeaderWhere = QStringLiteral(" WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_LOGP = :PIN_RMT_LOGP "
                                            "AND COD_USUA = :PST_COD_USUA AND COD_PROG = :PST_COD_PROG");

} // namespace

zb::Result<void> startLogHeader(const db::Database& database, const LogContext& context) {
    return database.transaction([&](QSqlDatabase& connection) -> zb::Result<void> {
        // Deleting first lets a run with an already used key start over with one new header. Both
        // statements share the transaction, so a failed INSERT does not cost the old row.
        if (auto removed = exec(database, connection, QStringLiteral("DELETE FROM GN_LOGPR") + kHeaderWhere,
                                headerKey(context));
            !removed)
            return removed;
        db::SqlParams params = headerKey(context);
        params << db::SqlParam{QStringLiteral("PST_ACT_USUA"), context.user}
               << db::SqlParam{QStringLiteral("PDT_ACT_HORA"), context.stamp}
               << db::SqlParam{QStringLiteral("PDT_FEC_PROC"), context.stamp}
               << db::SqlParam{QStringLiteral("PDT_HOR_INIC"), context.stamp};
        return exec(database, connection,
                    QStringLiteral(
                        "INSERT INTO GN_LOGPR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, "
                        "COD_PROG, FEC_PROC, HOR_INIC, NUM_ERRO) VALUES (:PST_ACT_USUA, :PDT_ACT_HORA, "
                        "'A', :PSM_COD_EMPR, :PIN_RMT_LOGP, :PST_COD_USUA, :PST_COD_PROG, :PDT_FEC_PROC, "
                        ":PDT_HOR_INIC, 0)"),
                    params);
    });
}

zb::Result<void> finishLogHeader(const db::Database& database, const LogContext& context, int errors,
                                 const QString& outcome) {
    // DES_LOGP holds 200 characters; the full text is in the log rows.
    constexpr int kOutcomeWidth = 200;
    db::SqlParams params = headerKey(context);
    // The end time is taken when this function is called, unlike the start time, which is the
    // context's stamp.
    params << db::SqlParam{QStringLiteral("PDT_HOR_FINA"), QDateTime::currentDateTime()}
           << db::SqlParam{QStringLiteral("PIN_NUM_ERRO"), errors}
           << db::SqlParam{QStringLiteral("PST_DES_LOGP"), outcome.left(kOutcomeWidth)};
    return database.transaction([&](QSqlDatabase& connection) {
        return exec(database, connection,
                    QStringLiteral("UPDATE GN_LOGPR SET HOR_FINA = :PDT_HOR_FINA, NUM_ERRO = :PIN_NUM_ERRO, "
                                   "DES_LOGP = :PST_DES_LOGP, ACT_ESTA = 'M'") +
                        kHeaderWhere,
                    params);
    });
}

// Up to kLogChunk texts per statement: a statement per row would cost a round trip per refusal on
// PostgreSQL, and a run that refuses a thousand evaluations would spend more on that than on its writes.
zb::Result<void> writeLogRows(const db::Database& database, QSqlDatabase& connection,
                              const LogContext& context, int thread, const QVector<QString>& texts) {
    constexpr qsizetype kLogChunk = 100;
    // These eight values are the same for all rows, so they are bound once per statement and the
    // SELECT repeats them over the VALUES list. A full chunk binds 108 parameters instead of 900.
    const db::SqlParams common{
        {QStringLiteral("PST_ACT_USUA"), context.user},    {QStringLiteral("PDT_ACT_HORA"), context.stamp},
        {QStringLiteral("PSM_COD_EMPR"), context.company}, {QStringLiteral("PIN_RMT_LOGP"), context.session},
        {QStringLiteral("PST_COD_USUA"), context.user},    {QStringLiteral("PST_COD_PROG"), context.program},
        {QStringLiteral("PDT_FEC_PROC"), context.stamp},   {QStringLiteral("PIN_RMT_THRD"), thread}};
    // With 250 texts the statements carry 100, 100 and 50 rows. An empty list skips the loop and
    // succeeds without touching the database.
    for (qsizetype first = 0; first < texts.size(); first += kLogChunk) {
        const qsizetype count = std::min(kLogChunk, texts.size() - first);
        db::SqlParams params = common;
        QStringList rows;
        for (qsizetype i = 0; i < count; ++i) {
            // Numbering restarts in each chunk, so names run from PST_TXT_ERRO_0 to at most
            // PST_TXT_ERRO_99; first + i finds the matching text.
            const QString name = QStringLiteral("PST_TXT_ERRO_%1").arg(i);
            rows.append(QStringLiteral("(:%1)").arg(name));
            params.append({name, texts[first + i]});
        }
        // PostgreSQL and SQLite both name the first column of a bare VALUES list column1. The
        // texts themselves are bound, and %1 receives just their placeholders.
        const QString sql =
            QStringLiteral("INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, "
                           "COD_USUA, COD_PROG, FEC_PROC, RMT_THRD, TXT_ERRO) SELECT :PST_ACT_USUA, "
                           ":PDT_ACT_HORA, 'A', :PSM_COD_EMPR, :PIN_RMT_LOGP, :PST_COD_USUA, :PST_COD_PROG, "
                           ":PDT_FEC_PROC, :PIN_RMT_THRD, T.column1 FROM (VALUES %1) T")
                .arg(rows.join(QLatin1Char(',')));
        QSqlQuery query(connection);
        if (!query.prepare(sql))
            return zb::Error{
                QStringLiteral("Error al preparar el log de errores: %1").arg(db::sqlErrorText(query))};
        database.bindParams(query, params);
        // An error ends the loop at once. Chunks already inserted stay pending in the caller's
        // transaction, so the caller has to roll back if it wants none of them.
        if (!query.exec())
            return zb::Error{
                QStringLiteral("Error al grabar el log de errores: %1").arg(db::sqlErrorText(query))};
    }
    return {};
}

} // namespace zbs::closing
