/*
 * Accepts TCP or TLS sockets, has QWebSocketServer make the opening handshake on them and wraps
 * the finished ones in a Connection. A socket is counted in m_handshakes from its acceptance until
 * the handshake ends, and its Connection in m_connections until it reports its end. m_stopping
 * ties the slots to shutdown: once it is set, newcomers are turned away and the last connection to
 * end sets off the stopped signal. All this needs a running event loop.
 */
#include "Server.h"

#include "Connection.h"
#include "ServerLog.h"
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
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
    // QSslKey has to be told the algorithm and is null when the PEM does not fit it, so RSA is
    // tried first and elliptic curve second.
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
    // The listener accepts (and with a certificate runs TLS); the WebSocket server only makes the opening
    // handshakes of the sockets handed to it, so that the server sees and bounds them.
    if (secure) {
        auto tls = tlsConfiguration(certFile, keyFile);
        if (!tls)
            return zb::Error{tls.error()};
        auto ssl = std::make_unique<QSslServer>();
        ssl->setSslConfiguration(tls.value());
        m_listener = std::move(ssl);
    } else {
        m_listener = std::make_unique<QTcpServer>();
    }
    // NonSecureMode holds for wss too: the sockets handed over already carry the TLS done by the
    // listener.
    m_server =
        std::make_unique<QWebSocketServer>(QStringLiteral("zbrunal-server"), QWebSocketServer::NonSecureMode);
    m_server->setMaxPendingConnections(64);
    if (!m_listener->listen(address, port))
        return zb::Error{QStringLiteral("No se pudo escuchar en %1:%2: %3")
                             .arg(address.toString())
                             .arg(port)
                             .arg(m_listener->errorString())};
    // Connecting after listen loses no client, since sockets are accepted only once control is
    // back in the event loop.
    connect(m_listener.get(), &QTcpServer::pendingConnectionAvailable, this, &Server::onTcpConnection);
    connect(m_server.get(), &QWebSocketServer::newConnection, this, &Server::onNewConnection);
    QUrl url;
    url.setScheme(secure ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setHost(m_listener->serverAddress().toString());
    url.setPort(m_listener->serverPort());
    return url;
}

QString Server::peerKey(const QHostAddress& address, quint16 port) {
    return address.toString() + QLatin1Char('/') + QString::number(port);
}

void Server::onTcpConnection() {
    while (m_listener->hasPendingConnections()) {
        QTcpSocket* socket = m_listener->nextPendingConnection();
        if (m_stopping) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Sockets in the opening handshake hold what their peer sent so far: their number is bounded like
        // that of the connections not logged in, the newcomer taking the place of the oldest.
        if (m_handshakes.size() >= m_config.maxPendingLogins) {
            // The smallest arrival number is the oldest. begin() needs a non-empty hash, which
            // holds as long as maxPendingLogins is at least 1.
            auto oldest = m_handshakes.begin();
            for (auto it = m_handshakes.begin(); it != m_handshakes.end(); ++it)
                if (it->since < oldest->since)
                    oldest = it;
            const QPointer<QTcpSocket> victim = oldest->socket;
            // The entry goes first, because abort can emit disconnected at once and the handler
            // below erases from the same hash.
            m_handshakes.erase(oldest);
            if (victim)
                victim->abort();
        }
        const QString key = peerKey(socket->peerAddress(), socket->peerPort());
        m_handshakes.insert(key, {socket, m_nextHandshake++});
        connect(socket, &QAbstractSocket::disconnected, this, [this, key, socket] {
            // A later client can come from the same address and port and replace the entry, so the
            // handler of an older socket must not remove it.
            if (auto it = m_handshakes.find(key); it != m_handshakes.end() && it->socket == socket)
                m_handshakes.erase(it);
        });
        // The login time limit counts from the connection: a handshake that has not ended by then ends here.
        QTimer::singleShot(m_config.loginTimeoutMs, socket, [this, key, socket] {
            // An entry still present means an unfinished handshake, as onNewConnection removes it.
            // With the socket as context, the timer does not fire once the socket is gone.
            if (auto it = m_handshakes.find(key); it != m_handshakes.end() && it->socket == socket) {
                m_handshakes.erase(it);
                socket->abort();
            }
        });
        // Handed over last, so that the entry and both handlers exist before the handshake can
        // end.
        m_server->handleConnection(socket);
    }
}

void Server::onNewConnection() {
    while (m_server->hasPendingConnections()) {
        std::unique_ptr<QWebSocket> socket(m_server->nextPendingConnection());
        // Frees the handshake place before the verdict, so the timer and the disconnect handler no
        // longer find this socket.
        m_handshakes.remove(peerKey(socket->peerAddress(), socket->peerPort()));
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

// Connections that are closing take no place in either count. With limits of 500 connections and
// 64 logins, 436 users and 64 pending ones make 500 live, so one pending connection is evicted.
// With 500 users logged in there is no victim, and the newcomer is refused.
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
    // Deferred, because the connection is still emitting the signal that led here.
    connection->deleteLater();
    if (m_stopping && m_connections.isEmpty())
        emit stopped();
}

void Server::shutdown() {
    if (m_stopping)
        return;
    // Set before anything is closed, since the slots that the closing sets off read it.
    m_stopping = true;
    logLine(LogLevel::Info, QStringLiteral("stopping: %1 open connections").arg(m_connections.size()));
    if (m_listener)
        m_listener->close();
    for (const Handshake& h : std::as_const(m_handshakes))
        if (h.socket)
            h.socket->abort();
    m_handshakes.clear();
    if (m_connections.isEmpty()) {
        // Posted to the event loop, so that stopped is not emitted while the caller is still
        // inside shutdown.
        QTimer::singleShot(0, this, &Server::stopped);
        return;
    }
    for (Connection* c : std::as_const(m_connections))
        c->shutdown();
}

} // namespace zbs
