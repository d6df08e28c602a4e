#pragma once
// A test certificate authority with a certificate for 127.0.0.1, and the loopback SMTP server of
// smtp_server.py (plain, STARTTLS or implicit TLS) that writes what it receives into a folder.
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace zbtest {

// ca.pem, server.pem and server.key (127.0.0.1, signed by ca.pem), and rogue.pem/rogue.key: a certificate
// for 127.0.0.1 that no trusted authority signed.
bool makeAuthority(const QTemporaryDir& dir);

class MailServer {
public:
    // mode: "plain", "starttls" or "implicit"; cert/key: the certificate it presents.
    bool start(const QString& mode, const QString& cert, const QString& key, const QString& user,
               const QString& password);
    ~MailServer();
    int port() const { return m_port; }
    // The messages and the login attempts received so far.
    QList<QJsonObject> mails() const;
    QStringList passwordsReceived() const;
    QString log() const;

private:
    QTemporaryDir m_out;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};

} // namespace zbtest
