#pragma once
// The limits around one statement run inside an open transaction: read-only mode for queries and a time
// limit. PostgreSQL: SET TRANSACTION READ ONLY and SET LOCAL statement_timeout. SQLite: PRAGMA query_only and
// a progress handler that interrupts the statement when its time is up. Whatever happens, the connection is
// left as it was found.
#include "db/SqlDialect.h"
#include "platform/core/Result.h"

#include <QDeadlineTimer>
#include <QSqlDatabase>

class QSqlQuery;
struct sqlite3;

namespace zbs::db {

class StatementGuard {
public:
    enum Mode { ReadOnly, ReadWrite };
    StatementGuard(QSqlDatabase db, Backend backend, int timeoutMs, Mode mode);
    ~StatementGuard();
    StatementGuard(const StatementGuard&) = delete;
    StatementGuard& operator=(const StatementGuard&) = delete;

    zb::Result<void> begin();
    zb::Result<void> end();

    bool expired() const;
    // The message for a failed statement: the time-limit message when the limit ended it.
    QString errorText(const QSqlQuery& query) const;
    QString timeoutText() const;

private:
    zb::Result<void> run(const QString& sql);
    void release();

    QSqlDatabase m_db;
    Backend m_backend;
    int m_timeoutMs;
    Mode m_mode;
    QDeadlineTimer m_deadline;
    sqlite3* m_sqlite = nullptr;
    bool m_active = false;
};

} // namespace zbs::db
