/*
 * Runs the server executable as a child process for tests and logs clients in to it. A start first
 * settles the database, either a new one on the cluster or a SQLite file in the temporary folder,
 * then launches the server on port 0 and reads its standard output until the listening line yields
 * the URL. connectAndLogin() takes such a URL, and sharedServer() keeps one process per back end
 * for the whole program. The server has to stop before its database is dropped, an order the
 * destructor keeps.
 */
#include "support/ServerFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>
#include <map>
#include <signal.h>

namespace zbtest {

namespace {

QString serverExecutable() {
#ifdef ZB_SERVER_EXE
    return QStringLiteral(ZB_SERVER_EXE);
#else
    const QString dir = qEnvironmentVariable("ZB_BUILD_DIR");
    return dir + QStringLiteral("/server/zbrunal-server");
#endif
}

// The cluster URL with another database name.
QString withDatabase(const QString& clusterUrl, const QString& name) {
    QUrl url(clusterUrl);
    url.setPath(QLatin1Char('/') + name);
    return url.toString();
}

zb::Result<void> psql(const QString& clusterUrl, const QString& statement) {
    QProcess p;
    // -X keeps a personal psqlrc from changing the run, and ON_ERROR_STOP asks psql to end with an
    // error status when a statement fails.
    p.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                     QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), clusterUrl,
                                     QStringLiteral("-c"), statement});
    // A psql that cannot be started also lands here, because waitForFinished() then returns false.
    // The exit code means something only after a normal exit, hence the order of the tests.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return zb::Error{
            QStringLiteral("psql falló: %1").arg(QString::fromLocal8Bit(p.readAllStandardError()))};
    return {};
}

// --init alone creates the schema and exits.
zb::Result<void> createSchema(const QString& dbUrl) {
    QProcess p;
    // With the channels merged, readAll() below returns standard output and standard error
    // together, so the error text holds whatever --init printed.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(serverExecutable(), {QStringLiteral("--db"), dbUrl, QStringLiteral("--init")});
    if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return zb::Error{QStringLiteral("--init falló: %1").arg(QString::fromLocal8Bit(p.readAll()))};
    return {};
}

} // namespace

QString pgClusterUrl() {
    return qEnvironmentVariable("ZB_TEST_PG_URL");
}

bool pgRequired() {
    return qEnvironmentVariable("ZB_REQUIRE_PG") == QLatin1String("1");
}

void ensureCoreApplication() {
    if (QCoreApplication::instance())
        return;
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so both must be
    // static rather than locals of this function.
    static int argc = 1;
    static char name[] = "zbtest";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives until the test program ends
}

ServerProcess::ServerProcess() = default;

ServerProcess::~ServerProcess() {
    if (isRunning())
        terminate(15000);
    // The folder with the log and the SQLite file goes later still, when the members are
    // destroyed; m_process is declared after m_dir and so is destroyed before it.
    dropDatabase();
}

bool ServerProcess::isRunning() const {
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 ServerProcess::pid() const {
    return m_process ? m_process->processId() : 0;
}

QString ServerProcess::log() const {
    // Before the first start there is no folder; the empty file name then fails to open and the
    // result is an empty string.
    QFile f(m_dir ? m_dir->filePath(QStringLiteral("server.log")) : QString());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool ServerProcess::waitForLog(const QString& text, int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    // The whole file is read again on each pass, so text logged before the call counts as well.
    while (!log().contains(text)) {
        if (deadline.hasExpired() || !isRunning())
            return false;
        QThread::msleep(10);
    }
    return true;
}

zb::Result<void> ServerProcess::start(const std::string& backend, const ServerStart& options) {
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid())
        return zb::Error{QStringLiteral("no se pudo crear la carpeta temporal")};
    if (backend == "postgresql") {
        const QString cluster = pgClusterUrl();
        if (cluster.isEmpty())
            return zb::Error{QStringLiteral("ZB_TEST_PG_URL no está definida")};
        // Sixteen hexadecimal digits of a fresh UUID keep parallel runs apart. The name is all
        // lower case letters, digits and an underscore, so PostgreSQL takes it without quotes.
        m_pgDatabase = QStringLiteral("zbtest_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(16));
        if (auto r = psql(cluster, QStringLiteral("CREATE DATABASE %1").arg(m_pgDatabase)); !r) {
            // An empty name tells dropDatabase() that there is nothing to drop.
            m_pgDatabase.clear();
            return r;
        }
        m_dbUrl = withDatabase(cluster, m_pgDatabase);
    } else {
        m_dbUrl = QStringLiteral("sqlite:") + m_dir->filePath(QStringLiteral("test.sqlite"));
    }
    // Port 0 lets the system choose a free port, which is why the address has to be read back from
    // the server's output.
    QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"),
                     m_dbUrl};
    if (options.seed) {
        // The demo's start creates the schema, fills it and serves.
        args << QStringLiteral("--seed-demo");
        // The count is the value of --seed-demo and must follow it directly, before the extra
        // arguments are added.
        if (options.seedEvaluations > 0)
            args << QString::number(options.seedEvaluations);
    } else if (auto created = createSchema(m_dbUrl); !created) {
        return created;
    }
    args << options.extraArguments;
    m_process = std::make_unique<QProcess>();
    // stderr goes to a file: a pipe that nobody drains would stop a chatty server.
    m_process->setStandardErrorFile(m_dir->filePath(QStringLiteral("server.log")));
    m_process->start(serverExecutable(), args);
    if (!m_process->waitForStarted(10000))
        return zb::Error{
            QStringLiteral("no arrancó %1: %2").arg(serverExecutable(), m_process->errorString())};
    // The capture takes the address up to the next blank, with either scheme, and becomes url().
    static const QRegularExpression listening(QStringLiteral("^zbrunal-server listening on (wss?://\\S+)"));
    QDeadlineTimer deadline(180000);
    QByteArray out;
    while (!deadline.hasExpired()) {
        // Waiting in slices of at most one second lets the loop notice a server that ended during
        // startup instead of sitting out the full 180 seconds. Asking canReadLine() first avoids
        // waiting for new data when a complete line is already buffered.
        if (!m_process->canReadLine() &&
            !m_process->waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)))) {
            if (m_process->state() == QProcess::NotRunning)
                return zb::Error{QStringLiteral("el servidor terminó al arrancar:\n%1").arg(log())};
            continue;
        }
        while (m_process->canReadLine()) {
            const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
            const auto m = listening.match(line);
            if (m.hasMatch()) {
                m_url = QUrl(m.captured(1));
                return {};
            }
        }
    }
    return zb::Error{QStringLiteral("el servidor no anunció su puerto a tiempo:\n%1").arg(log())};
}

