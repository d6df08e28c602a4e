/*
 * Runs real server processes against private copies of a seeded database and drives them over RPC,
 * so that tests can stop, freeze, kill or double up a server in the middle of a closing run. A
 * seeded template is built once per back end and size; create copies it, launches a server on the
 * copy, reads the port from its standard output and opens a direct database connection beside it.
 * Clients then log in at the announced URL, while the query helpers at the end read the same
 * database without going through the server.
 */
#include "closingrun/ClosingServer.h"

#include "support/EvaluationSelection.h"
#include "support/ServerFixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <gtest/gtest.h>
#include <signal.h>
#include <thread>

namespace closingtest {

namespace {

QString serverExecutable() {
    return QStringLiteral(ZB_SERVER_EXE);
}

// Takes a single statement per call, because PostgreSQL refuses CREATE DATABASE and DROP DATABASE
// inside a transaction block, and several statements in one -c would form one. The -X switch keeps
// a personal psqlrc from changing the outcome.
zb::Result<void> psql(const QString& url, const QString& statement) {
    QProcess p;
    p.start(QStringLiteral("psql"),
            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
             QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), url, QStringLiteral("-c"), statement});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return zb::Error{QString::fromLocal8Bit(p.readAllStandardError())};
    return {};
}

// Gives values one spelling so that rows compare as text: 3 and 3.0 both become "3.00", and null
// becomes "NULL", distinct from an empty string.
QString valueText(const QVariant& value) {
    if (value.isNull())
        return QStringLiteral("NULL");
    // Strings leave before the numeric attempt; otherwise a code such as "0012" would turn into
    // "12.00".
    if (value.metaType().id() == QMetaType::QString)
        return value.toString().trimmed();
    bool ok = false;
    const double d = value.toDouble(&ok);
    return ok ? QString::number(d, 'f', 2) : value.toString().trimmed();
}

} // namespace

// The criteria are appended as they come, so a non-empty one has to bring its own leading space
// and AND.
QString selectionStatement(bool closingKinds, const QString& criteria) {
    return zbtest::evaluationSelection(closingKinds) + QStringLiteral(" AND ES.COD_EMPR = 1") + criteria;
}

// The server and the direct connection go first, then the database they used; FORCE ends sessions
// that still linger. The name is empty for SQLite and for objects that only attached to another's
// database, so the drop falls to the object that made it.
ClosingServer::~ClosingServer() {
    stop();
    m_database.reset();
    if (!m_pgDatabase.isEmpty())
        (void)psql(zbtest::pgClusterUrl(),
                   QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgDatabase));
}

