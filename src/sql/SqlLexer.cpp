/*
 * Cuts SQL text into tokens under one engine's quoting and comment rules, and answers questions
 * about a statement from its tokens instead of its raw text. tokenizeSql turns the engine into
 * Rules and lets a Scanner take token after token, each starting where the last one ended. The
 * parameter and table lookups tokenize for themselves, while expandSqlEscapes takes tokens already
 * made, so there the caller has chosen the engine.
 */
#include "sql/SqlLexer.h"

#include <QRegularExpression>

namespace zb {

namespace {

// What an engine reads as quotes and comments beyond the forms every engine shares.
struct Rules {
    bool brackets = false;       // [name]
    bool backticks = false;      // `name`
    bool escapeStrings = false;  // E'...'
    bool dollarQuotes = false;   // $tag$...$tag$
    bool nestedComments = false; // /* /* */ */
    bool hashInNames = false;    // #, as in Oracle's and SQL Server's names
};

// The suite's text is read with exactly SQL Server's rules.
Rules rulesOf(SqlEngine engine) {
    Rules r;
    switch (engine) {
    case SqlEngine::Suite:
    case SqlEngine::SqlServer:
        r.brackets = true;
        r.nestedComments = true;
        r.hashInNames = true;
        break;
    case SqlEngine::Oracle:
        r.hashInNames = true;
        break;
    case SqlEngine::PostgreSQL:
        r.escapeStrings = true;
        r.dollarQuotes = true;
        r.nestedComments = true;
        break;
    case SqlEngine::SQLite:
        r.brackets = true;
        r.backticks = true;
        break;
    }
    return r;
}

bool isWordStart(QChar c) {
    return c.isLetter() || c == u'_';
}

// Measures tokens without changing s, which is held by reference and must outlive the Scanner.
// Once set, open stays set, so at the end it speaks for the whole text.
struct Scanner {
    const QString& s;
    Rules rules;
    bool open = false; // an unterminated quote or comment was met

    QChar at(qsizetype i) const { return i < s.size() ? s[i] : QChar(); }

    bool isWordChar(QChar c) const {
        return c.isLetterOrNumber() || c == u'_' || c == u'$' || (rules.hashInNames && c == u'#');
    }

    qsizetype run(qsizetype i, auto pred) const {
        qsizetype j = i;
        while (j < s.size() && pred(s[j]))
            ++j;
        return j - i;
    }

    // A quoted run from i (whose opening quote is `skip` characters long) up to the closing quote; a doubled
    // closing quote stays inside, and with backslashes a backslash takes the next character along.
    qsizetype quoted(qsizetype i, qsizetype skip, QChar close, bool backslashes) {
        // In 'it''s' the second quote is followed by another, so both are stepped over and the
        // last one ends the run, 7 characters long. A trailing backslash moves j past the end,
        // which counts as unterminated.
        for (qsizetype j = i + skip; j < s.size(); ++j) {
            if (backslashes && s[j] == u'\\') {
                ++j;
            } else if (s[j] == close) {
                if (at(j + 1) == close) {
                    ++j;
                    continue;
                }
                return j + 1 - i;
            }
        }
        open = true;
        return s.size() - i;
    }

    qsizetype comment(qsizetype i) {
        if (s[i] == u'-') {
            // The line break stays outside the comment and begins the next Space token.
            const qsizetype eol = s.indexOf(u'\n', i);
            return (eol < 0 ? s.size() : eol) - i;
        }
        int depth = 0;
        for (qsizetype j = i; j + 1 < s.size(); ++j) {
            if (s[j] == u'/' && s[j + 1] == u'*' && (depth == 0 || rules.nestedComments)) {
                ++depth;
                // Both characters are consumed, so in a slash, star, slash sequence the star
                // cannot also close the comment it has just opened.
                ++j;
            } else if (s[j] == u'*' && s[j + 1] == u'/') {
                ++j;
                // With nesting, an inner close takes depth from 2 to 1 and the scan goes on.
                // Without it depth never passes 1, so the first close ends the comment.
                if (--depth == 0)
                    return j + 1 - i;
            }
        }
        open = true;
        return s.size() - i;
    }

