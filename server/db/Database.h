#pragma once
// The server's database: one back end (SQLite file or PostgreSQL) opened from a URL, one Qt SQL connection
// per thread, the suite's SQL translated into the back end's dialect, statements run under a time limit, and
// the versioned schema with its demo data.
//
// Every statement that comes from the suite (the module's command texts, EjecutarSQL, fixed statements
// written in the suite's dialect) goes through translate() or through select()/execute(), which translate for
// you. Statements that the server builds itself in portable SQL may be prepared directly on connection().
#include "db/SqlDialect.h"
#include "platform/core/Result.h"

#include <QList>
#include <QMetaType>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <utility>

class QSqlQuery;

namespace zbs::db {

// Where the database lives, parsed from "sqlite:FILE" or "postgresql://user[:password]@host[:port]/dbname".
struct DatabaseUrl {
    Backend backend = Backend::SQLite;
    QString file; // SQLite
    QString host; // PostgreSQL
    int port = 5432;
    QString user;
    QString password;
    QString dbname;

    static zb::Result<DatabaseUrl> parse(const QString& url);
    // The URL without its password, for logs and messages.
    QString display() const;
};

// A named statement parameter with its value (":PSM_COD_EMPR" is bound as "PSM_COD_EMPR").
using SqlParam = std::pair<QString, QVariant>;
using SqlParams = QList<SqlParam>;

// One column of a result, described as the suite's field definitions need it.
struct ColumnInfo {
    QString name;
    QMetaType::Type type =
        QMetaType::UnknownType; // Short, Int, LongLong, Double, QString, QDateTime, QByteArray, Bool;
                                // UnknownType for an expression whose type the back end does not say
    int size = 0;               // characters of a text column (0: unbounded), digits of a numeric one
    int precision = 0;          // decimals of a numeric column
};

struct ClientScope;
class ClientConnection;
class ClientRows;
class StatementCancel;

// Options of one statement run.
struct RunOptions {
    QString dateFormat;                // session date format for date criteria (empty: "yyyy/mm/dd")
    int timeoutMs = 30'000;            // statement time limit; 0 = none
    StatementCancel* cancel = nullptr; // client statements: stops them when the client goes away
};

class Database {
public:
    // Opens the back end and checks that it answers. The first connection belongs to the calling thread.
    static zb::Result<std::shared_ptr<Database>> open(const QString& url);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Backend backend() const { return m_url.backend; }
    // SQLite: one write transaction at a time over all connections; a write waits for the one before.
    bool serialisesWrites() const { return m_url.backend == Backend::SQLite; }
    const DatabaseUrl& url() const { return m_url; }
    // For the login output: the database's name (file name or database) and the server that holds it.
    QString databaseName() const;
    QString serverName() const;

    // The calling thread's own connection, opened on first use and closed when the thread ends.
    // SQLite connections run in WAL mode with a busy timeout and foreign keys on.
    zb::Result<QSqlDatabase> connection() const;
    // Closes the calling thread's connection now (a worker that is about to end may call it).
    void closeThreadConnection() const;

    // The suite's SQL in this back end's dialect (see SqlDialect.h for the rules).
    zb::Result<QString> translate(const QString& suiteSql, const QString& dateFormat = {}) const;

    // Runs exactly one SELECT of the suite in a read-only transaction on the calling thread's connection:
    // binds the parameters by name, calls consume with the active query, then ends the transaction.
    // A second statement or a statement that is not a query is refused before anything runs.
    zb::Result<void> select(const QString& suiteSql, const SqlParams& params,
                            const std::function<zb::Result<void>(QSqlQuery&)>& consume,
                            const RunOptions& options = {}) const;
    // Runs exactly one statement of the suite (any kind) in its own transaction; answers the rows affected.
    zb::Result<int> execute(const QString& suiteSql, const SqlParams& params,
                            const RunOptions& options = {}) const;

    // Binds params on a prepared query: by name, ignoring letter case as the suite's data layer does
    // (":cod_empr" takes "COD_EMPR"); a param with an empty name binds the statement's n-th distinct
    // parameter name, n being its position in the list. Values are converted to what the back end stores
    // (date-times on SQLite as "yyyy-MM-ddTHH:mm:ss.zzz" text, the null variant as NULL). Params the
    // statement does not name are ignored.
    void bindParams(QSqlQuery& query, const SqlParams& params) const;

