/*
 * Passes binary frames from one WebSocket to a worker on its own thread and sends the worker's
 * answers back. The socket, timers and flags are used on this object's thread; the worker's
 * callbacks get there through queued calls, and the channel holds the counts both sides need.
 * Refusal, eviction, shutdown and an expired send limit all close or abort the socket. Its
 * disconnected signal then lets the worker finish and its thread quit, after which ended() is
 * emitted.
 */
#include "Connection.h"

#include "ServerLog.h"
#include "rpc/RpcCodec.h"
#include <QDeadlineTimer>

namespace zbs {

namespace {

// A monotonic clock, so setting the system time does not disturb the intervals. The values mean
// something only when compared with each other.
qint64 monotonicMs() {
    return QDeadlineTimer::current().deadline();
}

} // namespace

Connection::Connection(std::unique_ptr<QWebSocket> socket, int id, const ServerConfig& config,
                       const MethodRegistry& registry, QObject* parent)
    : QObject(parent), m_id(id), m_socket(std::move(socket)), m_sendTimeoutMs(config.sendTimeoutMs),
      m_lastActivity(monotonicMs()) {
    setFrameLimit(kPreLoginMessageBytes);
    const QString peer = m_socket->peerAddress().toString();
    m_worker = std::make_unique<ConnectionWorker>(
        config, registry, id, peer, m_channel, [this](QByteArray bytes) { post(std::move(bytes)); },
        [this] {
            // The callback may only queue the close, because the socket belongs to this object's
            // thread. By the time it runs the socket may have been released, hence the test.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_socket)
                        m_socket->close();
                },
                Qt::QueuedConnection);
        },
        [this](bool loggedIn) {
            QMetaObject::invokeMethod(
                this, [this, loggedIn] { onLoginChanged(loggedIn); }, Qt::QueuedConnection);
        });
    m_worker->moveToThread(&m_thread);
    // Queued, because finished is emitted from the ending thread and the handler joins that same
    // thread.
    connect(&m_thread, &QThread::finished, this, &Connection::onWorkerEnded, Qt::QueuedConnection);
    connect(m_socket.get(), &QWebSocket::binaryMessageReceived, this, &Connection::onBinary);
    connect(m_socket.get(), &QWebSocket::textMessageReceived, this, &Connection::onText);
    connect(m_socket.get(), &QWebSocket::disconnected, this, &Connection::onDisconnected);
    connect(m_socket.get(), &QWebSocket::bytesWritten, this,
            [this] { m_channel->socketWrote(m_socket->bytesToWrite()); });
    m_loginDeadline.setSingleShot(true);
    m_loginDeadline.setInterval(config.loginTimeoutMs);
    connect(&m_loginDeadline, &QTimer::timeout, this, &Connection::onLoginDeadline);
    // A limit of 0 turns the login deadline off; onLoginChanged tests the interval for the same
    // reason.
    if (config.loginTimeoutMs > 0)
        m_loginDeadline.start();
    connect(&m_sendWatch, &QTimer::timeout, this, &Connection::onSendWatch);
    // Checks four times per limit, kept between 100 and 1000 ms: a limit of 2000 gives 500, 30000
    // gives 1000 and 200 gives 100.
    m_sendWatch.start(qBound(100, m_sendTimeoutMs / 4, 1000));
    m_thread.setObjectName(QStringLiteral("conn-%1").arg(id));
    m_thread.start();
    logLine(LogLevel::Info, QStringLiteral("conn=%1 connected from %2").arg(id).arg(peer));
}

// Joins a thread that is still running, since destroying a running QThread is fatal. After the
// join the worker can be destroyed with no code left running in it.
Connection::~Connection() {
    if (m_thread.isRunning()) {
        m_thread.quit();
        m_thread.wait();
    }
}

// Both limits are needed: a message can arrive in several frames, so a frame limit alone would not
// bound the whole.
void Connection::setFrameLimit(qint64 bytes) {
    m_socket->setMaxAllowedIncomingMessageSize(quint64(bytes));
    m_socket->setMaxAllowedIncomingFrameSize(quint64(bytes));
}

void Connection::post(QByteArray bytes) {
    // Called on the worker's thread, after the channel reserved room for the bytes.
    QMetaObject::invokeMethod(
        this,
        [this, bytes = std::move(bytes)] {
            if (m_socket && !m_channel->isClientGone())
                m_socket->sendBinaryMessage(bytes);
            // Reported even when nothing was sent, so that the room reserved for these bytes is
            // accounted for after the client has gone.
            m_channel->handed(bytes.size(), m_socket ? m_socket->bytesToWrite() : 0);
        },
        Qt::QueuedConnection);
}

void Connection::onBinary(const QByteArray& frame) {
    if (m_closing)
        return;
    m_lastActivity = monotonicMs();
    const int queueLimit = m_loggedIn ? kQueuedRequests : kPreLoginQueuedRequests;
    // Tested before the new frame is counted. With a limit of 4, a fifth frame is refused while
    // four wait; a byte total of exactly kQueuedBytes still passes.
    if (m_channel->queuedRequests() >= queueLimit || m_channel->queuedBytes() + frame.size() > kQueuedBytes) {
        logLine(
            LogLevel::Warning,
            QStringLiteral("conn=%1 closed: %2 requests waiting").arg(m_id).arg(m_channel->queuedRequests()));
        refuse(QStringLiteral("Demasiadas peticiones pendientes"));
        return;
    }
    // Counted before the hand-over, because the worker could otherwise take the frame before it
    // was counted.
    m_channel->requestQueued(frame.size());
    ConnectionWorker* worker = m_worker.get();
    QMetaObject::invokeMethod(
        worker, [worker, frame] { worker->handle(frame); }, Qt::QueuedConnection);
}