    // The length of a dollar quote's tag at i ("$$" or "$name$"), or 0 when there is none.
    qsizetype dollarTag(qsizetype i) const {
        if (!isWordStart(at(i + 1)) && at(i + 1) != u'$')
            return 0;
        // For $tag$ the name is 3 long and the result 5; for $$ they are 0 and 2. A name without a
        // $ right after it is no tag, and next() then reads the $ as punctuation.
        const qsizetype name = run(i + 1, [](QChar c) { return c.isLetterOrNumber() || c == u'_'; });
        return at(i + 1 + name) == u'$' ? name + 2 : 0;
    }

    qsizetype dollarQuoted(qsizetype i, qsizetype tagLength) {
        const QStringView tag = QStringView(s).mid(i, tagLength);
        // Starting after the opening tag keeps it from matching itself. The match is exact, so $a$
        // does not end $A$, and quotes in between mean nothing.
        const qsizetype end = s.indexOf(tag, i + tagLength);
        if (end < 0) {
            open = true;
            return s.size() - i;
        }
        return end + tagLength - i;
    }

    qsizetype punct(qsizetype i) const {
        // Without the double colon in this list, a cast such as x::int would leave :int to be read
        // as a parameter.
        static const char* const pairs[] = {"*=", "=*", "<=", ">=", "<>", "!=", "||", "::"};
        const QStringView two = QStringView(s).mid(i, 2);
        for (const char* p : pairs)
            if (two == QLatin1String(p))
                return 2;
        return 1;
    }

