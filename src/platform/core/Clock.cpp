/*
 * Supplies the time from the system clock or from a stored value that callers set and advance
 * under a mutex.
 */
#include "platform/core/Clock.h"

namespace zb {

std::unique_ptr<Clock> Clock::createDefault() {
    return std::make_unique<SystemClock>();
}

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTime();
}

FakeClock::FakeClock(QDateTime start) : m_now(std::move(start)) {}

QDateTime FakeClock::now() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

void FakeClock::set(const QDateTime& time) {
    std::lock_guard lock(m_mutex);
    m_now = time;
}

void FakeClock::advanceMSecs(qint64 msecs) {
    // One lock spans the read and the write, so concurrent advances add up.
    std::lock_guard lock(m_mutex);
    m_now = m_now.addMSecs(msecs);
}

} // namespace zb
