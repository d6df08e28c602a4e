// The server's command line: bad options end it with a message and exit code 1, before it listens.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the server executable as a child process and judges it from outside, by its exit code and
// by what it writes to its two output channels. The tests go through runServer, which starts a new
// process per call and waits for it, so one run can affect the next only through files in a
// temporary directory. A refusal is expected as exit code 1 with text on standard error, and a run
// that does its work and stops as 0. The word "listening" on standard output, where a test looks
// for it, means the server began to serve.
struct ServerRun {
    int code;
    QString out;
    QString err;
};

ServerRun runServer(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(ZB_SERVER_EXE), args);
    // QProcess collects both channels while it waits, so the texts can be read once the process
    // has ended.
    p.waitForFinished(30000);
    // A crash becomes -1, which matches neither the 0 nor the 1 the tests expect, so it can't pass
    // for a refusal.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

TEST(ServerOptions, BadOptionsAreRefusedWithTheUsage) {
    // Each list carries one fault: a value of the wrong form or range, an option that needs a
    // partner, or an unknown name. For example, 70000 is above 65535, the highest TCP port.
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

// ASSERT_TRUE returns from this helper only, so after a failed open the caller goes on with its
// test marked as failed. Truncating lets one path be rewritten for case after case, and f closes
// on return, before a server reads the file.
void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// --init alone creates the schema and exits, listening nowhere; run again it finds nothing to migrate. A
// server started without it on a database that has no schema refuses to serve.
TEST(ServerOptions, InitAloneMigratesAndExits) {
    QTemporaryDir dir;
    const QString db = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("init.sqlite"));
    // This run has to come first: once a run with --init has created the schema, the refusal can
    // no longer be provoked. Port 0 leaves the choice of a free port to the system.
    const ServerRun unmigrated =
        runServer({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"), db});
    EXPECT_EQ(unmigrated.code, 1);
    EXPECT_TRUE(unmigrated.err.contains(QStringLiteral("--init"))) << unmigrated.err.toStdString();
    // The first pass creates the schema and the second finds it in place; both must end alike.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const ServerRun r = runServer({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                       QStringLiteral("--metrics-port"), QStringLiteral("0"),
                                       QStringLiteral("--db"), db, QStringLiteral("--init")});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral("listening")));
        EXPECT_TRUE(r.err.contains(QStringLiteral("schema version"))) << r.err.toStdString();
    }
}

// Settings come from the file named by --config and the command line overrides them; a line the server
// cannot use ends it with the file and line named.
TEST(ServerOptions, ConfigFileSettings) {
    QTemporaryDir dir;
    // Two database paths show which setting won: the file that exists afterwards is the one the
    // server used.
    const QString fromFile = dir.filePath(QStringLiteral("file.sqlite"));
    const QString fromArgs = dir.filePath(QStringLiteral("args.sqlite"));
    const QString conf = dir.filePath(QStringLiteral("server.conf"));
    // The text mixes the accepted forms: both comment signs, an empty line, "=" with and without
    // spaces, and spaces around a whole line.
    writeFile(conf, "# the database\n\ndb = sqlite:" + fromFile.toUtf8() +
                        "\n; a comment\nlog-level=warning\n  threads = 4  \n");
    const ServerRun fileOnly = runServer({QStringLiteral("--config"), conf, QStringLiteral("--init")});
    EXPECT_EQ(fileOnly.code, 0) << fileOnly.err.toStdString();
    EXPECT_TRUE(QFile::exists(fromFile));
    // The file's log level holds back the information line of the migration.
    EXPECT_FALSE(fileOnly.err.contains(QStringLiteral("schema version"))) << fileOnly.err.toStdString();

    // Here --config is joined to its value by "=" and follows another option. The level info
    // brings back the lines that the file's warning would hold back.
    const ServerRun overridden = runServer({QStringLiteral("--init"), QStringLiteral("--config=") + conf,
                                            QStringLiteral("--db"), QStringLiteral("sqlite:") + fromArgs,
                                            QStringLiteral("--log-level"), QStringLiteral("info")});
    EXPECT_EQ(overridden.code, 0) << overridden.err.toStdString();
    EXPECT_TRUE(QFile::exists(fromArgs));
    EXPECT_TRUE(overridden.err.contains(QStringLiteral("args.sqlite"))) << overridden.err.toStdString();

    struct Bad {
        QByteArray text;
        QString expected;
    };
    const Bad cases[] = {
        {"db = sqlite:x.sqlite\nthreads = many\n", QStringLiteral("server.conf:2: --threads")},
        {"frobnicate = 1\n", QStringLiteral("server.conf:1: Opción desconocida")},
        {"init\n", QStringLiteral("server.conf:1:")},
        {"\nseed-demo = 10\n", QStringLiteral("server.conf:2:")},
        {"config = other.conf\n", QStringLiteral("server.conf:1:")},
        {"--db = sqlite:x\n", QStringLiteral("server.conf:1:")},
        {"tls-cert = only-a-cert.pem\n", QStringLiteral("--tls-key")},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        writeFile(conf, c.text);
        // The database given here already has its schema from the run above, so the exit code 1
        // comes from the file's text.
        const ServerRun r = runServer({QStringLiteral("--config"), conf, QStringLiteral("--init"),
                                       QStringLiteral("--db"), QStringLiteral("sqlite:") + fromArgs});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(c.expected)) << r.err.toStdString();
    }
    const ServerRun missing = runServer(
        {QStringLiteral("--config"), dir.filePath(QStringLiteral("none.conf")), QStringLiteral("--init")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("none.conf"))) << missing.err.toStdString();
    EXPECT_EQ(runServer({QStringLiteral("--config")}).code, 1);
}

} // namespace
