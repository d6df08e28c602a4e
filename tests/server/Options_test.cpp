// The server's command line: bad options end it with a message and exit code 1, before it listens.
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct ServerRun {
    int code;
    QString out;
    QString err;
};

ServerRun runServer(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(ZB_SERVER_EXE), args);
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

TEST(ServerOptions, BadOptionsAreRefusedWithTheUsage) {
    const QStringList cases[] = {
        {QStringLiteral("--listen"), QStringLiteral("nowhere")},
        {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:70000")},
        {QStringLiteral("--threads"), QStringLiteral("0")},
        {QStringLiteral("--log-level"), QStringLiteral("loud")},
        {QStringLiteral("--log-format"), QStringLiteral("xml")},
        {QStringLiteral("--metrics-port"), QStringLiteral("70000")},
        {QStringLiteral("--tls-cert"), QStringLiteral("only-a-cert.pem")},
        {QStringLiteral("--seed-demo"), QStringLiteral("muchas")},
        {QStringLiteral("--frobnicate")},
        {QStringLiteral("--db"), QStringLiteral("mysql://x")},
        {QStringLiteral("--max-connections"), QStringLiteral("0")},
        {QStringLiteral("--max-pending-logins"), QStringLiteral("-1")},
        {QStringLiteral("--login-timeout"), QStringLiteral("0")},
        {QStringLiteral("--send-timeout"), QStringLiteral("0")},
        {QStringLiteral("--password-checks"), QStringLiteral("65")},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const ServerRun r = runServer(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_FALSE(r.err.isEmpty());
        EXPECT_FALSE(r.out.contains(QStringLiteral("listening")));
    }
}

TEST(ServerOptions, HelpPrintsTheUsage) {
    const ServerRun r = runServer({QStringLiteral("--help")});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("--seed-demo")));
}

} // namespace
