#include "Connection.h"

#include "ServerLog.h"
#include "rpc/RpcCodec.h"
#include "rpc/RpcMessages.h"
#include <QTimer>

namespace zbs {

Connection::Connection(std::unique_ptr<QWebSocket> socket, int id, const ServerConfig& config,
                       const MethodRegistry& registry, QObject* parent)
    : QObject(parent), m_id(id), m_socket(std::move(socket)) {
    m_socket->setMaxAllowedIncomingMessageSize(quint64(rpc::kMaxMessageBytes));
    m_socket->setMaxAllowedIncomingFrameSize(quint64(rpc::kMaxMessageBytes));
    const QString peer = m_socket->peerAddress().toString();
    m_worker = std::make_unique<ConnectionWorker>(
        config, registry, id, peer,
        [this](QByteArray bytes) {
            QMetaObject::invokeMethod(
                this,
                [this, bytes = std::move(bytes)] {
                    if (m_socket)
                        m_socket->sendBinaryMessage(bytes);
                },
                Qt::QueuedConnection);
        },
        [this] {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_socket)
                        m_socket->close();
                },
                Qt::QueuedConnection);
        });
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, this, &Connection::onWorkerEnded, Qt::QueuedConnection);
    connect(m_socket.get(), &QWebSocket::binaryMessageReceived, this, &Connection::onBinary);
    connect(m_socket.get(), &QWebSocket::textMessageReceived, this, &Connection::onText);
    connect(m_socket.get(), &QWebSocket::disconnected, this, &Connection::onDisconnected);
    m_thread.setObjectName(QStringLiteral("conn-%1").arg(id));
    m_thread.start();
    logLine(LogLevel::Info, QStringLiteral("conn=%1 connected from %2").arg(id).arg(peer));
}

Connection::~Connection() {
    if (m_thread.isRunning()) {
        m_thread.quit();
        m_thread.wait();
    }
}

void Connection::onBinary(const QByteArray& frame) {
    ConnectionWorker* worker = m_worker.get();
    QMetaObject::invokeMethod(
        worker, [worker, frame] { worker->handle(frame); }, Qt::QueuedConnection);
}

void Connection::onText(const QString&) {
    m_socket->sendBinaryMessage(
        rpc::encodeCbor(rpc::errorFrame(0, rpc::err::malformed,
                                        QStringLiteral("El servidor sólo acepta mensajes binarios (CBOR).")))
            .value());
}

void Connection::shutdown() {
    if (m_stopping)
        return;
    m_worker->refuseNewRequests();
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

void Connection::onDisconnected() {
    if (m_stopping)
        return;
    m_stopping = true;
    m_worker->refuseNewRequests();
    m_worker->cancelStatements();
    logLine(LogLevel::Info, QStringLiteral("conn=%1 disconnected (%2)").arg(m_id).arg(m_socket->closeCode()));
    ConnectionWorker* worker = m_worker.get();
    QMetaObject::invokeMethod(
        worker,
        [worker] {
            worker->finish();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
}

void Connection::onWorkerEnded() {
    m_thread.wait();
    m_worker.reset();
    m_socket.release()->deleteLater();
    emit ended(this);
}

} // namespace zbs
