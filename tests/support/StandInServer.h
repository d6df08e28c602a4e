#pragma once
// A stand-in server on a free loopback port, in this thread, for what the real one cannot be made to do on
// cue. Every message a client sends is decoded and handed to answer(); the sockets are freed with the
// stand-in.
#include <QObject>
#include <QVariantMap>
#include <QWebSocket>
#include <QWebSocketServer>

namespace zbtest {

class StandInServer : public QObject {
public:
    StandInServer();
    quint16 port() const { return m_server.serverPort(); }

protected:
    virtual void answer(QWebSocket* socket, const QVariantMap& request) = 0;
    static void send(QWebSocket* socket, const QVariantMap& reply);

private:
    QWebSocketServer m_server;
};

} // namespace zbtest
