// Client statements on PostgreSQL, through libpq's extended query protocol: a statement is parsed as one
// prepared statement, which the server refuses when the text holds more than one command, and its values
// travel apart from the text.
#include "db/ClientSql.h"

#include "db/ClientTables.h"
#include "db/PgNotices.h"
#include "sql/SqlLexer.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QSqlQuery>
#include <charconv>
#include <cstring>
#include <libpq-fe.h>
#include <mutex>
#include <optional>

namespace zbs::db {

namespace {

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

QString stateOf(const PGresult* r) {
    const char* s = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return s ? QString::fromLatin1(s) : QStringLiteral("08000");
}

QString detailOf(const PGresult* r, PGconn* conn) {
    const char* m = r ? PQresultErrorMessage(r) : nullptr;
    return QString::fromUtf8(m && *m ? m : PQerrorMessage(conn));
}

// A value as libpq's text parameter (bytes in binary form), with the type the server should read it as
// (0: as an untyped literal, like a quoted constant in the text).
struct ParamValue {
    std::optional<QByteArray> bytes;
    Oid type = 0;
    bool binary = false;
};

ParamValue paramValue(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return {};
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return {QByteArray(v.toBool() ? "t" : "f"), 16};
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return {QByteArray::number(v.toLongLong()), 20};
    case QMetaType::Float:
    case QMetaType::Double:
        return {QByteArray::number(v.toDouble(), 'g', 17), 701};
    case QMetaType::QDateTime:
        return {v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1(), 1114};
    case QMetaType::QDate:
        return {v.toDate().toString(Qt::ISODate).toLatin1(), 1082};
    case QMetaType::QTime:
        return {v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1(), 1083};
    case QMetaType::QByteArray:
        return {v.toByteArray(), 17, true};
    default:
        return {v.toString().toUtf8(), 0};
    }
}

// The statement with its :NAME parameters as $1, $2... (each distinct name once, in order of appearance)
// and the values bound to them, as Database::bindParams binds them.
struct Prepared {
    QByteArray text;
    std::vector<ParamValue> values;
};

Prepared positional(const QString& sql, const SqlParams& params) {
    QStringList names;
    QString text;
    // Read as PostgreSQL reads the text, so that a ":NAME" inside its quotes and comments stays text.
    for (const zb::SqlToken& t : zb::tokenizeSql(sql, zb::SqlEngine::PostgreSQL)) {
        if (t.kind != zb::SqlToken::Parameter) {
            text += t.text;
            continue;
        }
        qsizetype at = -1;
        for (qsizetype i = 0; i < names.size(); ++i)
            if (names[i].compare(t.text.mid(1), Qt::CaseInsensitive) == 0)
                at = i;
        if (at < 0) {
            names << t.text.mid(1);
            at = names.size() - 1;
        }
        text += QStringLiteral("$%1").arg(at + 1);
    }
    Prepared out{text.toUtf8(), std::vector<ParamValue>(size_t(names.size()))};
    for (qsizetype i = 0; i < params.size(); ++i) {
        const auto& [name, value] = params[i];
        if (name.isEmpty()) {
            if (i < names.size())
                out.values[size_t(i)] = paramValue(value);
            continue;
        }
        const QString wanted = name.startsWith(u':') ? name.mid(1) : name;
        for (qsizetype n = 0; n < names.size(); ++n)
            if (names[n].compare(wanted, Qt::CaseInsensitive) == 0)
                out.values[size_t(n)] = paramValue(value);
    }
    return out;
}

// The bound values as libpq's arrays (pointing into the Prepared, which must outlive them).
struct ParamArrays {
    explicit ParamArrays(const Prepared& p) {
        for (const ParamValue& v : p.values) {
            values.push_back(v.bytes ? v.bytes->constData() : nullptr);
            lengths.push_back(v.bytes ? int(v.bytes->size()) : 0);
            formats.push_back(v.binary ? 1 : 0);
        }
    }
    int count() const { return int(values.size()); }
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
};

QList<ColumnInfo> columnsOf(const PGresult* r) {
    QList<ColumnInfo> out;
    QHash<QString, int> seen;
    for (int i = 0; i < PQnfields(r); ++i) {
        ColumnInfo info;
        const Oid type = PQftype(r, i);
        const int mod = PQfmod(r, i);
        info.type = pgColumnType(type);
        if ((type == 1043 || type == 1042) && mod >= 4)
            info.size = mod - 4;
        else if (type == 1700 && mod >= 4) {
            info.size = ((mod - 4) >> 16) & 0xffff;
            info.precision = (mod - 4) & 0xffff;
        }
        const QString base = QString::fromUtf8(PQfname(r, i)).toUpper();
        const int repeats = seen.value(base, 0);
        seen.insert(base, repeats + 1);
        info.name = repeats == 0 ? base : QStringLiteral("%1_%2").arg(base).arg(repeats);
        out.append(info);
    }
    return out;
}

QVariant textValue(const PGresult* r, int row, int column, const ColumnInfo& info) {
    if (PQgetisnull(r, row, column))
        return QVariant::fromValue(nullptr);
    const QString text = QString::fromUtf8(PQgetvalue(r, row, column), PQgetlength(r, row, column));
    switch (info.type) {
    case QMetaType::Short:
        return QVariant::fromValue(static_cast<qint16>(text.toInt()));
    case QMetaType::Int:
        return text.toInt();
    case QMetaType::LongLong:
        return text.toLongLong();
    case QMetaType::Double:
        return text.toDouble();
    case QMetaType::Bool:
        return text == QLatin1String("t");
    case QMetaType::QDateTime: {
        const QDateTime when = QDateTime::fromString(text.left(23).replace(u' ', u'T'), Qt::ISODateWithMs);
        return when.isValid() ? QVariant(when) : QVariant(text);
    }
    case QMetaType::QByteArray:
        return text.startsWith(QLatin1String("\\x")) ? QByteArray::fromHex(text.mid(2).toLatin1())
                                                     : text.toUtf8();
    default:
        return text;
    }
}

class PgRows final : public ClientRows {
public:
    PgRows(PGconn* conn, QList<ColumnInfo> columns) : m_conn(conn), m_columns(std::move(columns)) {}
    const QList<ColumnInfo>& columns() const override { return m_columns; }
    zb::Result<bool> next() override {
        m_row.reset(PQgetResult(m_conn));
        if (!m_row)
            return false;
        switch (PQresultStatus(m_row.get())) {
        case PGRES_SINGLE_TUPLE:
            return true;
        case PGRES_TUPLES_OK: // the end of the rows; drain() reads the end of the statement
            m_row.reset();
            return false;
        default:
            m_failure = std::move(m_row);
            return zb::Error{QStringLiteral("error")};
        }
    }
    QVariant value(int column) const override { return textValue(m_row.get(), 0, column, m_columns[column]); }
    const pg_result* pgResult() const override { return m_row.get(); }

