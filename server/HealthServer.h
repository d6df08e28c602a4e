#pragma once
// The monitoring endpoint: plain HTTP on a loopback port of its own, apart from the clients' WebSocket
// port. GET /healthz answers "ok" while the server serves, GET /metrics the counters in the Prometheus text
// format; nothing else. It runs on the thread that created it and only reads counters, so a scrape never
// waits on a client's request or the database.
#include "platform/core/Result.h"
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

namespace zbs {

class HealthServer : public QObject {
public:
    explicit HealthServer(QObject* parent = nullptr);
    // Listens on 127.0.0.1 (port 0: a free one); the port taken.
    zb::Result<quint16> listen(quint16 port);
    // From now on /healthz answers 503: the server is stopping.
    void setStopping() { m_stopping = true; }

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& requestLine);

    QTcpServer m_server;
    bool m_stopping = false;
};

} // namespace zbs