    // The order of the tests matters: comments come before operators, and E'...' before words,
    // which would otherwise take the E. Each branch returns at least one character, without which
    // the loop in tokenizeSql would not end.
    SqlToken next(qsizetype i) {
        const QChar c = s[i];
        const QChar n = at(i + 1);
        auto token = [&](SqlToken::Kind kind, qsizetype length) { return SqlToken{kind, s.mid(i, length)}; };
        if (c.isSpace() || c == QChar(0))
            return token(SqlToken::Space, run(i, [](QChar ch) { return ch.isSpace() || ch == QChar(0); }));
        if ((c == u'-' && n == u'-') || (c == u'/' && n == u'*'))
            return token(SqlToken::Comment, comment(i));
        if (c == u'\'')
            return token(SqlToken::SingleQuoted, quoted(i, 1, c, false));
        if (c == u'"')
            return token(SqlToken::DoubleQuoted, quoted(i, 1, c, false));
        if (rules.escapeStrings && (c == u'E' || c == u'e') && n == u'\'')
            return token(SqlToken::EscapeString, quoted(i, 2, n, true));
        if (rules.brackets && c == u'[')
            return token(SqlToken::BracketQuoted, quoted(i, 1, u']', false));
        if (rules.backticks && c == u'`')
            return token(SqlToken::BracketQuoted, quoted(i, 1, c, false));
        if (rules.dollarQuotes && c == u'$') {
            if (const qsizetype tag = dollarTag(i))
                return token(SqlToken::DollarQuoted, dollarQuoted(i, tag));
        }
        if (isWordStart(c))
            return token(SqlToken::Word, run(i, [this](QChar ch) { return isWordChar(ch); }));
        // Signs and exponents stay outside: 1e5 becomes the Number 1 and the Word e5.
        if (c.isDigit() || (c == u'.' && n.isDigit()))
            return token(SqlToken::Number, run(i, [](QChar ch) { return ch.isDigit() || ch == u'.'; }));
        if (c == u':' && isWordStart(n))
            return token(SqlToken::Parameter, 1 + run(i + 1, [this](QChar ch) { return isWordChar(ch); }));
        if (c == u'{') {
            const qsizetype end = s.indexOf(u'}', i);
            open = open || end < 0;
            return token(SqlToken::Escape, (end < 0 ? s.size() : end + 1) - i);
        }
        return token(SqlToken::Punct, punct(i));
    }
};

} // namespace

SqlEngine sqlEngineOfDialect(const QString& dialect) {
    const QString d = dialect.trimmed().toUpper();
    if (d == QLatin1String("MSSQL"))
        return SqlEngine::SqlServer;
    if (d == QLatin1String("ORA"))
        return SqlEngine::Oracle;
    if (d == QLatin1String("PG"))
        return SqlEngine::PostgreSQL;
    if (d == QLatin1String("SQLITE"))
        return SqlEngine::SQLite;
    return SqlEngine::Suite;
}

SqlTokens tokenizeSql(const QString& sql, SqlEngine engine, bool* unterminated) {
    Scanner scanner{sql, rulesOf(engine)};
    SqlTokens tokens;
    for (qsizetype i = 0; i < sql.size();) {
        tokens.append(scanner.next(i));
        i += tokens.last().text.size();
    }
    if (unterminated)
        *unterminated = scanner.open;
    return tokens;
}

QString joinSql(const SqlTokens& tokens) {
    QString out;
    for (const SqlToken& t : tokens)
        out += t.text;
    return out;
}

QString unquoteSql(const SqlToken& token) {
    // The first character alone decides the closing one, so the token must not be empty or of a
    // kind with a longer opening, such as E'...'. [a]]b] gives a]b.
    const QChar open = token.text.front();
    const QChar close = open == u'[' ? QChar(u']') : open;
    QString inner = token.text.mid(1);
    if (inner.endsWith(close))
        inner.chop(1);
    return inner.replace(QString(2, close), QString(close));
}

QString quoteSqlString(const QString& text) {
    QString escaped = text;
    return u'\'' + escaped.replace(u'\'', QLatin1String("''")) + u'\'';
}

QStringList sqlParameterNames(const QString& sql, SqlEngine engine) {
    QStringList names;
    for (const SqlToken& t : tokenizeSql(sql, engine)) {
        const QString name = t.text.mid(1);
        // The first spelling is kept, so :Cod and :COD give Cod. Parameters between {IF} and {fi}
        // count too, unless the escapes were expanded before.
        if (t.kind == SqlToken::Parameter && !names.contains(name, Qt::CaseInsensitive))
            names.append(name);
    }
    return names;
}

Result<SqlTokens> expandSqlEscapes(const SqlTokens& tokens, const QStringList& kept) {
    static const QRegularExpression ifEscape(QStringLiteral(R"(^\{\s*IF\s+(\w+)\s*\}$)"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression fiEscape(QStringLiteral(R"(^\{\s*FI\s*\}$)"),
                                             QRegularExpression::CaseInsensitiveOption);
    SqlTokens out;
    QList<bool> keep; // one entry per open escape
    for (const SqlToken& t : tokens) {
        if (t.kind == SqlToken::Escape) {
            if (const auto m = ifEscape.match(t.text); m.hasMatch()) {
                keep.append(kept.contains(m.captured(1), Qt::CaseInsensitive));
                continue;
            }
            if (fiEscape.match(t.text).hasMatch()) {
                if (keep.isEmpty())
                    return Error{QStringLiteral("Sentencia SQL inválida: {fi} sin {IF} que lo abra.")};
                keep.removeLast();
                continue;
            }
        }
        // One dropped level drops all it encloses: with only MSSQL kept, {IF ORA} {IF MSSQL} x
        // {fi} {fi} has false and true in keep at x, so x is left out.
        if (!keep.contains(false))
            out.append(t);
    }
    if (!keep.isEmpty())
        return Error{QStringLiteral("Sentencia SQL inválida: falta el {fi} de un {IF}.")};
    return out;
}

QString firstFromTable(const QString& sql, SqlEngine engine) {
    // Blanks and comments go first, so that a name directly follows FROM and dots directly join
    // names, however the statement is laid out.
    SqlTokens tokens;
    for (const SqlToken& t : tokenizeSql(sql, engine))
        if (!t.isBlank())
            tokens.append(t);
    const auto isName = [](const SqlToken& t) {
        return t.kind == SqlToken::Word || t.kind == SqlToken::DoubleQuoted ||
               t.kind == SqlToken::BracketQuoted;
    };
    int depth = 0;
    for (qsizetype i = 0; i + 1 < tokens.size(); ++i) {
        depth += tokens[i].isPunct("(") ? 1 : tokens[i].isPunct(")") ? -1 : 0;
        // In SELECT (SELECT X FROM A) FROM B the first FROM is at depth 1 and is skipped, which
        // gives B. A FROM followed by a parenthesis is passed over too, so a derived table alone
        // gives an empty result.
        if (depth != 0 || !tokens[i].isWord("FROM") || !isName(tokens[i + 1]))
            continue;
        QString name = tokens[i + 1].text;
        // Takes a dot and a name at each step and keeps their quotes: FROM [S].[T] gives [S].[T].
        for (qsizetype j = i + 2; j + 1 < tokens.size() && tokens[j].isPunct(".") && isName(tokens[j + 1]);
             j += 2)
            name += u'.' + tokens[j + 1].text;
        return name;
    }
    return {};
}

} // namespace zb
