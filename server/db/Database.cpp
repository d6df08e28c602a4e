/*
 * Keeps connections per thread and runs suite statements on them, for the server itself and for
 * its clients. A statement is translated to the back end's dialect, then run either on the
 * server's connection, in a transaction under a StatementGuard, or on a separate ClientConnection
 * that confines it to a scope. Both connections open on first use, stay in thread storage under
 * the Database's id, and close when the thread ends or closeThreadConnection() is called. On
 * PostgreSQL, setClientUrl() has to set the clients' role before their statements can run. Results
 * are described and converted to logical types common to both back ends.
 */
#include "db/Database.h"

#include "db/ClientSql.h"
#include "db/ClientWrites.h"
#include "db/DemoSeed.h"
#include "db/PgNotices.h"
#include "db/Schema.h"
#include "db/SessionDate.h"
#include "db/StatementGuard.h"
#include "platform/core/Variants.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QThreadStorage>
#include <QUrl>
#include <QUrlQuery>
#include <map>
#include <optional>

#include <sqlite3.h>

namespace zbs::db {

namespace {

// Identifiers are not reused, so an entry left in another thread by a destroyed Database is never
// taken for a newer one's.
QAtomicInteger<quint64> nextDatabaseId{1};

// The connections the current thread opened, one per Database; removed when the thread ends.
struct ThreadConnections {
    QHash<quint64, QString> names;
    std::map<quint64, std::unique_ptr<ClientConnection>> clients; // closed before the server's own
    // The clients are cleared by hand because members are destroyed only after this body, when the
    // server's connections would already be gone.
    ~ThreadConnections() {
        clients.clear();
        for (const QString& name : std::as_const(names))
            removeConnection(name);
    }
    static void removeConnection(const QString& name) {
        // The false keeps Qt from reopening the connection just to close it. The temporary handle
        // dies at the end of this line, as removeDatabase() needs.
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
};

QThreadStorage<ThreadConnections*>& threadConnections() {
    // QThreadStorage deletes the object it points to when the thread finishes, which runs the
    // destructor above.
    static QThreadStorage<ThreadConnections*> storage;
    return storage;
}

ThreadConnections& currentThreadConnections() {
    // The storage takes ownership of the new object; each thread makes its own, so no lock is
    // needed.
    if (!threadConnections().hasLocalData())
        threadConnections().setLocalData(new ThreadConnections);
    return *threadConnections().localData();
}

// Unique for the life of the process: a thread id can be reused by a later thread.
QString connectionName(quint64 id) {
    static QAtomicInteger<quint64> serial{1};
    return QStringLiteral("zbs-%1-%2").arg(id).arg(serial.fetchAndAddRelaxed(1));
}

zb::Result<DatabaseUrl> parsePostgres(const QString& text) {
    // Strict mode rejects a URL with badly encoded characters instead of repairing it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return zb::Error{QStringLiteral(
            "URL de PostgreSQL inválido: se espera postgresql://usuario@servidor:puerto/base.")};
    DatabaseUrl out;
    out.backend = Backend::PostgreSQL;
    out.host = url.host();
    out.port = url.port(5432);
    out.user = url.userName();
    out.password = url.password();
    // Drops the leading slash: "/base" gives "base". A path with a second slash, such as "/a/b",
    // is refused below.
    out.dbname = url.path().mid(1);
    if (out.dbname.isEmpty() || out.dbname.contains(u'/'))
        return zb::Error{QStringLiteral("URL de PostgreSQL sin nombre de base de datos.")};
    return out;
}

} // namespace

zb::Result<DatabaseUrl> DatabaseUrl::parse(const QString& url) {
    if (url.startsWith(QLatin1String("sqlite:"))) {
        DatabaseUrl out;
        out.backend = Backend::SQLite;
        out.file = url.mid(7);
        if (out.file.startsWith(QLatin1String("//")))
            out.file = out.file.mid(2);
        if (out.file.trimmed().isEmpty())
            return zb::Error{QStringLiteral("URL de SQLite sin archivo: se espera sqlite:ARCHIVO.")};
        return out;
    }
    if (url.startsWith(QLatin1String("postgresql://")) || url.startsWith(QLatin1String("postgres://")))
        return parsePostgres(url);
    return zb::Error{QStringLiteral(
        "Base de datos desconocida: use sqlite:ARCHIVO o postgresql://usuario@servidor:puerto/base.")};
}

