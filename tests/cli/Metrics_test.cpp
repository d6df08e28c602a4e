// The server's monitoring port against the real server on both back ends: health and metrics answer over
// plain HTTP on loopback, the counters move with the calls, the closing rows and the database errors, and the
// log is one JSON object a line.
#include "support/ServerFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <map>

namespace {

// An answer that never arrived keeps the defaults, status 0 and an empty body, so a failed
// connection shows up as a wrong status in the caller's checks.
struct HttpAnswer {
    int status = 0;
    QString body;
};

// Sends one request over a raw socket and collects whatever comes back until the server closes the
// connection or stays silent for five seconds. The path goes out exactly as given, with no client
// library to normalise it.
HttpAnswer httpRequest(quint16 port, const QByteArray& method, const QByteArray& path) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray data;
    while (socket.waitForReadyRead(5000))
        data += socket.readAll();
    // Picks up bytes still buffered when the wait ended.
    data += socket.readAll();
    const qsizetype end = data.indexOf("\r\n\r\n");
    // The status code sits at a fixed place in the status line: in "HTTP/1.1 200 OK", three
    // characters from offset 9 give 200. The body starts after the four characters of the
    // blank-line separator.
    return {data.mid(9, 3).toInt(), QString::fromUtf8(data.mid(end + 4))};
}

// Samples by series name with labels.
std::map<QString, double> scrape(quint16 port) {
    std::map<QString, double> samples;
    for (const QString& line : httpRequest(port, "GET", "/metrics").body.split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The value follows the last space, since label values may hold spaces themselves:
        // "zbrunal_connections 1" becomes the key "zbrunal_connections" with 1. This relies on
        // samples carrying no timestamp after the value.
        const qsizetype space = line.lastIndexOf(QLatin1Char(' '));
        samples[line.left(space)] = line.mid(space + 1).toDouble();
    }
    return samples;
}

// These names are looked up as whole keys of the scraped map, so label order and quoting must
// match the exposed text exactly.
const QString kProcesar =
    QStringLiteral("zbrunal_call_duration_seconds_count{op=\"invoke\",method=\"Procesar\"}");
const QString kLogins =
    QStringLiteral("zbrunal_call_duration_seconds_count{op=\"invoke\",method=\"ProgramLogin\"}");
// Histogram buckets are cumulative, so the +Inf bucket holds every observation and has to equal
// the series' count.
const QString kProcesarSlow =
    QStringLiteral("zbrunal_call_duration_seconds_bucket{op=\"invoke\",method=\"Procesar\",le=\"+Inf\"}");
const QString kProcessed = QStringLiteral("zbrunal_closing_rows_total{outcome=\"processed\"}");
const QString kRefused = QStringLiteral("zbrunal_closing_rows_total{outcome=\"refused\"}");
const QString kConnections = QStringLiteral("zbrunal_connections");
const QString kDatabaseErrors = QStringLiteral("zbrunal_database_errors_total");

class MetricsTest : public zbtest::BackendTest {
protected:
    void SetUp() override {
        zbtest::BackendTest::SetUp();
        // A skip or fatal failure in the base only ends the base's own function, so it must be
        // checked here before a server is started.
        if (IsSkipped() || HasFatalFailure())
            return;
        zbtest::ServerStart start;
        // Port 0 lets the system pick a free port; the one chosen is then read from the log.
        start.extraArguments = {QStringLiteral("--metrics-port"), QStringLiteral("0"),
                                QStringLiteral("--log-format"), QStringLiteral("json")};
        auto started = m_server.start(GetParam(), start);
        ASSERT_TRUE(started.ok()) << started.error().toStdString();
        // The wait has to come before the match: without that line the capture is empty and the
        // port would be 0.
        ASSERT_TRUE(m_server.waitForLog(QStringLiteral("metrics on http://127.0.0.1:")));
        static const QRegularExpression address(QStringLiteral("metrics on http://127.0.0.1:(\\d+)"));
        m_port = quint16(address.match(m_server.log()).captured(1).toUInt());
        ASSERT_GT(m_port, 0);
    }
    // The gauge settles once the server has seen the disconnections.
    double settled(const QString& name, double expected) const {
        // Polls up to 100 times, 50 ms apart, and returns the last value read so that the caller's
        // check reports it. A missing series reads as 0, because the map's operator inserts it.
        double value = -1;
        for (int i = 0; i < 100 && (value = scrape(m_port)[name]) != expected; ++i)
            QThread::msleep(50);
        return value;
    }