    // The failed result, when next() failed.
    const PGresult* failure() const { return m_failure.get(); }
    // Reads what the statement still sends (a consumer that stopped early, or an error).
    void drain() {
        while (Result r{PQgetResult(m_conn)})
            if (PQresultStatus(r.get()) == PGRES_FATAL_ERROR && !m_failure)
                m_failure = std::move(r);
    }

private:
    PGconn* m_conn;
    QList<ColumnInfo> m_columns;
    Result m_row;
    Result m_failure;
};

// The rows of a cursor, fetched in blocks of kBlockRows: one result per block instead of one per row, and
// integers read from their text without a variant.
class PgCursorRows final : public ClientRows {
public:
    static constexpr int kBlockRows = 20'000;
    // fetch runs the next FETCH and answers its result (or the error's).
    PgCursorRows(QList<ColumnInfo> columns, std::function<Result()> fetch)
        : m_columns(std::move(columns)), m_fetch(std::move(fetch)) {}
    const QList<ColumnInfo>& columns() const override { return m_columns; }
    zb::Result<bool> next() override {
        if (m_block && ++m_row < PQntuples(m_block.get()))
            return true;
        if (m_block && PQntuples(m_block.get()) < kBlockRows)
            return false; // a short block was the last one
        m_block = m_fetch();
        m_row = 0;
        if (PQresultStatus(m_block.get()) != PGRES_TUPLES_OK) {
            m_failure = std::move(m_block);
            return zb::Error{QStringLiteral("error")};
        }
        return PQntuples(m_block.get()) > 0;
    }
    QVariant value(int column) const override {
        return textValue(m_block.get(), m_row, column, m_columns[column]);
    }
    std::optional<qint64> integer(int column) const override {
        if (PQgetisnull(m_block.get(), m_row, column))
            return std::nullopt;
        const char* text = PQgetvalue(m_block.get(), m_row, column);
        const char* end = text + PQgetlength(m_block.get(), m_row, column);
        qint64 number = 0;
        const auto [at, error] = std::from_chars(text, end, number);
        if (error == std::errc() && at == end)
            return number;
        return ClientRows::integer(column); // a numeric or text column: as its value converts
    }
    const PGresult* failure() const { return m_failure.get(); }

private:
    QList<ColumnInfo> m_columns;
    std::function<Result()> m_fetch;
    Result m_block;
    int m_row = 0;
    Result m_failure;
};

class PgClient final : public ClientConnection {
public:
    PgClient(const Database& database, PGconn* conn)
        : m_database(database), m_conn(conn), m_cancel(PQgetCancel(conn)), m_pid(PQbackendPID(conn)) {}
    ~PgClient() override {
        PQfreeCancel(m_cancel);
        PQfinish(m_conn);
    }

