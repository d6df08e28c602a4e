/*
 * Speaks the client half of the WebSocket protocol by hand: a TCP connection, the HTTP upgrade,
 * masked frames going out and server frames coming in, with CBOR maps as payload. Reads are
 * layered: readExact takes bytes under a deadline, readMessage joins fragments into a message, and
 * next and waitClosed decide what to do with it. A connection comes first, through open, and then
 * hello before other calls, as login does. Messages are taken from one stream in order, so one
 * that waitClosed skips is no longer there for next.
 */
#include "BlockingClient.h"

#include "rpc/RpcCodec.h"
#include "rpc/RpcMessages.h"
#include <QDeadlineTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zbtest {

BlockingClient::~BlockingClient() {
    close();
}

// Can be called more than once: m_fd goes back to -1, so the destructor does not close a
// descriptor number that the system may have given to something else since.
void BlockingClient::close() {
    m_closed = true;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// The host must be an IPv4 address in digits, because inet_pton does not resolve names. When
// connecting fails, the descriptor stays in m_fd and close releases it.
bool BlockingClient::connectTcp(const QUrl& url, int receiveBuffer) {
    m_closed = false;
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_fd < 0)
        return false;
    // Set before connecting, since TCP agrees on its window scale in the opening exchange.
    if (receiveBuffer > 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(url.port()));
    ::inet_pton(AF_INET, url.host().toLatin1().constData(), &address.sin_addr);
    return ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool BlockingClient::writeRaw(const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error; without it SIGPIPE would end the whole test process.
        const ssize_t r = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        sent += r;
    }
    return true;
}

bool BlockingClient::open(const QUrl& url, int receiveBuffer) {
    if (!connectTcp(url, receiveBuffer))
        return false;
    const QByteArray request = "GET / HTTP/1.1\r\nHost: " + url.host().toLatin1() + ':' +
                               QByteArray::number(url.port()) +
                               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                               "Sec-WebSocket-Version: 13\r\n\r\n";
    if (!writeRaw(request))
        return false;
    QByteArray answer;
    char c;
    // One byte at a time, so reading stops exactly at the blank line and a frame the server sends
    // right behind it stays in the socket for readMessage.
    while (!answer.endsWith("\r\n\r\n")) {
        if (!readExact(&c, 1, 10000))
            return false;
        answer.append(c);
    }
    return answer.startsWith("HTTP/1.1 101");
}

// The length takes one of three forms: up to 125 in the second byte itself, else 126 and two
// bytes, or 127 and eight, high byte first. For 300 bytes that is 0xFE, 0x01, 0x2C. The 0x80 bit
// says that a mask follows.
bool BlockingClient::sendBinary(const QByteArray& payload) {
    QByteArray frame;
    frame.append(char(0x82)); // final fragment, binary
    const qint64 n = payload.size();
    if (n < 126) {
        frame.append(char(0x80 | n));
    } else if (n < 65536) {
        frame.append(char(0x80 | 126));
        frame.append(char(n >> 8));
        frame.append(char(n & 0xff));
    } else {
        frame.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((n >> shift) & 0xff));
    }
    // The protocol obliges clients to mask, and any four bytes will do.
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(mask, 4);
    const qsizetype start = frame.size();
    frame.append(payload);
    for (qsizetype i = 0; i < n; ++i)
        frame[start + i] = char(frame[start + i] ^ mask[i % 4]);
    return writeRaw(frame);
}

bool BlockingClient::send(const QVariantMap& frame) {
    return sendBinary(rpc::encodeCbor(frame).value());
}

