#include "PgResultReader.h"

#include "db/PgType.h"

#include <QSqlQuery>
#include <QSqlResult>
#include <charconv>
#include <dlfcn.h>
#include <mutex>

namespace zbs {

namespace {

// The libpq functions used here (libpq-fe.h), resolved once from the library the driver loaded.
struct LibPq {
    char* (*getvalue)(const void*, int, int) = nullptr;
    int (*getlength)(const void*, int, int) = nullptr;
    int (*getisnull)(const void*, int, int) = nullptr;
    unsigned (*ftype)(const void*, int) = nullptr;
    int (*ntuples)(const void*) = nullptr;
    int (*nfields)(const void*) = nullptr;
    bool ok = false;
};

const LibPq& libpq() {
    static LibPq pq;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
        if (!lib)
            return;
        pq.getvalue = reinterpret_cast<decltype(pq.getvalue)>(dlsym(lib, "PQgetvalue"));
        pq.getlength = reinterpret_cast<decltype(pq.getlength)>(dlsym(lib, "PQgetlength"));
        pq.getisnull = reinterpret_cast<decltype(pq.getisnull)>(dlsym(lib, "PQgetisnull"));
        pq.ftype = reinterpret_cast<decltype(pq.ftype)>(dlsym(lib, "PQftype"));
        pq.ntuples = reinterpret_cast<decltype(pq.ntuples)>(dlsym(lib, "PQntuples"));
        pq.nfields = reinterpret_cast<decltype(pq.nfields)>(dlsym(lib, "PQnfields"));
        pq.ok = pq.getvalue && pq.getlength && pq.getisnull && pq.ftype && pq.ntuples && pq.nfields;
    });
    return pq;
}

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

std::optional<PgResultReader> PgResultReader::currentRow(const QSqlQuery& query, int columns) {
    const QSqlResult* result = query.result();
    if (!result || !query.isForwardOnly())
        return std::nullopt;
    const QVariant handle = result->handle();
    // The driver declares the handle as libpq's struct pointer, "pg_result*" (PGresult is its typedef).
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "pg_result*") != 0 && qstrcmp(handle.typeName(), "PGresult*") != 0))
        return std::nullopt;
    const LibPq& pq = libpq();
    const void* pg = *static_cast<void* const*>(handle.constData());
    if (!pq.ok || !pg)
        return std::nullopt;
    // A forward-only query fetches one row per result (single-row mode); otherwise the result holds them all.
    const int rows = pq.ntuples(pg);
    const int row = rows == 1 ? 0 : query.at();
    if (row < 0 || row >= rows || pq.nfields(pg) != columns)
        return std::nullopt;
    return PgResultReader(pg, row);
}

std::optional<PgResultReader> PgResultReader::firstRow(const void* result) {
    if (!result || !libpq().ok)
        return std::nullopt;
    return PgResultReader(result, 0);
}

bool PgResultReader::write(int column, rpc::CborWriter& out) const {
    const LibPq& pq = libpq();
    const char* s = pq.getvalue(m_result, m_row, column);
    const int n = pq.getlength(m_result, m_row, column);
    // A null reads as an empty text: only an empty value needs asking which it is.
    if (n == 0 && pq.getisnull(m_result, m_row, column)) {
        out.null();
        return true;
    }
    switch (pq.ftype(m_result, column)) {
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
