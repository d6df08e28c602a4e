#pragma once
// PostgreSQL's notices (warnings the server sends along with a result) go into the server's log instead of
// libpq's default, a raw line on stderr that would break a JSON log.
#include <QSqlDatabase>

typedef struct pg_conn PGconn;

namespace zbs::db {

void logNotices(PGconn* connection);
// The same for a Qt connection on the QPSQL driver; nothing for any other driver.
void logNotices(const QSqlDatabase& database);

} // namespace zbs::db
