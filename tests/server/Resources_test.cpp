// What a client can make the server spend: a flood before login (idle connections, large frames, logins at
// once) and a client that stops reading leave the server's memory bounded and the users who logged in
// served throughout. The server's peak memory is read from /proc and reset before each phase.
#include "BlockingClient.h"
#include "RawClient.h"
#include "rpc/RpcMessages.h"
#include "support/ProcessMemory.h"
#include "support/ServerFixture.h"
#include <QRegularExpression>
#include <QThread>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

namespace zbtest {
namespace {

class Resources : public BackendTest {
protected:
    ServerProcess& start(const QStringList& extra = {}) {
        auto r = m_server.start(GetParam(), {true, 0, extra});
        EXPECT_TRUE(r.ok()) << (r.ok() ? std::string() : r.error().toStdString());
        return m_server;
    }
    MemoryPhase phase() { return MemoryPhase(m_server.pid()); }
    // Prints the phase's peak and checks it stays below bound (in a build whose peaks are its own).
    void expectPeakBelow(const char* phase, qint64 growth, qint64 bound) {
        std::cout << "[ peak     ] " << GetParam() << ' ' << phase << ": +" << qMax<qint64>(0, growth) / kMiB
                  << " MiB over the size before it\n";
        RecordProperty(phase, int(growth / kMiB));
        if (kPeaksAreTheProgramsOwn) {
            EXPECT_LT(growth, bound) << phase;
        }
    }
    static void expectServed(rpc::RpcClient& user) {
        auto r = user.invoke(QStringLiteral("BuscarFechaServidor"), {});
        EXPECT_TRUE(r.ok()) << (r.ok() ? std::string() : r.error().toStdString());
    }

