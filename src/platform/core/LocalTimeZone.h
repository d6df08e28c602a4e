#pragma once
// Qt re-applies the time-zone setting at every local date-time conversion; with TZ unset glibc then re-reads
// /etc/localtime each time (several system calls per date-time of every row). Naming the same zone explicitly
// makes it read the file once. A program calls this first thing in main, before any thread starts.
#include <QFile>
#include <QtGlobal>

namespace zb {

inline void nameLocalTimeZone() {
    if (qEnvironmentVariableIsEmpty("TZ") && QFile::exists(QStringLiteral("/etc/localtime")))
        qputenv("TZ", ":/etc/localtime");
}

} // namespace zb
