// The client end of a connection against the real server: a call waiting for its answer refuses a second
// call made from inside its wait, and a client refuses calls from a thread that does not own it.
#include "rpc/RpcClient.h"
#include "support/EvaluationSelection.h"
#include "support/PacketSizes.h"
#include "support/ServerFixture.h"

#include <QTimer>
#include <thread>

namespace {

class RpcClientOnServer : public zbtest::BackendTest {};

TEST_P(RpcClientOnServer, ACallMadeWhileAnotherWaitsIsRefusedNotNested) {
    rpc::RpcClient client;
    ASSERT_TRUE(zbtest::connectAndLogin(client, server().url()).ok());
    bool wasBusy = false;
    zb::Result<rpc::InvokeResult> nested = zb::Error{QStringLiteral("not called")};
    zbtest::PacketSizes packets;
    QTimer::singleShot(0, [&] {
        wasBusy = client.isBusy();
        nested = client.invoke(QStringLiteral("BuscarFechaServidor"), {});
    });
    auto outer = client.open(QStringLiteral("DtsPEdEstdl"), zbtest::kEvaluationSelection, {}, &packets);
    ASSERT_TRUE(outer.ok()) << outer.error().toStdString();
    ASSERT_TRUE(wasBusy) << "the answer came before the timer";
    ASSERT_FALSE(nested.ok());
    EXPECT_TRUE(nested.error().contains(QStringLiteral("otra llamada"))) << nested.error().toStdString();
    EXPECT_FALSE(packets.sizes.empty());
    EXPECT_FALSE(client.isBusy());
    // The connection goes on serving calls once the first has its answer.
    EXPECT_TRUE(client.invoke(QStringLiteral("BuscarFechaServidor"), {}).ok());
}

TEST_P(RpcClientOnServer, ACallFromAnotherThreadIsRefused) {
    rpc::RpcClient client;
    ASSERT_TRUE(zbtest::connectAndLogin(client, server().url()).ok());
    zb::Result<rpc::InvokeResult> foreign = zb::Error{QStringLiteral("not called")};
    std::thread other([&] { foreign = client.invoke(QStringLiteral("BuscarFechaServidor"), {}); });
    other.join();
    ASSERT_FALSE(foreign.ok());
    EXPECT_TRUE(foreign.error().contains(QStringLiteral("otro hilo"))) << foreign.error().toStdString();
    EXPECT_TRUE(client.invoke(QStringLiteral("BuscarFechaServidor"), {}).ok());
}

INSTANTIATE_TEST_SUITE_P(Backends, RpcClientOnServer, zbtest::kBackends, zbtest::backendName);

} // namespace
