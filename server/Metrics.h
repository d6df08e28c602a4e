#pragma once
// The server's counters for monitoring, shared by every thread and read as Prometheus text: connections,
// calls by operation and method with a latency histogram, running closings, evaluations closed and refused,
// database errors. Labels only ever hold the server's own names (its operations, its registered methods),
// never a text a client chose, so the set of series stays bounded.
#include <QHash>
#include <QString>
#include <array>
#include <atomic>
#include <mutex>

namespace zbs {

class Metrics {
public:
    static Metrics& instance();

    void connectionOpened() { ++m_connections; }
    void connectionClosed() { --m_connections; }
    // One answered request: the protocol operation, the registered method of an invoke (empty otherwise or
    // when it was refused before a method was found), and its time.
    void recordCall(const QString& op, const QString& method, double seconds);
    void databaseError() { ++m_databaseErrors; }
    void closingStarted() { ++m_runningClosings; }
    void closingEnded() { --m_runningClosings; }
    void closingRows(int processed, int refused);

    // The exposition in the Prometheus text format, version 0.0.4.
    QString text() const;

    // Upper bounds of the latency buckets, in seconds.
    static constexpr std::array<double, 14> kBuckets = {0.001, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                        0.5,   1,     2.5,  5,     10,   60,  300};

private:
    struct Histogram {
        std::array<quint64, kBuckets.size()> buckets{}; // not cumulative: the calls within each bound
        quint64 count = 0;
        double sum = 0;
    };

    std::atomic<qint64> m_connections{0};
    std::atomic<qint64> m_databaseErrors{0};
    std::atomic<qint64> m_runningClosings{0};
    std::atomic<qint64> m_rowsClosed{0};
    std::atomic<qint64> m_rowsRefused{0};
    mutable std::mutex m_mutex;
    QHash<QString, Histogram> m_calls; // by "op\tmethod"
};

inline Metrics& metrics() {
    return Metrics::instance();
}

// Counts a connection as open for its lifetime.
struct CountedConnection {
    CountedConnection() { metrics().connectionOpened(); }
    ~CountedConnection() { metrics().connectionClosed(); }
    CountedConnection(const CountedConnection&) = delete;
    CountedConnection& operator=(const CountedConnection&) = delete;
};

// Counts a closing as running for its lifetime.
struct RunningClosing {
    RunningClosing() { metrics().closingStarted(); }
    ~RunningClosing() { metrics().closingEnded(); }
    RunningClosing(const RunningClosing&) = delete;
    RunningClosing& operator=(const RunningClosing&) = delete;
};

} // namespace zbs
