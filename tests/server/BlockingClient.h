#pragma once
// A WebSocket client on a plain blocking socket, without an event loop: it reads only when asked, so a test
// can make it stop reading, keep hundreds of them open at little cost, or use them from several threads.
#include <QByteArray>
#include <QUrl>
#include <QVariantMap>
#include <optional>

namespace zbtest {

class BlockingClient {
public:
    BlockingClient() = default;
    ~BlockingClient();
    BlockingClient(const BlockingClient&) = delete;
    BlockingClient& operator=(const BlockingClient&) = delete;

    // TCP connection and the opening handshake; receiveBuffer > 0 sets a small kernel receive buffer first.
    bool open(const QUrl& url, int receiveBuffer = 0);
    // Only the TCP connection, and bytes written as they are: for a peer that never ends its handshake.
    bool connectTcp(const QUrl& url, int receiveBuffer = 0);
    bool writeRaw(const QByteArray& bytes);
    bool sendBinary(const QByteArray& payload);
    bool send(const QVariantMap& frame); // encoded as CBOR
    // The next binary message, decoded; nullopt when the socket closed or nothing came in time.
    std::optional<QVariantMap> next(int timeoutMs = 30000);
    // Whether the server has closed the connection (a close frame, end of stream or reset), without
    // waiting longer than timeoutMs; messages that come first are skipped.
    bool waitClosed(int timeoutMs);
    void close();
    // hello with the current protocol version; true when accepted.
    bool hello();
    // hello and ProgramLogin with the login input; the login's result (-1 when no answer came).
    void sendLogin(const QVariantList& in, int id = 2);
    int login(const QVariantList& in);

private:
    bool readExact(char* out, qint64 n, int timeoutMs);
    // One message: its opcode (1 text, 2 binary, 8 close) and payload; false when the socket failed.
    bool readMessage(int* opcode, QByteArray* payload, int timeoutMs);

    int m_fd = -1;
    bool m_closed = false; // the server ended the stream
    QByteArray m_buffered; // bytes read past the handshake
};

} // namespace zbtest