    ServerProcess m_server;
};

QVariantMap openRequest(int id, const QString& sql) {
    return {{QStringLiteral("op"), QStringLiteral("open")},
            {QStringLiteral("id"), id},
            {QStringLiteral("provider"), QStringLiteral("DtsPTemporal")},
            {QStringLiteral("command"), sql},
            {QStringLiteral("params"), QVariantList()}};
}

// A statement of that many rows of about 400 bytes each, more than the network holds.
QString wideRows(int rows) {
    return QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                          "SELECT x, '%2' AS t FROM c")
        .arg(rows)
        .arg(QString(400, QLatin1Char('x')));
}

QVariantMap invokeRequest(int id, const QString& method, const QVariantList& args) {
    return {{QStringLiteral("op"), QStringLiteral("invoke")},
            {QStringLiteral("id"), id},
            {QStringLiteral("method"), method},
            {QStringLiteral("args"), args}};
}

TEST_P(Resources, PreLoginFloodLeavesTheServerBoundedAndUsersServed) {
    constexpr int kPending = 64;
    start({QStringLiteral("--max-pending-logins"), QString::number(kPending)});
    rpc::RpcClient user;
    ASSERT_TRUE(connectAndLogin(user, m_server.url()).ok());
    std::optional<MemoryPhase> memory(phase());

    // 500 connections that say hello and never log in.
    std::vector<std::unique_ptr<BlockingClient>> idle;
    for (int i = 0; i < 500; ++i) {
        idle.push_back(std::make_unique<BlockingClient>());
        ASSERT_TRUE(idle.back()->open(m_server.url())) << i;
        ASSERT_TRUE(idle.back()->hello()) << i;
    }
    expectServed(user);
    int stillOpen = 0;
    for (auto& c : idle)
        stillOpen += c->waitClosed(0) ? 0 : 1;
    EXPECT_LE(stillOpen, kPending);
    expectPeakBelow("idle connections", memory->peakGrowth(), 64 * kMiB);

    // 500 peers that never end their opening handshake, half of them sending an endless header.
    memory.emplace(phase());
    std::vector<std::unique_ptr<BlockingClient>> handshaking;
    for (int i = 0; i < 500; ++i) {
        handshaking.push_back(std::make_unique<BlockingClient>());
        ASSERT_TRUE(handshaking.back()->connectTcp(m_server.url())) << i;
        if (i % 2)
            handshaking.back()->writeRaw("GET / HTTP/1.1\r\nHost: x\r\nX-Long: " +
                                         QByteArray(256 * 1024, 'h'));
    }
    expectServed(user);
    expectPeakBelow("unfinished handshakes", memory->peakGrowth(),
                    32 * kMiB); // 64 of them at most, each holding its header so far
    handshaking.clear();

    // Frames far over the size a login needs are refused at their header.
    memory.emplace(phase());
    for (int i = 0; i < 20; ++i) {
        BlockingClient large;
        ASSERT_TRUE(large.open(m_server.url()));
        large.sendBinary(QByteArray(int(8 * kMiB), 'x'));
        ASSERT_TRUE(large.waitClosed(30000)) << i;
    }
    expectServed(user);
    expectPeakBelow("large frames", memory->peakGrowth(), 64 * kMiB);

    // Logins at once: all succeed, a few checked at a time.
    memory.emplace(phase());
    std::vector<std::unique_ptr<BlockingClient>> logins;
    for (int i = 0; i < 48; ++i) {
        logins.push_back(std::make_unique<BlockingClient>());
        ASSERT_TRUE(logins.back()->open(m_server.url()));
        logins.back()->send({{QStringLiteral("op"), QStringLiteral("hello")},
                             {QStringLiteral("id"), 1},
                             {QStringLiteral("version"), rpc::kProtocolVersion}});
        logins.back()->sendLogin(loginArray());
    }
    int loggedIn = 0;
    for (auto& c : logins) {
        c->next();
        const auto answer = c->next();
        loggedIn += answer && answer->value(QStringLiteral("result")).toInt() == 0 ? 1 : 0;
    }
    EXPECT_EQ(loggedIn, 48);
    expectPeakBelow("logins at once", memory->peakGrowth(),
                    200 * kMiB); // two checks of 64 MiB at once, and the rest

    expectServed(user);
    rpc::RpcClient newcomer;
    EXPECT_TRUE(connectAndLogin(newcomer, m_server.url()).ok());
}

TEST_P(Resources, ClientThatStopsReadingPausesOnlyItsOwnFetch) {
    start();
    constexpr int kRows = 600000;
    const QString sql = wideRows(kRows);
    BlockingClient slow;
    ASSERT_TRUE(slow.open(m_server.url(), 64 * 1024));
    ASSERT_EQ(slow.login(loginArray()), 0);
    rpc::RpcClient user;
    ASSERT_TRUE(connectAndLogin(user, m_server.url()).ok());
    const MemoryPhase memory = phase();

    slow.send(openRequest(7, sql));
    // While the slow client reads nothing, the others are served and the fetch waits.
    for (int i = 0; i < 30; ++i) {
        expectServed(user);
        QThread::msleep(100);
    }
    expectPeakBelow("client not reading", memory.peakGrowth(), 64 * kMiB);

    // Reading again resumes the fetch where it paused: every row comes, in order.
    qint64 rows = 0;
    qint64 seq = 0;
    for (;;) {
        const auto frame = slow.next();
        ASSERT_TRUE(frame.has_value()) << "after " << rows << " rows";
        ASSERT_FALSE(frame->contains(QStringLiteral("error"))) << frame->value(QStringLiteral("error"))
                                                                      .toMap()
                                                                      .value(QStringLiteral("message"))
                                                                      .toString()
                                                                      .toStdString();
        if (frame->value(QStringLiteral("end")).toBool()) {
            EXPECT_EQ(frame->value(QStringLiteral("count")).toLongLong(), kRows);
            break;
        }
        if (frame->contains(QStringLiteral("seq"))) {
            EXPECT_EQ(frame->value(QStringLiteral("seq")).toLongLong(), seq++);
            rows += frame->value(QStringLiteral("rows")).toList().size();
        }
    }
    EXPECT_EQ(rows, kRows);
}

TEST_P(Resources, ClientThatLeavesMidFetchIsDropped) {
    start();
    const QString sql = wideRows(300000);
    {
        BlockingClient leaving;
        ASSERT_TRUE(leaving.open(m_server.url(), 64 * 1024));
        ASSERT_EQ(leaving.login(loginArray()), 0);
        leaving.send(openRequest(7, sql));
        leaving.send(invokeRequest(8, QStringLiteral("BuscarFechaServidor"), {}));
        QThread::msleep(500); // the fetch has filled what the network holds and waits
    }
    // The paused fetch ends when its client goes, and what the client had queued is never served.
    rpc::RpcClient user;
    ASSERT_TRUE(connectAndLogin(user, m_server.url()).ok());
    const QString dropped = QStringLiteral("open - ");
    for (int i = 0; i < 100 && !m_server.log().contains(dropped); ++i)
        QThread::msleep(100);
    const QString log = m_server.log();
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("open - \\d+ms dropped"))))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("BuscarFechaServidor"))) << log.toStdString();
    expectServed(user);
}

