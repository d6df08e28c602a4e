#pragma once
// The current row of a forward-only PostgreSQL query read straight from libpq's result, in the values' text
// form. A fetch sends integers, texts and date-times on as they are, so skipping the driver's conversion to
// variants and back halves the server's work per row (bench/run fetch). libpq is the library the Qt driver
// already loaded; its functions are looked up at run time, so the server does not link it. Anything this
// reader does not know is left to the driver's own value.
#include "rpc/RpcCodec.h"
#include <optional>

class QSqlQuery;

namespace zbs {

class PgResultReader {
public:
    // The reader of the query's current row of that many columns, or nothing when the query is not on
    // PostgreSQL or libpq cannot be reached.
    static std::optional<PgResultReader> currentRow(const QSqlQuery& query, int columns);
    // The reader of row 0 of a libpq result (PGresult*), or nothing when libpq cannot be reached.
    static std::optional<PgResultReader> firstRow(const void* result);

    // Writes the value of column; false, writing nothing, when its type is not one read here.
    bool write(int column, rpc::CborWriter& out) const;

private:
    PgResultReader(const void* result, int row) : m_result(result), m_row(row) {}
    const void* m_result; // PGresult*
    int m_row;
};

} // namespace zbs
