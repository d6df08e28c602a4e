#pragma once
// A lock that every server over one database sees: held while a long job runs, so that no two servers (nor
// two connections of one) run the same job at once.
//
// PostgreSQL: a session-level advisory lock taken on the calling thread's connection; the database drops it
// when that connection ends, so a killed server leaves nothing to clean up. SQLite is opened by one server
// per file: the lock lives in that process, keyed by the file (as on a PostgreSQL role that may not take
// advisory locks).
#include "platform/core/Result.h"

#include <QString>
#include <memory>

namespace zbs::db {

class Database;

class RunLock {
public:
    // What is locked. The values are part of the lock's key on the database: never reuse one.
    enum class Kind : quint16 { Closing = 1 };

    // The lock of (kind, a, b): a 16-bit value (a company code), b any 32-bit one (a session id). Null when
    // another holder has it; an error when the database could not be asked. The lock is released when the
    // object is destroyed, which must happen on the thread that took it.
    static zb::Result<std::unique_ptr<RunLock>> tryTake(const Database& database, Kind kind, int a, int b);
    // At start: whether the server's role may take these locks (PostgreSQL: EXECUTE on
    // pg_try_advisory_lock(bigint), which scripts/pg-roles grants the owner and takes from everybody else).
    // Without it the locks are kept in the process, as on SQLite: they hold only within one server.
    static zb::Result<void> checkAvailable(const Database& database);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // The advisory lock key on PostgreSQL: kind in the top 16 bits, then a, then b. The kinds start at 1,
    // above the single-number keys the schema migration and the client-access preparation take.
    static qint64 key(Kind kind, int a, int b);

private:
    RunLock(const Database& database, qint64 key, bool inProcess)
        : m_database(database), m_key(key), m_inProcess(inProcess) {}

    const Database& m_database;
    qint64 m_key;
    bool m_inProcess; // kept in this process rather than on the database
};

} // namespace zbs::db