    zbtest::ServerProcess m_server;
    quint16 m_port = 0;
};

TEST_P(MetricsTest, AnswersHealthAndMetricsOnlyThere) {
    struct Case {
        QByteArray method, path;
        int status;
        // A fragment of the body; an empty one matches any body, leaving only the status checked.
        const char* body;
    };
    const Case cases[] = {
        {"GET", "/healthz", 200, "ok"},
        {"GET", "/metrics", 200, "# TYPE zbrunal_call_duration_seconds histogram"},
        {"POST", "/metrics", 405, ""},
        {"GET", "/", 404, ""},
        {"GET", "/metrics/../etc/passwd", 404, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.method + ' ' + c.path).toStdString());
        const HttpAnswer answer = httpRequest(m_port, c.method, c.path);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_TRUE(answer.body.contains(QLatin1String(c.body))) << answer.body.toStdString();
    }
}

TEST_P(MetricsTest, CountersMoveWithCallsClosingsAndDatabaseErrors) {
    auto before = scrape(m_port);
    // Uses count() because indexing would create the key; the series must not exist before the
    // first call.
    EXPECT_EQ(before.count(kProcesar), 0u);

    QProcess close;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZBRUNAL_PASSWORD"), zbtest::demoCredential(QStringLiteral("ZELVAR")));
    close.setProcessEnvironment(env);
    close.start(QStringLiteral(ZB_CLOSE_EXE),
                {QStringLiteral("--server"), m_server.url().toString(), QStringLiteral("--user"),
                 QStringLiteral("zelvar"), QStringLiteral("--company"), QStringLiteral("1"),
                 QStringLiteral("--kind"), QStringLiteral("G"), QStringLiteral("--json")});
    ASSERT_TRUE(close.waitForFinished(300000));
    EXPECT_EQ(close.exitCode(), 1) << close.readAllStandardError().toStdString();
    const QJsonObject outcome = QJsonDocument::fromJson(close.readAllStandardOutput()).object();
    const int processed = outcome.value(QStringLiteral("processed")).toInt();
    const int refused = outcome.value(QStringLiteral("refused")).toInt();
    // Without a refused row the checks on the refused counter would prove nothing.
    ASSERT_GT(refused, 0);

    // Waits until the server has seen the closed connections before taking the second scrape.
    EXPECT_EQ(settled(kConnections, 0), 0);
    auto after = scrape(m_port);
    EXPECT_EQ(after[kProcesar], 1);
    EXPECT_EQ(after[kProcesarSlow], 1);
    EXPECT_EQ(after[kLogins] - before[kLogins], 2); // the session and the worker
    // The processed figure includes the refused rows, while the counter leaves them out: 10
    // processed with 3 refused would move it by 7.
    EXPECT_EQ(after[kProcessed] - before[kProcessed], processed - refused);
    EXPECT_EQ(after[kRefused] - before[kRefused], refused);
    EXPECT_EQ(after[QStringLiteral("zbrunal_closings_running")], 0);

    rpc::RpcClient client;
    ASSERT_TRUE(zbtest::connectAndLogin(client, m_server.url()).ok());
    // Only the client just logged in counts here; the scrape's own HTTP connection does not.
    EXPECT_EQ(scrape(m_port)[kConnections], 1);
    auto failed =
        client.open(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT * FROM ED_NO_EXISTE"), {});
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(scrape(m_port)[kDatabaseErrors] - after[kDatabaseErrors], 1) << failed.error().toStdString();
    client.disconnect();
    EXPECT_EQ(settled(kConnections, 0), 0);
}

TEST_P(MetricsTest, LogsOneJsonObjectALine) {
    const QStringList lines = m_server.log().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        QJsonParseError error;
        // Broken JSON, or JSON that is not an object, yields an empty object, so the key checks
        // below fail as well.
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8(), &error).object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        for (const char* key : {"time", "level", "message"})
            EXPECT_TRUE(object.value(QLatin1String(key)).isString()) << key << ": " << line.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, MetricsTest, zbtest::kBackends, zbtest::backendName);

} // namespace
