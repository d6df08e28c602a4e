#include "db/RunLock.h"

#include "ServerLog.h"
#include "db/Database.h"

#include <QMutex>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace zbs::db {

namespace {

// SQLite: the locks of this process, by file and key.
class ProcessLocks {
public:
    bool take(const QString& file, qint64 key) {
        QMutexLocker lock(&m_mutex);
        const auto entry = qMakePair(file, key);
        if (m_held.contains(entry))
            return false;
        m_held.insert(entry);
        return true;
    }
    void release(const QString& file, qint64 key) {
        QMutexLocker lock(&m_mutex);
        m_held.remove(qMakePair(file, key));
    }

private:
    QMutex m_mutex;
    QSet<QPair<QString, qint64>> m_held;
};

ProcessLocks& processLocks() {
    static ProcessLocks locks;
    return locks;
}

// PostgreSQL: pg_try_advisory_lock or pg_advisory_unlock on the thread's connection, answering its boolean;
// *refused tells a role that may not call the function.
zb::Result<bool> advisory(const Database& database, const QString& function, qint64 key,
                          bool* refused = nullptr) {
    auto connection = database.connection();
    if (!connection)
        return zb::Error{connection.error()};
    QSqlQuery query(connection.value());
    query.prepare(QStringLiteral("SELECT %1(?)").arg(function));
    query.addBindValue(key);
    if (!query.exec() || !query.next()) {
        if (refused)
            *refused = query.lastError().nativeErrorCode() == QLatin1String("42501");
        return zb::Error{sqlErrorText(query)};
    }
    return query.value(0).toBool();
}

// Where a lock kept in the process belongs: the SQLite file, or the PostgreSQL database.
QString processPlace(const Database& database) {
    return database.backend() == Backend::SQLite ? database.url().file : database.url().display();
}

} // namespace

qint64 RunLock::key(Kind kind, int a, int b) {
    return qint64((quint64(quint16(kind)) << 48) | (quint64(quint16(a)) << 32) | quint64(quint32(b)));
}

zb::Result<std::unique_ptr<RunLock>> RunLock::tryTake(const Database& database, Kind kind, int a, int b) {
    const qint64 k = key(kind, a, b);
    auto inProcess = [&]() -> std::unique_ptr<RunLock> {
        if (!processLocks().take(processPlace(database), k))
            return nullptr;
        return std::unique_ptr<RunLock>(new RunLock(database, k, true));
    };
    if (database.backend() == Backend::SQLite)
        return inProcess();
    bool refused = false;
    auto taken = advisory(database, QStringLiteral("pg_try_advisory_lock"), k, &refused);
    // A role the function was not granted to (a cluster prepared before it was) still guards the runs
    // of its own server; the start-up said so in the log.
    if (!taken && refused)
        return inProcess();
    if (!taken)
        return zb::Error{QStringLiteral("No se pudo tomar el bloqueo del proceso: %1").arg(taken.error())};
    return taken.value() ? std::unique_ptr<RunLock>(new RunLock(database, k, false))
                         : std::unique_ptr<RunLock>();
}

zb::Result<void> RunLock::checkAvailable(const Database& database) {
    if (database.backend() == Backend::SQLite)
        return {};
    auto connection = database.connection();
    if (!connection)
        return zb::Error{connection.error()};
    QSqlQuery query(connection.value());
    if (!query.exec(QStringLiteral("SELECT has_function_privilege(current_user, "
                                   "'pg_try_advisory_lock(bigint)', 'EXECUTE')")) ||
        !query.next())
        return zb::Error{sqlErrorText(query)};
    if (!query.value(0).toBool())
        return zb::Error{
            QStringLiteral("El rol %1 no puede tomar los bloqueos de los procesos "
                           "(pg_try_advisory_lock(bigint)): cada servidor cuida solo sus propios "
                           "procesos; otórgueselo como indica docs/security.md (scripts/pg-roles).")
                .arg(database.url().user)};
    return {};
}

RunLock::~RunLock() {
    if (m_inProcess) {
        processLocks().release(processPlace(m_database), m_key);
        return;
    }
    // A connection lost meanwhile took the lock with it: nothing is left to release then.
    auto released = advisory(m_database, QStringLiteral("pg_advisory_unlock"), m_key);
    if (!released || !released.value())
        logLine(LogLevel::Warning, QStringLiteral("advisory lock %1 was no longer held").arg(m_key));
}

} // namespace zbs::db