// Leaves the password out, because this text goes into error messages.
QString DatabaseUrl::display() const {
    if (backend == Backend::SQLite)
        return QStringLiteral("sqlite:") + file;
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host).arg(port).arg(dbname);
}

Database::Database(DatabaseUrl url) : m_url(std::move(url)), m_id(nextDatabaseId.fetchAndAddRelaxed(1)) {}

Database::~Database() {
    // Reaches only the calling thread's connections; those of other threads are removed when the
    // threads end.
    closeThreadConnection();
}

zb::Result<std::shared_ptr<Database>> Database::open(const QString& url) {
    auto parsed = DatabaseUrl::parse(url);
    if (!parsed)
        return zb::Error{parsed.error()};
    std::shared_ptr<Database> db(new Database(parsed.value()));
    // Connects at once, so that a wrong URL or an unreachable server fails here and not at the
    // first statement. The connection stays as this thread's own.
    auto conn = db->connection();
    if (!conn)
        return zb::Error{conn.error()};
    return db;
}

QString Database::databaseName() const {
    return m_url.backend == Backend::SQLite ? QFileInfo(m_url.file).fileName() : m_url.dbname;
}

QString Database::serverName() const {
    if (m_url.backend == Backend::SQLite)
        return QStringLiteral("SQLite %1").arg(QString::fromLatin1(sqlite3_libversion()));
    return QStringLiteral("%1:%2").arg(m_url.host).arg(m_url.port);
}

zb::Result<QSqlDatabase> Database::connection() const {
    ThreadConnections& mine = currentThreadConnections();
    // A connection found closed is dropped and replaced by one with a new name; an open one is
    // returned without testing that the server still answers.
    if (const auto it = mine.names.constFind(m_id); it != mine.names.constEnd()) {
        QSqlDatabase db = QSqlDatabase::database(*it, false);
        if (db.isOpen())
            return db;
        ThreadConnections::removeConnection(*it);
        mine.names.erase(it);
    }
    const QString name = connectionName(m_id);
    auto db = openConnection(name);
    if (!db) {
        // openConnection() leaves the name registered when it fails. Its own handle is gone by
        // now, so the name can be removed.
        ThreadConnections::removeConnection(name);
        return db;
    }
    mine.names.insert(m_id, name);
    return db;
}

void Database::closeThreadConnection() const {
    if (!threadConnections().hasLocalData())
        return;
    ThreadConnections& mine = *threadConnections().localData();
    // The client connection goes before the server's, as in the thread's destructor; erasing an
    // absent id does nothing.
    mine.clients.erase(m_id);
    if (const auto it = mine.names.constFind(m_id); it != mine.names.constEnd()) {
        ThreadConnections::removeConnection(*it);
        mine.names.erase(it);
    }
}

zb::Result<QSqlDatabase> Database::openConnection(const QString& name) const {
    const bool sqlite = m_url.backend == Backend::SQLite;
    QSqlDatabase db =
        QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
    if (!db.isValid())
        return zb::Error{QStringLiteral("El controlador de base de datos %1 no está instalado.")
                             .arg(backendName(m_url.backend))};
    if (sqlite) {
        db.setDatabaseName(m_url.file);
        // Waits up to 10 seconds for another connection's lock before reporting the database as
        // busy.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        db.setHostName(m_url.host);
        db.setPort(m_url.port);
        db.setUserName(m_url.user);
        db.setPassword(m_url.password);
        db.setDatabaseName(m_url.dbname);
        db.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=zbrunal-server"));
    }
    if (!db.open())
        return zb::Error{QStringLiteral("No se pudo abrir la base de datos %1: %2")
                             .arg(m_url.display(), sqlErrorText(db))};
    logNotices(db);
    if (auto ready = prepareConnection(db); !ready)
        return zb::Error{ready.error()};
    return db;
}

