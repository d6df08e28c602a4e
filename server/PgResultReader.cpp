#include "PgResultReader.h"

#include "db/PgType.h"

#include <charconv>
#include <libpq-fe.h>

namespace zbs {

namespace {

bool writeInteger(const char* s, int n, rpc::CborWriter& out) {
    qint64 v = 0;
    const auto r = std::from_chars(s, s + n, v);
    if (r.ec != std::errc() || r.ptr != s + n)
        return false;
    out.integer(v);
    return true;
}

bool writeReal(const char* s, int n, rpc::CborWriter& out) {
    double v = 0;
    const auto r = std::from_chars(s, s + n, v); // locale-independent, unlike strtod
    if (r.ec != std::errc() || r.ptr != s + n)
        return false;
    out.real(v);
    return true;
}

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS[.ffffff]" as the local date-time "YYYY-MM-DDTHH:MM:SS.mmm"
// (fractions below a millisecond dropped); false for anything else (BC dates, years past 9999, infinity).
bool writeDateTime(const char* s, int n, rpc::CborWriter& out) {
    char iso[24] = "0000-00-00T00:00:00.000";
    if (n < 10)
        return false;
    std::copy(s, s + 10, iso);
    if (n > 10) {
        if (n < 19 || s[10] != ' ')
            return false;
        std::copy(s + 11, s + 19, iso + 11);
        if (n > 19) {
            if (s[19] != '.')
                return false;
            for (int i = 20; i < n && i < 23; ++i)
                iso[i] = s[i];
            for (int i = 20; i < n; ++i) {
                if (s[i] < '0' || s[i] > '9')
                    return false;
            }
        }
    }
    return out.localDateTimeText(iso, 23);
}

} // namespace

bool PgResultReader::write(int column, rpc::CborWriter& out) const {
    const char* s = PQgetvalue(m_result, 0, column);
    const int n = PQgetlength(m_result, 0, column);
    // A null reads as an empty text: only an empty value needs asking which it is.
    if (n == 0 && PQgetisnull(m_result, 0, column)) {
        out.null();
        return true;
    }
    switch (PQftype(m_result, column)) {
    case db::Int2:
    case db::Int4:
    case db::Int8:
        return writeInteger(s, n, out);
    case db::Float4:
    case db::Float8:
    case db::Numeric:
        return writeReal(s, n, out);
    case db::Text:
    case db::VarChar:
    case db::BpChar:
    case db::Char:
        out.utf8Text(s, n);
        return true;
    case db::Timestamp:
    case db::Date:
        return writeDateTime(s, n, out);
    case db::Bool:
        if (n != 1 || (s[0] != 't' && s[0] != 'f'))
            return false;
        out.boolean(s[0] == 't');
        return true;
    default:
        return false;
    }
}

} // namespace zbs