    zb::Result<void> select(const ClientScope& scope, const QString& sql, const SqlParams& params,
                            const std::function<zb::Result<void>(ClientRows&)>& consume,
                            int timeoutMs) override {
        if (auto ready = begin(scope, true, timeoutMs); !ready)
            return ready;
        auto done = runQuery(sql, params, consume, timeoutMs);
        return finish(std::move(done));
    }

    zb::Result<void> selectColumns(const ClientScope& scope, const QString& sql, const SqlParams& params,
                                   const QStringList& names,
                                   const std::function<zb::Result<void>(ClientRows&)>& consume,
                                   int timeoutMs) override {
        if (auto ready = begin(scope, true, timeoutMs); !ready)
            return ready;
        auto done = runColumns(sql, params, names, consume, timeoutMs);
        return finish(std::move(done));
    }

    zb::Result<int> execute(const ClientScope& scope, const QString& sql, const SqlParams& params,
                            int timeoutMs) override {
        if (auto ready = begin(scope, false, timeoutMs); !ready)
            return zb::Error{ready.error()};
        int affected = 0;
        auto done = [&]() -> zb::Result<void> {
            const Prepared p = positional(sql, params);
            if (auto parsed = parse(p, timeoutMs); !parsed)
                return parsed;
            ParamArrays arrays(p);
            Result r{PQexecPrepared(m_conn, "", arrays.count(), arrays.values.data(), arrays.lengths.data(),
                                    arrays.formats.data(), 0)};
            if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK)
                return failed(r.get(), timeoutMs);
            affected = QByteArray(PQcmdTuples(r.get())).toInt();
            return {};
        }();
        auto ended = finish(std::move(done));
        if (!ended)
            return zb::Error{ended.error()};
        return affected;
    }

    // On the server's own connection: this backend's scope rows, then the client role for the rest of the
    // transaction, so the row-level security of the company tables holds for the work's statements.
    zb::Result<void> confined(const ClientScope& scope,
                              const std::function<zb::Result<void>(QSqlDatabase&)>& work) override {
        return m_database.transaction([&](QSqlDatabase& db) -> zb::Result<void> {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SELECT pg_backend_pid()")) || !q.next())
                return zb::Error{sqlErrorText(q)};
            if (auto written = scopeRows(db, q.value(0).toInt(), scope); !written)
                return written;
            if (!q.exec(
                    QStringLiteral("SET LOCAL ROLE %1").arg(quotedIdentifier(m_database.clientUrl().user))))
                return zb::Error{sqlErrorText(q)};
            return work(db);
        });
    }

    void cancel() override {
        const std::lock_guard<std::mutex> guard(m_cancelLock);
        char why[256];
        if (m_cancel)
            PQcancel(m_cancel, why, sizeof why);
    }

private:
    zb::Result<void> command(const char* sql) {
        Result r{PQexec(m_conn, sql)};
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            return zb::Error{clientErrorText(stateOf(r.get()), detailOf(r.get(), m_conn))};
        return {};
    }

    // The scope rows of this connection's backend, written by the server's own connection (the client role
    // may only read them).
    zb::Result<void> writeScope(const ClientScope& scope) {
        if (m_scope && *m_scope == scope)
            return {};
        m_scope.reset();
        auto written = m_database.transaction(
            [&](QSqlDatabase& db) -> zb::Result<void> { return scopeRows(db, m_pid, scope); });
        if (!written)
            return zb::Error{
                QStringLiteral("No se pudo preparar la conexión del cliente: %1").arg(written.error())};
        m_scope = scope;
        return {};
    }