// The deadline covers all n bytes together, not each recv. Running out of time leaves m_closed
// alone, so waitClosed can tell a silent server from one that hung up.
bool BlockingClient::readExact(char* out, qint64 n, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (n > 0) {
        if (!m_buffered.isEmpty()) {
            const qint64 take = qMin<qint64>(n, m_buffered.size());
            memcpy(out, m_buffered.constData(), size_t(take));
            m_buffered.remove(0, take);
            out += take;
            n -= take;
            continue;
        }
        pollfd p{m_fd, POLLIN, 0};
        // With no time left, poll still gets a zero wait and so finds data that has already
        // arrived.
        if (::poll(&p, 1, int(qMax<qint64>(0, deadline.remainingTime()))) <= 0)
            return false;
        const ssize_t r = ::recv(m_fd, out, size_t(n), 0);
        // Zero is the end of the stream, a negative result an error such as a reset; both count as
        // closed.
        if (r <= 0) {
            m_closed = true;
            return false;
        }
        out += r;
        n -= r;
    }
    return true;
}

// The timeout applies to each read of a header, length or body, so a message in several parts may
// take longer in total.
bool BlockingClient::readMessage(int* opcode, QByteArray* payload, int timeoutMs) {
    payload->clear();
    *opcode = 0;
    for (;;) {
        unsigned char head[2];
        if (!readExact(reinterpret_cast<char*>(head), 2, timeoutMs))
            return false;
        // Servers do not mask, so the low seven bits are the length and no mask follows.
        qint64 n = head[1] & 0x7f;
        int extra = n == 126 ? 2 : n == 127 ? 8 : 0;
        if (extra) {
            unsigned char len[8];
            if (!readExact(reinterpret_cast<char*>(len), extra, timeoutMs))
                return false;
            n = 0;
            for (int i = 0; i < extra; ++i)
                n = (n << 8) | len[i];
        }
        QByteArray part(n, Qt::Uninitialized);
        if (n > 0 && !readExact(part.data(), n, timeoutMs))
            return false;
        // Ping and pong may come between the fragments of a message, so they are skipped without
        // touching what has been gathered. A continuation has opcode 0 and keeps the opcode of the
        // first fragment.
        const int op = head[0] & 0x0f;
        if (op >= 8 && op != 8)
            continue; // ping, pong
        if (op != 0)
            *opcode = op;
        payload->append(part);
        if (head[0] & 0x80)
            return true;
    }
}

std::optional<QVariantMap> BlockingClient::next(int timeoutMs) {
    int opcode = 0;
    QByteArray payload;
    while (readMessage(&opcode, &payload, timeoutMs)) {
        if (opcode == 8)
            return std::nullopt;
        if (opcode != 2)
            continue;
        // A message that cannot be decoded gives an empty map and not nullopt, which is kept for a
        // closed or silent connection.
        auto decoded = rpc::decodeCbor(payload);
        return decoded ? decoded->toMap() : QVariantMap();
    }
    return std::nullopt;
}

bool BlockingClient::waitClosed(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    int opcode = 0;
    QByteArray payload;
    // At least one look, however short the time.
    do {
        if (m_fd < 0 || m_closed || !readMessage(&opcode, &payload, int(deadline.remainingTime())))
            break;
    } while (opcode != 8 && !deadline.hasExpired());
    // readMessage sets the opcode to 0 before it reads, so a plain timeout ends as false.
    return m_fd < 0 || m_closed || opcode == 8;
}

bool BlockingClient::hello() {
    send({{QStringLiteral("op"), QStringLiteral("hello")},
          {QStringLiteral("id"), 1},
          {QStringLiteral("version"), rpc::kProtocolVersion}});
    const auto answer = next();
    return answer && answer->value(QStringLiteral("version")).toInt() == rpc::kProtocolVersion;
}

void BlockingClient::sendLogin(const QVariantList& in, int id) {
    send({{QStringLiteral("op"), QStringLiteral("invoke")},
          {QStringLiteral("id"), id},
          {QStringLiteral("method"), QStringLiteral("ProgramLogin")},
          {QStringLiteral("args"), QVariantList{in, QVariantList(), QString()}}});
}

int BlockingClient::login(const QVariantList& in) {
    if (!hello())
        return -1;
    sendLogin(in);
    const auto answer = next();
    return answer && answer->contains(QStringLiteral("result"))
               ? answer->value(QStringLiteral("result")).toInt()
               : -1;
}

} // namespace zbtest
