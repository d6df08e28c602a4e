/*
 * Keeps failed logins in one hash that holds two kinds of key, user names and peer addresses, and
 * turns each key's failure count into the time of its next permitted attempt. A caller asks admit
 * before checking a credential, then reports the outcome through failed or succeeded. The public
 * methods that touch the table hold the mutex throughout, and the private helpers that use it rely
 * on that lock.
 */
#include "LoginThrottle.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <vector>

namespace zbs {

qint64 LoginThrottle::now() {
    return QDeadlineTimer::current().deadline();
}

QString LoginThrottle::userKey(const QString& user) {
    return QStringLiteral("u:") + user.trimmed().toUpper();
}

QString LoginThrottle::peerKey(const QString& peer) {
    return QStringLiteral("p:") + peer;
}

qint64 LoginThrottle::waitAfter(int failures, int free) {
    if (failures < free)
        return 0;
    // With free at 3, the third failure gives 1000 ms, the fourth 2000 and the seventh 16000, the
    // ceiling. Capping the doublings keeps the shift from overflowing however many failures pile
    // up.
    const int doublings = qMin(failures - free, 16);
    return qMin(kFirstWaitMs << doublings, kMaxWaitMs);
}

LoginThrottle::Entry* LoginThrottle::find(const QString& key, qint64 nowMs) {
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return nullptr;
    if (nowMs - it->lastFailure > kForgetMs && nowMs >= it->next) {
        m_entries.erase(it);
        return nullptr;
    }
    return &*it;
}

LoginThrottle::Entry& LoginThrottle::entry(const QString& key, qint64 nowMs) {
    if (Entry* e = find(key, nowMs))
        return *e;
    makeRoom(nowMs);
    return m_entries[key];
}

void LoginThrottle::makeRoom(qint64 nowMs) {
    if (m_entries.size() < kMaxEntries)
        return;
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = nowMs - it->lastFailure > kForgetMs ? m_entries.erase(it) : std::next(it);
    if (m_entries.size() < kMaxEntries)
        return;
    // Still full under a spray of names: the least recent quarter goes at once, so the table stays bounded
    // at a cost per failure that does not grow with it.
    std::vector<qint64> times;
    times.reserve(size_t(m_entries.size()));
    for (const Entry& e : std::as_const(m_entries))
        times.push_back(e.lastFailure);
    const auto cut = times.begin() + qsizetype(times.size() / 4);
    // Sorts only enough to place the quarter mark, index 5000 of 20000. Entries tied with it go
    // too, so a burst within one millisecond can drop more than a quarter.
    std::nth_element(times.begin(), cut, times.end());
    const qint64 cutoff = *cut;
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = it->lastFailure <= cutoff ? m_entries.erase(it) : std::next(it);
}

qsizetype LoginThrottle::remembered() const {
    QMutexLocker lock(&m_mutex);
    return m_entries.size();
}

qint64 LoginThrottle::admit(const QString& user, const QString& peer, qint64 nowMs) {
    QMutexLocker lock(&m_mutex);
    qint64 wait = 0;
    for (const QString& key : {userKey(user), peerKey(peer)})
        if (const Entry* e = find(key, nowMs))
            wait = qMax(wait, e->next - nowMs);
    if (wait > 0)
        return wait;
    // Booking the next turn under the same lock makes a simultaneous second attempt wait. A
    // refused attempt returns above, so retrying early never lengthens the wait.
    reserve(userKey(user), kFreeUserFailures, nowMs);
    reserve(peerKey(peer), kFreePeerFailures, nowMs);
    return 0;
}

void LoginThrottle::reserve(const QString& key, int free, qint64 nowMs) {
    if (Entry* e = find(key, nowMs))
        e->next = nowMs + waitAfter(e->failures, free);
}

void LoginThrottle::failed(const QString& user, const QString& peer, qint64 nowMs) {
    QMutexLocker lock(&m_mutex);
    record(userKey(user), kFreeUserFailures, nowMs);
    record(peerKey(peer), kFreePeerFailures, nowMs);
}

void LoginThrottle::record(const QString& key, int free, qint64 nowMs) {
    Entry& e = entry(key, nowMs);
    ++e.failures;
    e.lastFailure = nowMs;
    // A later turn already booked by admit must not be pulled forward.
    e.next = qMax(e.next, nowMs + waitAfter(e.failures, free));
}

void LoginThrottle::succeeded(const QString& user) {
    QMutexLocker lock(&m_mutex);
    m_entries.remove(userKey(user));
}

} // namespace zbs
