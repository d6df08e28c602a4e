#pragma once
// A row of a libpq result written straight from the values' text form. A fetch sends integers, texts and
// date-times on as they are, so skipping the conversion to variants and back halves the server's work per
// row (bench/run fetch). Anything this reader does not know is left to the row's own value.
#include "rpc/RpcCodec.h"

struct pg_result;

namespace zbs {

class PgResultReader {
public:
    // The reader of row 0 of result.
    explicit PgResultReader(const pg_result* result) : m_result(result) {}

    // Writes the value of column; false, writing nothing, when its type is not one read here.
    bool write(int column, rpc::CborWriter& out) const;

private:
    const pg_result* m_result;
};

} // namespace zbs
