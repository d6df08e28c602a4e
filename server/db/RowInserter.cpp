/*
 * Writes rows of numbers into one table, by a path that depends on the connection behind it. Both
 * entry points first have checkRows look at the whole batch, and the code after it relies on that:
 * it indexes rows by column and tells only null, integer and real apart, as kindOf classes them.
 * With a SQLite handle, insertStepped binds and steps one statement per row inside a savepoint;
 * without one, the rows are turned into one array literal per column and go out in a single
 * statement. replaceRows empties the table and then takes the same way.
 */
#include "db/RowInserter.h"

#include "db/Database.h"
#include "db/SqliteHandle.h"

#include <QLocale>
#include <QSqlDriver>
#include <QSqlQuery>
#include <cmath>
#include <memory>
#include <sqlite3.h>

namespace zbs::db {

namespace {

enum class Kind { Null, Integer, Real, Other };

// The null test comes first because a null variant can still carry a number type and would then be
// written as 0. Types not listed, bool and unsigned 64-bit among them, fall into Other, which
// checkRows refuses.
Kind kindOf(const QVariant& value) {
    if (value.isNull())
        return Kind::Null;
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return Kind::Integer;
    case QMetaType::Double:
        return Kind::Real;
    default:
        return Kind::Other;
    }
}

zb::Result<void> checkRows(const QStringList& columns, const QVector<QVariantList>& rows) {
    for (const QVariantList& row : rows) {
        if (row.size() != columns.size())
            return zb::Error{QStringLiteral("Una fila tiene %1 valores para %2 columnas.")
                                 .arg(row.size())
                                 .arg(columns.size())};
        for (const QVariant& value : row) {
            if (kindOf(value) == Kind::Other)
                return zb::Error{QStringLiteral("Sólo se escriben números en esta tabla, no \"%1\".")
                                     .arg(QLatin1String(value.typeName()))};
            // SQLite would store a NaN as NULL without an error, so non-finite numbers are stopped
            // here for both back ends.
            if (kindOf(value) == Kind::Real && !std::isfinite(value.toDouble()))
                return zb::Error{QStringLiteral("Sólo se escriben números finitos en esta tabla.")};
        }
    }
    return {};
}

// SQLite numbers its parameters from 1, so row[0] goes to parameter 1. Bindings outlive a reset,
// but each row binds all its columns, so no value of the row before remains.
zb::Result<void> bindRow(sqlite3_stmt* stmt, const QVariantList& row) {
    for (int i = 0; i < row.size(); ++i) {
        const Kind kind = kindOf(row[i]);
        const int rc = kind == Kind::Null      ? sqlite3_bind_null(stmt, i + 1)
                       : kind == Kind::Integer ? sqlite3_bind_int64(stmt, i + 1, row[i].toLongLong())
                                               : sqlite3_bind_double(stmt, i + 1, row[i].toDouble());
        if (rc != SQLITE_OK)
            return zb::Error{QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(stmt)))};
    }
    return {};
}

// All the rows or none: a failure part way takes back the rows already stepped (a savepoint, inside the
// caller's transaction as well as outside one).
zb::Result<void> insertStepped(sqlite3* db, const QString& sql, const QVector<QVariantList>& rows) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &raw, nullptr) != SQLITE_OK)
        return zb::Error{QString::fromUtf8(sqlite3_errmsg(db))};
    // Finalizes the statement on every return from here on.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    // Opened after the statement compiles, so that a bad table or column name leaves no savepoint
    // behind.
    if (sqlite3_exec(db, "SAVEPOINT zb_rows", nullptr, nullptr, nullptr) != SQLITE_OK)
        return zb::Error{QString::fromUtf8(sqlite3_errmsg(db))};
    for (const QVariantList& row : rows) {
        auto bound = bindRow(stmt.get(), row);
        if (bound && sqlite3_step(stmt.get()) != SQLITE_DONE)
            bound = zb::Error{QString::fromUtf8(sqlite3_errmsg(db))};
        if (!bound) {
            // ROLLBACK TO undoes the rows but keeps the savepoint open; the RELEASE removes it.
            // The error text was copied before this, since another call on the connection replaces
            // it.
            sqlite3_exec(db, "ROLLBACK TO zb_rows; RELEASE zb_rows", nullptr, nullptr, nullptr);
            return bound;
        }
        // A stepped statement takes no new bindings until it is reset.
        sqlite3_reset(stmt.get());
    }
    // With no transaction around it, this release is the commit and can fail like one.
    if (sqlite3_exec(db, "RELEASE zb_rows", nullptr, nullptr, nullptr) != SQLITE_OK)
        return zb::Error{QString::fromUtf8(sqlite3_errmsg(db))};
    return {};
}

QString numeral(const QVariant& value) {
    switch (kindOf(value)) {
    case Kind::Null:
        return QStringLiteral("NULL");
    case Kind::Integer:
        return QString::number(value.toLongLong());
    default: // the shortest text that reads back as the same number
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
}

// A column as a PostgreSQL array literal of numerals: bigint for integers, numeric (exact for integers too)
// once a column holds a floating-point number.
QString arrayOf(const QVector<QVariantList>& rows, qsizetype column) {
    bool real = false;
    QString list;
    list.reserve(int(rows.size()) * 8);
    for (const QVariantList& row : rows) {
        // One floating-point value makes the whole column numeric: 1, NULL and 2.5 give
        // CAST('{1,NULL,2.5}' AS numeric[]).
        real = real || kindOf(row[column]) == Kind::Real;
        if (!list.isEmpty())
            list += QLatin1Char(',');
        list += numeral(row[column]);
    }
    return QStringLiteral("CAST('{%1}' AS %2[])")
        .arg(list, real ? QLatin1String("numeric") : QLatin1String("bigint"));
}

} // namespace

zb::Result<void> insertRows(QSqlDatabase& connection, const QString& table, const QStringList& columns,
                            const QVector<QVariantList>& rows) {
    if (rows.isEmpty())
        return {};
    if (auto checked = checkRows(columns, rows); !checked)
        return checked;
    if (sqlite3* db = sqliteHandle(connection)) {
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        return insertStepped(db,
                             QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                 .arg(table, columns.join(u','), marks.join(u',')),
                             rows);
    }
    QStringList arrays;
    for (qsizetype i = 0; i < columns.size(); ++i)
        arrays << arrayOf(rows, i);
    QSqlQuery query(connection);
    // unnest pairs the arrays by position: rows (1,2) and (3,4) travel as {1,3} and {2,4} and come
    // out as the same two rows. The arrays have equal lengths because checkRows made sure that
    // every row has every column.
    if (!query.exec(QStringLiteral("INSERT INTO %1 (%2) SELECT * FROM unnest(%3)")
                        .arg(table, columns.join(u','), arrays.join(u','))))
        return zb::Error{sqlErrorText(query)};
    return {};
}

zb::Result<void> replaceRows(QSqlDatabase& connection, const QString& table, const QStringList& columns,
                             const QVector<QVariantList>& rows) {
    // Checked before the table is emptied, so a refused value leaves the old rows in place. An
    // empty batch passes and just clears the table.
    if (auto checked = checkRows(columns, rows); !checked)
        return checked;
    QSqlQuery query(connection);
    const QString clear = sqliteHandle(connection) ? QStringLiteral("DELETE FROM %1").arg(table)
                                                   : QStringLiteral("TRUNCATE %1").arg(table);
    if (!query.exec(clear))
        return zb::Error{sqlErrorText(query)};
    return insertRows(connection, table, columns, rows);
}

} // namespace zbs::db
