#include "db/QueryRows.h"

#include "db/Database.h"
#include "db/PgType.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <charconv>
#include <libpq-fe.h>
#include <optional>
#include <sqlite3.h>

namespace zbs::db {

namespace {

bool isNumber(Oid type) {
    return type == Int8 || type == Int2 || type == Int4 || type == Float4 || type == Float8 ||
           type == Numeric;
}
bool isText(Oid type) {
    return type == Text || type == BpChar || type == VarChar;
}

// A numeric value of a libpq result as T (0 for NULL); nothing when the column is not numeric or the text
// does not spell one whole T (from_chars ignores the locale, unlike strtod).
template <typename T> std::optional<T> pgNumber(const pg_result* result, int row, int column) {
    if (!isNumber(PQftype(result, column)))
        return std::nullopt;
    T number = 0;
    if (PQgetisnull(result, row, column))
        return number;
    const char* text = PQgetvalue(result, row, column);
    const char* end = text + PQgetlength(result, row, column);
    const auto [stop, error] = std::from_chars(text, end, number);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return number;
}

} // namespace

void QueryRows::setUp(QSqlQuery& query) {
    query.setForwardOnly(!query.driver() || query.driver()->dbmsType() != QSqlDriver::PostgreSQL);
}

// The driver has stepped once when it executed, to learn the columns, and keeps that first row: a statement
// that stands on a row is on that one. Any other state (no rows, another driver) is left to the driver.
// On PostgreSQL the driver of a query that is not forward-only holds the whole result, which is what the
// handle then is; the driver's own position stays the row, so that value() can still ask it.
QueryRows::QueryRows(QSqlQuery& query) : m_query(query) {
    const QSqlResult* result = query.result();
    if (!result || query.at() != QSql::BeforeFirstRow)
        return;
    const QVariant handle = result->handle();
    if (!handle.isValid())
        return;
    if (!query.isForwardOnly()) {
        if (qstrcmp(handle.typeName(), "pg_result*") == 0 || qstrcmp(handle.typeName(), "PGresult*") == 0)
            m_pg = *static_cast<const pg_result* const*>(handle.constData());
        return;
    }
    if (qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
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
    if (m_pg)
        return PQgetisnull(m_pg, m_query.at(), column) != 0;
    return m_stmt ? sqlite3_column_type(m_stmt, column) == SQLITE_NULL : m_query.isNull(column);
}

qint64 QueryRows::integer(int column) const {
    if (m_stmt && sqlite3_column_type(m_stmt, column) != SQLITE_TEXT)
        return sqlite3_column_int64(m_stmt, column);
    if (m_pg) {
        if (const auto number = pgNumber<qint64>(m_pg, m_query.at(), column))
            return *number;
    }
    return value(column).toLongLong();
}

double QueryRows::real(int column) const {
    if (m_stmt && sqlite3_column_type(m_stmt, column) != SQLITE_TEXT)
        return sqlite3_column_double(m_stmt, column);
    if (m_pg) {
        if (const auto number = pgNumber<double>(m_pg, m_query.at(), column))
            return *number;
    }
    return value(column).toDouble();
}

QString QueryRows::text(int column) const {
    if (m_pg && isText(PQftype(m_pg, column))) {
        const int row = m_query.at();
        if (PQgetisnull(m_pg, row, column))
            return QString();
        return QString::fromUtf8(PQgetvalue(m_pg, row, column), PQgetlength(m_pg, row, column));
    }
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
