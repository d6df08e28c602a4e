#pragma once
// The server's log: one line per event on stderr, written whole even when several threads log at once.
// Nothing that could hold a credential, a password or a bound value is ever passed here.
#include <QString>

namespace zbs {

enum class LogLevel { Error = 0, Warning = 1, Info = 2, Debug = 3 };

bool parseLogLevel(const QString& text, LogLevel* level); // "error", "warning", "info", "debug"
void setLogLevel(LogLevel level);
// Text: "TIME LEVEL MESSAGE"; JSON: {"time":..., "level":..., "message":...}, one object a line.
enum class LogFormat { Text, Json };
bool parseLogFormat(const QString& text, LogFormat* format); // "text", "json"
void setLogFormat(LogFormat format);
bool logEnabled(LogLevel level);
void logLine(LogLevel level, const QString& text);

} // namespace zbs
