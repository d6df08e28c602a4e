/*
 * Reads the rows of an executed query from the SQLite statement behind it and writes them as CBOR
 * arrays. forQuery gives a reader only after checking the query's state and its driver; from then
 * on writeRow and next alternate for as long as hasRow holds. The reader owns neither the
 * statement nor the column list, so the query and the list must outlive it. Stepping moves the
 * very statement the Qt query holds, so the two must not both advance it.
 */
#include "SqliteRowReader.h"

#include "db/ClientSql.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlResult>
#include <sqlite3.h>

namespace zbs {

std::optional<SqliteRowReader> SqliteRowReader::forQuery(const QSqlQuery& query,
                                                         const QList<db::ColumnInfo>& columns) {
    const QSqlResult* result = query.result();
    // Once the query itself has handed out a row, the statement's current row need no longer be
    // the first one.
    if (!result || !query.isForwardOnly() || query.at() != QSql::BeforeFirstRow)
        return std::nullopt;
    const QVariant handle = result->handle();
    // The handle's type depends on the driver; only under this exact type name may its data be
    // read as a sqlite3_stmt pointer.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return std::nullopt;
    sqlite3_stmt* stmt = *static_cast<sqlite3_stmt* const*>(handle.constData());
    if (!stmt || sqlite3_column_count(stmt) != columns.size())
        return std::nullopt;
    // The driver steps once when it executes, to learn the columns, and keeps that first row for its first
    // next(): a statement that stands on a row is on the first one. Any other state (no rows, a driver that
    // works otherwise) is left to the driver.
    if (!sqlite3_stmt_busy(stmt) || sqlite3_data_count(stmt) != columns.size())
        return std::nullopt;
    return SqliteRowReader(stmt, columns, true);
}

void SqliteRowReader::writeRow(rpc::CborWriter& out) const {
    // The array's length is announced first, so writeValue has to put out exactly one value on
    // each of its paths, a null included.
    out.startArray(m_columns->size());
    for (int i = 0; i < m_columns->size(); ++i)
        writeValue(i, out);
}

zb::Result<void> SqliteRowReader::next() {
    const int rc = sqlite3_step(m_stmt);
    // After the last row or a failure there is no current row, and writeRow must not be called any
    // more.
    m_hasRow = rc == SQLITE_ROW;
    if (rc == SQLITE_ROW || rc == SQLITE_DONE)
        return {};
    if (rc == SQLITE_INTERRUPT)
        return zb::Error{
            QStringLiteral("La consulta fue interrumpida: superó el tiempo límite de las sentencias.")};
    // The low byte of an extended result code is its primary code: 266 & 0xff is 10, which gives
    // "HV010".
    return zb::Error{db::clientErrorText(QStringLiteral("HV%1").arg(rc & 0xff, 3, 10, QLatin1Char('0')),
                                         QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_stmt))))};
}

void SqliteRowReader::writeValue(int i, rpc::CborWriter& out) const {
    // SQLite types each value, not the column, so a column declared as integer may hold text. The
    // kind is read first because SQLite leaves it undefined once a value has been converted.
    const int kind = sqlite3_column_type(m_stmt, i);
    if (kind == SQLITE_NULL) {
        out.null();
        return;
    }
    const auto text = [&] {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i)),
                                 sqlite3_column_bytes(m_stmt, i));
    };
    // The value as the Qt driver would hand it, for the conversions below that follow readValue.
    const auto driverValue = [&]() -> QVariant {
        switch (kind) {
        case SQLITE_INTEGER:
            return qlonglong(sqlite3_column_int64(m_stmt, i));
        case SQLITE_FLOAT:
            return sqlite3_column_double(m_stmt, i);
        case SQLITE_BLOB:
            return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_stmt, i)),
                              sqlite3_column_bytes(m_stmt, i));
        default:
            return text();
        }
    };
    QString unused;
    switch ((*m_columns)[i].type) {
    case QMetaType::Short:
    case QMetaType::Int:
        // A stored integer goes out with its full 64 bits even when the column is declared
        // shorter. Other kinds take QVariant's conversion, which gives 0 for text that is no
        // number.
        if (kind == SQLITE_INTEGER)
            out.integer(sqlite3_column_int64(m_stmt, i));
        else
            out.integer(driverValue().toInt());
        return;
    case QMetaType::LongLong:
        out.integer(kind == SQLITE_INTEGER ? sqlite3_column_int64(m_stmt, i) : driverValue().toLongLong());
        return;
    case QMetaType::Double:
        // SQLite widens a stored integer to a double by itself, so 7 goes out as the real 7.0.
        out.real(kind == SQLITE_INTEGER || kind == SQLITE_FLOAT ? sqlite3_column_double(m_stmt, i)
                                                                : driverValue().toDouble());
        return;
    case QMetaType::QString:
        if (kind == SQLITE_TEXT)
            out.utf8Text(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i)),
                         sqlite3_column_bytes(m_stmt, i));
        else
            out.text(driverValue().toString());
        return;
    case QMetaType::QDateTime: {
        if (kind == SQLITE_TEXT) {
            const char* s = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
            // True means that the writer has put the value out already; going on would add a
            // second one for the same column.
            if (out.localDateTimeText(s, sqlite3_column_bytes(m_stmt, i)))
                return;
            // Other texts as readValue takes them: an ISO date-time when they read as one, else the text.
            const QString t = text();
            const QDateTime when = QDateTime::fromString(t, Qt::ISODateWithMs);
            out.value(when.isValid() ? QVariant(when) : QVariant(t), &unused);
            return;
        }
        out.value(driverValue().toDateTime(), &unused);
        return;
    }
    default: {
        const QVariant v = driverValue();
        if (v.metaType().id() == QMetaType::LongLong)
            out.integer(v.toLongLong());
        else
            out.value(v, &unused);
        return;
    }
    }
}

} // namespace zbs
