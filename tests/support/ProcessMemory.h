#pragma once
// A process's memory as /proc reports it, for tests that bound what the server or a unit may take.
#include <QtGlobal>

namespace zbtest {

constexpr qint64 kMiB = 1024 * 1024;

// A size field of /proc/PID/status in bytes ("VmHWM" the peak, "VmRSS" the current size, "RssFile" its
// pages mapped from files); -1 when unknown.
qint64 processMemory(qint64 pid, const char* field);
// Starts the peak (VmHWM) again from the current size; false when the process cannot be reached.
bool resetMemoryPeak(qint64 pid);

// Resets the peak of pid and answers how much it grew since, when asked. The pages of the program's files
// (its libraries) that the system took back under memory pressure and that came back meanwhile are not
// growth: they are left out.
class MemoryPhase {
public:
    explicit MemoryPhase(qint64 pid);
    qint64 peakGrowth() const;

private:
    qint64 m_pid;
    qint64 m_start;
    qint64 m_fileStart;
};

} // namespace zbtest
