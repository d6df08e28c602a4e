#include "db/QueryRows.h"

#include "db/Database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <sqlite3.h>

namespace zbs::db {

// The driver has stepped once when it executed, to learn the columns, and keeps that first row: a statement
// that stands on a row is on that one. Any other state (no rows, another driver) is left to the driver.
QueryRows::QueryRows(QSqlQuery& query) : m_query(query) {
    const QSqlResult* result = query.result();
    if (!result || !query.isForwardOnly() || query.at() != QSql::BeforeFirstRow)
        return;
    const QVariant handle = result->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return;
    sqlite3_stmt* stmt = *static_cast<sqlite3_stmt* const*>(handle.constData());
    if (stmt && sqlite3_stmt_busy(stmt) && sqlite3_data_count(stmt) == sqlite3_column_count(stmt) &&
        sqlite3_column_count(stmt) > 0) {
        m_stmt = stmt;
        m_pending = true;
    }
}

bool QueryRows::next() {
    if (!m_stmt) {
        if (m_query.next())
            return true;
        if (m_query.lastError().isValid())
            m_error = sqlErrorText(m_query);
        return false;
    }
    if (m_pending) {
        m_pending = false;
        return true;
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        m_error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_stmt)));
    return false;
}

bool QueryRows::isNull(int column) const {
    return m_stmt ? sqlite3_column_type(m_stmt, column) == SQLITE_NULL : m_query.isNull(column);
}

qint64 QueryRows::integer(int column) const {
    if (m_stmt && sqlite3_column_type(m_stmt, column) != SQLITE_TEXT)
        return sqlite3_column_int64(m_stmt, column);
    return value(column).toLongLong();
}

double QueryRows::real(int column) const {
    if (m_stmt && sqlite3_column_type(m_stmt, column) != SQLITE_TEXT)
        return sqlite3_column_double(m_stmt, column);
    return value(column).toDouble();
}

QString QueryRows::text(int column) const {
    if (!m_stmt)
        return m_query.value(column).toString();
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column)),
                             sqlite3_column_bytes(m_stmt, column));
}

QVariant QueryRows::value(int column) const {
    if (!m_stmt)
        return m_query.value(column);
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, column));
    default:
        return text(column);
    }
}

} // namespace zbs::db