namespace {

// Seeded databases to copy from, one per back end and size, made on first use and removed at exit: seeding
// takes long, copying does not.
class Templates {
public:
    ~Templates() {
        for (const QString& name : m_pgDatabases)
            (void)psql(zbtest::pgClusterUrl(),
                       QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    }
    // The template's name: a PostgreSQL database, or a SQLite file.
    zb::Result<QString> get(const std::string& backend, int evaluations) {
        // Back end and size together, for example "sqlite" and 500 give "sqlite500", which also
        // serves as the SQLite file name.
        const QString key = QString::fromStdString(backend) + QString::number(evaluations);
        // Only finished templates are recorded, so a failed seeding is tried again on the next
        // request.
        if (m_made.contains(key))
            return m_made.value(key);
        QString name, url;
        if (backend == "postgresql") {
            name = QStringLiteral("zbclose_tpl_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
            if (auto made = psql(zbtest::pgClusterUrl(), QStringLiteral("CREATE DATABASE %1").arg(name));
                !made)
                return zb::Error{made.error()};
            // Noted before seeding starts, so the destructor drops the database even if seeding
            // fails.
            m_pgDatabases << name;
            QUrl u(zbtest::pgClusterUrl());
            u.setPath(QLatin1Char('/') + name);
            url = u.toString();
        } else {
            name = m_dir.filePath(key + QStringLiteral(".sqlite"));
            url = QStringLiteral("sqlite:") + name;
        }
        QProcess seed;
        QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                         QStringLiteral("--db"),     url,
                         QStringLiteral("--init"),   QStringLiteral("--seed-demo")};
        // With zero evaluations --seed-demo goes without a number.
        if (evaluations > 0)
            args << QString::number(evaluations);
        seed.setStandardErrorFile(QProcess::nullDevice());
        seed.start(serverExecutable(), args);
        // The server seeds before it listens; once it says where it listens, the data is in.
        QDeadlineTimer deadline(900000);
        bool listening = false;
        // Ends on the announcement, on the server's exit or after 15 minutes. Waiting in slices of
        // one second lets the loop recheck all three.
        while (!listening && !deadline.hasExpired() && seed.state() != QProcess::NotRunning) {
            if (!seed.canReadLine() && !seed.waitForReadyRead(1000))
                continue;
            listening =
                QString::fromUtf8(seed.readLine()).startsWith(QLatin1String("zbrunal-server listening"));
        }
        ::kill(pid_t(seed.processId()), SIGTERM);
        // The seeding server has to be gone before anyone copies: PostgreSQL refuses to use a
        // database as a template while other sessions are connected to it.
        seed.waitForFinished(30000);
        if (!listening)
            return zb::Error{QStringLiteral("no se pudo sembrar la base de datos de plantilla")};
        m_made.insert(key, name);
        return name;
    }

private:
    QTemporaryDir m_dir;
    QHash<QString, QString> m_made;
    QStringList m_pgDatabases;
};

// Built on first use and shared by the whole test process, so tests asking for the same back end
// and size pay for one seeding.
Templates& templates() {
    static Templates all;
    return all;
}

} // namespace

namespace {

// The random part is lower-case hex, and the prefix must be lower case too: the SQL uses the name
// unquoted, which PostgreSQL folds to lower case, while the connection URL keeps it as written.
QString uniqueName(const char* prefix) {
    return QStringLiteral("%1_%2").arg(QLatin1String(prefix),
                                       QUuid::createUuid().toString(QUuid::Id128).left(16));
}

// Only the path changes, so host, port, credentials and options remain those of the cluster URL.
QString clusterDatabaseUrl(const QString& name) {
    QUrl url(zbtest::pgClusterUrl());
    url.setPath(QLatin1Char('/') + name);
    return url.toString();
}

} // namespace

// Any back end other than "postgresql" is treated as SQLite. The temporary directory comes first
// because both the SQLite copy and the server log live in it.
zb::Result<void> ClosingServer::create(const std::string& backend, int evaluations, int threads) {
    zbtest::ensureCoreApplication();
    m_dir = std::make_unique<QTemporaryDir>();
    auto source = templates().get(backend, evaluations);
    if (!source)
        return zb::Error{source.error()};
    if (backend == "postgresql") {
        // Set before the database exists; if creation fails, IF EXISTS in the destructor's drop
        // copes with the missing database.
        m_pgDatabase = uniqueName("zbclose");
        if (auto made =
                psql(zbtest::pgClusterUrl(),
                     QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(m_pgDatabase, source.value()));
            !made)
            return made;
        m_dbUrl = clusterDatabaseUrl(m_pgDatabase);
    } else {
        const QString file = m_dir->filePath(QStringLiteral("closing.sqlite"));
        // Committed pages may still sit in the write-ahead log, so it travels with the main file.
        // SQLite finds it by name, hence the same suffix on the copy.
        if (!QFile::copy(source.value(), file) ||
            (QFile::exists(source.value() + QStringLiteral("-wal")) &&
             !QFile::copy(source.value() + QStringLiteral("-wal"), file + QStringLiteral("-wal"))))
            return zb::Error{QStringLiteral("no se pudo copiar la plantilla ") + source.value()};
        m_dbUrl = QStringLiteral("sqlite:") + file;
    }
    if (auto started = launch({}, threads); !started)
        return started;
    return openOwnConnection();
}

// Leaves a database without tables of its own; no server is launched and no direct connection
// opened.
zb::Result<void> ClosingServer::createEmptyPostgres() {
    zbtest::ensureCoreApplication();
    m_dir = std::make_unique<QTemporaryDir>();
    m_pgDatabase = uniqueName("zbclose");
    m_dbUrl = clusterDatabaseUrl(m_pgDatabase);
    return psql(zbtest::pgClusterUrl(), QStringLiteral("CREATE DATABASE %1").arg(m_pgDatabase));
}

// Copies the URL but not the ownership, so the other object must outlive this one: its destructor
// removes the database. The separate directory keeps the two server logs apart.
void ClosingServer::attach(const ClosingServer& other) {
    m_dir = std::make_unique<QTemporaryDir>();
    m_dbUrl = other.m_dbUrl;
}

zb::Result<void> ClosingServer::share(const ClosingServer& other, int threads, const QStringList& extra) {
    attach(other);
    if (auto started = launch(extra, threads); !started)
        return started;
    return openOwnConnection();
}

zb::Result<void> ClosingServer::openOwnConnection() {
    auto opened = zbs::db::Database::open(m_dbUrl);
    if (!opened)
        return zb::Error{opened.error()};
    m_database = opened.value();
    return {};
}

// The new process listens on a port picked afresh, so clients must connect again with the new URL.
// Extra arguments from an earlier launch are not repeated. It also works after kill, since stop
// returns at once when nothing runs.
zb::Result<void> ClosingServer::restart(int threads) {
    stop();
    return launch({}, threads);
}

zb::Result<void> ClosingServer::launch(const QStringList& extra, int threads) {
    if (auto started = start(extra, threads); !started)
        return started;
    return awaitListening();
}

zb::Result<void> ClosingServer::start(const QStringList& extra, int threads) {
    QStringList args{QStringLiteral("--listen"),  QStringLiteral("127.0.0.1:0"),
                     QStringLiteral("--db"),      m_dbUrl,
                     QStringLiteral("--threads"), QString::number(threads)};
    args << extra;
    m_process = std::make_unique<QProcess>();
    // Appending keeps the output of earlier runs across restarts, so an error that quotes the log
    // may include them.
    m_process->setStandardErrorFile(m_dir->filePath(QStringLiteral("server.log")), QIODevice::Append);
    m_process->start(serverExecutable(), args);
    if (!m_process->waitForStarted(10000))
        return zb::Error{m_process->errorString()};
    return {};
}

zb::Result<void> ClosingServer::awaitListening(int timeoutMs) {
    static const QRegularExpression listening(QStringLiteral("^zbrunal-server listening on (wss?://\\S+)"));
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // No output within a second is normal during startup; only a process that has ended turns
        // the silence into an error, with the log as its text.
        if (!m_process->canReadLine() && !m_process->waitForReadyRead(1000)) {
            if (m_process->state() == QProcess::NotRunning) {
                QFile log(m_dir->filePath(QStringLiteral("server.log")));
                log.open(QIODevice::ReadOnly);
                return zb::Error{QStringLiteral("el servidor terminó: ") + QString::fromUtf8(log.readAll())};
            }
            continue;
        }
        while (m_process->canReadLine()) {
            const auto match = listening.match(QString::fromUtf8(m_process->readLine()).trimmed());
            if (match.hasMatch()) {
                m_url = QUrl(match.captured(1));
                return {};
            }
        }
    }
    return zb::Error{QStringLiteral("el servidor no anunció su puerto")};
}

