/*
 * Writes log lines to stderr as text or JSON, and while JSON is chosen takes in Qt's own messages
 * too. Level and format are process-wide atomics, which one thread may read while another sets
 * them; the mutex covers only the write.
 */
#include "ServerLog.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace zbs {

namespace {
std::atomic<int> g_level{int(LogLevel::Info)};
std::atomic<bool> g_json{false};
std::mutex g_mutex;
// Indexed by the LogLevel value, so the order must follow the enum; parseLogLevel turns the index
// back into a level.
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

bool parseLogFormat(const QString& text, LogFormat* format) {
    if (text.compare(QLatin1String("text"), Qt::CaseInsensitive) == 0)
        *format = LogFormat::Text;
    else if (text.compare(QLatin1String("json"), Qt::CaseInsensitive) == 0)
        *format = LogFormat::Json;
    else
        return false;
    return true;
}

// Qt's own warnings (among them the database driver's notices) go into the same log, so that a JSON log
// holds nothing but JSON lines.
void qtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    const LogLevel level = type == QtDebugMsg     ? LogLevel::Debug
                           : type == QtInfoMsg    ? LogLevel::Info
                           : type == QtWarningMsg ? LogLevel::Warning
                                                  : LogLevel::Error;
    logLine(level, message.trimmed());
}

void setLogFormat(LogFormat format) {
    g_json = format == LogFormat::Json;
    // A null handler puts Qt's default output back.
    qInstallMessageHandler(g_json ? qtMessage : nullptr);
}

bool logEnabled(LogLevel level) {
    // A lower number is more severe: at Info (2), Warning (1) passes and Debug (3) does not.
    return int(level) <= g_level;
}

void logLine(LogLevel level, const QString& text) {
    if (!logEnabled(level))
        return;
    const QString time = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    const QLatin1String name(kNames[int(level)]);
    // JSON escapes line breaks within the message, which keeps it to one line. The three-argument
    // arg fills the places in one pass, so a %1 inside the message stays as it is.
    const QByteArray line = g_json ? QJsonDocument(QJsonObject{{QStringLiteral("time"), time},
                                                               {QStringLiteral("level"), name},
                                                               {QStringLiteral("message"), text}})
                                             .toJson(QJsonDocument::Compact) +
                                         '\n'
                                   : QStringLiteral("%1 %2 %3\n").arg(time, name, text).toUtf8();
    // The line is built before the lock is taken, so threads wait only for the write.
    std::lock_guard lock(g_mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace zbs
