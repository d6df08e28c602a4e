/*
 * Has the openssl command write a key and a matching self-signed certificate, valid for two days.
 */
#include "TestCertificate.h"

#include <QProcess>

namespace zbtest {

bool makeCertificate(const QTemporaryDir& dir) {
    QProcess openssl;
    // -nodes leaves the key without a passphrase, so no prompt appears; the subjectAltName entry
    // is what clients match an IP address against.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                   dir.filePath(QStringLiteral("cert.pem"))});
    // A missing openssl makes waitForFinished() return false.
    return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
}

} // namespace zbtest
