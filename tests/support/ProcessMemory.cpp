#include "support/ProcessMemory.h"

#include <QFile>
#include <QList>

namespace zbtest {

qint64 processMemory(qint64 pid, const char* field) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

bool resetMemoryPeak(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

MemoryPhase::MemoryPhase(qint64 pid) : m_pid(pid) {
    resetMemoryPeak(pid);
    m_start = processMemory(pid, "VmRSS");
}

qint64 MemoryPhase::peakGrowth() const {
    return processMemory(m_pid, "VmHWM") - m_start;
}

} // namespace zbtest