// Most of these settings belong to the connection and not to the database, so they are repeated on
// each new one. The first that fails stops the opening.
zb::Result<void> Database::prepareConnection(QSqlDatabase& db) const {
    const QStringList setup = m_url.backend == Backend::SQLite
                                  ? QStringList{QStringLiteral("PRAGMA journal_mode = WAL"),
                                                QStringLiteral("PRAGMA synchronous = NORMAL"),
                                                QStringLiteral("PRAGMA foreign_keys = ON"),
                                                // LIKE compares letter case as PostgreSQL's does
                                                QStringLiteral("PRAGMA case_sensitive_like = ON")}
                                  : QStringList{QStringLiteral("SET datestyle = ISO, YMD"),
                                                QStringLiteral("SET client_min_messages = WARNING"),
                                                // The server's statements are many short ones (a closing
                                                // runs each of its own per batch): compiling one to machine
                                                // code costs more than it saves.
                                                QStringLiteral("SET jit = off")};
    for (const QString& sql : setup) {
        QSqlQuery q(db);
        if (!q.exec(sql))
            return zb::Error{QStringLiteral("No se pudo preparar la conexión: %1").arg(sqlErrorText(q))};
    }
    return {};
}

zb::Result<QString> Database::translate(const QString& suiteSql, const QString& dateFormat) const {
    return SqlDialect(m_url.backend).translate(suiteSql, dateFormat);
}

zb::Result<void> Database::transaction(const std::function<zb::Result<void>(QSqlDatabase&)>& work) const {
    return runTransaction(work, true);
}

