#include "Server.h"

#include "Connection.h"
#include "ServerLog.h"
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>

namespace zbs {

namespace {

zb::Result<QSslConfiguration> tlsConfiguration(const QString& certFile, const QString& keyFile) {
    QFile cert(certFile);
    if (!cert.open(QIODevice::ReadOnly))
        return zb::Error{QStringLiteral("No se pudo leer el certificado %1.").arg(certFile)};
    const QList<QSslCertificate> chain = QSslCertificate::fromData(cert.readAll(), QSsl::Pem);
    QFile keyIn(keyFile);
    if (!keyIn.open(QIODevice::ReadOnly))
        return zb::Error{QStringLiteral("No se pudo leer la llave privada %1.").arg(keyFile)};
    const QByteArray pem = keyIn.readAll();
    QSslKey key(pem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Ec, QSsl::Pem);
    if (chain.isEmpty() || key.isNull())
        return zb::Error{QStringLiteral("El certificado o la llave privada no están en formato PEM válido.")};
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // clients authenticate with their login, not a certificate
    return tls;
}

} // namespace

Server::Server(const ServerConfig& config, const MethodRegistry& registry, QObject* parent)
    : QObject(parent), m_config(config), m_registry(registry) {}

Server::~Server() {
    qDeleteAll(m_connections);
}

zb::Result<QUrl> Server::listen(const QHostAddress& address, quint16 port, const QString& certFile,
                                const QString& keyFile) {
    const bool secure = !certFile.isEmpty();
    m_server = std::make_unique<QWebSocketServer>(QStringLiteral("zbrunal-server"),
                                                  secure ? QWebSocketServer::SecureMode
                                                         : QWebSocketServer::NonSecureMode);
    if (secure) {
        auto tls = tlsConfiguration(certFile, keyFile);
        if (!tls)
            return zb::Error{tls.error()};
        m_server->setSslConfiguration(tls.value());
    }
    m_server->setMaxPendingConnections(64);
    if (!m_server->listen(address, port))
        return zb::Error{QStringLiteral("No se pudo escuchar en %1:%2: %3")
                             .arg(address.toString())
                             .arg(port)
                             .arg(m_server->errorString())};
    connect(m_server.get(), &QWebSocketServer::newConnection, this, &Server::onNewConnection);
    QUrl url;
    url.setScheme(secure ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setHost(m_server->serverAddress().toString());
    url.setPort(m_server->serverPort());
    return url;
}

void Server::onNewConnection() {
    while (m_server->hasPendingConnections()) {
        std::unique_ptr<QWebSocket> socket(m_server->nextPendingConnection());
        if (m_stopping || !makeRoom()) {
            logLine(LogLevel::Warning, QStringLiteral("connection from %1 refused: %2")
                                           .arg(socket->peerAddress().toString(),
                                                m_stopping ? QStringLiteral("stopping")
                                                           : QStringLiteral("too many connections")));
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          m_stopping ? QStringLiteral("El servidor se detiene")
                                     : QStringLiteral("Demasiadas conexiones"));
            socket.release()->deleteLater();
            continue;
        }
        auto* connection = new Connection(std::move(socket), m_nextId++, m_config, m_registry, this);
        connect(connection, &Connection::ended, this, &Server::onEnded);
        m_connections.insert(connection);
    }
}

bool Server::makeRoom() {
    int live = 0;
    int pending = 0;
    Connection* victim = nullptr;
    // The victim: the connection not logged in that has been idle longest; an idle one before a busy one.
    auto better = [](const Connection* a, const Connection* b) {
        if (a->isBusy() != b->isBusy())
            return !a->isBusy();
        return a->lastActivityMs() < b->lastActivityMs();
    };
    for (Connection* c : std::as_const(m_connections)) {
        if (c->isClosing())
            continue;
        ++live;
        if (c->isLoggedIn())
            continue;
        ++pending;
        if (!victim || better(c, victim))
            victim = c;
    }
    if (pending < m_config.maxPendingLogins && live < m_config.maxConnections)
        return true;
    if (!victim)
        return false;
    victim->evict();
    return true;
}

void Server::onEnded(Connection* connection) {
    m_connections.remove(connection);
    connection->deleteLater();
    if (m_stopping && m_connections.isEmpty())
        emit stopped();
}

void Server::shutdown() {
    if (m_stopping)
        return;
    m_stopping = true;
    logLine(LogLevel::Info, QStringLiteral("stopping: %1 open connections").arg(m_connections.size()));
    if (m_server)
        m_server->close();
    if (m_connections.isEmpty()) {
        QTimer::singleShot(0, this, &Server::stopped);
        return;
    }
    for (Connection* c : std::as_const(m_connections))
        c->shutdown();
}

} // namespace zbs
