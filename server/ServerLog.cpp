#include "ServerLog.h"

#include <QDateTime>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace zbs {

namespace {
std::atomic<int> g_level{int(LogLevel::Info)};
std::mutex g_mutex;
const char* const kNames[] = {"error", "warning", "info", "debug"};
} // namespace

bool parseLogLevel(const QString& text, LogLevel* level) {
    for (int i = 0; i < 4; ++i) {
        if (text.compare(QLatin1String(kNames[i]), Qt::CaseInsensitive) == 0) {
            *level = LogLevel(i);
            return true;
        }
    }
    return false;
}

void setLogLevel(LogLevel level) {
    g_level = int(level);
}

bool logEnabled(LogLevel level) {
    return int(level) <= g_level;
}

void logLine(LogLevel level, const QString& text) {
    if (!logEnabled(level))
        return;
    const QByteArray line = QStringLiteral("%1 %2 %3\n")
                                .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs),
                                     QLatin1String(kNames[int(level)]), text)
                                .toUtf8();
    std::lock_guard lock(g_mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace zbs
