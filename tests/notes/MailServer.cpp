/*
 * Builds throwaway certificates with the openssl command and runs the Python SMTP server as a
 * child process for the mail tests. makeAuthority comes first when TLS is wanted, since start()
 * takes the paths of the files it writes. start() blocks until the child prints its port; from
 * then on the child and this class share only the output folder, which mails() and
 * passwordsReceived() read afresh on each call. The destructor stops the child before the folder
 * is removed.
 */
#include "MailServer.h"
#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace zbtest {

namespace {

bool openssl(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("openssl"), arguments);
    // A program that cannot be started also ends up here as false. The exit status is checked
    // besides the code because the code means nothing after a crash.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool selfSigned(const QTemporaryDir& dir, const QString& stem, const QString& subject) {
    // -x509 makes the request sign itself and -nodes leaves the key without a passphrase, so
    // nothing prompts during a test run. The certificate lasts 2 days, enough for files made anew
    // on each run.
    return openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-subj"), subject, QStringLiteral("-addext"),
                    QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                    dir.filePath(stem + QStringLiteral(".key")), QStringLiteral("-out"),
                    dir.filePath(stem + QStringLiteral(".pem"))});
}

} // namespace

bool makeAuthority(const QTemporaryDir& dir) {
    const auto f = [&](const char* name) { return dir.filePath(QLatin1String(name)); };
    QFile ext(f("server.ext"));
    if (!ext.open(QIODevice::WriteOnly) ||
        ext.write("basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n") < 0) {
        return false;
    }
    // Closing flushes the buffer; openssl reads this file by name further down and would otherwise
    // find it empty.
    ext.close();
    // The chain stops at the first failure and its order matters: the last step signs server.csr
    // with ca.key, so both must exist by then. The address is supplied through the extension file
    // because x509 -req does not take extensions over from the request by default.
    return selfSigned(dir, QStringLiteral("ca"), QStringLiteral("/CN=Autoridad de pruebas")) &&
           selfSigned(dir, QStringLiteral("rogue"), QStringLiteral("/CN=127.0.0.1")) &&
           openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                    QStringLiteral("-keyout"), f("server.key"), QStringLiteral("-out"), f("server.csr")}) &&
           openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), f("server.csr"),
                    QStringLiteral("-CA"), f("ca.pem"), QStringLiteral("-CAkey"), f("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-extfile"), f("server.ext"), QStringLiteral("-out"), f("server.pem")});
}

bool MailServer::start(const QString& mode, const QString& cert, const QString& key, const QString& user,
                       const QString& password) {
    m_process = std::make_unique<QProcess>();
    // Keeps the error output apart, so it can neither mix with the READY line nor get lost before
    // log() asks for it.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    QStringList arguments{qEnvironmentVariable("ZB_SOURCE_DIR") +
                              QStringLiteral("/tests/notes/smtp_server.py"),
                          QStringLiteral("--mode"),
                          mode,
                          QStringLiteral("--out"),
                          m_out.path(),
                          QStringLiteral("--user"),
                          user,
                          QStringLiteral("--password"),
                          password};
    if (!cert.isEmpty()) {
        arguments << QStringLiteral("--cert") << cert << QStringLiteral("--key") << key;
    }
    // Debian's interpreter, which has the packaged aiosmtpd.
    m_process->start(QStringLiteral("/usr/bin/python3"), arguments);
    // The 20 seconds apply to each wait for output, not to the whole start. The wait also ends
    // with false when the child exits early.
    while (m_process->waitForReadyRead(20000)) {
        // Takes complete lines only; half a line stays buffered for the next round. "READY 40123"
        // gives port 40123, and text that is no number gives 0 and so a failed start.
        while (m_process->canReadLine()) {
            const QByteArray line = m_process->readLine().trimmed();
            if (line.startsWith("READY ")) {
                m_port = line.mid(6).toInt();
                return m_port > 0;
            }
        }
    }
    qWarning("smtp_server.py did not start: %s", m_process->readAllStandardError().constData());
    return false;
}

MailServer::~MailServer() {
    if (m_process) {
        m_process->kill();
        // Waits for the killed child to be gone, since the members, the output folder among them,
        // are destroyed right after this body.
        m_process->waitForFinished(5000);
    }
}

QList<QJsonObject> MailServer::mails() const {
    QList<QJsonObject> out;
    const QDir dir(m_out.path());
    for (const QString& name : dir.entryList({QStringLiteral("mail-*.json")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            // A file that does not parse still adds an empty object, so it counts in the size of
            // the list.
            out << QJsonDocument::fromJson(file.readAll()).object();
        }
    }
    return out;
}

QStringList MailServer::passwordsReceived() const {
    QStringList out;
    const QDir dir(m_out.path());
    for (const QString& name : dir.entryList({QStringLiteral("auth-*.txt")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            // Drops the first line and keeps everything after it: "name\nword" gives "word".
            out << QString::fromUtf8(file.readAll()).section(QLatin1Char('\n'), 1);
        }
    }
    return out;
}

QString MailServer::log() const {
    // Reading empties the buffer, so a second call returns only what arrived since the first.
    return m_process ? QString::fromUtf8(m_process->readAllStandardError()) : QString();
}

} // namespace zbtest
