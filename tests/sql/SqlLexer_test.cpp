// The one SQL tokenizer: how each engine's quotes and comments read, the parameters, the data layer's
// escapes and the table after FROM.
#include "sql/SqlLexer.h"

#include <gtest/gtest.h>

using zb::SqlEngine;
using zb::SqlToken;

void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

const char* kindName(SqlToken::Kind kind) {
    static const char* const names[] = {"Space",        "Comment",      "SingleQuoted",  "EscapeString",
                                        "DollarQuoted", "DoubleQuoted", "BracketQuoted", "Word",
                                        "Number",       "Parameter",    "Escape",        "Punct"};
    return names[kind];
}

const char* engineName(SqlEngine engine) {
    static const char* const names[] = {"suite", "SQL Server", "Oracle", "PostgreSQL", "SQLite"};
    return names[static_cast<int>(engine)];
}

// Every token but blanks, as "Kind text".
QStringList significant(const zb::SqlTokens& tokens) {
    QStringList out;
    for (const SqlToken& t : tokens)
        if (t.kind != SqlToken::Space)
            out << QString::fromLatin1(kindName(t.kind)) + u' ' + t.text;
    return out;
}

struct LexCase {
    SqlEngine engine;
    const char* sql;
    QStringList tokens; // without blanks
    bool unterminated = false;
};

const LexCase kLexCases[] = {
    // Forms every engine shares.
    {SqlEngine::Suite, "'it''s' :P", {"SingleQuoted 'it''s'", "Parameter :P"}},
    {SqlEngine::PostgreSQL, "\"a\"\" :X\" :Y", {"DoubleQuoted \"a\"\" :X\"", "Parameter :Y"}},
    {SqlEngine::SQLite, "-- :X\n:Y", {"Comment -- :X", "Parameter :Y"}},
    {SqlEngine::Oracle,
     "X::text, '10:30'",
     {"Word X", "Punct ::", "Word text", "Punct ,", "SingleQuoted '10:30'"}},
    {SqlEngine::Suite, "{IF MSSQL}X{fi}", {"Escape {IF MSSQL}", "Word X", "Escape {fi}"}},
    {SqlEngine::Suite, "'abierta :X", {"SingleQuoted 'abierta :X"}, true},
    // PostgreSQL's escape strings: a backslash keeps the quote inside.
    {SqlEngine::PostgreSQL, "E'a\\'b' :P", {"EscapeString E'a\\'b'", "Parameter :P"}},
    {SqlEngine::PostgreSQL, "e'\\\\' :P", {"EscapeString e'\\\\'", "Parameter :P"}},
    {SqlEngine::SqlServer,
     "E'a\\'b' :P",
     {"Word E", "SingleQuoted 'a\\'", "Word b", "SingleQuoted ' :P"},
     true},
    // PostgreSQL's dollar quotes; elsewhere "$" is punctuation or part of a name.
    {SqlEngine::PostgreSQL, "$$ :X ' $$ :Y", {"DollarQuoted $$ :X ' $$", "Parameter :Y"}},
    {SqlEngine::PostgreSQL, "$f$ a $$ b $f$ :Y", {"DollarQuoted $f$ a $$ b $f$", "Parameter :Y"}},
    {SqlEngine::PostgreSQL, "$1 + A$B", {"Punct $", "Number 1", "Punct +", "Word A$B"}},
    {SqlEngine::PostgreSQL, "$f$ :X", {"DollarQuoted $f$ :X"}, true},
    {SqlEngine::SQLite, "$$ :X $$", {"Punct $", "Punct $", "Parameter :X", "Punct $", "Punct $"}},
    // Nested comments in PostgreSQL and SQL Server, not in SQLite and Oracle.
    {SqlEngine::PostgreSQL, "/* a /* :X */ :Y */ :Z", {"Comment /* a /* :X */ :Y */", "Parameter :Z"}},
    {SqlEngine::SqlServer, "/* a /* :X */ :Y */ :Z", {"Comment /* a /* :X */ :Y */", "Parameter :Z"}},
    {SqlEngine::SQLite,
     "/* a /* :X */ :Y */ :Z",
     {"Comment /* a /* :X */", "Parameter :Y", "Punct *", "Punct /", "Parameter :Z"}},
    {SqlEngine::Oracle,
     "/* a /* :X */ :Y */ :Z",
     {"Comment /* a /* :X */", "Parameter :Y", "Punct *", "Punct /", "Parameter :Z"}},
    {SqlEngine::PostgreSQL, "/* a /* b */ :X", {"Comment /* a /* b */ :X"}, true},
    // Bracketed names in SQL Server, SQLite and the suite's text; backticks in SQLite.
    {SqlEngine::SqlServer, "[a]]b :X] :Y", {"BracketQuoted [a]]b :X]", "Parameter :Y"}},
    {SqlEngine::SQLite, "[a :X] `b :Z` :Y", {"BracketQuoted [a :X]", "BracketQuoted `b :Z`", "Parameter :Y"}},
    {SqlEngine::PostgreSQL, "A[1] :Y", {"Word A", "Punct [", "Number 1", "Punct ]", "Parameter :Y"}},
    {SqlEngine::Oracle, "[A]", {"Punct [", "Word A", "Punct ]"}},
    // '#' inside names of Oracle and SQL Server; an operator in PostgreSQL.
    {SqlEngine::Oracle, "A#B", {"Word A#B"}},
    {SqlEngine::PostgreSQL, "A#B", {"Word A", "Punct #", "Word B"}},
};

