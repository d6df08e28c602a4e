#pragma once
// One client connection: its WebSocket (on the server's main thread) and its worker thread, which owns the
// connection's session and database connection. Frames go to the worker in arrival order; answers come back
// to the socket as the worker produces them, the worker pausing while the client leaves too much unread.
// Until it logs in, a connection may send only small frames, few at a time, and must log in within the
// login time limit.
#include "ConnectionChannel.h"
#include "ConnectionWorker.h"
#include "rpc/RpcMessages.h"
#include <QObject>
#include <QThread>
#include <QTimer>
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
    bool isLoggedIn() const { return m_loggedIn; }
    // Closing or closed: no longer counts against the server's limits.
    bool isClosing() const { return m_closing; }
    // Has requests received and not yet answered.
    bool isBusy() const { return m_channel->queuedRequests() > 0; }
    qint64 lastActivityMs() const { return m_lastActivity; }
    // Ends a connection that has not logged in, to make room for a newer one.
    void evict();
    // Lets the running call finish, refuses the requests that wait, then closes the socket.
    void shutdown();

    static constexpr int kCloseGraceMs = 10000;  // for the peer to answer the closing handshake
    static constexpr int kRefusalGraceMs = 2000; // for the peer to read why it is closed
    static constexpr qint64 kPreLoginMessageBytes = 64 * 1024;
    static constexpr int kPreLoginQueuedRequests = 4;
    static constexpr int kQueuedRequests = 256;
    static constexpr qint64 kQueuedBytes = 2 * rpc::kMaxMessageBytes;

signals:
    // The socket is closed and the worker thread has ended; the connection may be deleted.
    void ended(zbs::Connection* connection);

private:
    void onBinary(const QByteArray& frame);
    void onText(const QString& text);
    void onDisconnected();
    void onWorkerEnded();
    void onLoginChanged(bool loggedIn);
    void onLoginDeadline();
    void onSendWatch();
    void setFrameLimit(qint64 bytes);
    // Closes with "policy violated" and the reason; a peer that does not answer is cut off.
    void refuse(const QString& reason);
    void post(QByteArray bytes);

    int m_id;
    std::unique_ptr<QWebSocket> m_socket;
    std::shared_ptr<ConnectionChannel> m_channel = std::make_shared<ConnectionChannel>();
    QThread m_thread;
    std::unique_ptr<ConnectionWorker> m_worker;
    QTimer m_loginDeadline;
    // Cuts off a client that leaves its worker waiting to send for longer than the limit (shorter once the
    // server is stopping).
    QTimer m_sendWatch;
    int m_sendTimeoutMs;
    bool m_shuttingDown = false;
    qint64 m_lastActivity = 0;
    bool m_loggedIn = false;
    bool m_closing = false;
    bool m_stopping = false;
};

} // namespace zbs
