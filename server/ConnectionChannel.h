#pragma once
// What a connection's socket side (the server's main thread) and its worker thread share, under one lock:
// the answer bytes not yet written to the network, so that a worker waits while its client does not read
// instead of piling answers up in memory; the requests received and not yet served; and whether the client
// is still there, with the callbacks that run the moment it goes (a running statement cancels itself there).
#include <QMutex>
#include <QWaitCondition>
#include <functional>
#include <map>

namespace zbs {

class ConnectionChannel {
public:
    // Answer bytes that may wait for the network before a worker pauses.
    static constexpr qint64 kUnsentLimitBytes = 8 << 20;

    // Worker: room for bytes more answer bytes. Waits while the unsent bytes would pass the limit (one
    // frame alone always fits) and the client is there; false when the client is gone.
    bool reserve(qint64 bytes);
    // Socket side: bytes were handed to the socket, which now holds socketUnsent bytes not yet written.
    void handed(qint64 bytes, qint64 socketUnsent);
    void socketWrote(qint64 socketUnsent);
    qint64 unsentBytes() const;
    // How long the worker has been waiting for the client to read (ms), 0 when it is not waiting.
    qint64 sendBlockedMs() const;

    // Socket side when a frame arrives, worker when it is served.
    void requestQueued(qint64 bytes);
    void requestServed(qint64 bytes);
    int queuedRequests() const;
    qint64 queuedBytes() const;

    // Socket side, once, when the socket has disconnected: wakes a waiting worker and runs every callback.
    void clientGone();
    bool isClientGone() const;
    // Runs onGone on the socket side when the client goes (at once when it is gone already), until
    // removed. Keep the callback short and thread-safe: sqlite3_interrupt, PQcancel and the like.
    int whenClientGone(std::function<void()> onGone);
    void removeWhenClientGone(int handle);

private:
    mutable QMutex m_mutex;
    QWaitCondition m_drained;
    qint64 m_inFlight = 0;     // reserved by the worker, not yet handed to the socket
    qint64 m_socketUnsent = 0; // in the socket's buffer
    qint64 m_blockedSince = 0; // monotonic ms when the worker started waiting, 0 when it does not
    int m_queuedRequests = 0;
    qint64 m_queuedBytes = 0;
    bool m_gone = false;
    int m_nextHandle = 1;
    std::map<int, std::function<void()>> m_onGone;
};

} // namespace zbs