    // The scope rows of the backend pid, written on db inside the caller's transaction.
    static zb::Result<void> scopeRows(QSqlDatabase& db, int pid, const ClientScope& scope) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("DELETE FROM %1.%2 WHERE PID = ?")
                      .arg(QLatin1String(kClientSchema), QLatin1String(kScopeTable)));
        q.addBindValue(pid);
        if (!q.exec())
            return zb::Error{sqlErrorText(q)};
        // A user without companies still gets a row, of no company, for the users' stand-in.
        const QList<int> companies = scope.companies.isEmpty() ? QList<int>{-1} : scope.companies;
        q.prepare(QStringLiteral("INSERT INTO %1.%2 (PID, COD_USUA, COD_EMPR) VALUES (?, ?, ?)")
                      .arg(QLatin1String(kClientSchema), QLatin1String(kScopeTable)));
        for (int company : companies) {
            q.addBindValue(pid);
            q.addBindValue(scope.userCode);
            q.addBindValue(company);
            if (!q.exec())
                return zb::Error{sqlErrorText(q)};
        }
        return {};
    }

    zb::Result<void> begin(const ClientScope& scope, bool readOnly, int timeoutMs) {
        if (PQstatus(m_conn) != CONNECTION_OK) {
            // A new backend: a new identity for the scope rows and a new way to cancel.
            PQreset(m_conn);
            const std::lock_guard<std::mutex> guard(m_cancelLock);
            PQfreeCancel(m_cancel);
            m_cancel = PQgetCancel(m_conn);
            m_pid = PQbackendPID(m_conn);
            m_scope.reset();
        }
        if (PQstatus(m_conn) != CONNECTION_OK)
            return zb::Error{QStringLiteral("Se perdió la conexión con la base de datos.")};
        if (auto scoped = writeScope(scope); !scoped)
            return scoped;
        if (auto begun = command(readOnly ? "BEGIN READ ONLY" : "BEGIN"); !begun)
            return begun;
        return command(QStringLiteral("SET LOCAL statement_timeout = %1").arg(qMax(0, timeoutMs)).toLatin1());
    }

    zb::Result<void> finish(zb::Result<void> done) {
        if (!done) {
            (void)command("ROLLBACK");
            return done;
        }
        if (auto committed = command("COMMIT"); !committed) {
            (void)command("ROLLBACK");
            return committed;
        }
        return {};
    }

    zb::Error failed(const PGresult* r, int timeoutMs) {
        const QString state = stateOf(r);
        if (state == QLatin1String("57014")) // query_canceled: the time limit, or the client went away
            return zb::Error{timeLimitText(timeoutMs)};
        // The server's parser found a second command in the text of one prepared statement.
        const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
        const QString text = clientErrorText(state, detailOf(r, m_conn));
        if (state == QLatin1String("42601") && primary && std::strstr(primary, "multiple commands"))
            return zb::Error{oneStatementText()};
        return zb::Error{text};
    }

    zb::Result<void> parse(const Prepared& p, int timeoutMs) {
        std::vector<Oid> types;
        for (const ParamValue& v : p.values)
            types.push_back(v.type);
        Result r{PQprepare(m_conn, "", p.text.constData(), int(types.size()), types.data())};
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            return failed(r.get(), timeoutMs);
        return {};
    }

    // Parses the statement as the unnamed prepared statement and describes its columns; an error when it
    // holds more than one statement or is not a query.
    zb::Result<void> describeQuery(const Prepared& p, int timeoutMs, Result* described) {
        if (auto parsed = parse(p, timeoutMs); !parsed)
            return parsed;
        described->reset(PQdescribePrepared(m_conn, ""));
        if (PQresultStatus(described->get()) != PGRES_COMMAND_OK)
            return failed(described->get(), timeoutMs);
        if (PQnfields(described->get()) == 0)
            return zb::Error{notAQueryText()};
        return {};
    }

    // The query is parsed and described as it came (one statement, a query); then a cursor over its narrowed
    // form is read block by block, all under the one time limit of the statement.
    zb::Result<void> runColumns(const QString& sql, const SqlParams& params, const QStringList& names,
                                const std::function<zb::Result<void>(ClientRows&)>& consume, int timeoutMs) {
        const Prepared p = positional(sql, params);
        Result described;
        if (auto query = describeQuery(p, timeoutMs, &described); !query)
            return query;
        const QList<ColumnInfo> all = columnsOf(described.get());
        const QList<int> positions = columnPositions(all, names);
        if (positions.isEmpty())
            return consumeNoColumns(consume);
        QList<ColumnInfo> columns;
        for (int position : positions)
            columns << all[position];
        Prepared cursor = positional(QStringLiteral("DECLARE zb_columns NO SCROLL CURSOR FOR ") +
                                         narrowedQuery(sql, Backend::PostgreSQL, int(all.size()), positions),
                                     params);
        if (auto parsed = parse(cursor, timeoutMs); !parsed)
            return parsed;
        ParamArrays arrays(cursor);
        Result declared{PQexecPrepared(m_conn, "", arrays.count(), arrays.values.data(),
                                       arrays.lengths.data(), arrays.formats.data(), 0)};
        if (PQresultStatus(declared.get()) != PGRES_COMMAND_OK)
            return failed(declared.get(), timeoutMs);
        const QDeadlineTimer deadline =
            timeoutMs > 0 ? QDeadlineTimer(timeoutMs) : QDeadlineTimer(QDeadlineTimer::Forever);
        // Each FETCH gets what is left of the time limit.
        const QByteArray fetch = QByteArray(" FETCH ") + QByteArray::number(PgCursorRows::kBlockRows) +
                                 QByteArray(" FROM zb_columns");
        PgCursorRows rows(columns, [&]() -> Result {
            const qint64 left = timeoutMs > 0 ? std::max<qint64>(deadline.remainingTime(), 1) : 0;
            return Result{PQexec(m_conn, QByteArray("SET LOCAL statement_timeout = ") +
                                             QByteArray::number(left) + ';' + fetch)};
        });
        auto consumed = consume(rows);
        if (rows.failure())
            return failed(rows.failure(), timeoutMs);
        return consumed;
    }

    zb::Result<void> runQuery(const QString& sql, const SqlParams& params,
                              const std::function<zb::Result<void>(ClientRows&)>& consume, int timeoutMs) {
        const Prepared p = positional(sql, params);
        Result described;
        if (auto query = describeQuery(p, timeoutMs, &described); !query)
            return query;
        ParamArrays arrays(p);
        if (!PQsendQueryPrepared(m_conn, "", arrays.count(), arrays.values.data(), arrays.lengths.data(),
                                 arrays.formats.data(), 0) ||
            !PQsetSingleRowMode(m_conn))
            return zb::Error{
                clientErrorText(QStringLiteral("08000"), QString::fromUtf8(PQerrorMessage(m_conn)))};
        PgRows rows(m_conn, columnsOf(described.get()));
        auto consumed = consume(rows);
        rows.drain();
        if (rows.failure())
            return failed(rows.failure(), timeoutMs);
        return consumed;
    }

    const Database& m_database;
    PGconn* m_conn;
    std::mutex m_cancelLock; // cancel() comes from another thread
    PGcancel* m_cancel;
    int m_pid;
    std::optional<ClientScope> m_scope;
};

} // namespace

