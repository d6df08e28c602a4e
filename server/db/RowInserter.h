#pragma once
// Rows of numbers written into one table of a connection at once (the closing's key table). SQLite compiles
// a VALUES list of thousands of rows more slowly than it inserts them, so there one prepared statement is
// stepped per row; PostgreSQL takes each column as one array of numerals, which it reads far faster than as
// many rows of VALUES.
#include "platform/core/Result.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

namespace zbs::db {

// Each row holds one value per column: an integer, a floating-point number or NULL; any other value is
// refused before anything is written. Runs inside the caller's transaction, if any.
zb::Result<void> insertRows(QSqlDatabase& connection, const QString& table, const QStringList& columns,
                            const QVector<QVariantList>& rows);
// The same into a temporary table emptied first. On PostgreSQL a DELETE leaves the rows behind as dead
// tuples that no vacuum clears from a temporary table, so a table refilled a hundred times would be read
// through all of them; it is truncated instead.
zb::Result<void> replaceRows(QSqlDatabase& connection, const QString& table, const QStringList& columns,
                             const QVector<QVariantList>& rows);

} // namespace zbs::db
