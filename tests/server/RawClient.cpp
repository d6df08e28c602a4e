/*
 * Drives one WebSocket from blocking test code. Binary frames that arrive while an event loop runs
 * gather in a queue, and reads take them out oldest first. Opening, reading and awaiting the close
 * share one helper that runs a nested event loop; sends do not wait for an answer.
 */
#include "RawClient.h"

#include "rpc/RpcCodec.h"
#include "rpc/RpcMessages.h"
#include <QEventLoop>
#include <QTimer>

namespace zbtest {

namespace {

// Runs the event loop until done() holds or the time is up.
template <class Done> bool waitFor(QWebSocket& socket, int timeoutMs, Done done) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto c1 = QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &loop, &QEventLoop::quit);
    auto c2 = QObject::connect(&socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
    auto c3 = QObject::connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // Socket signals end exec() early, so done() is tested again; the single-shot timer is
    // inactive once fired, which ends the loop.
    while (!done() && timer.isActive())
        loop.exec();
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    QObject::disconnect(c3);
    return done();
}

} // namespace

bool RawClient::open(const QUrl& url, int timeoutMs) {
    // Connected before waitFor's handler, so a frame is queued before done() looks. Call open()
    // once: a second connection would queue each frame twice.
    QObject::connect(&m_socket, &QWebSocket::binaryMessageReceived,
                     [this](const QByteArray& b) { m_frames.append(b); });
    m_socket.open(url);
    return waitFor(m_socket, timeoutMs,
                   [this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
}

void RawClient::sendBinary(const QByteArray& bytes) {
    m_socket.sendBinaryMessage(bytes);
}

void RawClient::sendText(const QString& text) {
    m_socket.sendTextMessage(text);
}

void RawClient::send(const QVariantMap& frame) {
    sendBinary(rpc::encodeCbor(frame).value());
}

QVariantMap RawClient::next(int timeoutMs) {
    if (!waitFor(m_socket, timeoutMs, [this] { return !m_frames.isEmpty(); }))
        return {};
    // A frame that fails to decode is still consumed and gives an empty map, as a timeout does.
    auto decoded = rpc::decodeCbor(m_frames.takeFirst());
    return decoded ? decoded->toMap() : QVariantMap();
}

bool RawClient::waitClosed(int timeoutMs) {
    return waitFor(m_socket, timeoutMs,
                   [this] { return m_socket.state() == QAbstractSocket::UnconnectedState; });
}

bool RawClient::hello() {
    send({{QStringLiteral("op"), QStringLiteral("hello")},
          {QStringLiteral("id"), 1},
          {QStringLiteral("version"), rpc::kProtocolVersion}});
    // Takes the oldest queued frame as the reply, so read earlier ones first.
    return next().value(QStringLiteral("version")).toInt() == rpc::kProtocolVersion;
}

} // namespace zbtest
