#pragma once
// The one way in for statements whose text a client sends (provider open and execute, EjecutarSQL, Procesar's
// selection). They run on connections of their own, under rules the database engine enforces
// (docs/security.md):
//   - one statement per call by the protocol: PostgreSQL's extended query protocol (a prepared statement
//   holds
//     one command), SQLite's prepare with an empty tail;
//   - queries in read-only transactions, every statement under the time limit;
//   - PostgreSQL: the client login role, with no privilege on users' secrets or on functions that signal
//   other
//     sessions or change settings, and row-level security on every table that carries COD_EMPR, keyed to the
//     connection's backend process, which no statement can change;
//   - SQLite: an authorizer (no secrets, ATTACH, PRAGMA, schema changes, functions outside a list) and
//     temporary views and triggers that confine the company tables to the session's companies.
// Errors that reach the client never quote the database's values; the detail goes to the server's log.
#include "db/Database.h"

#include <QList>
#include <memory>
#include <mutex>
#include <optional>

class QSqlQuery;
struct pg_result;

namespace zbs::db {

// Who a client statement runs for.
struct ClientScope {
    QString userCode;
    QList<int> companies;
    friend bool operator==(const ClientScope&, const ClientScope&) = default;
};

// The rows of a client query, read forward once.
class ClientRows {
public:
    virtual ~ClientRows() = default;
    virtual const QList<ColumnInfo>& columns() const = 0;
    // Moves to the next row; false after the last.
    virtual zb::Result<bool> next() = 0;
    // The current row's value of column, of the column's logical type (as Database::readValue).
    virtual QVariant value(int column) const = 0;
    // For the fast row writers: the executed query on SQLite, before its first next().
    virtual const QSqlQuery* sqliteQuery() const { return nullptr; }
    // For the fast row writers: the PostgreSQL result holding the current row as its row 0.
    virtual const pg_result* pgResult() const { return nullptr; }
    // The current row's value of column as an integer, without a variant where the back end allows; nothing
    // for NULL or a value that is not an integer.
    virtual std::optional<qint64> integer(int column) const;
};

// One connection for client statements, used by one thread at a time.
class ClientConnection {
public:
    virtual ~ClientConnection() = default;
    virtual zb::Result<void> select(const ClientScope& scope, const QString& sql, const SqlParams& params,
                                    const std::function<zb::Result<void>(ClientRows&)>& consume,
                                    int timeoutMs) = 0;
    // Like select(), but the database reads and sends only the columns named (each the query's first column
    // of that name, as ColumnInfo names them): consume sees those that the query has, in the order of names.
    // The query is checked as select() checks it before the narrowed form of it runs.
    virtual zb::Result<void> selectColumns(const ClientScope& scope, const QString& sql,
                                           const SqlParams& params, const QStringList& names,
                                           const std::function<zb::Result<void>(ClientRows&)>& consume,
                                           int timeoutMs) = 0;
    virtual zb::Result<int> execute(const ClientScope& scope, const QString& sql, const SqlParams& params,
                                    int timeoutMs) = 0;
    // Asks the database to stop the running statement; any thread may call it.
    virtual void cancel() = 0;
    // Runs the server's own statements (an apply's, built and bound by the server) in one transaction under
    // the company confinement of scope, as if the client had sent them.
    virtual zb::Result<void> confined(const ClientScope& scope,
                                      const std::function<zb::Result<void>(QSqlDatabase&)>& work) = 0;
};

// Lets another thread stop the client statements of a session whose client went away: the running one, and
// every later one before it starts.
class StatementCancel {
public:
    void cancel();
    // Around one statement on connection: false (and nothing attached) when the session was cancelled.
    bool attach(ClientConnection* connection);
    void detach();

private:
    std::mutex m_lock;
    ClientConnection* m_running = nullptr;
    bool m_cancelled = false;
};

std::unique_ptr<ClientConnection> openPgClientConnection(const Database& database, const DatabaseUrl& url,
                                                         zb::Error* error);
std::unique_ptr<ClientConnection> openSqliteClientConnection(const Database& database, zb::Error* error);

// PostgreSQL, run by the schema's owner at every start: the client role's privileges, the views that stand
// in for users' secrets, the row-level security of the company tables; then a check of what the client role
// may still do. An error when the role could reach something it must not (it names what).
zb::Result<void> preparePgClientAccess(const Database& database, const QString& clientRole);

// The refusals of a text that holds more than one statement, and of an open whose statement is not a query.
QString oneStatementText();
QString notAQueryText();
QString readOnlyText(); // a query that tried to change data
bool isRefusal(const QString& message);

// The query narrowed to some of its count columns (0-based positions): the query keeps its text and its
// checks, and only those columns leave the database.
QString narrowedQuery(const QString& sql, Backend backend, int count, const QList<int>& positions);
// The positions of names among columns (the first of each name), for the names present, in their order.
QList<int> columnPositions(const QList<ColumnInfo>& columns, const QStringList& names);

// Hands consume a query's rows when it has none of the columns wanted: no columns, no rows.
zb::Result<void> consumeNoColumns(const std::function<zb::Result<void>(ClientRows&)>& consume);

// A PostgreSQL identifier in double quotes.
QString quotedIdentifier(const QString& name);

// The message for the client of a failed client statement, without the database's text (which may quote
// values); the database's text is written to the server's log.
QString clientErrorText(const QString& sqlState, const QString& databaseText);
QString clientErrorText(const QString& sqlState, const QString& databaseText, bool log);

} // namespace zbs::db