zb::Result<void> ClosingServer::awaitExit(int timeoutMs) {
    // The result is ignored because it is also false when the process had already ended; the state
    // checked next tells the cases apart.
    m_process->waitForFinished(timeoutMs);
    if (m_process->state() != QProcess::NotRunning)
        return zb::Error{QStringLiteral("el servidor no terminó")};
    if (m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0)
        return {};
    QFile log(m_dir->filePath(QStringLiteral("server.log")));
    log.open(QIODevice::ReadOnly);
    return zb::Error{QStringLiteral("el servidor terminó con %1: %2")
                         .arg(m_process->exitCode())
                         .arg(QString::fromUtf8(log.readAll()))};
}

// SIGKILL cannot be caught, so the server gets no chance to roll back or tidy up, and it works on
// a suspended process too. Waiting afterwards lets the state become NotRunning, on which the other
// methods rely.
void ClosingServer::kill() {
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_process->processId()), SIGKILL);
    m_process->waitForFinished(30000);
}

// Freezes the process without ending it: its sockets and database transactions stay open, and any
// locks stay held, until resume.
void ClosingServer::suspend() {
    if (m_process && m_process->state() != QProcess::NotRunning)
        ::kill(pid_t(m_process->processId()), SIGSTOP);
}

void ClosingServer::resume() {
    if (m_process && m_process->state() != QProcess::NotRunning)
        ::kill(pid_t(m_process->processId()), SIGCONT);
}

