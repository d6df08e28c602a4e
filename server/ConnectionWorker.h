#pragma once
// Serves the requests of one connection on that connection's own thread: decodes each frame, checks the
// login, runs the method or provider call and sends the answer frames. Requests of one connection therefore
// run one at a time, in order, on one database connection, and never wait for another connection's.
#include "MethodRegistry.h"
#include "Metrics.h"
#include "Session.h"
#include <QByteArray>
#include <QObject>
#include <QQueue>
#include <QTimer>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>

namespace zbs {

class ConnectionWorker : public QObject {
    Q_OBJECT
public:
    // post hands one encoded frame to the socket (any thread); closeSocket asks for the socket to be closed;
    // loginChanged tells the socket side that the session logged in or out, before the answer that says so.
    ConnectionWorker(const ServerConfig& config, const MethodRegistry& registry, int connectionId,
                     const QString& peer, std::shared_ptr<ConnectionChannel> channel,
                     std::function<void(QByteArray)> post, std::function<void()> closeSocket,
                     std::function<void(bool)> loginChanged);

    // Takes the next frame of the connection (channel().requestQueued was called for it) and serves the
    // waiting ones in order.
    void handle(const QByteArray& frame);
    // After this, every request that has not started yet is answered with the error "shutdown".
    void refuseNewRequests() { m_refusing = true; }
    // Any thread: the client went away; the client statement running for it stops.
    void cancelStatements() { m_session.cancelStatements(); }
    // Ends the connection's work on this thread: releases its database connection.
    void finish();

private:
    struct Outcome {
        QString subject;   // method or provider
        QString text;      // "ok", "result=1", "error notLoggedIn"...
        qint64 waitMs = 0; // the request waits this long before it runs
    };

    void serveWaiting();
    qint64 serve(const QByteArray& frame); // > 0: the frame must wait this long and be served again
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
    void giveLoginPlaceBack();
    bool acquire(QSemaphore& places) const;

    // Waits while the client has too much unread; throws when it has gone.
    void send(QByteArray bytes);
    void sendFrame(const QVariantMap& frame);
    void sendError(qint64 id, const QString& code, const QString& message);

    const MethodRegistry& m_registry;
    CountedConnection m_counted;
    std::shared_ptr<ConnectionChannel> m_channel;
    Session m_session;
    std::function<void(QByteArray)> m_post;
    std::function<void()> m_closeSocket;
    std::function<void(bool)> m_loginChanged;
    QQueue<QByteArray> m_waiting;
    bool m_parked = false; // the head of m_waiting waits for its time
    bool m_helloDone = false;
    bool m_holdsDatabasePlace = false;
    bool m_holdsLoginPlace = false; // one of ServerConfig::loginDatabaseSessions
    QTimer* m_idle = nullptr;       // created on the worker's thread
    std::atomic<bool> m_refusing{false};
};

} // namespace zbs
