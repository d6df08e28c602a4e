#pragma once
// One closing run: checks the request, reads the selection, and has the worker threads process it batch by
// batch while the progress row follows (see docs/closing.md).
#include "closing/ClosingRequest.h"
#include "db/ClientSql.h"

#include <QString>

namespace zbs::db {
class Database;
}

namespace zbs::closing {

class ClosingProgress;
struct LogContext;
struct WorkQueue;

struct RunCaller {
    QString user;             // COD_USUA of the caller's login
    QString program;          // COD_PROG of the caller's login
    int threads = 1;          // worker threads, as the login announced them
    db::ClientScope scope;    // whom the client's selection statement runs for
    db::RunOptions selection; // its time limit and cancel
};

struct RunOutcome {
    int result = 0; // 0 nothing refused, 1 some evaluations refused, 2 the run was refused as a whole
    QString error;  // empty when result is 0
    int total = 0;  // evaluations of the selection
    int processed = 0;
    int refused = 0;
};

class ClosingRun {
public:
    // Evaluations per batch (each batch is one read and one write transaction): as many as make
    // kBatchesPerWorker batches for each worker, within these bounds.
    // Each transaction costs a commit (a flush of the log on PostgreSQL) and a round of statements, so the
    // upper bound is high: a million evaluations take about a hundred transactions.
    static constexpr int kMinBatchSize = 200;
    static constexpr int kMaxBatchSize = 10000;
    static constexpr int kBatchesPerWorker = 8;
    // Upper bound for the workers of one run, whatever the setting says.
    static constexpr int kMaxThreads = 64;

    ClosingRun(const db::Database& database, ClosingRequest request, RunCaller caller);
    RunOutcome execute();
    // The reason of a retirement or novelty closing exists for the company.
    zb::Result<void> checkReason() const;
    // Whether a run of the company and session is going, in this server or another over the same database.
    static zb::Result<bool> isRunning(const db::Database& database, int company, int session);

private:
    void runWorkers(WorkQueue& queue, const LogContext& log, ClosingProgress& progress) const;

    const db::Database& m_database;
    ClosingRequest m_request;
    RunCaller m_caller;
};

} // namespace zbs::closing
