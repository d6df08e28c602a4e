#pragma once
// The history of the closing runs (ED_HCIER, ED_HDCIE, ED_HDCOB, docs/closing.md "History"): a run's row,
// written when the run starts and completed when it ends, and the values of every evaluation the run changes,
// before and after, written inside the batch's own transaction so that the history holds exactly the writes
// that committed. The run's row also carries the request to cancel it, so that any server and any session
// of the same user can stop it.
#include "closing/ClosingSelection.h"
#include "db/Database.h"
#include "platform/core/Result.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

namespace zbs::closing {

// IND_ESTA of a run's row.
namespace RunState {
inline const QString Running = QStringLiteral("P");
inline const QString Finished = QStringLiteral("T");
inline const QString Cancelled = QStringLiteral("C");
inline const QString Interrupted = QStringLiteral("I");
inline const QString Refused = QStringLiteral("R");
} // namespace RunState

// TIP_PROC of a reopening (the runs carry their option's letter).
inline const QString kReopenKind = QStringLiteral("A");

struct HistoryRun {
    int company = 0;
    int session = 0; // RMT_IPRO
    QString user;
    QString program;
    QString kind;      // the option's letter, or kReopenKind
    QString reason;    // MOT_CIER
    QString selection; // the selection statement, or the reopened keys
    QDateTime stamp;   // the run's time stamp: FEC_INIC, and ACT_HORA of everything it writes
    int original = 0;  // a reopening: the run it reopens
};

struct HistoryCounts {
    int total = 0;
    int processed = 0;
    int changed = 0;
    int refused = 0;
};

// Which tables a run writes; the history records those.
struct HistoryScope {
    bool closes = false;   // ED_ESTDL's closing columns
    bool results = false;  // ED_RESEV
    bool partials = false; // ED_COBJE
};

// A new run's row (IND_ESTA "P") with its number from the counter GN_CORMT (company, "ED_HCIER").
zb::Result<int> startHistory(const db::Database& database, const HistoryRun& run);
zb::Result<void> finishHistory(const db::Database& database, int company, int number, const QString& state,
                               const HistoryCounts& counts, const QString& text);

// Inside the caller's write transaction, for the keys staged in the connection's key table (stagedKeysTable):
// the evaluations' values before the writes, then after them.
zb::Result<void> recordBefore(const db::Database& database, QSqlDatabase& connection, int company, int number,
                              const HistoryScope& scope, const QString& user, const QDateTime& stamp);
zb::Result<void> recordAfter(const db::Database& database, QSqlDatabase& connection, int company, int number);
// What a closing batch is about to write: its history row takes these as the values after.
struct PlannedChange {
    int company = 0;
    int number = 0; // the run's history number
    QString user;
    QDateTime stamp; // FEC_CIER and ACT_HORA of what it writes
    QString option;  // TIP_CIER
    QString reason;  // MOT_CIER
    int lowEval = 0; // the range of RMT_EVAL of the staged keys
    int highEval = 0;
};
// Inside a closing batch's write transaction, for the keys staged with the values the batch writes: the
// evaluations' values before and, as planned, after, in one statement (the batch then writes exactly those).
// Answers the number of evaluations recorded: a staged key whose evaluation is gone has none.
zb::Result<int> recordChange(const db::Database& database, QSqlDatabase& connection,
                             const HistoryScope& scope, const PlannedChange& change);
// Drops what recordBefore() or recordChange() wrote for keys that were not written after all.
zb::Result<void> forgetKeys(const db::Database& database, QSqlDatabase& connection, int company, int number,
                            const QVector<EvaluationKey>& keys);

// On a worker's connection, between batches: whether the run was asked to stop.
bool cancelRequested(const db::Database& database, int company, int number);
// At the run's end: its cancel, if one was asked in this process, is forgotten.
void forgetCancel(int company, int number);

// Asks the running closing of (company, session) to stop, when `user` started it. Answers an error text (for
// the client) when there is no such run or it is another user's.
zb::Result<void> requestCancel(const db::Database& database, int company, int session, const QString& user);

// Runs a statement of the server's own on the connection, binding params.
zb::Result<int> execBound(const db::Database& database, QSqlDatabase& connection, const QString& sql,
                          const db::SqlParams& params);

} // namespace zbs::closing
