#pragma once
// Splits SQL text into tokens without losing a character: joining the tokens' texts gives the input back.
// Used by the dialect translator and the statement checks.
#include <QList>
#include <QString>

namespace zbs::db {

struct SqlToken {
    enum Kind {
        Space,        // blanks, tabs, line breaks
        Comment,      // -- to the end of the line, or /* ... */
        SingleQuoted, // '...' with '' inside
        DoubleQuoted, // "..." with "" inside
        Word,         // identifier or keyword
        Number,
        Parameter, // :NAME
        Escape,    // {...}, the data layer's escapes ({IF MSSQL}, {fi})
        Punct,     // operators and punctuation; *=, =*, <=, >=, <>, !=, ||, :: are one token
    };
    Kind kind;
    QString text;

    bool isBlank() const { return kind == Space || kind == Comment; }
    bool isWord(const char* upper) const {
        return kind == Word && text.compare(QLatin1String(upper), Qt::CaseInsensitive) == 0;
    }
    bool isPunct(const char* p) const { return kind == Punct && text == QLatin1String(p); }
};

using SqlTokens = QList<SqlToken>;

// Unterminated quotes and comments become one token up to the end of the text; unterminated says so.
SqlTokens tokenizeSql(const QString& sql, bool* unterminated = nullptr);
QString joinSql(const SqlTokens& tokens);
// The text of a quoted token without its quotes, doubled quotes made single.
QString unquoteSql(const SqlToken& token);
// A single-quoted SQL constant for text.
QString quoteSqlString(const QString& text);

} // namespace zbs::db
