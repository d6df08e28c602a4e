/*
 * Installs a libpq notice processor that writes each message to the server log as a warning; the
 * Qt overload finds the PGconn and passes it to the other one.
 */
#include "db/PgNotices.h"

#include "ServerLog.h"

#include <QSqlDriver>
#include <QVariant>
#include <libpq-fe.h>

namespace zbs::db {

namespace {

void toLog(void*, const char* message) {
    logLine(LogLevel::Warning, QStringLiteral("postgresql: ") + QString::fromUtf8(message).trimmed());
}

} // namespace

void logNotices(PGconn* connection) {
    PQsetNoticeProcessor(connection, toLog, nullptr);
}

void logNotices(const QSqlDatabase& database) {
    if (database.driverName() != QLatin1String("QPSQL"))
        return;
    // The driver's handle is the connection's PGconn*.
    const QVariant handle = database.driver()->handle();
    // The variant stores the pointer itself, so constData points to a PGconn*. An invalid or null
    // handle leaves the connection as it was.
    if (handle.isValid())
        if (PGconn* connection = *static_cast<PGconn* const*>(handle.constData()))
            logNotices(connection);
}

} // namespace zbs::db
