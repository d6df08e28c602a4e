// The dialect translator as a table of suite SQL and what each back end receives.
#include "db/SqlDialect.h"

#include <gtest/gtest.h>

using zbs::db::Backend;
using zbs::db::SqlDialect;

namespace {

// One row of the translation table: SQL as the suite writes it and the exact text each back end
// must receive. The comparison is character for character, so leftovers such as the blank after
// the last ON condition belong in the expected text.
struct Case {
    const char* name;
    const char* in;
    const char* sqlite; // expected on SQLite
    const char* pg;     // expected on PostgreSQL; nullptr = same as SQLite
    // The session's date format, handed to the translator with the statement. Under "dd/mm/yyyy"
    // the text '05/03/2024' becomes 5 March, while year-first text such as '2024/03/05' is read
    // year first even there.
    const char* dateFormat = "";
};

// Rows that pin a choice come in contrasting pairs. Two-digit years split by century: '5/3/24'
// gives 2024 and '5/3/98' gives 1998. In the outer joins, a condition on the optional table moves
// into ON, as b.F = 'S' does, because in WHERE it would drop the rows without a match; conditions
// on the other tables stay in WHERE. In the chained case the tables are reordered to A, B, C, so
// that each ON names only tables already joined.
const Case cases[] = {
    {"plain statement unchanged", "SELECT COD_EMPR FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR",
     "SELECT COD_EMPR FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR", nullptr},
    {"double-quoted constants", "select c.num_cons from gn_conse c where c.per_cons = \"P\" and x = \"it's\"",
     "select c.num_cons from gn_conse c where c.per_cons = 'P' and x = 'it''s'", nullptr},
    {"quoted identifier after a dot", "SELECT t.\"COD_EMPR\" FROM GN_EMPRE t",
     "SELECT t.COD_EMPR FROM GN_EMPRE t", nullptr},
    {"quoted identifier before a dot", "SELECT \"T\".COD_EMPR FROM GN_EMPRE T",
     "SELECT T.COD_EMPR FROM GN_EMPRE T", nullptr},
    {"quoted alias after AS", "SELECT COUNT(*) AS \"CONTEO\" FROM GN_EMPRE",
     "SELECT COUNT(*) AS CONTEO FROM GN_EMPRE", nullptr},
    {"double quotes inside a string stay", "SELECT 'say \"S\"' FROM GN_EMPRE",
     "SELECT 'say \"S\"' FROM GN_EMPRE", nullptr},
    {"escapes of other engines removed",
     " UPDATE GN_DLOGE SET {IF MSSQL} TXT_ERRO = CAST(TXT_ERRO AS NVARCHAR(MAX)) + CHAR(13) {fi}{IF ORA} X = "
     "1 {fi}"
     "{IF PG}TXT_ERRO = TXT_ERRO{fi}",
     " UPDATE GN_DLOGE SET TXT_ERRO = TXT_ERRO", nullptr},
    {"CHR and concatenation", " TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO ",
     " TXT_ERRO = TXT_ERRO || CHAR(13)||CHAR(10) || :PST_TXT_ERRO ",
     " TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO "},
    {"a column named like CHR is left alone", "SELECT CHR FROM T", "SELECT CHR FROM T", nullptr},
    {"date in the default session format", "WHERE (ES.FEC_COMP >= '2020/01/01')",
     "WHERE (ES.FEC_COMP >= '2020-01-01T00:00:00.000')", "WHERE (ES.FEC_COMP >= '2020-01-01 00:00:00')"},
    {"date with time", "WHERE F < '2020/01/31 13:45'", "WHERE F < '2020-01-31T13:45:00.000'",
     "WHERE F < '2020-01-31 13:45:00'"},
    {"day-month-year format", "WHERE F = '05/03/2024'", "WHERE F = '2024-03-05T00:00:00.000'",
     "WHERE F = '2024-03-05 00:00:00'", "dd/mm/yyyy"},
    {"short year and single digits", "WHERE F = '5/3/24' OR F = '5/3/98'",
     "WHERE F = '2024-03-05T00:00:00.000' OR F = '1998-03-05T00:00:00.000'",
     "WHERE F = '2024-03-05 00:00:00' OR F = '1998-03-05 00:00:00'", "d/m/yy"},
    {"month names are not read", "WHERE F = '2024/mar/05'", "WHERE F = '2024/mar/05'", nullptr,
     "yyyy/mmm/dd"},
    {"year-first dates whatever the session format", "WHERE F = '2024/03/05' OR F = '2024-03-06'",
     "WHERE F = '2024-03-05T00:00:00.000' OR F = '2024-03-06T00:00:00.000'",
     "WHERE F = '2024-03-05 00:00:00' OR F = '2024-03-06 00:00:00'", "dd/mm/yyyy"},
    {"month-first text in a day-first session reads day first", "WHERE F = '12/31/2024'",
     "WHERE F = '12/31/2024'", nullptr, "dd/mm/yyyy"},
    {"patterns and numbers are not dates", "WHERE F LIKE '2024/03/%' OR N = '20240305'",
     "WHERE F LIKE '2024/03/%' OR N = '20240305'", nullptr},
    {"impossible date left as text", "WHERE F = '2024/02/30'", "WHERE F = '2024/02/30'", nullptr},
    {"ISO date", "WHERE F = '2024-03-05'", "WHERE F = '2024-03-05T00:00:00.000'",
     "WHERE F = '2024-03-05 00:00:00'"},
    {"double-quoted date", "WHERE F >= \"2020/01/01\"", "WHERE F >= '2020-01-01T00:00:00.000'",
     "WHERE F >= '2020-01-01 00:00:00'"},
    {"outer join of the counters",
     " select d.con_line,d.cod_cons,c.per_cons  from   gn_docum d,gn_conse c  where  d.cod_empr = 1 and      "
     "   "
     "d.cod_docu = 5 and         d.cod_empr *= c.cod_empr and         d.cod_cons *= c.cod_cons     ",
     " select d.con_line,d.cod_cons,c.per_cons  from gn_docum d LEFT JOIN gn_conse c ON d.cod_empr = "
     "c.cod_empr AND "
     "d.cod_cons = c.cod_cons WHERE d.cod_empr = 1 AND d.cod_docu = 5 ",
     nullptr},
    {"right-hand operator and a condition on the optional table",
     "SELECT a.X FROM A a, B b WHERE b.K =* a.K AND b.F = 'S' ORDER BY a.X",
     "SELECT a.X FROM A a LEFT JOIN B b ON b.K = a.K AND b.F = 'S' ORDER BY a.X", nullptr},
    {"parenthesised operator, other tables cross joined",
     "SELECT 1 FROM A a, C c, B b WHERE (a.K *= b.K) AND a.Z = c.Z",
     "SELECT 1 FROM A a CROSS JOIN C c LEFT JOIN B b ON a.K = b.K WHERE a.Z = c.Z ", nullptr},
    {"outer join inside a subquery and a union",
     "SELECT X FROM T WHERE X IN (SELECT a.X FROM A a, B b WHERE a.K *= b.K) UNION SELECT a.X FROM A a, B b "
     "WHERE a.K *= b.K",
     "SELECT X FROM T WHERE X IN (SELECT a.X FROM A a LEFT JOIN B b ON a.K = b.K ) UNION SELECT a.X FROM A a "
     "LEFT JOIN B b ON a.K = b.K ",
     nullptr},
    {"between keeps its AND", "SELECT 1 FROM A a, B b WHERE a.N BETWEEN 1 AND 3 AND a.K *= b.K",
     "SELECT 1 FROM A a LEFT JOIN B b ON a.K = b.K WHERE a.N BETWEEN 1 AND 3 ", nullptr},
    {"chained outer joins", "SELECT 1 FROM C c, B b, A a WHERE b.K *= c.K AND a.K *= b.K",
     "SELECT 1 FROM A a LEFT JOIN B b ON a.K = b.K LEFT JOIN C c ON b.K = c.K ", nullptr},
};

// Holds no state of its own. The plain TEST further down shares the name but not this class, and
// the prefix "Cases" keeps the names of the two groups apart.
class Translate : public ::testing::TestWithParam<Case> {};

// Works on text alone, without opening a database: it shows what would be sent, not that an engine
// accepts it.
TEST_P(Translate, GivesEachBackEndItsDialect) {
    const Case& c = GetParam();
    for (Backend backend : {Backend::SQLite, Backend::PostgreSQL}) {
        // A row gives a PostgreSQL text only where the dialects part, as with CHAR(13) against
        // CHR(13). A null one falls back to the SQLite text, so one string then checks both.
        const char* expected = backend == Backend::PostgreSQL && c.pg ? c.pg : c.sqlite;
        auto out = SqlDialect(backend).translate(QString::fromUtf8(c.in), QString::fromUtf8(c.dateFormat));
        // Must stop here on failure, since the next line reads the value. A failure on SQLite
        // therefore also ends the row before PostgreSQL is tried.
        ASSERT_TRUE(out.ok()) << qPrintable(out.error());
        // The std::string on the left makes this a comparison of contents; two char pointers would
        // be compared by address.
        EXPECT_EQ(out.value().toStdString(), expected) << qPrintable(zbs::db::backendName(backend));
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique.
// "CHR and concatenation" becomes "CHR_and_concatenation", so two rows whose names differ only in
// punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Cases, Translate, ::testing::ValuesIn(cases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

// A statement the translator has to turn down. Only a piece of the message is kept, so its wording
// can change around that piece without breaking the test.
struct Refusal {
    const char* in;
    const char* fragment; // part of the message
};

// An outer join that cannot be placed with certainty must give an error, not a guess. Examples are
// an operator under OR, a column without its table, an alias absent from FROM, and two tables each
// optional to the other, which leaves none to start the join from. Unclosed quotes and unpaired
// engine escapes are refused too.
TEST(Translate, RefusesWhatItCannotRewriteSafely) {
    const Refusal refusals[] = {
        {"SELECT 1 FROM A a, B b WHERE a.K *= b.K OR a.Z = 1", "condición simple"},
        {"SELECT 1 FROM A a, B b WHERE K *= b.K", "condición simple"},
        {"SELECT 1 FROM A a, B b WHERE a.K *= x.K", "x"},
        {"SELECT 1 FROM A a JOIN B b ON a.K = b.K WHERE a.K *= b.K", "JOIN"},
        {"UPDATE A SET X = 1 WHERE a.K *= b.K", "WHERE de una consulta"},
        {"SELECT 1 FROM A a, B b WHERE a.K *= b.K AND b.K *= a.K", "opcionales"},
        {"SELECT 'x FROM A", "comilla"},
        {"SELECT 1 {IF MSSQL} FROM A", "{fi}"},
        {"SELECT 1 {fi}", "{IF}"},
    };
    for (const Refusal& r : refusals) {
        auto out = SqlDialect(Backend::PostgreSQL).translate(QString::fromUtf8(r.in));
        // The value is streamed only when the assertion fails, that is when a translation exists,
        // so it is not read from a refused result.
        ASSERT_FALSE(out.ok()) << r.in << " gave " << qPrintable(out.value());
        EXPECT_TRUE(out.error().contains(QString::fromUtf8(r.fragment)))
            << r.in << ": " << qPrintable(out.error());
    }
}

// A semicolon separates statements only if more code follows it. Blanks, comments and further
// semicolons do not count as code, so "SELECT 1 ;  -- done\n ; " is still one statement.
TEST(StatementChecks, CountStatementsOutsideQuotesAndComments) {
    const std::pair<const char*, bool> single[] = {
        {"SELECT 1", true},
        {"SELECT 1;", true},
        {"SELECT 1 ;  -- done\n ; ", true},
        {"SELECT ';DROP TABLE X' FROM T", true},
        {"SELECT \";\" FROM T /* ; */", true},
        {"SELECT 1; DELETE FROM T", false},
        {"SELECT 1;/* c */SELECT 2", false},
        {"SELECT 1 -- ; DELETE FROM T", true},
    };
    for (const auto& [sql, expected] : single)
        for (const Backend backend : {Backend::SQLite, Backend::PostgreSQL})
            EXPECT_EQ(SqlDialect::isSingleStatement(QString::fromUtf8(sql), backend), expected) << sql;
}

// Each back end's own quotes and comments: what hides a ";" from one engine is code to the other.
TEST(StatementChecks, CountStatementsAsTheBackEndReadsThem) {
    // PostgreSQL reads $$ as a quote, \' inside E'...' as an escaped quote, and nests comments;
    // SQLite does none of these. For E'\';' SQLite closes the string after the backslash and meets
    // the semicolon as code. The last row is the reverse: square brackets quote a name on SQLite
    // only.
    const struct {
        const char* sql;
        bool singleOnSqlite;
        bool singleOnPostgres;
    } cases[] = {
        {"SELECT $$;$$", false, true},
        {"SELECT E'\\';' FROM T", false, true},
        {"SELECT 1 /* /* */ ; DELETE FROM T */", false, true},
        {"SELECT [a;b] FROM T", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SqlDialect::isSingleStatement(QString::fromUtf8(c.sql), Backend::SQLite), c.singleOnSqlite)
            << c.sql;
        EXPECT_EQ(SqlDialect::isSingleStatement(QString::fromUtf8(c.sql), Backend::PostgreSQL),
                  c.singleOnPostgres)
            << c.sql;
    }
}

// Leading blanks, comments and an opening parenthesis are passed over before the first word is
// judged. It has to match as a whole word, so SELECTX is not a query, and neither is empty text.
TEST(StatementChecks, RecogniseQueries) {
    const std::pair<const char*, bool> queries[] = {
        {" select * from T", true},
        {"(SELECT 1) UNION (SELECT 2)", true},
        {"/* c */ WITH x AS (SELECT 1) SELECT * FROM x", true},
        {"-- c\nSELECT 1", true},
        {"DELETE FROM T", false},
        {"SELECTX FROM T", false},
        {"", false},
    };
    for (const auto& [sql, expected] : queries)
        for (const Backend backend : {Backend::SQLite, Backend::PostgreSQL})
            EXPECT_EQ(SqlDialect::isSelect(QString::fromUtf8(sql), backend), expected) << sql;
}

// Only a statement that itself starts as an INSERT, UPDATE or DELETE counts. Those words inside a
// trigger definition or a WITH clause do not make it one, which keeps schema changes and mixed
// statements out.
TEST(StatementChecks, RecogniseDataChanges) {
    const std::pair<const char*, bool> statements[] = {
        {" insert into GN_DLOGF (A) VALUES (1)", true},
        {"-- c\nUPDATE gn_conse SET num_cons = num_cons + 1", true},
        {"/* c */ DELETE FROM GN_DLOGE WHERE COD_EMPR = :PSM_COD_EMPR", true},
        {"CREATE FUNCTION f() RETURNS int AS 'SELECT 1' LANGUAGE sql", false},
        {"CREATE TRIGGER t AFTER INSERT ON T BEGIN SELECT 1; END", false},
        {"DROP TABLE GN_DLOGE", false},
        {"WITH x AS (DELETE FROM T RETURNING *) SELECT 1", false},
        {"SELECT 1", false},
        {"", false},
    };
    for (const auto& [sql, expected] : statements)
        for (const Backend backend : {Backend::SQLite, Backend::PostgreSQL})
            EXPECT_EQ(SqlDialect::isDataChange(QString::fromUtf8(sql), backend), expected) << sql;
}

} // namespace
