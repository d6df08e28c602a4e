#pragma once
// A bare WebSocket to the server, for the frames that the real client never sends (malformed, oversized,
// text, out of order).
#include <QByteArray>
#include <QList>
#include <QUrl>
#include <QVariantMap>
#include <QWebSocket>

namespace zbtest {

class RawClient {
public:
    bool open(const QUrl& url, int timeoutMs = 10000);
    void sendBinary(const QByteArray& bytes);
    void sendText(const QString& text);
    void send(const QVariantMap& frame); // encoded as CBOR
    // The next frame the server sent, decoded; an empty map when none came in time.
    QVariantMap next(int timeoutMs = 10000);
    bool waitClosed(int timeoutMs = 10000);
    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // hello with the current protocol version; true when the server accepted it.
    bool hello();

private:
    QWebSocket m_socket;
    QList<QByteArray> m_frames;
};

} // namespace zbtest