std::unique_ptr<ClientConnection> openPgClientConnection(const Database& database, const DatabaseUrl& url,
                                                         zb::Error* error) {
    const QByteArray host = url.host.toUtf8(), port = QByteArray::number(url.port), user = url.user.toUtf8(),
                     password = url.password.toUtf8(), dbname = url.dbname.toUtf8();
    // The stand-ins of the client schema come before the tables; the settings are the server's.
    const QByteArray options =
        QByteArrayLiteral("-c search_path=") + kClientSchema +
        QByteArrayLiteral(",public -c datestyle=ISO,YMD -c client_min_messages=warning");
    std::vector<const char*> keys{"host",   "port", "user", "dbname", "application_name", "connect_timeout",
                                  "options"};
    std::vector<const char*> values{host.constData(),   port.constData(), user.constData(),
                                    dbname.constData(), "zbrunal-client", "10",
                                    options.constData()};
    if (!url.password.isEmpty()) {
        keys.push_back("password");
        values.push_back(password.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (PQstatus(conn) != CONNECTION_OK) {
        *error = zb::Error{QStringLiteral("No se pudo abrir la conexión de los clientes con %1: %2")
                               .arg(url.display(), QString::fromUtf8(PQerrorMessage(conn)).trimmed())};
        PQfinish(conn);
        return nullptr;
    }
    logNotices(conn);
    return std::make_unique<PgClient>(database, conn);
}

} // namespace zbs::db
