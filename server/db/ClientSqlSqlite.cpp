// Client statements on SQLite. Each client has two connections of its own to the database file, both with
// an authorizer that SQLite consults while it compiles a statement:
//   - the reading one, where temporary views named like the company tables and GN_USUAR stand in for them
//     (the temporary schema is searched first) and show only the session's companies and no secrets; the
//     tables behind them may be read only by those views;
//   - the writing one, where temporary triggers skip rows of other companies and refuse rows written into
//     them, and a statement may not hold a query (so it reads nothing but the row it changes).
// Qt's driver refuses a text with anything after the first statement (the tail SQLite's prepare leaves).
#include "db/ClientSql.h"
#include "db/SqliteHandle.h"

#include "db/ClientTables.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <atomic>
#include <sqlite3.h>

namespace zbs::db {

namespace {

// The functions a client statement may call: the suite's scalar and aggregate functions and SQLite's
// harmless ones. Everything else (fts3_tokenizer, load_extension, zeroblob, randomblob...) is refused.
const QSet<QString>& allowedFunctions() {
    // Built once, on first use, with lower-case names; authorize() lowers the name it is given
    // before looking here, so SUBSTR finds "substr".
    static const QSet<QString> names = [] {
        QSet<QString> out;
        for (const char* n :
             {"abs",      "avg",         "char",         "coalesce",  "count",      "date",
              "datetime", "julianday",   "strftime",     "time",      "glob",       "group_concat",
              "hex",      "ifnull",      "iif",          "instr",     "length",     "like",
              "lower",    "ltrim",       "max",          "min",       "nullif",     "printf",
              "format",   "quote",       "replace",      "round",     "rtrim",      "sign",
              "substr",   "substring",   "sum",          "total",     "trim",       "typeof",
              "upper",    "unicode",     "likely",       "unlikely",  "likelihood", "row_number",
              "rank",     "dense_rank",  "percent_rank", "cume_dist", "ntile",      "lag",
              "lead",     "first_value", "last_value",   "nth_value", "cast"})
            out.insert(QString::fromLatin1(n));
        return out;
    }();
    return names;
}

// Each Side owns one and SQLite holds its address, so flipping a flag here changes the rules at
// once, without installing the authorizer again.
struct AuthorizerState {
    bool trusted = true;    // the server's own set-up statements
    bool writer = false;    // the writing connection
    bool wrote = false;     // the reading connection was asked to compile a data change
    QSet<QString> shadowed; // main tables (upper case) with a temporary stand-in
};

// SQLite passes null for the arguments an action does not use; those become an empty string.
QString upper(const char* s) {
    return s ? QString::fromUtf8(s).toUpper() : QString();
}

// SQLite calls this for each thing a statement would touch while it compiles it, and one
// SQLITE_DENY makes the whole prepare fail. source is the innermost view or trigger that caused
// the access, null when the statement's own text did.
int authorize(void* data, int action, const char* a1, const char* a2, const char* dbName,
              const char* source) {
    auto* state = static_cast<AuthorizerState*>(data);
    if (state->trusted)
        return SQLITE_OK;
    const bool topLevel = source == nullptr; // not inside one of the server's views or triggers
    switch (action) {
    case SQLITE_SELECT:
        // On the writing connection a subquery in the client's text is refused, while the SELECTs
        // inside the zb_ triggers carry a source and pass.
        return state->writer && topLevel ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        // For this action the function's name comes in the second argument.
        return allowedFunctions().contains(QString::fromUtf8(a2).toLower()) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_READ: {
        if (!topLevel)
            return SQLITE_OK;
        const QString table = upper(a1);
        // Tested before the schema is looked at, because zb_scope lives in the temporary schema
        // and must be unreadable there too. The views and triggers that consult it have a source
        // and have already returned above.
        if (clientTable(table) == ClientTable::Hidden)
            return SQLITE_DENY;
        // With a view over GN_NOTAS, a plain GN_NOTAS resolves to the temporary view, but
        // main.GN_NOTAS written by the client names the table behind it and is refused here.
        const bool main = qstrcmp(dbName, "main") == 0;
        if (main && state->shadowed.contains(table))
            return SQLITE_DENY;
        if (main && clientTable(table) == ClientTable::Users) // the writing connection has no stand-in
            return SQLITE_DENY;
        return SQLITE_OK;
    }
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE: {
        if (!topLevel)
            return SQLITE_OK;
        // Stays set after the refusal so that failure() can answer that the text is not a query
        // instead of giving a permission error.
        state->wrote = state->wrote || !state->writer;
        const bool main = qstrcmp(dbName, "main") == 0;
        // An UPDATE of GN_NOTAS passes on the writing connection; the same text on the reading
        // one, or an UPDATE of a table outside the ReadWrite set, is denied.
        return state->writer && main && clientTable(upper(a1)) == ClientTable::ReadWrite ? SQLITE_OK
                                                                                         : SQLITE_DENY;
    }
    default: // PRAGMA, ATTACH, transactions, savepoints, schema changes, ANALYZE, virtual tables...
        return SQLITE_DENY;
    }
}

// SQLite's progress callback: a non-zero result stops the running statement with SQLITE_INTERRUPT.
int interruptWhenDue(void* deadline) {
    return static_cast<QDeadlineTimer*>(deadline)->hasExpired() ? 1 : 0;
}

// The state of a SQLite error as clientErrorText knows them.
QString stateOf(const QSqlError& e) {
    // The low byte of an extended code is its primary code: 2067, a unique constraint, is 8 * 256
    // + 19, and 19 is SQLITE_CONSTRAINT.
    const int code = e.nativeErrorCode().toInt() & 0xff;
    switch (code) {
    case SQLITE_AUTH:
        return QStringLiteral("42501");
    case SQLITE_CONSTRAINT:
        return QStringLiteral("23000");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("40001");
    case SQLITE_READONLY:
        return QStringLiteral("25006");
    case SQLITE_ERROR:
        // SQLITE_ERROR covers many causes, so the message decides, and what no test recognises
        // ends as 42000.
        if (e.databaseText().contains(QLatin1String("not authorized")))
            return QStringLiteral("42501");
        if (e.databaseText().contains(QLatin1String("syntax error")) ||
            e.databaseText().contains(QLatin1String("incomplete input")) ||
            e.text().contains(QLatin1String("multiple statements")))
            return QStringLiteral("42601");
        return QStringLiteral("42000");
    default:
        // Other codes keep their number, padded to three digits: 13 gives HV013.
        return QStringLiteral("HV%1").arg(code, 3, 10, QLatin1Char('0'));
    }
}

class SqliteRows final : public ClientRows {
public:
    // The columns are described at once, so the query must already have been executed. Both
    // references must outlive this object, which holds within the callback of Side::run().
    SqliteRows(const Database& database, QSqlQuery& query)
        : m_database(database), m_query(query), m_columns(database.describeColumns(query)) {}
    const QList<ColumnInfo>& columns() const override { return m_columns; }
    zb::Result<bool> next() override {
        if (m_query.next())
            return true;
        // next() returns false both at the end of the rows and on a failure; only lastError()
        // tells them apart.
        if (m_query.lastError().isValid())
            return zb::Error{clientErrorText(stateOf(m_query.lastError()), m_query.lastError().text())};
        return false;
    }
    QVariant value(int column) const override {
        return m_database.readValue(m_query, column, m_columns[column]);
    }
    const QSqlQuery* sqliteQuery() const override { return &m_query; }

private:
    const Database& m_database;
    QSqlQuery& m_query;
    QList<ColumnInfo> m_columns;
};

// The rows of a query read straight from SQLite's statement, values in SQLite's own forms (integer, real,
// text): the driver would make a variant of every value of a row on each step. The driver has stepped once
// when it executed, to learn the columns, and keeps that first row; a statement that stands on a row is on
// that one.
class SqliteStatementRows final : public ClientRows {
public:
    // The columns are moved into m_columns, so the initializers after it must read the member and
    // not the emptied parameter.
    SqliteStatementRows(QList<ColumnInfo> columns, sqlite3_stmt* stmt, int timeoutMs)
        : m_stmt(stmt), m_columns(std::move(columns)),
          m_pending(sqlite3_stmt_busy(stmt) && sqlite3_data_count(stmt) == m_columns.size()),
          m_timeoutMs(timeoutMs) {}
    const QList<ColumnInfo>& columns() const override { return m_columns; }
    zb::Result<bool> next() override {
        // Stepping here would lose the first row. With three rows, the first call hands over the
        // pending one, the next two step, and the fourth step reports SQLITE_DONE.
        if (m_pending) {
            m_pending = false;
            return true;
        }
        // A statement that is not busy has already finished, as with an empty result; stepping it
        // again would start it anew and repeat its rows.
        if (!sqlite3_stmt_busy(m_stmt))
            return false;
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        if ((rc & 0xff) == SQLITE_INTERRUPT)
            return zb::Error{timeLimitText(m_timeoutMs)};
        return zb::Error{clientErrorText(QStringLiteral("HV%1").arg(rc & 0xff, 3, 10, QLatin1Char('0')),
                                         QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_stmt))))};
    }
    QVariant value(int column) const override {
        // The form each value is stored in decides, not the column's declared type, so one column
        // may give integers in some rows and text in others.
        switch (sqlite3_column_type(m_stmt, column)) {
        case SQLITE_NULL:
            return QVariant::fromValue(nullptr);
        case SQLITE_INTEGER:
            return QVariant(qint64(sqlite3_column_int64(m_stmt, column)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(m_stmt, column));
        default:
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column)),
                                     sqlite3_column_bytes(m_stmt, column));
        }
    }
    // Reads an integer without building a variant. Null gives no value, and reals, text and blobs
    // are left to the base class.
    std::optional<qint64> integer(int column) const override {
        if (sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER)
            return sqlite3_column_int64(m_stmt, column);
        if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
            return std::nullopt;
        return ClientRows::integer(column);
    }

