#include "db/StatementGuard.h"

#include "db/Database.h"
#include "db/SqliteHandle.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace zbs::db {

namespace {

// Called by SQLite every few thousand virtual-machine steps; a non-zero answer interrupts the statement.
int interruptWhenDue(void* deadline) {
    return static_cast<QDeadlineTimer*>(deadline)->hasExpired() ? 1 : 0;
}

} // namespace

StatementGuard::StatementGuard(QSqlDatabase db, Backend backend, int timeoutMs, Mode mode)
    : m_db(std::move(db)), m_backend(backend), m_timeoutMs(timeoutMs), m_mode(mode) {}

StatementGuard::~StatementGuard() {
    release();
}

zb::Result<void> StatementGuard::run(const QString& sql) {
    QSqlQuery q(m_db);
    if (!q.exec(sql))
        return zb::Error{sqlErrorText(q)};
    return {};
}

zb::Result<void> StatementGuard::begin() {
    // Set before the first step that can fail, so that release() also cleans up after a begin()
    // that stopped halfway.
    m_active = true;
    m_deadline = m_timeoutMs > 0 ? QDeadlineTimer(m_timeoutMs) : QDeadlineTimer(QDeadlineTimer::Forever);
    if (m_backend == Backend::PostgreSQL) {
        if (m_mode == ReadOnly)
            if (auto r = run(QStringLiteral("SET TRANSACTION READ ONLY")); !r)
                return r;
        // The value is in milliseconds, and 0 switches PostgreSQL's limit off. SET LOCAL has an
        // effect only inside a transaction.
        return run(QStringLiteral("SET LOCAL statement_timeout = %1").arg(qMax(0, m_timeoutMs)));
    }
    if (m_mode == ReadOnly)
        if (auto r = run(QStringLiteral("PRAGMA query_only = ON")); !r)
            return r;
    m_sqlite = sqliteHandle(m_db);
    // SQLite keeps the address of m_deadline, so the handler must be removed before this object
    // goes away.
    if (m_sqlite && m_timeoutMs > 0)
        sqlite3_progress_handler(m_sqlite, 1000, interruptWhenDue, &m_deadline);
    return {};
}

zb::Result<void> StatementGuard::end() {
    release();
    return {};
}

void StatementGuard::release() {
    // end() and the destructor both come here; the flag makes the second call do nothing.
    if (!m_active)
        return;
    m_active = false;
    if (m_backend != Backend::SQLite)
        return; // SET LOCAL and the transaction mode end with the transaction
    if (m_sqlite)
        sqlite3_progress_handler(m_sqlite, 0, nullptr, nullptr);
    if (m_mode == ReadOnly)
        (void)run(QStringLiteral("PRAGMA query_only = OFF"));
}

bool StatementGuard::expired() const {
    return m_timeoutMs > 0 && m_deadline.hasExpired();
}

QString StatementGuard::timeoutText() const {
    return timeLimitText(m_timeoutMs);
}

QString StatementGuard::errorText(const QSqlQuery& query) const {
    // 57014 is PostgreSQL's query_canceled, raised by statement_timeout. The server keeps its own
    // clock, so its code can arrive when m_deadline has not quite run out.
    const bool cancelled = query.lastError().nativeErrorCode() == QLatin1String("57014");
    if (expired() || (m_backend == Backend::PostgreSQL && cancelled))
        return timeoutText();
    // PostgreSQL's read_only_sql_transaction, SQLite's SQLITE_READONLY under query_only.
    const QString code = query.lastError().nativeErrorCode();
    if (m_mode == ReadOnly && code == QLatin1String(m_backend == Backend::PostgreSQL ? "25006" : "8"))
        return QStringLiteral("La consulta no puede modificar datos.");
    return sqlErrorText(query);
}

} // namespace zbs::db
