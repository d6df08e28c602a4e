#pragma once
// The rows of an open on SQLite read straight from the statement, in SQLite's own UTF-8 and integer forms:
// the Qt driver would turn every value into a UTF-16 variant that the frame then turns back into UTF-8, which
// is most of a fetch's work (bench/run fetch). The values come out as the database layer's readValue gives
// them (the same types for the same declared columns).
#include "db/Database.h"
#include "platform/core/Result.h"
#include "rpc/RpcCodec.h"

class QSqlQuery;
struct sqlite3_stmt;

namespace zbs {

class SqliteRowReader {
public:
    // A reader for a query just executed on SQLite, standing on its first row and not yet read from; nothing
    // otherwise (the caller then reads through the driver).
    static std::optional<SqliteRowReader> forQuery(const QSqlQuery& query,
                                                   const QList<db::ColumnInfo>& columns);

    bool hasRow() const { return m_hasRow; }
    // Writes the current row as a CBOR array.
    void writeRow(rpc::CborWriter& out) const;
    // Moves to the next row; an error when the statement failed or was interrupted.
    zb::Result<void> next();

private:
    SqliteRowReader(sqlite3_stmt* stmt, const QList<db::ColumnInfo>& columns, bool hasRow)
        : m_stmt(stmt), m_columns(&columns), m_hasRow(hasRow) {}
    void writeValue(int column, rpc::CborWriter& out) const;

    sqlite3_stmt* m_stmt;
    const QList<db::ColumnInfo>* m_columns;
    bool m_hasRow;
};

} // namespace zbs