// Lets the server run in steps of about 3 ms and tests the condition while it is frozen, so a
// short-lived state can be caught. The condition must not wait for a server reply; a direct
// database query suits. The server is left suspended on either result, and 20000 steps allow at
// least 60 seconds of running time.
bool ClosingServer::catchWhile(const std::function<bool()>& seen) {
    for (int i = 0; i < 20000; ++i) {
        resume();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        suspend();
        if (seen())
            return true;
    }
    return false;
}

// Asks for an orderly end and falls back to SIGKILL after 30 seconds. A suspended process does not
// handle SIGTERM until it is continued, so resume first if an orderly end matters.
void ClosingServer::stop() {
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_process->processId()), SIGTERM);
    if (!m_process->waitForFinished(30000))
        kill();
}

zb::Result<void> ClosingClient::connect(const QUrl& url, const QString& user) {
    m_url = url;
    m_user = user;
    zbtest::LoginInput input;
    input.user = user;
    auto login = zbtest::connectAndLogin(m_client, url, input);
    if (!login)
        return zb::Error{login.error()};
    m_session = login->args.value(1).toList().value(12).toInt();
    // A missing or non-numeric entry converts to 0, so this check also covers a login answer
    // without a session.
    if (m_session <= 0)
        return zb::Error{QStringLiteral("el login no dio sesión de proceso")};
    return {};
}

// Each call logs in on a worker connection of its own, leaving the main client free to ask for
// progress meanwhile. Session 0 stands for the one obtained at login; another value is sent as
// given, which lets a test name a different session.
zb::Result<ProcesarAnswer> ClosingClient::procesar(const QVariant& selection, const QString& option,
                                                   const QString& reason, int company, int session) {
    rpc::RpcClient worker;
    worker.setDefaultTimeout(0);
    zbtest::LoginInput input;
    input.user = m_user;
    input.worker = true;
    if (auto login = zbtest::connectAndLogin(worker, m_workerUrl.isEmpty() ? m_url : m_workerUrl, input);
        !login)
        return zb::Error{login.error()};
    const zb::VarArray in{company, session == 0 ? m_session : session, selection, option, reason};
    auto answer = worker.invoke(QStringLiteral("Procesar"), {in, zb::VarArray(), QString()});
    if (!answer)
        return zb::Error{answer.error()};
    // Entries missing from a short list read as 0 in the numeric fields; the whole list is kept as
    // the last field for telling the difference.
    const zb::VarArray out = answer->args.value(1).toList();
    return ProcesarAnswer{answer->result.toInt(), answer->args.value(2).toString(),
                          out.value(0).toInt(),   out.value(1).toInt(),
                          out.value(2).toInt(),   out};
}

// Sends the input list untouched over the main client, so the caller has to put company and
// session in it.
zb::Result<ProcesarAnswer> ClosingClient::invoke(const QString& method, const zb::VarArray& in) {
    auto answer = m_client.invoke(method, {in, zb::VarArray(), QString()});
    if (!answer)
        return zb::Error{answer.error()};
    const zb::VarArray out = answer->args.value(1).toList();
    return ProcesarAnswer{answer->result.toInt(), answer->args.value(2).toString(),
                          out.value(0).toInt(),   out.value(1).toInt(),
                          out.value(2).toInt(),   out};
}

