#pragma once
// One client connection: its WebSocket (on the server's main thread) and its worker thread, which owns the
// connection's session and database connection. Frames go to the worker in arrival order; answers come back
// to the socket as the worker produces them.
#include "ConnectionWorker.h"
#include <QObject>
#include <QThread>
#include <QWebSocket>
#include <memory>

namespace zbs {

class Connection : public QObject {
    Q_OBJECT
public:
    Connection(std::unique_ptr<QWebSocket> socket, int id, const ServerConfig& config,
               const MethodRegistry& registry, QObject* parent = nullptr);
    ~Connection() override;

    int id() const { return m_id; }
    // Lets the running call finish, refuses the requests that wait, then closes the socket.
    void shutdown();
    static constexpr int kCloseGraceMs = 10000; // for the peer to answer the closing handshake

signals:
    // The socket is closed and the worker thread has ended; the connection may be deleted.
    void ended(zbs::Connection* connection);

private:
    void onBinary(const QByteArray& frame);
    void onText(const QString& text);
    void onDisconnected();
    void onWorkerEnded();

    int m_id;
    std::unique_ptr<QWebSocket> m_socket;
    QThread m_thread;
    std::unique_ptr<ConnectionWorker> m_worker;
    bool m_stopping = false;
};

} // namespace zbs
