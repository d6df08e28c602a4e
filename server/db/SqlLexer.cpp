/*
 * Cuts SQL text into tokens in a single pass from left to right. At each position tokenizeSql()
 * picks a kind from the current and the next character, gets a length from one of the helpers and
 * copies exactly that stretch. Each length is at least 1 and the next token starts where the last
 * one ended, so the loop advances and joinSql() restores the input. unquoteSql() and
 * quoteSqlString() convert between a quoted token and its plain contents.
 */
#include "db/SqlLexer.h"

namespace zbs::db {

namespace {

bool isWordStart(QChar c) {
    return c.isLetter() || c == u'_';
}

// Digits, "$" and "#" may continue a word but not start one.
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
}

// Length of a quoted run starting at i (the quote itself included); doubled quotes stay inside.
qsizetype quotedLength(const QString& s, qsizetype i, QChar quote, bool* closed) {
    qsizetype j = i + 1;
    while (j < s.size()) {
        if (s[j] == quote) {
            // A doubled quote is text, not the end: 'it''s' is one token of 7 characters.
            if (j + 1 < s.size() && s[j + 1] == quote) {
                j += 2;
                continue;
            }
            *closed = true;
            return j + 1 - i;
        }
        ++j;
    }
    *closed = false;
    return s.size() - i;
}

qsizetype commentLength(const QString& s, qsizetype i, bool* closed) {
    *closed = true;
    if (s[i] == u'-') {
        // The line break stays outside the comment and becomes part of the next Space token. A
        // "--" comment that runs to the end of the text counts as closed.
        const qsizetype eol = s.indexOf(u'\n', i);
        return (eol < 0 ? s.size() : eol) - i;
    }
    const qsizetype end = s.indexOf(QLatin1String("*/"), i + 2);
    if (end < 0) {
        *closed = false;
        return s.size() - i;
    }
    return end + 2 - i;
}

qsizetype runLength(const QString& s, qsizetype i, bool (*pred)(QChar)) {
    qsizetype j = i;
    while (j < s.size() && pred(s[j]))
        ++j;
    return j - i;
}

qsizetype punctLength(const QString& s, qsizetype i) {
    // Tried before the single character, so "a*=b" gives one "*=" token instead of "*" and "=".
    static const char* const pairs[] = {"*=", "=*", "<=", ">=", "<>", "!=", "||", "::"};
    if (i + 1 < s.size()) {
        const QString two = s.mid(i, 2);
        for (const char* p : pairs)
            if (two == QLatin1String(p))
                return 2;
    }
    return 1;
}

} // namespace

SqlTokens tokenizeSql(const QString& s, bool* unterminated) {
    SqlTokens tokens;
    bool open = false;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s[i];
        // At the end of the text next is a null character, which fits none of the two-character
        // tests below.
        const QChar next = i + 1 < s.size() ? s[i + 1] : QChar();
        SqlToken::Kind kind;
        qsizetype len;
        bool closed = true;
        if (c.isSpace() || c == QChar(0)) {
            kind = SqlToken::Space;
            len = runLength(s, i, [](QChar ch) { return ch.isSpace() || ch == QChar(0); });
        } else if ((c == u'-' && next == u'-') || (c == u'/' && next == u'*')) {
            kind = SqlToken::Comment;
            len = commentLength(s, i, &closed);
        } else if (c == u'\'' || c == u'"') {
            kind = c == u'\'' ? SqlToken::SingleQuoted : SqlToken::DoubleQuoted;
            len = quotedLength(s, i, c, &closed);
        } else if (isWordStart(c)) {
            kind = SqlToken::Word;
            len = runLength(s, i, isWordChar);
        } else if (c.isDigit() || (c == u'.' && next.isDigit())) {
            kind = SqlToken::Number;
            // Only digits and points are taken, so "1e5" gives the number "1" and the word "e5";
            // the joined text is still the same.
            len = runLength(s, i, [](QChar ch) { return ch.isDigit() || ch == u'.'; });
        } else if (c == u':' && isWordStart(next)) {
            kind = SqlToken::Parameter;
            len = 1 + runLength(s, i + 1, isWordChar);
        } else if (c == u'{') {
            kind = SqlToken::Escape;
            // The escape ends at the first "}", whatever stands in between.
            const qsizetype end = s.indexOf(u'}', i);
            closed = end >= 0;
            len = (closed ? end + 1 : s.size()) - i;
        } else {
            kind = SqlToken::Punct;
            // "::" is taken whole; otherwise the second colon of "x::text" would start a parameter
            // ":text".
            len = punctLength(s, i);
        }
        // One unclosed token is enough, and later tokens cannot reset it.
        open = open || !closed;
        tokens.append({kind, s.mid(i, len)});
        i += len;
    }
    if (unterminated)
        *unterminated = open;
    return tokens;
}

QString joinSql(const SqlTokens& tokens) {
    QString out;
    for (const SqlToken& t : tokens)
        out += t.text;
    return out;
}

// The token's text must not be empty, as its first character tells which quote to undo. The last
// one is removed only if it is that quote, since an unterminated token may lack it.
QString unquoteSql(const SqlToken& token) {
    const QChar quote = token.text.front();
    QString inner = token.text.mid(1);
    if (inner.endsWith(quote))
        inner.chop(1);
    return inner.replace(QString(2, quote), QString(quote));
}

QString quoteSqlString(const QString& text) {
    QString escaped = text;
    return u'\'' + escaped.replace(u'\'', QLatin1String("''")) + u'\'';
}

} // namespace zbs::db
