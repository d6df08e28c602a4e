// zbrunal-server: the application server of the evaluation-closing module (see docs/protocol.md).
#include "HealthServer.h"
#include "MethodRegistry.h"
#include "Server.h"
#include "ServerLog.h"
#include "ServerMethods.h"
#include "ServerOptions.h"
#include "SignalWatcher.h"
#include "db/Database.h"
#include "db/RunLock.h"
#include "platform/core/LocalTimeZone.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

using namespace zbs;

namespace {

// Returns the exit code 1, so main() can report an error and leave in one statement.
int fail(const QString& message) {
    std::fprintf(stderr, "zbrunal-server: %s\n", message.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    zb::nameLocalTimeZone();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zbrunal-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    auto parsed = ServerOptions::parse(app.arguments().mid(1));
    if (!parsed)
        return fail(parsed.error());
    // A reference into parsed, which therefore has to live until main() ends.
    const ServerOptions& options = parsed.value();
    if (options.help) {
        std::printf("%s\n", ServerOptions::usage().toLocal8Bit().constData());
        return 0;
    }
    // Set before the first logLine() call, so that every message of the start-up follows the
    // chosen level and format.
    setLogLevel(options.logLevel);
    setLogFormat(options.logFormat);

    // SQLite creates a missing database file but not its directory, so the directory is made
    // first. mid(7) drops the 7 characters of "sqlite:" and leaves the path.
    if (options.db.startsWith(QLatin1String("sqlite:")))
        QDir().mkpath(QFileInfo(options.db.mid(7)).absolutePath());
    auto database = db::Database::open(options.db);
    if (!database)
        return fail(database.error());
    const std::shared_ptr<db::Database> db = database.value();
    // Demo data needs the tables, so asking for it creates or migrates the schema even without
    // --init.
    if (options.init || options.seedDemo) {
        if (auto r = db->initSchema(); !r)
            return fail(QStringLiteral("no se pudo crear el esquema: %1").arg(r.error()));
    }
    // Asking for demo data wins over --init: the data is loaded and the server goes on to serve.
    // With --init alone the process ends after the migration.
    if (options.seedDemo) {
        if (auto r = db->seedDemo(options.seedEvaluations); !r)
            return fail(QStringLiteral("no se pudieron cargar los datos de demostración: %1").arg(r.error()));
    } else if (options.init) {
        // The administrator's migration (an upgrade, the service's start): nothing is served.
        logLine(LogLevel::Info, QStringLiteral("database %1 at schema version %2")
                                    .arg(db->url().display())
                                    .arg(db->schemaVersion()));
        db->closeThreadConnection();
        return 0;
    }
    // The versions must be equal, so a database newer than this program is refused as well as an
    // older one. The check comes before any client can connect.
    if (db->schemaVersion() != db::Database::currentSchemaVersion())
        return fail(QStringLiteral("la base de datos %1 tiene el esquema %2 y el servidor necesita el %3; "
                                   "ejecute con --init")
                        .arg(db->url().display())
                        .arg(db->schemaVersion())
                        .arg(db::Database::currentSchemaVersion()));
    if (auto client = db->setClientUrl(options.clientDb); !client)
        return fail(client.error());
    // Missing run locks do not stop the start; the reason is only logged as a warning.
    if (auto lockable = db::RunLock::checkAvailable(*db); !lockable)
        logLine(LogLevel::Warning, lockable.error());

    ServerConfig config;
    config.database = db;
    config.workerThreads = options.threads;
    // The options are in seconds and the configuration in milliseconds: 30 becomes 30000.
    config.statementTimeoutMs = options.statementTimeoutSeconds * 1000;
    config.databaseSessions = std::make_shared<QSemaphore>(options.databaseSessions);
    // Logins get a semaphore of their own with a quarter of the session count, rounded down but at
    // least 1: 10 sessions give 2, and 3 sessions give 1 instead of 0, which would let no login
    // through.
    config.loginDatabaseSessions = std::make_shared<QSemaphore>(qMax(1, options.databaseSessions / 4));
    config.maxConnections = options.maxConnections;
    config.maxPendingLogins = options.maxPendingLogins;
    config.loginTimeoutMs = options.loginTimeoutSeconds * 1000;
    config.sendTimeoutMs = options.sendTimeoutSeconds * 1000;
    config.passwordChecks = std::make_shared<PasswordChecks>(options.passwordChecks);
    config.version = QCoreApplication::applicationVersion();
    config.started = QFileInfo(QCoreApplication::applicationFilePath()).lastModified();

    MethodRegistry registry;
    registerServerMethods(registry);

    Server server(config, registry);
    SignalWatcher watcher;
    // The way to a clean exit: the signal calls shutdown(), the server's stopped signal quits the
    // event loop, and app.exec() below returns. Without the second connection the process would
    // keep running after the shutdown.
    QObject::connect(&watcher, &SignalWatcher::terminateRequested, &server, [&server](int number) {
        logLine(LogLevel::Info, QStringLiteral("signal %1 received").arg(number));
        server.shutdown();
    });
    QObject::connect(&server, &Server::stopped, &app, &QCoreApplication::quit);

    auto url = server.listen(options.address, options.port, options.tlsCert, options.tlsKey);
    if (!url)
        return fail(url.error());
    // Declared outside the condition so that it lives as long as the event loop; with a negative
    // metricsPort it never listens.
    HealthServer health;
    if (options.metricsPort >= 0) {
        auto port = health.listen(quint16(options.metricsPort));
        if (!port)
            return fail(port.error());
        // Connected after the server's own handler, so for one signal server.shutdown() is called
        // before setStopping().
        QObject::connect(&watcher, &SignalWatcher::terminateRequested, &health, &HealthServer::setStopping);
        logLine(LogLevel::Info, QStringLiteral("metrics on http://127.0.0.1:%1").arg(port.value()));
    }
    logLine(LogLevel::Info, QStringLiteral("database %1 (%2), %3 worker threads")
                                .arg(db->url().display(), db::backendName(db->backend()))
                                .arg(options.threads));
    std::printf("zbrunal-server listening on %s\n", url->toString().toUtf8().constData());
    // Standard output is buffered when it goes to a pipe or a file; without the flush, a program
    // waiting for this line might not see it while the server runs.
    std::fflush(stdout);
    const int code = app.exec();
    // Reached only once the event loop has ended; it closes the connection the main thread used
    // during start-up.
    db->closeThreadConnection();
    logLine(LogLevel::Info, QStringLiteral("stopped"));
    return code;
}
