// wss://: the server speaks TLS with its certificate, and the client verifies it.
#include "support/ServerFixture.h"
#include "support/TestCertificate.h"
#include <QTemporaryDir>

namespace zbtest {
namespace {

class Tls : public BackendTest {};

TEST_P(Tls, ClientVerifiesTheServersCertificate) {
    QTemporaryDir dir;
    ASSERT_TRUE(makeCertificate(dir));
    ServerProcess own;
    ASSERT_TRUE(
        own.start(GetParam(), {true,
                               0,
                               {QStringLiteral("--tls-cert"), dir.filePath(QStringLiteral("cert.pem")),
                                QStringLiteral("--tls-key"), dir.filePath(QStringLiteral("key.pem"))}})
            .ok());
    EXPECT_EQ(own.url().scheme(), QStringLiteral("wss"));

    rpc::RpcClient untrusting;
    EXPECT_FALSE(untrusting.connectTo(own.url()).ok());

    rpc::RpcClient trusting;
    ASSERT_TRUE(trusting.addTrustedCertificates(dir.filePath(QStringLiteral("cert.pem"))).ok());
    auto login = connectAndLogin(trusting, own.url());
    ASSERT_TRUE(login.ok()) << login.error().toStdString();
    EXPECT_TRUE(trusting.invoke(QStringLiteral("BuscarFechaServidor"), {}).ok());
}

INSTANTIATE_TEST_SUITE_P(Backends, Tls, kBackends, backendName);

} // namespace
} // namespace zbtest
