#pragma once
// The progress row GN_RGPRO of a running closing, written by a thread of its own on a connection of its own,
// so that its commits never wait for a batch and another connection polling the row sees it move.
#include "closing/ClosingLog.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <memory>

namespace zbs::db {
class Database;
}

namespace zbs::closing {

class ClosingProgress {
public:
    // How often, at most, the row is written while the counters move.
    static constexpr int kIntervalMs = 250;
    // How long the row may go unwritten while the run goes: its ACT_HORA then shows that the run is alive.
    static constexpr int kHeartbeatMs = 500;

    ClosingProgress(const db::Database& database, const LogContext& context);
    ~ClosingProgress();
    ClosingProgress(const ClosingProgress&) = delete;
    ClosingProgress& operator=(const ClosingProgress&) = delete;

    // Replaces the session's row with a fresh one (nothing processed) and starts the writer thread.
    void start(const QString& step);
    void setTotal(int total);
    void setStep(const QString& step);
    // Called by a worker after its batch committed.
    void advance(int processed, const QString& codEmpl, const QString& nomEmpl);
    int processed() const;
    // Writes the final state and stops the writer thread.
    void finish(const QString& step);

    // A worker's write transaction. SQLite lets one writer at a time: there the run's writers take turns
    // here, each woken as soon as the one before it committed (the database's own wait polls its lock and
    // sleeps ever longer), and a due write of the row goes before the next batch's, which otherwise could
    // keep the row waiting for the lock until the run ends.
    class BatchWrite {
    public:
        explicit BatchWrite(ClosingProgress* progress);
        ~BatchWrite();
        BatchWrite(const BatchWrite&) = delete;
        BatchWrite& operator=(const BatchWrite&) = delete;

    private:
        ClosingProgress* m_progress;
    };

private:
    struct State {
        int total = 0;
        int processed = 0;
        QString codEmpl;
        QString nomEmpl;
        QString step;
        bool finished = false;
        quint64 version = 0;
    };
    void writerLoop();
    // The row's turn to write among the batches' (SQLite); the caller holds m_mutex.
    void awaitTurn();
    void endTurn();
    bool writeRow(const State& state, bool fresh) const;

    const db::Database& m_database;
    LogContext m_context;
    mutable QMutex m_mutex;
    QWaitCondition m_changed; // the state moved
    QWaitCondition m_stopped; // finish() was called
    State m_state;
    bool m_stopping = false;
    const bool m_takeTurns;    // SQLite: the row and the batches take turns at writing
    bool m_rowWaiting = false; // the row waits for its turn
    int m_batchWrites = 0;     // batches writing now (one at most on SQLite)
    QWaitCondition m_turn;
    std::unique_ptr<QThread> m_thread;
};

} // namespace zbs::closing
