#pragma once
// Serves the requests of one connection on that connection's own thread: decodes each frame, checks the
// login, runs the method or provider call and sends the answer frames. Requests of one connection therefore
// run one at a time, in order, on one database connection, and never wait for another connection's.
#include "MethodRegistry.h"
#include "Metrics.h"
#include "Session.h"
#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <atomic>
#include <functional>

namespace zbs {

class ConnectionWorker : public QObject {
    Q_OBJECT
public:
    // send posts one encoded frame to the socket (any thread); closeSocket asks for the socket to be closed.
    ConnectionWorker(const ServerConfig& config, const MethodRegistry& registry, int connectionId,
                     const QString& peer, std::function<void(QByteArray)> send,
                     std::function<void()> closeSocket);

    void handle(const QByteArray& frame);
    // After this, every request that has not started yet is answered with the error "shutdown".
    void refuseNewRequests() { m_refusing = true; }
    // Any thread: the client went away; the client statement running for it stops.
    void cancelStatements() { m_session.cancelStatements(); }
    // Ends the connection's work on this thread: releases its database connection.
    void finish();

private:
    struct Outcome {
        QString subject; // method or provider
        QString text;    // "ok", "result=1", "error notLoggedIn"...
    };

    Outcome dispatch(const QString& op, qint64 id, const QVariantMap& request);
    Outcome hello(qint64 id, const QVariantMap& request);
    Outcome invoke(qint64 id, const QVariantMap& request);
    Outcome open(qint64 id, const QVariantMap& request);
    Outcome execute(qint64 id, const QVariantMap& request);
    Outcome apply(qint64 id, const QVariantMap& request);
    void requireLogin(const QString& what) const;

    // The session's place among those that hold database connections (ServerConfig::databaseSessions).
    void takeDatabasePlace();
    void giveDatabasePlaceBack();

    void sendFrame(const QVariantMap& frame);
    void sendError(qint64 id, const QString& code, const QString& message);

    const MethodRegistry& m_registry;
    CountedConnection m_counted;
    Session m_session;
    std::function<void(QByteArray)> m_send;
    std::function<void()> m_closeSocket;
    bool m_helloDone = false;
    bool m_holdsDatabasePlace = false;
    QTimer* m_idle = nullptr; // created on the worker's thread
    std::atomic<bool> m_refusing{false};
};

} // namespace zbs
