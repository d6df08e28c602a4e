#pragma once
// The command line of zbrunal-server.
#include "ServerLog.h"
#include "platform/core/Result.h"
#include <QHostAddress>
#include <QStringList>

namespace zbs {

struct ServerOptions {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8211;
    QString db;       // "sqlite:FILE" or "postgresql://..."
    QString clientDb; // PostgreSQL: the client statements' login (empty: the default role)
    QString tlsCert;
    QString tlsKey;
    bool init = false;
    bool seedDemo = false;
    int seedEvaluations = 0; // 0: the demo's own number
    int threads = 2;
    int statementTimeoutSeconds = 300;
    int databaseSessions = 32; // sessions holding database connections at once
    int maxConnections = 500;
    int maxPendingLogins = 64;
    int loginTimeoutSeconds = 30;
    int sendTimeoutSeconds = 300;
    int passwordChecks = 2;
    LogLevel logLevel = LogLevel::Info;
    bool help = false;
    int metricsPort = -1; // the loopback port of /healthz and /metrics; -1: none
    LogFormat logFormat = LogFormat::Text;

    // arguments without the program name.
    static zb::Result<ServerOptions> parse(const QStringList& arguments);
    static QString usage();
    static QString defaultDatabase();
};

} // namespace zbs
