// The protocol's guards: hello first, login before anything else, clear errors for unknown names and bad
// frames, and one connection's bad input never disturbs another connection.
#include "RawClient.h"
#include "rpc/RpcMessages.h"
#include "support/ServerFixture.h"

namespace zbtest {
namespace {

// Talks to the server in two ways: through RpcClient for ordinary calls, and through RawClient for
// frames written by hand, such as broken or out-of-order ones. The tests open their own
// connections to the fixture's server, and the one that stops a server starts a process for
// itself. Where isolation matters, a second, logged-in client is opened first and called again
// after the bad input.
class Protocol : public BackendTest {};

// A frame without an error gives an empty text, since missing keys read as empty values, so it
// fails a comparison with an expected code instead of stopping the test.
QString errorCode(const QVariantMap& frame) {
    return frame.value(QStringLiteral("error")).toMap().value(QStringLiteral("code")).toString();
}

TEST_P(Protocol, CallsBeforeLoginAreRefused) {
    rpc::RpcClient client;
    ASSERT_TRUE(client.connectTo(server().url()).ok());
    auto call = client.invoke(QStringLiteral("BuscarFechaServidor"), {});
    ASSERT_FALSE(call.ok());
    // The refusal has to name the method that must be called first.
    EXPECT_TRUE(call.error().contains(QStringLiteral("ProgramLogin"))) << call.error().toStdString();
    auto open = client.open(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT * FROM GN_USUAR"), {});
    EXPECT_FALSE(open.ok());
    auto apply = client.apply(QStringLiteral("DtsPGnNotas"), QString(), rpc::Delta{}, -1);
    EXPECT_FALSE(apply.ok());
    // The login-free methods are served.
    auto appserver =
        client.invoke(QStringLiteral("Set_Appserver"), {QStringLiteral("SOCKET"), QStringLiteral("host")});
    ASSERT_TRUE(appserver.ok()) << appserver.error().toStdString();
    EXPECT_EQ(appserver->result.toInt(), 0);
}

TEST_P(Protocol, FailedLoginDoesNotOpenTheConnection) {
    rpc::RpcClient client;
    LoginInput input;
    input.credential = QStringLiteral("not-the-password");
    auto login = connectAndLogin(client, server().url(), input);
    ASSERT_FALSE(login.ok());
    // The connection is still there after the refused login, but it must be treated as one that
    // never logged in.
    EXPECT_FALSE(client.invoke(QStringLiteral("BuscarFechaServidor"), {}).ok());
}

TEST_P(Protocol, UnknownNamesGetClearErrors) {
    rpc::RpcClient client;
    ASSERT_TRUE(connectAndLogin(client, server().url()).ok());
    auto method = client.invoke(QStringLiteral("NoSuchMethod"), {});
    ASSERT_FALSE(method.ok());
    EXPECT_TRUE(method.error().contains(QStringLiteral("NoSuchMethod")));
    auto provider = client.open(QStringLiteral("DtsPNoSuch"), QStringLiteral("SELECT 1"), {});
    ASSERT_FALSE(provider.ok());
    EXPECT_TRUE(provider.error().contains(QStringLiteral("DtsPNoSuch")));
    // Late binding ignores letter case.
    auto lower = client.invoke(QStringLiteral("buscarfechaservidor"), {});
    EXPECT_TRUE(lower.ok());
}

TEST_P(Protocol, WrongArgumentsGetAnErrorAnswer) {
    rpc::RpcClient client;
    ASSERT_TRUE(connectAndLogin(client, server().url()).ok());
    // The first argument should be an array. The server must answer with an error and not drop the
    // connection, which the last call of the test confirms.
    auto call = client.invoke(QStringLiteral("BuscarMotivoCierre"), {QStringLiteral("not an array")});
    ASSERT_FALSE(call.ok());
    // The shape is right this time, but the first element is a text where a number such as 1
    // belongs, so the error must speak of an integer.
    auto typed = client.invoke(QStringLiteral("BuscarMotivoCierre"),
                               {zb::VarArray{QStringLiteral("x"), QStringLiteral("R"), QStringLiteral("1")},
                                zb::VarArray(), QString()});
    ASSERT_FALSE(typed.ok());
    EXPECT_TRUE(typed.error().contains(QStringLiteral("entero"))) << typed.error().toStdString();
    // The connection still serves.
    EXPECT_TRUE(client.invoke(QStringLiteral("BuscarFechaServidor"), {}).ok());
}

TEST_P(Protocol, MalformedFramesAreAnsweredWhileOthersKeepWorking) {
    rpc::RpcClient healthy;
    ASSERT_TRUE(connectAndLogin(healthy, server().url()).ok());

    RawClient raw;
    ASSERT_TRUE(raw.open(server().url()));
    // The length is given because the second byte is zero: without it the text would end there and
    // one byte would be sent instead of ten.
    raw.sendBinary(QByteArray("\xff\x00\x13garbage", 10));
    EXPECT_EQ(errorCode(raw.next()), rpc::err::malformed);
    raw.sendBinary(QByteArray("\x83\x01", 2)); // an array cut short
    EXPECT_EQ(errorCode(raw.next()), rpc::err::malformed);
    raw.send({{QStringLiteral("op"), QStringLiteral("invoke")}}); // no id
    EXPECT_EQ(errorCode(raw.next()), rpc::err::malformed);
    raw.send({{QStringLiteral("op"), QStringLiteral("invoke")}, {QStringLiteral("id"), 5}}); // before hello
    const QVariantMap early = raw.next();
    EXPECT_EQ(errorCode(early), rpc::err::malformed);
    // The id could be read from this frame, so the error carries it and a client can match the
    // answer to its request.
    EXPECT_EQ(early.value(QStringLiteral("id")).toInt(), 5);
    raw.sendText(QStringLiteral("hola"));
    EXPECT_EQ(errorCode(raw.next()), rpc::err::malformed);
    // The greeting still works after five bad frames, so none of them ended the connection or
    // spoiled its state.
    ASSERT_TRUE(raw.hello());
    raw.send({{QStringLiteral("op"), QStringLiteral("dance")}, {QStringLiteral("id"), 6}});
    // After the greeting, a well-formed frame with an unknown operation gets a code of its own,
    // distinct from malformed.
    EXPECT_EQ(errorCode(raw.next()), rpc::err::unknownOp);
    EXPECT_TRUE(raw.isOpen());

    auto still = healthy.invoke(QStringLiteral("BuscarFechaServidor"), {});
    ASSERT_TRUE(still.ok()) << still.error().toStdString();
    EXPECT_TRUE(still->result.toDateTime().isValid());
}

TEST_P(Protocol, OversizedFrameClosesOnlyThatConnection) {
    rpc::RpcClient healthy;
    ASSERT_TRUE(connectAndLogin(healthy, server().url()).ok());
    RawClient raw;
    ASSERT_TRUE(raw.open(server().url()));
    // The frame is 1024 bytes over the limit. Unlike a malformed frame within the limit, it costs
    // the sender its connection.
    raw.sendBinary(QByteArray(int(rpc::kMaxMessageBytes + 1024), 'x'));
    EXPECT_TRUE(raw.waitClosed(30000));
    EXPECT_TRUE(healthy.invoke(QStringLiteral("BuscarFechaServidor"), {}).ok());
}

TEST_P(Protocol, OtherProtocolVersionIsRefused) {
    RawClient raw;
    ASSERT_TRUE(raw.open(server().url()));
    raw.send({{QStringLiteral("op"), QStringLiteral("hello")},
              {QStringLiteral("id"), 1},
              {QStringLiteral("version"), rpc::kProtocolVersion + 1}});
    // The error is read before the closing is awaited: the client must learn why it was refused.
    EXPECT_EQ(errorCode(raw.next()), rpc::err::version);
    EXPECT_TRUE(raw.waitClosed());
}

TEST_P(Protocol, CloseAnswersThenEndsTheConnection) {
    RawClient raw;
    ASSERT_TRUE(raw.open(server().url()));
    ASSERT_TRUE(raw.hello());
    raw.send({{QStringLiteral("op"), QStringLiteral("close")}, {QStringLiteral("id"), 2}});
    EXPECT_TRUE(raw.next().value(QStringLiteral("closed")).toBool());
    EXPECT_TRUE(raw.waitClosed());
}

TEST_P(Protocol, ATimedOutCallLeavesTheConnectionUsable) {
    rpc::RpcClient client;
    ASSERT_TRUE(connectAndLogin(client, server().url()).ok());
    // Counting three million generated rows is meant to take longer than these 200 ms, so the
    // client gives up while the server is still working.
    client.setDefaultTimeout(200);
    auto slow =
        client.open(QStringLiteral("DtsPTemporal"),
                    QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
                                   "3000000) SELECT COUNT(*) FROM c"),
                    {});
    ASSERT_FALSE(slow.ok());
    EXPECT_TRUE(slow.error().contains(QStringLiteral("no respondió"))) << slow.error().toStdString();
    // The limit is raised again before the next call, which may have to wait for the slow
    // statement to end.
    client.setDefaultTimeout(60000);
    // The late answer of the slow call is dropped; the next call gets its own.
    auto next = client.invoke(
        QStringLiteral("BuscarMotivoCierre"),
        {zb::VarArray{1, QStringLiteral("R"), QStringLiteral("RET01")}, zb::VarArray(), QString()});
    ASSERT_TRUE(next.ok()) << next.error().toStdString();
    // The slow call would have answered with a count, so this text shows that the answer belongs
    // to the second call.
    EXPECT_EQ(next->args.value(1).toList().value(0).toString(), QStringLiteral("RENUNCIA VOLUNTARIA"));
}

TEST_P(Protocol, LostServerFailsTheCallInsteadOfHanging) {
    // The test stops its server, so it can't use the fixture's, which other tests share.
    ServerProcess own;
    ASSERT_TRUE(own.start(GetParam(), {false, 0, {}}).ok());
    rpc::RpcClient client;
    ASSERT_TRUE(client.connectTo(own.url()).ok());
    ASSERT_EQ(own.terminate(), 0);
    // This method needs no login, so a missing login can't be the reason for the failure. The
    // limit of 10 s bounds the wait.
    auto call = client.invoke(QStringLiteral("Set_Appserver"), {QString(), QString()}, 10000);
    ASSERT_FALSE(call.ok());
    EXPECT_FALSE(client.isConnected());
}

INSTANTIATE_TEST_SUITE_P(Backends, Protocol, kBackends, backendName);

} // namespace
} // namespace zbtest