    // The columns of an executed query as the suite's field definitions: names in upper case (PostgreSQL
    // folds unquoted names to lower case, SQLite keeps the spelling), a repeated name gets the suffix "_1",
    // "_2"...; the logical type comes from the column's declared type.
    QList<ColumnInfo> describeColumns(const QSqlQuery& query) const;
    // The value of column i of the current row, of the column's logical type (SQLite hands date-times back as
    // text and integers as 64-bit); NULL is the null variant.
    QVariant readValue(const QSqlQuery& query, int column, const ColumnInfo& info) const;
    // A value as the driver gave it, made the column's logical type as readValue makes it.
    QVariant logicalValue(const QVariant& raw, const ColumnInfo& info) const;

    // Creates the schema or migrates it to the current version. Safe to run on every start.
    zb::Result<void> initSchema() const;
    int schemaVersion() const;
    static int currentSchemaVersion();

    // Fills the demo data (companies, users, employees, evaluations...); with evaluations > the demo's own,
    // grows ED_ESTDL (and its detail) to that many rows for benchmarks. Demo passwords are settings with
    // the documented defaults (see DemoSeed.h); only their hashes are stored.
    zb::Result<void> seedDemo(int evaluations = 0) const;

    // Client statements (see ClientSql.h): translated, then run on the calling thread's client connection
    // for scope. select() answers an error for a statement that is not a query.
    zb::Result<void> clientSelect(const ClientScope& scope, const QString& suiteSql, const SqlParams& params,
                                  const std::function<zb::Result<void>(ClientRows&)>& consume,
                                  const RunOptions& options) const;
    // A client query of which only the named columns are read (ClientConnection::selectColumns).
    zb::Result<void> clientSelectColumns(const ClientScope& scope, const QString& suiteSql,
                                         const SqlParams& params, const QStringList& names,
                                         const std::function<zb::Result<void>(ClientRows&)>& consume,
                                         const RunOptions& options) const;
    zb::Result<int> clientExecute(const ClientScope& scope, const QString& suiteSql, const SqlParams& params,
                                  const RunOptions& options) const;
    // Runs the server's own statements for a client (an apply) in one transaction under scope's company
    // confinement: on PostgreSQL as the client role, on SQLite on the client's writing connection.
    zb::Result<void> clientTransaction(const ClientScope& scope,
                                       const std::function<zb::Result<void>(QSqlDatabase&)>& work) const;
    // PostgreSQL: the login of the client connections (by default the owner's URL with the user
    // "<owner>_client"); prepares and checks its privileges. SQLite needs nothing.
    zb::Result<void> setClientUrl(const QString& url);
    const DatabaseUrl& clientUrl() const { return m_clientUrl; }

    // Runs work inside one transaction on the calling thread's connection: committed when work succeeds,
    // rolled back otherwise. On SQLite it takes the write lock at its start, so writers wait their turn (busy
    // timeout) instead of failing.
    zb::Result<void> transaction(const std::function<zb::Result<void>(QSqlDatabase&)>& work) const;

private:
    explicit Database(DatabaseUrl url);
    zb::Result<QSqlDatabase> openConnection(const QString& name) const;
    zb::Result<void> prepareConnection(QSqlDatabase& db) const;
    zb::Result<void> runTransaction(const std::function<zb::Result<void>(QSqlDatabase&)>& work,
                                    bool writes) const;

    zb::Result<ClientConnection*> clientConnection() const;
    // A client statement translated, on the thread's client connection, known to the options' cancel.
    zb::Result<void>
    onClient(const QString& suiteSql, const RunOptions& options,
             const std::function<zb::Result<void>(ClientConnection&, const QString&)>& work) const;

    DatabaseUrl m_url;
    DatabaseUrl m_clientUrl;
    quint64 m_id;
};

// The text of the last error of a query or connection, for the caller's message. The database may quote
// values in it (PostgreSQL's detail of a duplicate key names the key), so it belongs in answers, not in logs.
QString sqlErrorText(const QSqlQuery& query);
// The logical type of a PostgreSQL column of type oid (pg_type.oid).
QMetaType::Type pgColumnType(unsigned oid);
// The message of a statement stopped by its time limit.
QString timeLimitText(int timeoutMs);
QString sqlErrorText(const QSqlDatabase& db);

} // namespace zbs::db
