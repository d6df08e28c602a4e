#pragma once
// The one SQL tokenizer of the project, for the module and the server alike. It splits SQL text into tokens
// without losing a character (joining the tokens' texts gives the input back), reading quotes and comments
// as the engine that will run the text reads them:
//
// | form                               | engines                                   | token         |
// |------------------------------------|-------------------------------------------|---------------|
// | '...' with '' inside               | all                                       | SingleQuoted  |
// | E'...' with \' and '' inside       | PostgreSQL                                | EscapeString  |
// | $$...$$, $tag$...$tag$             | PostgreSQL                                | DollarQuoted  |
// | "..." with "" inside               | all                                       | DoubleQuoted  |
// | [...] with ]] inside               | SQL Server, SQLite, the suite's text      | BracketQuoted |
// | `...` with `` inside               | SQLite                                    | BracketQuoted |
// | -- to the end of the line          | all                                       | Comment       |
// | /* ... */                          | all; nested in PostgreSQL, SQL Server and | Comment       |
// |                                    | the suite's text, not in SQLite or Oracle |               |
//
// The suite's text is what the suite's forms write for SQL Server and Oracle, with its data layer's escapes
// ({IF MSSQL}, {fi}), which every engine's reading also knows as Escape tokens.
#include "platform/core/Result.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace zb {

enum class SqlEngine { Suite, SqlServer, Oracle, PostgreSQL, SQLite };

// "MSSQL", "ORA", "PG", "SQLITE" (the data layer's dialect names, any case); anything else is the suite's
// text.
SqlEngine sqlEngineOfDialect(const QString& dialect);

struct SqlToken {
    enum Kind {
        Space,         // blanks, tabs, line breaks
        Comment,       // -- to the end of the line, or /* ... */
        SingleQuoted,  // '...'
        EscapeString,  // E'...'
        DollarQuoted,  // $tag$...$tag$
        DoubleQuoted,  // "..."
        BracketQuoted, // [...] or `...`
        Word,          // identifier or keyword
        Number,
        Parameter, // :NAME
        Escape,    // {...}, the data layer's escapes ({IF MSSQL}, {fi})
        Punct,     // operators and punctuation; *=, =*, <=, >=, <>, !=, ||, :: are one token
    };
    Kind kind;
    QString text;

    bool isBlank() const { return kind == Space || kind == Comment; }
    // A constant or a quoted name: text no statement check may look into.
    bool isQuoted() const { return kind >= SingleQuoted && kind <= BracketQuoted; }
    bool isWord(const char* upper) const {
        return kind == Word && text.compare(QLatin1String(upper), Qt::CaseInsensitive) == 0;
    }
    bool isPunct(const char* p) const { return kind == Punct && text == QLatin1String(p); }
};

using SqlTokens = QList<SqlToken>;

// Unterminated quotes and comments become one token up to the end of the text; unterminated says so.
SqlTokens tokenizeSql(const QString& sql, SqlEngine engine, bool* unterminated = nullptr);
QString joinSql(const SqlTokens& tokens);
// The text of a SingleQuoted, DoubleQuoted or BracketQuoted token without its quotes, doubled quotes made
// single.
QString unquoteSql(const SqlToken& token);
// A single-quoted SQL constant for text.
QString quoteSqlString(const QString& text);

// The names of the statement's ":NAME" parameters, each once (without regard to case), in order of first
// appearance.
QStringList sqlParameterNames(const QString& sql, SqlEngine engine);

// The data layer's escapes: "{IF NAME} ... {fi}" keeps its contents when NAME is one of kept (any case) and
// drops them otherwise; escapes nest; any other {...} stays as it is. An {IF} without its {fi}, or the other
// way round, is an error.
Result<SqlTokens> expandSqlEscapes(const SqlTokens& tokens, const QStringList& kept);

// The table a "SELECT ... FROM name" statement reads first: the name after the first FROM outside
// parentheses, quotes and comments, with its schema ("S.T"); empty when there is none.
QString firstFromTable(const QString& sql, SqlEngine engine);

} // namespace zb
