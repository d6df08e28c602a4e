/*
 * Keeps the byte and request counts of one connection behind a single mutex and makes a sender
 * wait on them. An answer's bytes are first reserved, pass to the socket's count through handed,
 * and drop out as socketWrote reports a smaller backlog; both calls wake reserve to test again.
 * clientGone ends such waits for good, since the gone flag is never reset.
 */
#include "ConnectionChannel.h"

#include <QDeadlineTimer>
#include <vector>

namespace zbs {

namespace {

qint64 monotonicMs() {
    return QDeadlineTimer::current().deadline();
}

} // namespace

bool ConnectionChannel::reserve(qint64 bytes) {
    QMutexLocker lock(&m_mutex);
    while (!m_gone) {
        const qint64 unsent = m_inFlight + m_socketUnsent;
        // With nothing unsent a frame passes whatever its size, or one above the limit could never
        // go out. With 6 MiB unsent, a 2 MiB frame just fits and a 3 MiB one waits.
        if (unsent == 0 || unsent + bytes <= kUnsentLimitBytes)
            break;
        // Set on the first pass only, so that later wakes do not restart the measured wait.
        if (m_blockedSince == 0)
            m_blockedSince = monotonicMs();
        m_drained.wait(&m_mutex);
    }
    m_blockedSince = 0;
    if (m_gone)
        return false;
    m_inFlight += bytes;
    return true;
}

void ConnectionChannel::handed(qint64 bytes, qint64 socketUnsent) {
    QMutexLocker lock(&m_mutex);
    m_inFlight -= bytes;
    m_socketUnsent = socketUnsent;
    m_drained.wakeAll();
}

void ConnectionChannel::socketWrote(qint64 socketUnsent) {
    QMutexLocker lock(&m_mutex);
    m_socketUnsent = socketUnsent;
    m_drained.wakeAll();
}

qint64 ConnectionChannel::unsentBytes() const {
    QMutexLocker lock(&m_mutex);
    return m_inFlight + m_socketUnsent;
}

qint64 ConnectionChannel::sendBlockedMs() const {
    QMutexLocker lock(&m_mutex);
    // At least 1 while waiting, because 0 means not waiting.
    return m_blockedSince == 0 ? 0 : qMax<qint64>(1, monotonicMs() - m_blockedSince);
}

void ConnectionChannel::requestQueued(qint64 bytes) {
    QMutexLocker lock(&m_mutex);
    ++m_queuedRequests;
    m_queuedBytes += bytes;
}

void ConnectionChannel::requestServed(qint64 bytes) {
    QMutexLocker lock(&m_mutex);
    --m_queuedRequests;
    m_queuedBytes -= bytes;
}

int ConnectionChannel::queuedRequests() const {
    QMutexLocker lock(&m_mutex);
    return m_queuedRequests;
}

qint64 ConnectionChannel::queuedBytes() const {
    QMutexLocker lock(&m_mutex);
    return m_queuedBytes;
}

void ConnectionChannel::clientGone() {
    std::vector<std::function<void()>> callbacks;
    {
        QMutexLocker lock(&m_mutex);
        if (m_gone)
            return;
        // Set under the same lock as the copy below, so a callback being registered either is in
        // the copy or finds the flag set.
        m_gone = true;
        m_drained.wakeAll();
        for (auto& [handle, callback] : m_onGone)
            callbacks.push_back(callback);
    }
    // Outside the lock: a callback may remove itself or ask for the state.
    for (const auto& callback : callbacks)
        callback();
}

bool ConnectionChannel::isClientGone() const {
    QMutexLocker lock(&m_mutex);
    return m_gone;
}

int ConnectionChannel::whenClientGone(std::function<void()> onGone) {
    QMutexLocker lock(&m_mutex);
    if (m_gone) {
        // Unlocked first, as the callback may call this object again and the mutex is not
        // recursive. The 0 returned matches no stored handle, since those start at 1.
        lock.unlock();
        onGone();
        return 0;
    }
    const int handle = m_nextHandle++;
    m_onGone.emplace(handle, std::move(onGone));
    return handle;
}

void ConnectionChannel::removeWhenClientGone(int handle) {
    QMutexLocker lock(&m_mutex);
    m_onGone.erase(handle);
}

} // namespace zbs