TEST_P(Resources, ClientThatNeverReadsAgainIsCutOffAtTheSendTimeLimit) {
    start({QStringLiteral("--send-timeout"), QStringLiteral("2")});
    const QString sql = wideRows(300000);
    BlockingClient stuck;
    ASSERT_TRUE(stuck.open(m_server.url(), 64 * 1024));
    ASSERT_EQ(stuck.login(loginArray()), 0);
    rpc::RpcClient user;
    ASSERT_TRUE(connectAndLogin(user, m_server.url()).ok());
    stuck.send(openRequest(7, sql));
    // The fetch fills what the network holds and waits; past the limit the server ends the connection
    // and the fetch with it, while the user who reads is served throughout.
    const QRegularExpression cut(QStringLiteral("closed: its answers waited unread for \\d+ s"));
    for (int i = 0; i < 150 && !m_server.log().contains(cut); ++i) {
        expectServed(user);
        QThread::msleep(100);
    }
    const QString dropped = QStringLiteral("open - ");
    for (int i = 0; i < 100 && !m_server.log().contains(dropped); ++i)
        QThread::msleep(100);
    const QString log = m_server.log();
    EXPECT_TRUE(log.contains(cut)) << log.toStdString();
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("open - \\d+ms dropped"))))
        << log.toStdString();
    EXPECT_TRUE(stuck.waitClosed(20000));
    expectServed(user);
}

TEST_P(Resources, ConnectionThatDoesNotLogInIsClosedInTime) {
    start({QStringLiteral("--login-timeout"), QStringLiteral("1")});
    rpc::RpcClient user;
    ASSERT_TRUE(connectAndLogin(user, m_server.url()).ok());
    BlockingClient idle;
    ASSERT_TRUE(idle.open(m_server.url()));
    ASSERT_TRUE(idle.hello());
    BlockingClient failed;
    ASSERT_TRUE(failed.open(m_server.url()));
    LoginInput wrong;
    wrong.credential = QStringLiteral("not-the-password");
    ASSERT_EQ(failed.login(loginArray(wrong)), 1);
    EXPECT_TRUE(idle.waitClosed(20000));
    EXPECT_TRUE(failed.waitClosed(20000));
    // The time limit is for logging in: the user who did stays.
    expectServed(user);
}

struct FrameCase {
    const char* name;
    bool loggedIn;
    int bytes;
    bool closed;
};

const FrameCase kFrameCases[] = {
    {"smallBeforeLogin", false, 32 * 1024, false},
    {"largeBeforeLogin", false, 256 * 1024, true},
    {"largeAfterLogin", true, 8 * 1024 * 1024, false},
};

TEST_P(Resources, FramesBeforeLoginAreSmall) {
    start();
    for (const FrameCase& c : kFrameCases) {
        SCOPED_TRACE(c.name);
        BlockingClient client;
        ASSERT_TRUE(client.open(m_server.url()));
        if (c.loggedIn)
            ASSERT_EQ(client.login(loginArray()), 0);
        else
            ASSERT_TRUE(client.hello());
        client.send(invokeRequest(
            9, QStringLiteral("Set_Appserver"),
            {QStringLiteral("SOCKET"), QString(c.bytes, QLatin1Char('m'))})); // a machine name of that size
        if (c.closed) {
            EXPECT_TRUE(client.waitClosed(20000));
        } else {
            const auto answer = client.next();
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(answer->value(QStringLiteral("result")).toInt(), 0);
        }
    }
}

TEST_P(Resources, RequestsPiledUpBeforeLoginCloseTheConnection) {
    start();
    rpc::RpcClient user;
    ASSERT_TRUE(connectAndLogin(user, m_server.url()).ok());
    BlockingClient piling;
    ASSERT_TRUE(piling.open(m_server.url()));
    ASSERT_TRUE(piling.hello());
    LoginInput wrong;
    wrong.credential = QStringLiteral("guess");
    for (int id = 2; id < 40; ++id)
        piling.sendLogin(loginArray(wrong), id);
    EXPECT_TRUE(piling.waitClosed(30000));
    expectServed(user);
}

TEST_P(Resources, RepeatedFailuresSlowTheNextAttemptWithoutStallingOthers) {
    start();
    rpc::RpcClient user;
    LoginInput other;
    other.user = QStringLiteral("DIGITA");
    ASSERT_TRUE(connectAndLogin(user, m_server.url(), other).ok());
    LoginInput wrong;
    wrong.credential = QStringLiteral("guess");
    for (int i = 0; i < 3; ++i) {
        BlockingClient guess;
        ASSERT_TRUE(guess.open(m_server.url()));
        EXPECT_EQ(guess.login(loginArray(wrong)), 1);
    }
    BlockingClient next;
    ASSERT_TRUE(next.open(m_server.url()));
    ASSERT_TRUE(next.hello());
    next.sendLogin(loginArray());
    // The attempt waits on a timer: the server serves everyone else meanwhile.
    expectServed(user);
    const auto answer = next.next();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value(QStringLiteral("result")).toInt(), 0); // the right credential still gets in
    EXPECT_TRUE(m_server.log().contains(QStringLiteral("ProgramLogin")) &&
                m_server.log().contains(QStringLiteral(" waits ")))
        << m_server.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, Resources, kBackends, backendName);

} // namespace
} // namespace zbtest
