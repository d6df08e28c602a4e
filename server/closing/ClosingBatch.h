#pragma once
// One batch of a closing run: read what the checks need for its evaluations, decide, and write the accepted
// ones and the refusals in one transaction, so that every evaluation is either fully written or untouched.
#include "closing/ClosingCheck.h"
#include "closing/ClosingLog.h"
#include "closing/ClosingProgress.h"
#include "closing/ClosingRequest.h"
#include "closing/ClosingSelection.h"
#include "db/Database.h"
#include "platform/core/Result.h"

#include <QSet>
#include <QString>
#include <QVector>

namespace zbs::closing {

// The connection's temporary table of the keys a write transaction works on, and filling it with exactly
// these keys (inside the caller's transaction, or before it: a temporary table's writes take no lock of the
// database).
QString stagedKeysTable();
zb::Result<void> stageKeys(QSqlDatabase& connection, const QVector<EvaluationKey>& keys);
// The keys as a VALUES list of numerals, "(1,1),(2,1)".
QString keyValues(const QVector<EvaluationKey>& keys);

struct BatchOutcome {
    int processed = 0; // evaluations of the batch, written or refused
    int refused = 0;
    int changed = 0;     // evaluations written, each with its history row
    QString lastCodEmpl; // the batch's last employee, for the progress row
    QString lastNomEmpl;
};

// What the checks decided for each key of a batch: its facts, and its refusal reasons (none: accepted).
struct BatchDecision {
    QVector<EvaluationFacts> facts;
    QVector<QStringList> reasons;
};

// Where a batch reads what it decides. Inside its write transaction it writes what it read: one read of the
// detail. Before its turn to write it reads beside another worker's writes, where the database lets one
// writer at a time, and its transaction reads the values it writes again from the detail as it is then.
enum class BatchRead { Inside, BeforeTurn };

class ClosingBatch {
public:
    // progress, when given, takes turns with the batch's write transactions (see
    // ClosingProgress::BatchWrite).
    ClosingBatch(const db::Database& database, const ClosingRequest& request, const LogContext& log,
                 int thread, ClosingProgress* progress = nullptr, BatchRead read = BatchRead::Inside)
        : m_database(database), m_request(request), m_log(log), m_thread(thread), m_progress(progress),
          m_read(read) {}

    const db::Database& database() const { return m_database; }
    // Processes the keys on the calling thread's connection. A database failure rolls the batch back; the
    // caller then records the batch with recordFailure().
    zb::Result<BatchOutcome> process(const QVector<EvaluationKey>& keys) const;
    // Reads and checks the keys without writing anything: what process() would do to each.
    zb::Result<BatchDecision> decide(const QVector<EvaluationKey>& keys) const;
    // Logs every evaluation of a batch that could not be written, with the database's message.
    zb::Result<BatchOutcome> recordFailure(const QVector<EvaluationKey>& keys, const QString& error) const;

private:
    zb::Result<BatchDecision> decide(QSqlDatabase& connection, const QVector<EvaluationKey>& keys, bool full,
                                     bool values) const;
    zb::Result<QVector<EvaluationFacts>>
    readFacts(QSqlDatabase& connection, const QVector<EvaluationKey>& keys, bool full, bool values) const;
    zb::Result<QVector<EvaluationKey>> stageAccepted(QSqlDatabase& connection,
                                                     const QVector<EvaluationKey>& accepted,
                                                     const QVector<const EvaluationFacts*>& facts,
                                                     QVector<QString>* texts) const;
    zb::Result<void> stageValues(QSqlDatabase& connection, const QVector<EvaluationKey>& accepted,
                                 const QVector<const EvaluationFacts*>& facts) const;
    zb::Result<QVector<EvaluationKey>>
    closeStaged(QSqlDatabase& connection, const QVector<EvaluationKey>& ours, QVector<QString>* texts) const;
    zb::Result<QVector<EvaluationKey>> readKeys(QSqlDatabase& connection, const QString& sql) const;
    zb::Result<int> markClosed(QSqlDatabase& connection, const QVector<EvaluationKey>& keys,
                               QSet<qint64>* returned) const;
    zb::Result<QVector<EvaluationKey>> writeClosing(QSqlDatabase& connection,
                                                    const QVector<EvaluationKey>& keys) const;
    zb::Result<QVector<EvaluationKey>> markOpenOnes(QSqlDatabase& connection,
                                                    const QVector<EvaluationKey>& keys) const;
    zb::Result<void> writeResults(QSqlDatabase& connection, const QVector<EvaluationKey>& keys) const;
    zb::Result<void> writePartials(QSqlDatabase& connection, const QVector<EvaluationKey>& keys) const;
    zb::Result<void> run(QSqlDatabase& connection, const QString& sql, const QVector<EvaluationKey>& keys,
                         const db::SqlParams& params) const;

    const db::Database& m_database;
    const ClosingRequest& m_request;
    const LogContext& m_log;
    int m_thread;
    ClosingProgress* m_progress;
    BatchRead m_read;
};

} // namespace zbs::closing
