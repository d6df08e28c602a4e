/*
 * Answers small HTTP requests on loopback and closes the connection after the reply. Each new
 * socket's readyRead leads to onReadable, which waits for the blank line that ends the head and
 * passes the request line to answer; that checks form, path and method in this order and picks the
 * reply. A timer per socket cuts off those that stay open too long.
 */
#include "HealthServer.h"

#include "Metrics.h"

#include <QTcpSocket>
#include <QTimer>

namespace zbs {

namespace {

// A request head larger than this is not a monitoring scrape.
constexpr qint64 kMaxHead = 8192;
constexpr int kTimeoutMs = 5000;

void reply(QTcpSocket* socket, const char* status, const QByteArray& type, const QByteArray& body) {
    socket->write(QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // Closes only after the pending bytes are written; abort would discard the reply.
    socket->disconnectFromHost();
}

} // namespace

HealthServer::HealthServer(QObject* parent) : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &HealthServer::onConnection);
}

zb::Result<quint16> HealthServer::listen(quint16 port) {
    if (!m_server.listen(QHostAddress::LocalHost, port))
        return zb::Error{QStringLiteral("no se pudo escuchar en 127.0.0.1:%1 para las métricas: %2")
                             .arg(port)
                             .arg(m_server.errorString())};
    // With port 0 the system chooses, so the caller learns the real port only from here.
    return m_server.serverPort();
}

void HealthServer::onConnection() {
    // One signal may stand for several pending connections, so the loop takes them all.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // The socket frees itself once disconnected, which also cancels the timer below, as the
        // socket is its context object.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // A client that never finishes its request is dropped.
        QTimer::singleShot(kTimeoutMs, socket, [socket] { socket->abort(); });
    }
}

void HealthServer::onReadable(QTcpSocket* socket) {
    // Later bytes are read and dropped, so that they are not taken for a second request.
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    // peek leaves the bytes in the buffer, so a head that arrives in pieces is seen from its start
    // each time.
    const QByteArray head = socket->peek(kMaxHead);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() >= kMaxHead)
            reply(socket, "431 Request Header Fields Too Large", "text/plain", "request too large\n");
        return;
    }
    socket->setProperty("answered", true);
    answer(socket, head.left(head.indexOf("\r\n")));
}

void HealthServer::answer(QTcpSocket* socket, const QByteArray& requestLine) {
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/1.")) {
        reply(socket, "400 Bad Request", "text/plain", "bad request\n");
        return;
    }
    // The query is cut off: "/metrics?x=1" becomes "/metrics".
    const QByteArray path =
        parts[1].left(parts[1].indexOf('?') < 0 ? parts[1].size() : parts[1].indexOf('?'));
    if (path != "/healthz" && path != "/metrics") {
        reply(socket, "404 Not Found", "text/plain", "not found\n");
        return;
    }
    if (parts[0] != "GET") {
        reply(socket, "405 Method Not Allowed", "text/plain", "only GET\n");
        return;
    }
    // The counters stay readable while the server stops; only /healthz turns to 503.
    if (path == "/metrics")
        reply(socket, "200 OK", "text/plain; version=0.0.4; charset=utf-8", metrics().text().toUtf8());
    else if (m_stopping)
        reply(socket, "503 Service Unavailable", "text/plain", "stopping\n");
    else
        reply(socket, "200 OK", "text/plain", "ok\n");
}

} // namespace zbs
