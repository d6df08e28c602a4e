#pragma once
// The SQLite handle behind a Qt connection, for what the Qt driver does not offer (an authorizer, progress
// handler, prepared statements stepped by hand).
#include <QSqlDatabase>

struct sqlite3;

namespace zbs::db {

// The connection's sqlite3 handle; nullptr when it is not an open SQLite connection.
sqlite3* sqliteHandle(const QSqlDatabase& connection);

} // namespace zbs::db