namespace {

// SQLite: a writing transaction takes the write lock at its start (BEGIN IMMEDIATE), so that it waits its
// turn under the busy timeout instead of failing when it upgrades a stale read snapshot; readers never block.
bool begin(QSqlDatabase& db, Backend backend, bool writes) {
    // Readers on SQLite and everything on PostgreSQL use the driver's plain BEGIN, which takes no
    // write lock in advance.
    if (backend != Backend::SQLite || !writes)
        return db.transaction();
    QSqlQuery q(db);
    return q.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

} // namespace

// Commits if work succeeds and rolls back if it returns an error. A nested call on the same thread
// would get this same connection, already inside a transaction, so work must use the db it is
// given.
zb::Result<void> Database::runTransaction(const std::function<zb::Result<void>(QSqlDatabase&)>& work,
                                          bool writes) const {
    auto conn = connection();
    if (!conn)
        return zb::Error{conn.error()};
    QSqlDatabase db = conn.value();
    if (!begin(db, m_url.backend, writes))
        return zb::Error{QStringLiteral("No se pudo iniciar la transacción: %1").arg(sqlErrorText(db))};
    auto done = work(db);
    if (!done) {
        db.rollback();
        return done;
    }
    if (!db.commit()) {
        // Read before the rollback, which may replace the connection's last error.
        const QString why = sqlErrorText(db);
        db.rollback();
        return zb::Error{QStringLiteral("No se pudo confirmar la transacción: %1").arg(why)};
    }
    return {};
}

namespace {

// The checks look at the suite's text and run before it is translated; the SELECT test applies
// only when the caller asks for a query.
zb::Result<QString> checkedStatement(const Database& db, const QString& suiteSql, const RunOptions& options,
                                     bool query) {
    if (suiteSql.trimmed().isEmpty())
        return zb::Error{QStringLiteral("La sentencia SQL está vacía.")};
    if (!SqlDialect::isSingleStatement(suiteSql, db.backend()))
        return zb::Error{QStringLiteral("Solo se admite una sentencia SQL por llamada.")};
    if (query && !SqlDialect::isSelect(suiteSql, db.backend()))
        return zb::Error{QStringLiteral("La consulta debe ser una sentencia SELECT.")};
    return db.translate(suiteSql, options.dateFormat);
}

} // namespace

zb::Result<void> Database::select(const QString& suiteSql, const SqlParams& params,
                                  const std::function<zb::Result<void>(QSqlQuery&)>& consume,
                                  const RunOptions& options) const {
    auto sql = checkedStatement(*this, suiteSql, options, true);
    if (!sql)
        return zb::Error{sql.error()};
    // The query outlives the transaction: PostgreSQL frees a prepared statement only outside a failed one.
    std::optional<QSqlQuery> query;
    return runTransaction(
        [&](QSqlDatabase& db) -> zb::Result<void> {
            // Created inside the transaction and begun before prepare(), so the guard covers
            // compiling, running and reading the rows.
            StatementGuard guard(db, m_url.backend, options.timeoutMs, StatementGuard::ReadOnly);
            if (auto ready = guard.begin(); !ready)
                return ready;
            QSqlQuery& q = query.emplace(db);
            // The driver need not cache rows already read, so consume can only move forward.
            q.setForwardOnly(true);
            if (!q.prepare(sql.value()))
                return zb::Error{guard.errorText(q)};
            bindParams(q, params);
            if (!q.exec())
                return zb::Error{guard.errorText(q)};
            auto consumed = consume(q);
            // To consume, a statement cut short looks like the end of the rows, since next() just
            // returns false. The limit and the last error are therefore checked after it, or a
            // partial result would pass as complete.
            if (consumed && guard.expired())
                return zb::Error{guard.timeoutText()};
            if (consumed && q.lastError().isValid())
                return zb::Error{guard.errorText(q)};
            // Releases the statement before the guard ends and the transaction commits.
            q.finish();
            // Runs even when consume failed; returning consume's error afterwards makes
            // runTransaction() roll back.
            if (auto ended = guard.end(); !ended)
                return ended;
            return consumed;
        },
        false);
}

zb::Result<int> Database::execute(const QString& suiteSql, const SqlParams& params,
                                  const RunOptions& options) const {
    auto sql = checkedStatement(*this, suiteSql, options, false);
    if (!sql)
        return zb::Error{sql.error()};
    int affected = 0;
    std::optional<QSqlQuery> query; // outlives the transaction, as in select()
    auto done = transaction([&](QSqlDatabase& db) -> zb::Result<void> {
        StatementGuard guard(db, m_url.backend, options.timeoutMs, StatementGuard::ReadWrite);
        if (auto ready = guard.begin(); !ready)
            return ready;
        QSqlQuery& q = query.emplace(db);
        if (!q.prepare(sql.value()))
            return zb::Error{guard.errorText(q)};
        bindParams(q, params);
        if (!q.exec())
            return zb::Error{guard.errorText(q)};
        // Taken before finish() lets go of the result.
        affected = q.numRowsAffected();
        q.finish();
        return guard.end();
    });
    if (!done)
        return zb::Error{done.error()};
    return affected;
}

zb::Result<void> Database::setClientUrl(const QString& url) {
    // On SQLite the client connections open the same file, so there is no role to set.
    if (m_url.backend != Backend::PostgreSQL)
        return {};
    DatabaseUrl client = m_url;
    // Without a URL the clients use the server's address with a derived role and no password:
    // server user "zb" gives "zb_client".
    client.user = m_url.user + QStringLiteral("_client");
    client.password.clear();
    if (!url.isEmpty()) {
        auto parsed = DatabaseUrl::parse(url);
        if (!parsed)
            return zb::Error{parsed.error()};
        // The parts are compared as written, so two different names of one machine count as
        // different servers.
        if (parsed->backend != Backend::PostgreSQL || parsed->host != m_url.host ||
            parsed->port != m_url.port || parsed->dbname != m_url.dbname)
            return zb::Error{QStringLiteral("La conexión de los clientes debe ser a la misma base de datos "
                                            "PostgreSQL que la del servidor (%1).")
                                 .arg(m_url.display())};
        client = parsed.value();
    }
    // In PostgreSQL a table's owner has its rights without any grant, so the owner's role could
    // not be confined by withholding them.
    if (client.user == m_url.user)
        return zb::Error{
            QStringLiteral("Las sentencias de los clientes necesitan un rol distinto del dueño del "
                           "esquema (%1).")
                .arg(m_url.user)};
    m_clientUrl = client;
    return preparePgClientAccess(*this, client.user);
}

namespace {

// A client statement's connection, known to the session's cancel while the statement runs.
class Attached {
public:
    // Without a StatementCancel there is nothing to register and the statement may run. If
    // attach() refuses, the caller must not run it.
    Attached(StatementCancel* cancel, ClientConnection* connection)
        : m_cancel(cancel), m_ok(!cancel || cancel->attach(connection)) {}
    ~Attached() {
        // Detaches only what this object attached; after a refusal there is nothing of its own to
        // undo.
        if (m_cancel && m_ok)
            m_cancel->detach();
    }
    explicit operator bool() const { return m_ok; }

private:
    StatementCancel* m_cancel;
    bool m_ok;
};

QString cancelledText() {
    return QStringLiteral("La sentencia se canceló: el cliente se desconectó.");
}

} // namespace

// The pointer stays owned by the thread's storage: it is valid on this thread until
// closeThreadConnection() or the thread's end, and must not be deleted or kept beyond that.
zb::Result<ClientConnection*> Database::clientConnection() const {
    ThreadConnections& mine = currentThreadConnections();
    if (auto it = mine.clients.find(m_id); it != mine.clients.end())
        return it->second.get();
    // Starts empty to tell two failures apart: still empty means that no client role was set,
    // while a text is the reason the opening failed.
    zb::Error error{QString()};
    std::unique_ptr<ClientConnection> opened =
        m_url.backend == Backend::SQLite ? openSqliteClientConnection(*this, &error)
        : m_clientUrl.user.isEmpty()     ? nullptr
                                         : openPgClientConnection(*this, m_clientUrl, &error);
    if (!opened)
        return zb::Error{
            error.message.isEmpty()
                ? QStringLiteral("El servidor no tiene el rol de las sentencias de los clientes.")
                : error.message};
    ClientConnection* out = opened.get();
    mine.clients.emplace(m_id, std::move(opened));
    return out;
}

// The common path of the client queries. The statement is translated and the connection found
// before attaching, so a cancel can reach the connection only while work has it.
zb::Result<void>
Database::onClient(const QString& suiteSql, const RunOptions& options,
                   const std::function<zb::Result<void>(ClientConnection&, const QString&)>& work) const {
    if (suiteSql.trimmed().isEmpty())
        return zb::Error{QStringLiteral("La sentencia SQL está vacía.")};
    auto sql = translate(suiteSql, options.dateFormat);
    if (!sql)
        return zb::Error{sql.error()};
    auto client = clientConnection();
    if (!client)
        return zb::Error{client.error()};
    // Lives until work has returned, then detaches by itself on every path.
    const Attached attached(options.cancel, client.value());
    if (!attached)
        return zb::Error{cancelledText()};
    return work(*client.value(), sql.value());
}

zb::Result<void> Database::clientSelect(const ClientScope& scope, const QString& suiteSql,
                                        const SqlParams& params,
                                        const std::function<zb::Result<void>(ClientRows&)>& consume,
                                        const RunOptions& options) const {
    return onClient(suiteSql, options, [&](ClientConnection& client, const QString& sql) {
        return client.select(scope, sql, params, consume, options.timeoutMs);
    });
}

zb::Result<void> Database::clientSelectColumns(const ClientScope& scope, const QString& suiteSql,
                                               const SqlParams& params, const QStringList& names,
                                               const std::function<zb::Result<void>(ClientRows&)>& consume,
                                               const RunOptions& options) const {
    return onClient(suiteSql, options, [&](ClientConnection& client, const QString& sql) {
        return client.selectColumns(scope, sql, params, names, consume, options.timeoutMs);
    });
}

zb::Result<void>
Database::clientTransaction(const ClientScope& scope,
                            const std::function<zb::Result<void>(QSqlDatabase&)>& work) const {
    // Nothing is translated here and no cancel is attached: work writes in the back end's own
    // dialect on the confined connection.
    auto client = clientConnection();
    if (!client)
        return zb::Error{client.error()};
    return client.value()->confined(scope, work);
}

zb::Result<int> Database::clientExecute(const ClientScope& scope, const QString& suiteSql,
                                        const SqlParams& params, const RunOptions& options) const {
    if (suiteSql.trimmed().isEmpty())
        return zb::Error{QStringLiteral("La sentencia SQL está vacía.")};
    // Has to see the suite's text, because the known statements are in that dialect; after
    // translation an accepted one might no longer match.
    if (!isModuleWrite(suiteSql))
        return zb::Error{notAModuleWriteText()};
    auto sql = translate(suiteSql, options.dateFormat);
    if (!sql)
        return zb::Error{sql.error()};
    auto client = clientConnection();
    if (!client)
        return zb::Error{client.error()};
    const Attached attached(options.cancel, client.value());
    if (!attached)
        return zb::Error{cancelledText()};
    return client.value()->execute(scope, sql.value(), params, options.timeoutMs);
}

namespace {

QVariant storedValue(const QVariant& v, Backend backend) {
    // Invalid, null and nullptr variants all become a null of string type, which the drivers bind
    // as SQL NULL.
    if (!v.isValid() || v.isNull() || v.metaType().id() == QMetaType::Nullptr)
        return QVariant(QMetaType::fromType<QString>());
    if (backend == Backend::SQLite) {
        // SQLite has no date type, so dates are bound as text in the storage form. A plain date
        // becomes the start of its day, which puts it in the same form as the timestamps.
        if (v.metaType().id() == QMetaType::QDateTime)
            return SessionDate::storageText(v.toDateTime().toLocalTime(), backend);
        if (v.metaType().id() == QMetaType::QDate)
            return SessionDate::storageText(v.toDate().startOfDay(), backend);
    }
    return v;
}

} // namespace

void Database::bindParams(QSqlQuery& query, const SqlParams& params) const {
    // The statement's parameter names, each once, in order of first appearance.
    QStringList names;
    // Read from the query's own text, so prepare() must come first. Going through the lexer keeps
    // a colon inside a quoted text from being taken for a parameter.
    for (const zb::SqlToken& t : zb::tokenizeSql(query.lastQuery(), sqlEngine(m_url.backend)))
        if (t.kind == zb::SqlToken::Parameter && !names.contains(t.text))
            names << t.text;
    for (qsizetype i = 0; i < params.size(); ++i) {
        const auto& [name, value] = params[i];
        const QVariant stored = storedValue(value, m_url.backend);
        // An unnamed value goes by its place in the list: for ":a, :b, :a" the names are :a and
        // :b, so the first value fills both uses of :a and the second fills :b. Values beyond the
        // names are ignored.
        if (name.isEmpty()) {
            if (i < names.size())
                query.bindValue(names[i], stored);
            continue;
        }
        // Accepts the name with or without its colon and in any letter case. The loop does not
        // stop at the first match, so :Cod and :COD in one statement both get the value.
        const QString wanted = name.startsWith(u':') ? name.mid(1) : name;
        for (const QString& placeholder : std::as_const(names))
            if (placeholder.mid(1).compare(wanted, Qt::CaseInsensitive) == 0)
                query.bindValue(placeholder, stored);
    }
}

namespace {

// The logical type of a declared column type ("varchar(12)", "numeric(7,2)", "timestamp"...).
ColumnInfo fromDeclaredType(const QString& declared) {
    // "numeric(7,2)" gives base numeric, size 7 and precision 2; "varchar(12)" gives size 12 and
    // precision 0, because a group that did not match converts to 0.
    static const QRegularExpression shape(
        QStringLiteral(R"(^\s*([a-z ]+?)\s*(?:\(\s*(\d+)\s*(?:,\s*(\d+)\s*)?\))?\s*$)"));
    ColumnInfo info;
    const auto m = shape.match(declared.toLower());
    if (!m.hasMatch())
        return info;
    const QString base = m.captured(1);
    info.size = m.captured(2).toInt();
    info.precision = m.captured(3).toInt();
    if (base == QLatin1String("smallint") || base == QLatin1String("int2"))
        info.type = QMetaType::Short;
    else if (base == QLatin1String("integer") || base == QLatin1String("int") ||
             base == QLatin1String("int4"))
        info.type = QMetaType::Int;
    else if (base == QLatin1String("bigint") || base == QLatin1String("int8"))
        info.type = QMetaType::LongLong;
    else if (base == QLatin1String("numeric") || base == QLatin1String("decimal") ||
             base == QLatin1String("real") || base.startsWith(QLatin1String("double")) ||
             base == QLatin1String("float"))
        info.type = QMetaType::Double;
    else if (base.contains(QLatin1String("char")) || base == QLatin1String("text"))
        info.type = QMetaType::QString;
    else if (base.startsWith(QLatin1String("timestamp")) || base == QLatin1String("date") ||
             base == QLatin1String("datetime"))
        info.type = QMetaType::QDateTime;
    else if (base == QLatin1String("blob") || base == QLatin1String("bytea"))
        info.type = QMetaType::QByteArray;
    else if (base == QLatin1String("boolean"))
        info.type = QMetaType::Bool;
    return info;
}

ColumnInfo fromPostgresField(const QSqlField& field) {
    ColumnInfo info;
    // Qt reports an unknown length or precision as a negative number; here that becomes 0, the
    // same as for a SQLite type without a size.
    info.size = field.length() > 0 ? field.length() : 0;
    info.precision = field.precision() > 0 ? field.precision() : 0;
    info.type = pgColumnType(unsigned(field.typeID()));
    return info;
}

} // namespace

// The query must have been executed, or at least prepared on SQLite, for its record to hold the
// columns.
QList<ColumnInfo> Database::describeColumns(const QSqlQuery& query) const {
    const QSqlRecord record = query.record();
    sqlite3_stmt* stmt = nullptr;
    if (m_url.backend == Backend::SQLite && query.result()) {
        const QVariant handle = query.result()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0)
            stmt = *static_cast<sqlite3_stmt* const*>(handle.constData());
    }
    QList<ColumnInfo> out;
    QHash<QString, int> seen;
    for (int i = 0; i < record.count(); ++i) {
        ColumnInfo info;
        if (stmt) {
            // SQLite knows a declared type only for a result column that comes straight from a
            // table column; an expression such as COUNT(*) gives null and keeps the default
            // description.
            const char* declared = sqlite3_column_decltype(stmt, i);
            info = declared ? fromDeclaredType(QString::fromUtf8(declared)) : ColumnInfo{};
        } else if (m_url.backend == Backend::PostgreSQL) {
            info = fromPostgresField(record.field(i));
        }
        const QString base = record.fieldName(i).toUpper();
        // Makes repeated names distinct: three columns called A come out as A, A_1 and A_2.
        const int repeats = seen.value(base, 0);
        seen.insert(base, repeats + 1);
        info.name = repeats == 0 ? base : QStringLiteral("%1_%2").arg(base).arg(repeats);
        out.append(info);
    }
    return out;
}

