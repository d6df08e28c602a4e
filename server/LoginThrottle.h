#pragma once
// Slows down password guessing: after a few failed logins of one user name, or many from one peer address,
// the next attempt waits its turn, and the wait doubles with every further failure up to a ceiling. Attempts
// for a throttled name or address are spaced by that wait, however many connections they come through. A
// failure is forgotten some minutes after the last one; a successful login clears its user name. Times are
// monotonic milliseconds given by the caller. Thread-safe.
#include <QHash>
#include <QMutex>
#include <QString>

namespace zbs {

class LoginThrottle {
public:
    static constexpr int kFreeUserFailures = 3;  // failures of one user name before the slowdown
    static constexpr int kFreePeerFailures = 20; // failures from one address (offices share one)
    static constexpr qint64 kFirstWaitMs = 1000;
    static constexpr qint64 kMaxWaitMs = 16000;
    static constexpr qint64 kForgetMs = 15 * 60 * 1000;
    static constexpr int kMaxEntries = 20000; // names and addresses remembered at most

    static qint64 now();

    // How long an attempt for user from peer must wait before its credential is checked; 0: check it now,
    // and the next attempt of a throttled name or address waits a full turn after this one.
    qint64 admit(const QString& user, const QString& peer, qint64 nowMs);
    void failed(const QString& user, const QString& peer, qint64 nowMs);
    void succeeded(const QString& user);
    qsizetype remembered() const; // names and addresses with failures on record

private:
    struct Entry {
        int failures = 0;
        qint64 lastFailure = 0;
        qint64 next = 0; // no attempt before this time
    };
    static QString userKey(const QString& user);
    static QString peerKey(const QString& peer);
    static qint64 waitAfter(int failures, int free);
    Entry* find(const QString& key, qint64 nowMs);
    Entry& entry(const QString& key, qint64 nowMs);
    void reserve(const QString& key, int free, qint64 nowMs);
    void record(const QString& key, int free, qint64 nowMs);
    void makeRoom(qint64 nowMs);

    mutable QMutex m_mutex;
    QHash<QString, Entry> m_entries;
};

} // namespace zbs
