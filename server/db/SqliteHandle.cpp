/*
 * Fetches the native handle through the Qt driver, checking the type name first because the cast
 * itself checks nothing.
 */
#include "db/SqliteHandle.h"

#include <QSqlDriver>
#include <QVariant>

namespace zbs::db {

sqlite3* sqliteHandle(const QSqlDatabase& connection) {
    const QVariant handle = connection.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

} // namespace zbs::db
