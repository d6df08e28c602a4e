#pragma once
// A self-signed certificate for 127.0.0.1, for servers under test that speak TLS.
#include <QTemporaryDir>

namespace zbtest {

// Writes cert.pem and key.pem into dir with openssl; false when openssl failed.
bool makeCertificate(const QTemporaryDir& dir);

} // namespace zbtest