void PrintTo(const LexCase& c, std::ostream* os) {
    *os << engineName(c.engine) << ": " << c.sql;
}

class SqlLexerTable : public ::testing::TestWithParam<LexCase> {};

TEST_P(SqlLexerTable, ReadsAsTheEngineDoes) {
    const LexCase& c = GetParam();
    const QString sql = QString::fromUtf8(c.sql);
    bool unterminated = false;
    const zb::SqlTokens tokens = zb::tokenizeSql(sql, c.engine, &unterminated);
    EXPECT_EQ(significant(tokens), c.tokens);
    EXPECT_EQ(unterminated, c.unterminated);
    EXPECT_EQ(zb::joinSql(tokens), sql); // nothing lost
}

INSTANTIATE_TEST_SUITE_P(Casos, SqlLexerTable, ::testing::ValuesIn(kLexCases));

TEST(SqlLexer, UnquotesEachQuotingForm) {
    const struct {
        SqlEngine engine;
        const char* quoted;
        const char* text;
    } cases[] = {{SqlEngine::Suite, "'it''s'", "it's"},
                 {SqlEngine::Suite, "\"a\"\"b\"", "a\"b"},
                 {SqlEngine::SqlServer, "[a]]b]", "a]b"},
                 {SqlEngine::SQLite, "`a``b`", "a`b"}};
    for (const auto& c : cases) {
        const auto tokens = zb::tokenizeSql(QString::fromUtf8(c.quoted), c.engine);
        ASSERT_EQ(tokens.size(), 1) << c.quoted;
        EXPECT_EQ(zb::unquoteSql(tokens[0]), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(zb::quoteSqlString(QStringLiteral("it's")), QStringLiteral("'it''s'"));
}

TEST(SqlLexer, ParameterNamesOnceInOrderOutsideQuotesAndComments) {
    EXPECT_EQ(zb::sqlParameterNames(QStringLiteral("SELECT ':NO', \":NI\", X::text FROM T -- :COMENT\n"
                                                   "WHERE A = :PSM_COD_EMPR /* :OTRO */ AND B = :pst_x AND "
                                                   "C = :psm_cod_empr"),
                                    SqlEngine::Suite),
              (QStringList{QStringLiteral("PSM_COD_EMPR"), QStringLiteral("pst_x")}));
    EXPECT_EQ(zb::sqlParameterNames(QStringLiteral("SELECT $$:NO$$, E'\\':NO' WHERE A = :SI"),
                                    SqlEngine::PostgreSQL),
              QStringList{QStringLiteral("SI")});
}

struct EscapeCase {
    const char* sql;
    QStringList kept;
    const char* expanded; // nullptr: refused
};

const EscapeCase kEscapeCases[] = {
    {"A {IF MSSQL}B{fi}{IF ORA}C{fi} D", {"ORA"}, "A C D"},
    {"A {if pg}B{FI} C", {"PG", "POSTGRESQL"}, "A B C"},
    {"A { IF  ORA }B{ fi } C", {"ORA"}, "A B C"},
    {"A {IF MSSQL}B{IF ORA}C{fi}D{fi} E", {"MSSQL"}, "A BD E"},
    {"A {IF MSSQL}B{IF ORA}C{fi}D{fi} E", {"ORA"}, "A  E"},
    {"X = '{IF MSSQL}' {IF MSSQL}Y{fi}", {"ORA"}, "X = '{IF MSSQL}' "},
    {"{fn UCASE(X)} {d '2024-01-01'}", {"ORA"}, "{fn UCASE(X)} {d '2024-01-01'}"},
    {"A {IF ORA}B", {"ORA"}, nullptr},
    {"A B{fi}", {"ORA"}, nullptr},
};

TEST(SqlLexer, EscapesKeepTheirContentsForTheNamedDialectsOnly) {
    for (const EscapeCase& c : kEscapeCases) {
        const auto expanded =
            zb::expandSqlEscapes(zb::tokenizeSql(QString::fromUtf8(c.sql), SqlEngine::Suite), c.kept);
        if (!c.expanded) {
            EXPECT_FALSE(expanded.ok()) << c.sql;
            continue;
        }
        ASSERT_TRUE(expanded.ok()) << c.sql << ": " << expanded.error().toStdString();
        EXPECT_EQ(zb::joinSql(expanded.value()), QString::fromUtf8(c.expanded)) << c.sql;
    }
}

TEST(SqlLexer, TheFirstTableAfterFromAtTheTopLevel) {
    const struct {
        SqlEngine engine;
        const char* sql;
        const char* table;
    } cases[] = {
        {SqlEngine::Suite, "SELECT * FROM GN_DLOGE WHERE 1 = 1", "GN_DLOGE"},
        {SqlEngine::Suite, "select c\nfrom\n  gn_dloge, gn_empre", "gn_dloge"},
        {SqlEngine::Suite, "SELECT (SELECT MAX(X) FROM B) M FROM A", "A"},
        {SqlEngine::Suite, "SELECT 'FROM X' AS T, /* FROM Y */ C FROM dbo.A", "dbo.A"},
        {SqlEngine::SqlServer, "SELECT C FROM [Mi Tabla] T", "[Mi Tabla]"},
        {SqlEngine::PostgreSQL, "SELECT C FROM \"S\".\"T\"", "\"S\".\"T\""},
        {SqlEngine::PostgreSQL, "SELECT $$ FROM X $$ FROM A", "A"},
        {SqlEngine::Suite, "SELECT 1", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zb::firstFromTable(QString::fromUtf8(c.sql), c.engine), QString::fromUtf8(c.table))
            << engineName(c.engine) << ": " << c.sql;
    }
}

TEST(SqlLexer, DialectNamesGiveTheirEngines) {
    EXPECT_EQ(zb::sqlEngineOfDialect(QStringLiteral("mssql")), SqlEngine::SqlServer);
    EXPECT_EQ(zb::sqlEngineOfDialect(QStringLiteral("ORA")), SqlEngine::Oracle);
    EXPECT_EQ(zb::sqlEngineOfDialect(QStringLiteral(" PG ")), SqlEngine::PostgreSQL);
    EXPECT_EQ(zb::sqlEngineOfDialect(QStringLiteral("SQLITE")), SqlEngine::SQLite);
    EXPECT_EQ(zb::sqlEngineOfDialect(QString()), SqlEngine::Suite);
}

} // namespace