QVariant Database::readValue(const QSqlQuery& query, int column, const ColumnInfo& info) const {
    return logicalValue(query.value(column), info);
}

QVariant Database::logicalValue(const QVariant& raw, const ColumnInfo& info) const {
    // Comes first, since converting a null would give 0 or an empty text that could not be told
    // from a real value.
    if (raw.isNull())
        return zb::VarNull();
    switch (info.type) {
    case QMetaType::QDateTime:
        // SQLite delivers dates as text. One that does not parse as ISO is returned as it was
        // stored, so its content is not lost.
        if (raw.metaType().id() == QMetaType::QString) {
            const QString text = raw.toString();
            QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
            return when.isValid() ? QVariant(when) : raw;
        }
        return raw.toDateTime();
    case QMetaType::Short:
        return QVariant::fromValue(static_cast<qint16>(raw.toInt()));
    case QMetaType::Int:
        return raw.toInt();
    case QMetaType::LongLong:
        return raw.toLongLong();
    case QMetaType::Double:
        return raw.toDouble();
    case QMetaType::QString:
        return raw.toString();
    // Types without a case here, and columns whose type is unknown, keep the value as the driver
    // gave it.
    default:
        return raw;
    }
}

zb::Result<void> Database::initSchema() const {
    return Schema(*this).migrate();
}