void Connection::onText(const QString&) {
    // Answered on the spot, so bounded here: a client that sends text and never reads is cut off.
    if (m_closing)
        return;
    if (m_socket->bytesToWrite() > ConnectionChannel::kUnsentLimitBytes) {
        refuse(QStringLiteral("Demasiadas respuestas sin leer"));
        return;
    }
    m_socket->sendBinaryMessage(
        rpc::encodeCbor(rpc::errorFrame(0, rpc::err::malformed,
                                        QStringLiteral("El servidor sólo acepta mensajes binarios (CBOR).")))
            .value());
}

// Works in both directions: a logout brings back the small frame limit and starts a fresh login
// deadline.
void Connection::onLoginChanged(bool loggedIn) {
    m_loggedIn = loggedIn;
    if (!m_socket)
        return;
    setFrameLimit(loggedIn ? rpc::kMaxMessageBytes : kPreLoginMessageBytes);
    if (loggedIn)
        m_loginDeadline.stop();
    else if (m_loginDeadline.interval() > 0)
        m_loginDeadline.start();
}

void Connection::onLoginDeadline() {
    if (m_loggedIn || m_closing)
        return;
    logLine(LogLevel::Warning, QStringLiteral("conn=%1 closed: no login in time").arg(m_id));
    refuse(QStringLiteral("No inició sesión a tiempo"));
}

void Connection::evict() {
    if (m_closing || !m_socket)
        return;
    logLine(LogLevel::Warning, QStringLiteral("conn=%1 closed: room for a newer connection").arg(m_id));
    m_closing = true;
    // No closing handshake: under a flood of connections the evicted must not linger.
    m_socket->abort();
}

void Connection::refuse(const QString& reason) {
    if (m_closing || !m_socket)
        return;
    // Set before closing, so frames that arrive during the grace period are dropped by onBinary
    // and a second refusal does nothing.
    m_closing = true;
    m_socket->close(QWebSocketProtocol::CloseCodePolicyViolated, reason);
    QTimer::singleShot(kRefusalGraceMs, this, [this] {
        if (m_socket && !m_stopping)
            m_socket->abort();
    });
}

// The close makes a round trip through the worker's queue. Answers posted on the way are queued to
// this object ahead of the close, so they are handed to the socket first.
void Connection::shutdown() {
    if (m_stopping)
        return;
    m_worker->refuseNewRequests();
    // A worker paused on a client that does not read would hold the server up: cut such a client off.
    m_shuttingDown = true;
    // Queued behind the requests already received: they are answered (refused) before the socket closes.
    QMetaObject::invokeMethod(
        m_worker.get(),
        [this] {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_socket)
                        return;
                    m_socket->close(QWebSocketProtocol::CloseCodeGoingAway,
                                    QStringLiteral("El servidor se detiene"));
                    // A peer that never answers the closing handshake must not keep the server running.
                    QTimer::singleShot(kCloseGraceMs, this, [this] {
                        if (m_socket && !m_stopping)
                            m_socket->abort();
                    });
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void Connection::onSendWatch() {
    // While stopping, a send limit of 30000 ms drops to 10000, but one of 5000 stays as it is.
    const qint64 limit = m_shuttingDown ? qMin(kCloseGraceMs, m_sendTimeoutMs) : m_sendTimeoutMs;
    const qint64 blocked = m_channel->sendBlockedMs();
    if (!m_socket || m_stopping || blocked <= limit)
        return;
    logLine(
        LogLevel::Warning,
        QStringLiteral("conn=%1 closed: its answers waited unread for %2 s").arg(m_id).arg(blocked / 1000));
    m_socket->abort();
}

void Connection::onDisconnected() {
    if (m_stopping)
        return;
    // Lets the teardown run once and tells the grace timers that there is nothing left to abort.
    m_stopping = true;
    m_closing = true;
    m_loginDeadline.stop();
    m_sendWatch.stop();
    m_worker->refuseNewRequests();
    m_worker->cancelStatements();
    // Wakes a worker paused on sending and cancels what runs for the client (ConnectionChannel).
    m_channel->clientGone();
    logLine(LogLevel::Info, QStringLiteral("conn=%1 disconnected (%2)").arg(m_id).arg(m_socket->closeCode()));
    ConnectionWorker* worker = m_worker.get();
    QMetaObject::invokeMethod(
        worker,
        [worker] {
            // Runs on the worker's thread, which owns the session and database connection, and
            // behind the frames already queued. The thread's event loop ends only after that.
            worker->finish();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
}

void Connection::onWorkerEnded() {
    // The finished signal comes slightly before the thread has really ended. Waiting here makes it
    // right to destroy the worker from this thread.
    m_thread.wait();
    m_worker.reset();
    // release() leaves m_socket null, which calls still queued from post() or the worker's
    // callbacks test for.
    m_socket.release()->deleteLater();
    // Kept last, because a receiver may delete this object.
    emit ended(this);
}

} // namespace zbs
