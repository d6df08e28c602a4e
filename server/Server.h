#pragma once
// The listening side of the application server: accepts WebSocket connections (ws://, or wss:// with a
// certificate) and gives each its own Connection; keeps the connections within the configured numbers,
// the ones not logged in yet within their own smaller number so that they never crowd out the users who did
// (the newcomer takes the place of the longest idle of them); on shutdown lets every running call finish and
// closes every connection before it reports that it stopped.
#include "MethodRegistry.h"
#include "Session.h"
#include "platform/core/Result.h"
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocketServer>

namespace zbs {

class Connection;

class Server : public QObject {
    Q_OBJECT
public:
    Server(const ServerConfig& config, const MethodRegistry& registry, QObject* parent = nullptr);
    ~Server() override;

    // Starts listening; the URL clients connect to (with the port actually taken when port is 0).
    zb::Result<QUrl> listen(const QHostAddress& address, quint16 port, const QString& certFile,
                            const QString& keyFile);
    void shutdown();

signals:
    void stopped();

private:
    void onTcpConnection();
    void onNewConnection();
    void onEnded(Connection* connection);
    // Makes room for one more connection when it is needed and may be had; false when it may not.
    bool makeRoom();

    const ServerConfig& m_config;
    const MethodRegistry& m_registry;
    static QString peerKey(const QHostAddress& address, quint16 port);

    struct Handshake {
        QPointer<QTcpSocket> socket;
        qint64 since; // order of arrival
    };
    std::unique_ptr<QTcpServer> m_listener;
    std::unique_ptr<QWebSocketServer> m_server; // opening handshakes only
    QHash<QString, Handshake> m_handshakes;     // by peer address and port
    qint64 m_nextHandshake = 0;
    QSet<Connection*> m_connections;
    int m_nextId = 1;
    bool m_stopping = false;
};

} // namespace zbs
