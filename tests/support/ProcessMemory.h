#pragma once
// A process's memory as /proc reports it, for tests that bound what the server or a unit may take.
#include <QtGlobal>

namespace zbtest {

constexpr qint64 kMiB = 1024 * 1024;

// Whether a process of this build shows its own memory: under the address sanitizer freed memory waits in
// its quarantine and every thread carries its shadow, so peaks say nothing about what the code holds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeaksAreTheProgramsOwn = false;
#else
constexpr bool kPeaksAreTheProgramsOwn = true;
#endif

// A size field of /proc/PID/status in bytes ("VmHWM" the peak, "VmRSS" the current size); -1 when unknown.
qint64 processMemory(qint64 pid, const char* field);
// Starts the peak (VmHWM) again from the current size; false when the process cannot be reached.
bool resetMemoryPeak(qint64 pid);

// Resets the peak of pid and answers how much it grew since, when asked.
class MemoryPhase {
public:
    explicit MemoryPhase(qint64 pid);
    qint64 peakGrowth() const;

private:
    qint64 m_pid;
    qint64 m_start;
};

} // namespace zbtest
