#include "db/RunLock.h"

#include "ServerLog.h"
#include "db/Database.h"

#include <QMutex>
#include <QSet>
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

// PostgreSQL: pg_try_advisory_lock or pg_advisory_unlock on the thread's connection, answering its boolean.
zb::Result<bool> advisory(const Database& database, const QString& function, qint64 key) {
    auto connection = database.connection();
    if (!connection)
        return zb::Error{connection.error()};
    QSqlQuery query(connection.value());
    query.prepare(QStringLiteral("SELECT %1(?)").arg(function));
    query.addBindValue(key);
    if (!query.exec() || !query.next())
        return zb::Error{sqlErrorText(query)};
    return query.value(0).toBool();
}

} // namespace

qint64 RunLock::key(Kind kind, int a, int b) {
    return qint64((quint64(quint16(kind)) << 48) | (quint64(quint16(a)) << 32) | quint64(quint32(b)));
}

zb::Result<std::unique_ptr<RunLock>> RunLock::tryTake(const Database& database, Kind kind, int a, int b) {
    const qint64 k = key(kind, a, b);
    if (database.backend() == Backend::SQLite) {
        if (!processLocks().take(database.url().file, k))
            return std::unique_ptr<RunLock>();
        return std::unique_ptr<RunLock>(new RunLock(database, k));
    }
    auto taken = advisory(database, QStringLiteral("pg_try_advisory_lock"), k);
    if (!taken)
        return zb::Error{QStringLiteral("No se pudo tomar el bloqueo del proceso: %1").arg(taken.error())};
    return taken.value() ? std::unique_ptr<RunLock>(new RunLock(database, k)) : std::unique_ptr<RunLock>();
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
        return zb::Error{QStringLiteral("El rol %1 no puede tomar los bloqueos de los procesos "
                                        "(pg_try_advisory_lock(bigint)); otórgueselo como indica "
                                        "docs/security.md (scripts/pg-roles).")
                             .arg(database.url().user)};
    return {};
}

RunLock::~RunLock() {
    if (m_database.backend() == Backend::SQLite) {
        processLocks().release(m_database.url().file, m_key);
        return;
    }
    // A connection lost meanwhile took the lock with it: nothing is left to release then.
    auto released = advisory(m_database, QStringLiteral("pg_advisory_unlock"), m_key);
    if (!released || !released.value())
        logLine(LogLevel::Warning, QStringLiteral("advisory lock %1 was no longer held").arg(m_key));
}

} // namespace zbs::db