private:
    sqlite3_stmt* m_stmt;
    QList<ColumnInfo> m_columns;
    // Declared after m_columns because members are initialised in this order and its initial value
    // needs the number of columns.
    bool m_pending;
    int m_timeoutMs;
};

// The variant holds a pointer to the statement, and constData() gives the address of that pointer,
// hence the double indirection. The statement belongs to the query: it must not be finalized here
// nor used after the query is gone.
sqlite3_stmt* statementOf(const QSqlQuery& query) {
    const QSqlResult* result = query.result();
    const QVariant handle = result ? result->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return nullptr;
    return *static_cast<sqlite3_stmt* const*>(handle.constData());
}

// One of the two connections.
class Side {
public:
    // The writer flag must be set before open(), since standIns() chooses between views and
    // triggers by it.
    Side(const Database& database, bool writer) : m_database(database) { m_state.writer = writer; }
    // Closing in the body matters: m_state, which the authorizer points to, is still alive here.
    // Qt wants every handle to a connection gone before its name is removed, so m_db is emptied
    // first.
    ~Side() {
        if (m_db.isValid()) {
            m_db.close();
            const QString name = m_db.connectionName();
            m_db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        }
    }

    // The order counts: the limits and the authorizer go on first, then the scope table is made,
    // and last the views and triggers that name it. The authorizer starts in its trusted state, so
    // these statements pass.
    zb::Result<void> open(const QString& file) {
        static std::atomic<quint64> serial{1};
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                         QStringLiteral("zbs-client-%1").arg(serial.fetch_add(1)));
        m_db.setDatabaseName(file);
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!m_db.open())
            return zb::Error{
                QStringLiteral("No se pudo abrir la conexión de los clientes: %1").arg(sqlErrorText(m_db))};
        m_handle = sqliteHandle(m_db);
        if (!m_handle)
            return zb::Error{QStringLiteral("El controlador de SQLite no entrega su conexión.")};
        // Receives the resulting setting from each call; the value asked for is the argument
        // before it, 0 to switch off and 1 to switch on.
        int off = 0;
        sqlite3_db_config(m_handle, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, &off);
        sqlite3_db_config(m_handle, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &off);
        // With an untrusted schema, views and triggers may not call functions that are not marked
        // innocuous; defensive mode forbids statements that could corrupt the file, such as direct
        // writes to the schema table.
        sqlite3_db_config(m_handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &off);
        sqlite3_db_config(m_handle, SQLITE_DBCONFIG_DEFENSIVE, 1, &off);
        sqlite3_limit(m_handle, SQLITE_LIMIT_ATTACHED, 0);
        // No string, blob or row may exceed 64 MiB, which bounds what a single value such as a
        // long concatenation can take in memory.
        sqlite3_limit(m_handle, SQLITE_LIMIT_LENGTH, 64 * 1024 * 1024);
        // SQLite keeps the raw address of m_state, so a Side must not be moved or copied while it
        // is open.
        sqlite3_set_authorizer(m_handle, authorize, &m_state);
        for (const char* sql : {"PRAGMA foreign_keys = ON", "PRAGMA case_sensitive_like = ON",
                                "CREATE TEMP TABLE zb_scope (COD_USUA varchar(8), COD_EMPR integer)"})
            if (auto done = run(QString::fromLatin1(sql)); !done)
                return done;
        return standIns();
    }

    // Writes one row per company, each with the user's code. The views and triggers read this
    // table when they run, so a change of scope needs no new views.
    zb::Result<void> setScope(const ClientScope& scope) {
        if (auto cleared = run(QStringLiteral("DELETE FROM temp.zb_scope")); !cleared)
            return cleared;
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("INSERT INTO temp.zb_scope (COD_USUA, COD_EMPR) VALUES (?, ?)"));
        // With no companies, a single row with -1 still carries the user's code, which the
        // GN_USUAR view needs, while COD_EMPR IN (-1) matches no row of another number.
        const QList<int> companies = scope.companies.isEmpty() ? QList<int>{-1} : scope.companies;
        for (int company : companies) {
            q.addBindValue(scope.userCode);
            q.addBindValue(company);
            if (!q.exec())
                return zb::Error{sqlErrorText(q)};
        }
        return {};
    }

    // Runs statement under the client's rules and the time limit, in its own transaction.
    template <typename Work>
    zb::Result<void> run(const QString& sql, const SqlParams& params, int timeoutMs, Work&& work) {
        // The writing side takes the write lock at the start and waits for it under the busy
        // timeout. The time limit begins only afterwards, so that wait is not charged to the
        // statement.
        if (auto begun = run(m_state.writer ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
            !begun)
            return begun;
        QDeadlineTimer deadline = timeoutMs > 0 ? QDeadlineTimer(timeoutMs) : QDeadlineTimer::Forever;
        // The deadline is checked about every 1000 steps of SQLite's virtual machine. The handler
        // holds the address of a local variable and must be removed before this function returns.
        sqlite3_progress_handler(m_handle, 1000, interruptWhenDue, &deadline);
        zb::Result<void> done;
        {
            // The block destroys the query, and with it the statement, before COMMIT or ROLLBACK
            // runs.
            QSqlQuery q(m_db);
            q.setForwardOnly(true);
            // Stays off through exec() and work(), not just prepare(): SQLite may compile a
            // statement again while stepping if the schema changed, and then asks the authorizer
            // once more. So work() must not run server statements on this connection.
            m_state.trusted = false;
            m_state.wrote = false;
            const bool prepared = q.prepare(sql);
            if (prepared) {
                m_database.bindParams(q, params);
                if (q.exec())
                    done = work(q);
                else
                    done = failure(q.lastError(), timeoutMs, deadline);
            } else {
                done = failure(q.lastError(), timeoutMs, deadline);
            }
            m_state.trusted = true;
            // A statement can end between two checks of the handler, already late. It is then
            // turned into a failure, so that its changes are rolled back.
            if (done && deadline.hasExpired() && timeoutMs > 0)
                done = zb::Error{timeLimitText(timeoutMs)};
        }
        // Removed before the transaction ends, since an expired deadline would otherwise interrupt
        // the COMMIT too.
        sqlite3_progress_handler(m_handle, 0, nullptr, nullptr);
        // The first error wins: a failed ROLLBACK does not hide why the work failed, but a failed
        // COMMIT turns success into an error.
        if (auto ended = run(done ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK")); done && !ended)
            return ended;
        return done;
    }

    // The columns of statement, compiled under the client's rules as run() compiles it, without running it.
    zb::Result<QList<ColumnInfo>> describe(const QString& sql) {
        // Only prepares, so the parameters can stay unbound and no transaction is opened. Trust is
        // restored right after, before any return.
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        m_state.trusted = false;
        m_state.wrote = false;
        const bool prepared = q.prepare(sql);
        m_state.trusted = true;
        // A default QDeadlineTimer is already expired, but failure() looks at it only for a limit
        // above zero, so it cannot turn this error into a time limit.
        if (!prepared)
            return failure(q.lastError(), 0, QDeadlineTimer());
        sqlite3_stmt* stmt = statementOf(q);
        if (!stmt)
            return zb::Error{QStringLiteral("El controlador de SQLite no entrega su sentencia.")};
        QList<ColumnInfo> columns;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i)
            columns.append(ColumnInfo{QString::fromUtf8(sqlite3_column_name(stmt, i)).toUpper()});
        // A statement without result columns does not return rows, so it is not a query.
        if (columns.isEmpty())
            return zb::Error{notAQueryText()};
        return columns;
    }

    // SQLite allows the interrupt from another thread, provided the connection is not closed
    // meanwhile.
    void cancel() {
        if (m_handle)
            sqlite3_interrupt(m_handle);
    }

    // The server's own statements in one transaction: the authorizer lets them through, the triggers still
    // confine them to the scope's companies.
    zb::Result<void> serverWork(const std::function<zb::Result<void>(QSqlDatabase&)>& work) {
        if (auto begun = run(QStringLiteral("BEGIN IMMEDIATE")); !begun)
            return begun;
        // The trusted flag is left on and no time limit applies. The transaction belongs to this
        // function, so work must neither commit nor roll back.
        auto done = work(m_db);
        if (auto ended = run(done ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK")); done && !ended)
            return ended;
        return done;
    }

private:
    // Tests run from the most specific cause to the general one; an expired limit comes first,
    // because the interruption it provokes may surface as some other error.
    zb::Error failure(const QSqlError& e, int timeoutMs, const QDeadlineTimer& deadline) const {
        if ((e.nativeErrorCode().toInt() & 0xff) == SQLITE_INTERRUPT ||
            (timeoutMs > 0 && deadline.hasExpired()))
            return zb::Error{timeLimitText(timeoutMs)};
        const QString text = clientErrorText(stateOf(e), e.text());
        // A data change in a query: the authorizer saw it, or its table is one of the views here.
        if (m_state.wrote ||
            (!m_state.writer && e.databaseText().contains(QLatin1String("because it is a view"))))
            return zb::Error{notAQueryText()};
        if ((e.nativeErrorCode().toInt() & 0xff) == SQLITE_MISUSE &&
            e.text().contains(QLatin1String("multiple statements"))) // the driver found a tail
            return zb::Error{oneStatementText()};
        return zb::Error{text};
    }

    // For the server's own texts only, and only while the state is trusted: under the client's
    // rules even BEGIN would be refused.
    zb::Result<void> run(const QString& sql) {
        QSqlQuery q(m_db);
        if (!q.exec(sql))
            return zb::Error{
                QStringLiteral("No se pudo preparar la conexión de los clientes: %1").arg(sqlErrorText(q))};
        return {};
    }

    // Reads all the names before anything is created, so standIns() does not change the schema
    // under an open cursor.
    QStringList mainTables() {
        QSqlQuery q(m_db);
        QStringList out;
        if (q.exec(QStringLiteral("SELECT name FROM main.sqlite_master WHERE type = 'table'")))
            while (q.next())
                out << q.value(0).toString();
        return out;
    }

    QStringList columnsOf(const QString& table) {
        // The main. prefix makes the driver describe the real table and not a temporary view of
        // the same name.
        const QSqlRecord record = m_db.record(QStringLiteral("main.") + table);
        QStringList out;
        for (int i = 0; i < record.count(); ++i)
            out << record.fieldName(i);
        return out;
    }

    zb::Result<void> standIns() {
        const QString inScope = QStringLiteral("(SELECT COD_EMPR FROM temp.zb_scope)");
        for (const QString& table : mainTables()) {
            const ClientTable access = clientTable(table);
            if (access == ClientTable::Hidden)
                continue;
            const QStringList columns = columnsOf(table);
            const bool company = columns.contains(QLatin1String("COD_EMPR"), Qt::CaseInsensitive);
            QStringList statements;
            if (!m_state.writer && access == ClientTable::Users) {
                QStringList shown;
                for (const QString& c : columns) {
                    // The column is left out of the view altogether, so naming it fails as an
                    // unknown column.
                    if (c.compare(QLatin1String(kLoginHashColumn), Qt::CaseInsensitive) == 0)
                        continue;
                    // The rows of the scope repeat one user code, so MAX simply picks it. For user
                    // ANA, her own row shows the value and the other rows show null; an empty
                    // scope makes the comparison null and hides it everywhere.
                    if (c.compare(QLatin1String(kMailboxPasswordColumn), Qt::CaseInsensitive) == 0)
                        shown << QStringLiteral("CASE WHEN U.COD_USUA = (SELECT MAX(COD_USUA) FROM "
                                                "temp.zb_scope) THEN U.%1 END AS %1")
                                     .arg(c);
                    else
                        shown << QStringLiteral("U.") + c;
                }
                statements << QStringLiteral("CREATE TEMP VIEW %1 AS SELECT %2 FROM main.%1 U")
                                  .arg(table, shown.join(QLatin1String(", ")));
            } else if (!m_state.writer && company) {
                statements << QStringLiteral(
                                  "CREATE TEMP VIEW %1 AS SELECT * FROM main.%1 WHERE COD_EMPR IN %2")
                                  .arg(table, inScope);
            } else if (m_state.writer && company && access == ClientTable::ReadWrite) {
                // A row of another company is skipped (as if it did not exist); one written into another
                // company is refused.
                const QString refuse = QStringLiteral("SELECT RAISE(ABORT, 'empresa no permitida')");
                // With scope {1, 2}: inserting a row of company 3 aborts the statement; updating
                // or deleting a row of company 3 skips just that row; moving a row from 1 to 3
                // aborts. The update trigger tests OLD first, so a foreign row is skipped before
                // its new value is judged.
                statements << QStringLiteral(
                                  "CREATE TEMP TRIGGER zb_%1_ins BEFORE INSERT ON main.%1 WHEN NEW.COD_EMPR "
                                  "NOT IN %2 BEGIN %3; END")
                                  .arg(table, inScope, refuse)
                           << QStringLiteral(
                                  "CREATE TEMP TRIGGER zb_%1_upd BEFORE UPDATE ON main.%1 BEGIN SELECT "
                                  "RAISE(IGNORE) WHERE OLD.COD_EMPR NOT IN %2; %3 WHERE NEW.COD_EMPR NOT "
                                  "IN %2; END")
                                  .arg(table, inScope, refuse)
                           << QStringLiteral(
                                  "CREATE TEMP TRIGGER zb_%1_del BEFORE DELETE ON main.%1 WHEN OLD.COD_EMPR "
                                  "NOT IN %2 BEGIN SELECT RAISE(IGNORE); END")
                                  .arg(table, inScope);
            }
            // Upper case, as authorize() looks the names up. From here on, the client can reach
            // the table only through its view.
            if (!statements.isEmpty() && !m_state.writer)
                m_state.shadowed.insert(table.toUpper());
            for (const QString& sql : std::as_const(statements))
                if (auto done = run(sql); !done)
                    return done;
        }
        return {};
    }

    const Database& m_database;
    QSqlDatabase m_db;
    sqlite3* m_handle = nullptr;
    AuthorizerState m_state;
};

// Pairs the two sides and keeps each one's scope up to date before a statement runs on it. The
// sides are members of an object held by unique_ptr, so their addresses stay fixed.
class SqliteClient final : public ClientConnection {
public:
    explicit SqliteClient(const Database& database)
        : m_database(database), m_reader(database, false), m_writer(database, true) {}

    zb::Result<void> open() {
        if (auto r = m_reader.open(m_database.url().file); !r)
            return r;
        return m_writer.open(m_database.url().file);
    }

    zb::Result<void> select(const ClientScope& scope, const QString& sql, const SqlParams& params,
                            const std::function<zb::Result<void>(ClientRows&)>& consume,
                            int timeoutMs) override {
        // Must precede the statement: the views filter by what zb_scope holds when the rows are
        // read.
        if (auto scoped = scopeOf(m_reader, m_readerScope, scope); !scoped)
            return scoped;
        return m_reader.run(sql, params, timeoutMs, [&](QSqlQuery& q) -> zb::Result<void> {
            if (!q.isSelect())
                return zb::Error{notAQueryText()};
            SqliteRows rows(m_database, q);
            return consume(rows);
        });
    }

    zb::Result<void> selectColumns(const ClientScope& scope, const QString& sql, const SqlParams& params,
                                   const QStringList& names,
                                   const std::function<zb::Result<void>(ClientRows&)>& consume,
                                   int timeoutMs) override {
        if (auto scoped = scopeOf(m_reader, m_readerScope, scope); !scoped)
            return scoped;
        // Compiled first just to learn the names. The text is then wrapped to give only the wanted
        // columns, and that second text is the one run.
        auto all = m_reader.describe(sql);
        if (!all)
            return zb::Error{all.error()};
        const QList<int> positions = columnPositions(all.value(), names);
        // None of the names is in the result, so the statement is not run at all.
        if (positions.isEmpty())
            return consumeNoColumns(consume);
        const QString narrowed = narrowedQuery(sql, Backend::SQLite, int(all->size()), positions);
        return m_reader.run(narrowed, params, timeoutMs, [&](QSqlQuery& q) -> zb::Result<void> {
            QList<ColumnInfo> columns = m_database.describeColumns(q);
            // The wrapped query's columns get back the names of the original ones: with positions
            // {0, 2}, column 1 of the narrowed rows takes the name of original column 2.
            for (qsizetype i = 0; i < columns.size(); ++i)
                columns[i].name = all->at(positions.value(i)).name;
            sqlite3_stmt* stmt = statementOf(q);
            // Without the driver's statement, or if the counts disagree, the rows are read through
            // the driver instead.
            if (!stmt || sqlite3_column_count(stmt) != columns.size()) {
                SqliteRows rows(m_database, q);
                return consume(rows);
            }
            SqliteStatementRows rows(columns, stmt, timeoutMs);
            return consume(rows);
        });
    }

    zb::Result<int> execute(const ClientScope& scope, const QString& sql, const SqlParams& params,
                            int timeoutMs) override {
        if (auto scoped = scopeOf(m_writer, m_writerScope, scope); !scoped)
            return zb::Error{scoped.error()};
        int affected = 0;
        auto done = m_writer.run(sql, params, timeoutMs, [&](QSqlQuery& q) -> zb::Result<void> {
            // Taken inside the callback because the query is destroyed before run() returns.
            affected = q.numRowsAffected();
            return {};
        });
        if (!done)
            return zb::Error{done.error()};
        return affected;
    }

    void cancel() override {
        // Which side is busy is not tracked; interrupting an idle connection has no effect.
        m_reader.cancel();
        m_writer.cancel();
    }

    zb::Result<void> confined(const ClientScope& scope,
                              const std::function<zb::Result<void>(QSqlDatabase&)>& work) override {
        if (auto scoped = scopeOf(m_writer, m_writerScope, scope); !scoped)
            return scoped;
        return m_writer.serverWork(work);
    }

private:
    static zb::Result<void> scopeOf(Side& side, std::optional<ClientScope>& current,
                                    const ClientScope& scope) {
        if (current && *current == scope)
            return {};
        // Forgotten before the table is rewritten: if an insert fails halfway, the next call sees
        // no current scope and writes it again, rather than trusting a partial one.
        current.reset();
        if (auto set = side.setScope(scope); !set)
            return set;
        current = scope;
        return {};
    }

    const Database& m_database;
    Side m_reader;
    Side m_writer;
    // The temporary schema is private to a connection, so each side has its own zb_scope and its
    // own remembered scope.
    std::optional<ClientScope> m_readerScope, m_writerScope;
};

} // namespace

// error is written only on failure, and must not be null.
std::unique_ptr<ClientConnection> openSqliteClientConnection(const Database& database, zb::Error* error) {
    auto client = std::make_unique<SqliteClient>(database);
    if (auto opened = client->open(); !opened) {
        *error = zb::Error{opened.error()};
        return nullptr;
    }
    return client;
}

} // namespace zbs::db
