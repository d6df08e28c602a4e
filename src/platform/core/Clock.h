#pragma once
// The wall clock. Stopwatches, audit times and elapsed-time texts read it through the platform so that a
// test can fix the time and move it forward without sleeping.
#include <QDateTime>
#include <memory>
#include <mutex>

namespace zb {

class Clock {
public:
    virtual ~Clock() = default;
    // The current local date-time.
    virtual QDateTime now() const = 0;

    static std::unique_ptr<Clock> createDefault();
};

class SystemClock : public Clock {
public:
    QDateTime now() const override;
};

// A clock that shows the time it was given until it is moved. Readable from any thread.
class FakeClock : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2024, 1, 1), QTime(8, 0)));
    QDateTime now() const override;
    void set(const QDateTime& time);
    void advanceMSecs(qint64 msecs);

private:
    mutable std::mutex m_mutex;
    QDateTime m_now;
};

} // namespace zb