zb::Result<void> ServerProcess::runAsOwner(const QString& sql) const {
    if (m_dbUrl.startsWith(QLatin1String("sqlite:"))) {
        QProcess p;
        // mid(7) cuts the seven characters of "sqlite:" and leaves the file path; -bail stops at
        // the first statement that fails.
        p.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), m_dbUrl.mid(7), sql});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return zb::Error{
                QStringLiteral("sqlite3 falló: %1").arg(QString::fromLocal8Bit(p.readAllStandardError()))};
        return {};
    }
    return psql(m_dbUrl, sql);
}

int ServerProcess::terminate(int timeoutMs) {
    // A process that has already ended reports its exit code without being signalled; one that was
    // never created gives -1.
    if (!isRunning())
        return m_process ? m_process->exitCode() : -1;
    ::kill(pid_t(m_process->processId()), SIGTERM);
    if (m_process->waitForFinished(timeoutMs))
        return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
    m_process->kill();
    // The second wait collects the killed process, so that it is gone before the caller goes on to
    // drop the database.
    m_process->waitForFinished(5000);
    return -1;
}

void ServerProcess::dropDatabase() {
    if (m_pgDatabase.isEmpty())
        return;
    // Cleanup after the test: a database left behind is worth a warning, not a failed test.
    if (auto dropped =
            psql(pgClusterUrl(), QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgDatabase));
        !dropped)
        qWarning("%s", qPrintable(dropped.error()));
    m_pgDatabase.clear();
}

ServerProcess& sharedServer(const std::string& backend) {
    // Destroyed at exit, which stops the servers and drops their databases.
    static std::map<std::string, std::unique_ptr<ServerProcess>> servers;
    auto& slot = servers[backend];
    // The slot stays filled when the start fails, so only the first test to ask reports the
    // failure; later ones get the same object without another attempt.
    if (!slot) {
        slot = std::make_unique<ServerProcess>();
        if (auto r = slot->start(backend); !r)
            ADD_FAILURE() << "the " << backend << " server did not start: " << r.error().toStdString();
    }
    return *slot;
}

QString demoCredential(const QString& user) {
    // The variable's name ends in the upper-cased user, as in ZB_DEMO_PASSWORD_ZELVAR; unset or
    // empty, the lower-cased user name serves instead.
    const QString setting = qEnvironmentVariable(("ZB_DEMO_PASSWORD_" + user.toUpper()).toUtf8().constData());
    return setting.isEmpty() ? user.toLower() : setting;
}

zb::VarArray loginArray(const LoginInput& input) {
    // The values go by position, so one inserted in the middle would shift those after it. The
    // worker mark is a ninth element, present only when asked for.
    zb::VarArray in{QString(),
                    input.user,
                    input.credential.isEmpty() ? demoCredential(input.user) : input.credential,
                    QStringLiteral("C"),
                    input.company,
                    input.program,
                    QStringLiteral("127.0.0.1"),
                    QStringLiteral("SOCKET")};
    if (input.worker)
        in.append(QStringLiteral("N"));
    return in;
}

zb::Result<rpc::InvokeResult> connectAndLogin(rpc::RpcClient& client, const QUrl& url,
                                              const LoginInput& input) {
    ensureCoreApplication();
    if (auto c = client.connectTo(url); !c)
        return zb::Error{c.error()};
    auto login =
        client.invoke(QStringLiteral("ProgramLogin"), {loginArray(input), zb::VarArray(), QString()});
    if (!login)
        return login;
    // The call itself can succeed while the login is refused: a result other than 0 is the
    // refusal, and its text comes back in the third argument, which was sent empty.
    if (login->result.toInt() != 0)
        return zb::Error{QStringLiteral("login refused: %1").arg(login->args.value(2).toString())};
    return login;
}

void BackendTest::SetUp() {
    ensureCoreApplication();
    if (isPostgres() && pgClusterUrl().isEmpty()) {
        // FAIL() and GTEST_SKIP() both return from SetUp() at once, so a required but unset
        // cluster never reaches the skip. No server starts here; the first server() call does
        // that.
        if (pgRequired())
            FAIL() << "ZB_REQUIRE_PG=1 but ZB_TEST_PG_URL is not set";
        GTEST_SKIP() << "PostgreSQL cluster not configured (ZB_TEST_PG_URL)";
    }
}

} // namespace zbtest
