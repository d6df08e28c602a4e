#pragma once
// PostgreSQL type identifiers (pg_type.oid) of the values the server reads from libpq in their text form.

namespace zbs::db {

enum PgType : unsigned {
    Bool = 16,
    Char = 18,
    Int8 = 20,
    Int2 = 21,
    Int4 = 23,
    Text = 25,
    Float4 = 700,
    Float8 = 701,
    BpChar = 1042,
    VarChar = 1043,
    Date = 1082,
    Timestamp = 1114,
    Numeric = 1700,
};

} // namespace zbs::db