zb::Result<QVector<PreviewRow>> ClosingClient::preview(const QString& statement, const QString& option,
                                                       const QString& reason, int company, int session) {
    using rpc::FieldType;
    const rpc::ParamList params{
        {QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, company},
        {QStringLiteral("PIN_RMT_IPRO"), FieldType::Integer, session == 0 ? m_session : session},
        {QStringLiteral("PST_TIP_CIER"), FieldType::String, option},
        {QStringLiteral("PST_COD_MOTI"), FieldType::String, reason}};
    auto packet = m_client.open(QStringLiteral("DtsPVistaPrevia"), statement, params);
    if (!packet)
        return zb::Error{packet.error()};
    QVector<PreviewRow> rows;
    // Columns 2 and 3 are not used. A null in column 5 becomes a null QString instead of the
    // "NULL" that valueText would give, while a numeric 42 becomes "42.00".
    for (const rpc::Row& r : packet->rows)
        rows.append({r.value(0).toInt(), r.value(1).toInt(), r.value(4).toString() == QLatin1String("S"),
                     r.value(5).isNull() ? QString() : valueText(r.value(5)), r.value(6).toString(),
                     r.value(7).toString()});
    return rows;
}

zb::Result<int> ClosingClient::countRows(const QString& sql, const rpc::ParamList& params) {
    auto packet = m_client.open(QStringLiteral("DtsPTemporal"), sql, params);
    if (!packet)
        return zb::Error{packet.error()};
    return int(packet->rows.size());
}

// Here session 0 is not replaced by the client's own, unlike in procesar and preview.
zb::Result<int> ClosingClient::progreso(int session, int company) {
    auto answer = m_client.invoke(QStringLiteral("Progreso"),
                                  {zb::VarArray{company, session}, zb::VarArray(), QString()});
    if (!answer)
        return zb::Error{answer.error()};
    return answer->args.value(1).toList().value(2).toInt();
}

// Expects a single column, since a joined row such as "7.00|A" would not parse and would give 0. A
// count of 7 arrives as "7.00" and returns 7; fractions are cut off, and NULL gives 0.
zb::Result<qint64> queryNumber(const zbs::db::Database& database, const QString& sql) {
    auto rows = queryRows(database, sql);
    if (!rows)
        return zb::Error{rows.error()};
    if (rows->isEmpty())
        return zb::Error{QStringLiteral("sin filas: ") + sql};
    return qint64(rows->first().toDouble());
}

// Each row becomes one string: 7, null and "A " give "7.00|NULL|A". No rows is a success with an
// empty list.
zb::Result<QStringList> queryRows(const zbs::db::Database& database, const QString& sql) {
    auto connection = database.connection();
    if (!connection)
        return zb::Error{connection.error()};
    QSqlQuery query(connection.value());
    if (!query.exec(sql))
        return zb::Error{zbs::db::sqlErrorText(query) + QStringLiteral(": ") + sql};
    QStringList rows;
    while (query.next()) {
        QStringList values;
        for (int i = 0; i < query.record().count(); ++i)
            values << valueText(query.value(i));
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

// A failed query marks the test as failed but lets it go on with an empty list, so later
// comparisons may fail as well.
QStringList checkedRows(const zbs::db::Database& database, const QString& sql) {
    auto value = queryRows(database, sql);
    EXPECT_TRUE(value.ok()) << (value.ok() ? std::string() : value.error().toStdString());
    return value.ok() ? value.value() : QStringList();
}

// Success means the statement ran, even if it changed no rows.
zb::Result<void> executeSql(const zbs::db::Database& database, const QString& sql) {
    auto connection = database.connection();
    if (!connection)
        return zb::Error{connection.error()};
    QSqlQuery query(connection.value());
    if (!query.exec(sql))
        return zb::Error{zbs::db::sqlErrorText(query) + QStringLiteral(": ") + sql};
    return {};
}

} // namespace closingtest
