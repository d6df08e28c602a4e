// SIGTERM ends the server cleanly: the call that is running finishes and is answered, the connections
// close, and the process exits with code 0.
#include "support/ServerFixture.h"
#include <QElapsedTimer>
#include <QThread>
#include <signal.h>

namespace zbtest {
namespace {

class Shutdown : public BackendTest {};

TEST_P(Shutdown, RunningCallFinishesThenTheServerExits) {
    ServerProcess own;
    ASSERT_TRUE(
        own.start(GetParam(), {true, 0, {QStringLiteral("--log-level"), QStringLiteral("debug")}}).ok());
    const QUrl url = own.url();
    QString error;
    qint64 count = -1;
    QThread* thread = QThread::create([&] {
        rpc::RpcClient client;
        if (auto login = connectAndLogin(client, url); !login.ok()) {
            error = login.error();
            return;
        }
        auto r = client.open(
            QStringLiteral("DtsPTemporal"),
            QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
                           "2000000) SELECT COUNT(*) FROM c"),
            {});
        if (r.ok())
            count = r->rows.value(0).value(0).toLongLong();
        else
            error = r.error();
    });
    thread->start();
    // The server has taken the statement on (a login that failed never gets this far).
    EXPECT_TRUE(own.waitForLog(QStringLiteral(" open started"))) << own.log().toStdString();
    ::kill(pid_t(own.pid()), SIGTERM);
    thread->wait();
    delete thread;
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(count, 2000000);
    EXPECT_EQ(own.terminate(30000), 0) << own.log().toStdString();
    EXPECT_TRUE(own.log().contains(QStringLiteral("stopped")));
}

TEST_P(Shutdown, IdleServerStopsAtOnce) {
    ServerProcess own;
    ASSERT_TRUE(own.start(GetParam(), {false, 0, {}}).ok());
    rpc::RpcClient client;
    ASSERT_TRUE(client.connectTo(own.url()).ok());
    EXPECT_EQ(own.terminate(10000), 0);
    EXPECT_FALSE(client.invoke(QStringLiteral("Set_Appserver"), {QString(), QString()}, 5000).ok());
}

TEST_P(Shutdown, RepeatedStopRequestsStillEndCleanly) {
    // Service managers repeat the stop request; one that lands while the server winds down must not turn
    // its clean exit into a kill.
    ServerProcess own;
    ASSERT_TRUE(own.start(GetParam(), {false, 0, {}}).ok());
    const pid_t pid = pid_t(own.pid());
    QElapsedTimer spam;
    spam.start();
    while (::kill(pid, SIGTERM) == 0 && spam.elapsed() < 3000)
        QThread::usleep(200);
    EXPECT_EQ(own.terminate(10000), 0) << own.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, Shutdown, kBackends, backendName);

} // namespace
} // namespace zbtest