int Database::schemaVersion() const {
    return Schema(*this).installedVersion();
}

int Database::currentSchemaVersion() {
    return Schema::currentVersion();
}

zb::Result<void> Database::seedDemo(int evaluations) const {
    return DemoSeed(*this).run(evaluations);
}

// PostgreSQL type identifiers (pg_type.oid) of the types the schema uses.
QMetaType::Type pgColumnType(unsigned oid) {
    // These identifiers are fixed for PostgreSQL's built-in types, so they can be constants. Any
    // other type gives UnknownType, which logicalValue() passes through unconverted.
    switch (oid) {
    case 21:
        return QMetaType::Short;
    case 23:
        return QMetaType::Int;
    case 20:
        return QMetaType::LongLong;
    case 700:
    case 701:
    case 1700:
        return QMetaType::Double;
    case 1114:
    case 1184:
    case 1082:
        return QMetaType::QDateTime;
    case 17:
        return QMetaType::QByteArray;
    case 16:
        return QMetaType::Bool;
    case 18:
    case 25:
    case 1042:
    case 1043:
        return QMetaType::QString;
    default:
        return QMetaType::UnknownType;
    }
}

// Shows at most three significant digits and no trailing zeros: 1500 ms gives "1.5" and 30000 ms
// gives "30".
QString timeLimitText(int timeoutMs) {
    return QStringLiteral("La sentencia superó el tiempo límite de %1 segundos y fue cancelada.")
        .arg(QString::number(timeoutMs / 1000.0, 'g', 3));
}

QString sqlErrorText(const QSqlQuery& query) {
    // The database's own message is preferred because text() adds the driver's wording; when the
    // driver itself failed there may be none, and text() is used.
    const QSqlError e = query.lastError();
    return e.databaseText().isEmpty() ? e.text() : e.databaseText();
}

QString sqlErrorText(const QSqlDatabase& db) {
    const QSqlError e = db.lastError();
    return e.databaseText().isEmpty() ? e.text() : e.databaseText();
}

} // namespace zbs::db
