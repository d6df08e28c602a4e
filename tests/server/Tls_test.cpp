// wss://: the server speaks TLS with its certificate, and the client verifies it.
#include "support/ServerFixture.h"
#include <QProcess>
#include <QTemporaryDir>

namespace zbtest {
namespace {

class Tls : public BackendTest {
protected:
    // A self-signed certificate for 127.0.0.1 in dir.
    static bool makeCertificate(const QTemporaryDir& dir) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                       QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")),
                       QStringLiteral("-out"), dir.filePath(QStringLiteral("cert.pem"))});
        return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
    }
};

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
