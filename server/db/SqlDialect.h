#pragma once
// The one place that knows SQL dialects: turns the statements the suite writes (for SQL Server and Oracle,
// with its data layer's escapes) into statements that SQLite or PostgreSQL run with the same meaning.
//
// Rules, in the order they apply:
//  1. Escapes "{IF MSSQL} ... {fi}" and "{IF ORA} ... {fi}" (any engine but PG) are removed with their
//     contents; "{IF PG} ... {fi}" keeps its contents. An unterminated escape is an error.
//  2. A double-quoted text is a string constant ("S" means 'S'), except where it can only be an identifier:
//     right after "." or right before "." (a qualified name, t."COL") or right after AS. The suite's schema
//     has no quoted (case-sensitive) names, so nothing else needs the identifier reading.
//  3. A single-quoted constant that is exactly a date (optionally with a time hh:nn[:ss]) in the session's
//  date
//     format ("dd/mm/yyyy", ...), or in a year-first form (yyyy/mm/dd, yyyy-mm-dd) that no other format can
//     be confused with, becomes the back end's date-time text: 'YYYY-MM-DD HH:MM:SS' on PostgreSQL,
//     'YYYY-MM-DDTHH:MM:SS.zzz' on SQLite (the form date-times are stored in there, so that comparisons of
//     text give the date order).
//  4. The legacy outer join "a.x *= b.y" (b optional) and "a.x =* b.y" (a optional), written as top-level AND
//     conditions of a SELECT's WHERE over a comma FROM list, becomes "FROM a CROSS JOIN ... LEFT JOIN b ON
//     a.x = b.y [AND ...]" with the remaining conditions left in WHERE. Column references in those conditions
//     must be qualified by a table name or alias of the FROM list.
//  5. On SQLite, CHR(n) becomes CHAR(n). "||", UPPER, LTRIM, RTRIM, MAX, COUNT run unchanged on both.
// Named parameters (":PSM_COD_EMPR") are left untouched; Qt binds them on both back ends.
#include "platform/core/Result.h"
#include "sql/SqlLexer.h"

#include <QString>
#include <QStringList>

namespace zbs::db {

enum class Backend { SQLite, PostgreSQL };

QString backendName(Backend backend);
// How the back end reads quotes and comments: what the tokenizer must know to read a statement as it will.
zb::SqlEngine sqlEngine(Backend backend);

class SqlDialect {
public:
    explicit SqlDialect(Backend backend) : m_backend(backend) {}

    // dateFormat: the session's date format in the suite's notation (d, dd, m, mm, yy, yyyy; letter case
    // ignored); empty means "yyyy/mm/dd".
    zb::Result<QString> translate(const QString& suiteSql, const QString& dateFormat = {}) const;

    // True when the text holds at most one statement: a ";" outside quotes and comments followed by anything
    // but blanks, comments and further ";" makes two.
    static bool isSingleStatement(const QString& sql, Backend backend);
    // True when the statement's first word (after blanks, comments and opening parentheses) is SELECT or
    // WITH.
    static bool isSelect(const QString& sql, Backend backend);
    // True when the statement's first word is INSERT, UPDATE or DELETE: the only statements a client may
    // have the server execute (a definition could plant code that later runs with the server's rights).
    static bool isDataChange(const QString& sql, Backend backend);

private:
    Backend m_backend;
};

} // namespace zbs::db
