/*
 * Accepts WebSocket clients on a port the system picks and passes each binary message, decoded
 * from CBOR, to the subclass's answer(), which can reply through send().
 */
#include "StandInServer.h"

#include "rpc/RpcCodec.h"

namespace zbtest {

StandInServer::StandInServer() : m_server(QStringLiteral("test"), QWebSocketServer::NonSecureMode) {
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
        QWebSocket* socket = m_server.nextPendingConnection();
        socket->setParent(this);
        // Using the socket as context ends this connection together with the socket.
        connect(socket, &QWebSocket::binaryMessageReceived, socket, [this, socket](const QByteArray& bytes) {
            answer(socket, rpc::decodeCbor(bytes).value().toMap());
        });
    });
}

void StandInServer::send(QWebSocket* socket, const QVariantMap& reply) {
    socket->sendBinaryMessage(rpc::encodeCbor(reply).value());
}

} // namespace zbtest
