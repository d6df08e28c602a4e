/*
 * Translates the suite's SQL by editing a token list rather than the text, so comments and string
 * constants cannot be mistaken for code. translate() tokenizes, expands the escapes, runs the
 * quote, date and function rewrites in place, hands the list to the outer-join rewrite and joins
 * the result back into text. The static checks share only the tokenizer: they classify a statement
 * by its first significant word, or look for a token after a semicolon.
 */
#include "db/SqlDialect.h"

#include "db/OuterJoin.h"
#include "db/SessionDate.h"

#include <QRegularExpression>

namespace zbs::db {

using zb::SqlToken;
using zb::SqlTokens;

QString backendName(Backend backend) {
    return backend == Backend::SQLite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
}

zb::SqlEngine sqlEngine(Backend backend) {
    return backend == Backend::SQLite ? zb::SqlEngine::SQLite : zb::SqlEngine::PostgreSQL;
}

namespace {

// Index of the next token that is not blank after i, or -1.
qsizetype nextSignificant(const SqlTokens& tokens, qsizetype i) {
    for (qsizetype j = i + 1; j < tokens.size(); ++j)
        if (!tokens[j].isBlank())
            return j;
    return -1;
}

qsizetype previousSignificant(const SqlTokens& tokens, qsizetype i) {
    for (qsizetype j = i - 1; j >= 0; --j)
        if (!tokens[j].isBlank())
            return j;
    return -1;
}

// Tells whether a name can stand without quotes: "COD_EMPR" can, a name with a space or a leading
// digit cannot.
bool isPlainName(const QString& s) {
    static const QRegularExpression name(QStringLiteral(R"(^[A-Za-z_][A-Za-z0-9_$#]*$)"));
    return name.match(s).hasMatch();
}

// A double-quoted text is an identifier only next to "." or after AS; everywhere else a string constant.
void rewriteDoubleQuotes(SqlTokens& tokens) {
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        SqlToken& t = tokens[i];
        if (t.kind != SqlToken::DoubleQuoted)
            continue;
        const qsizetype prev = previousSignificant(tokens, i);
        const qsizetype next = nextSignificant(tokens, i);
        // In t."COL" the point before the token makes it a name; in X = "S" neither neighbour
        // qualifies, so it becomes a string. Blanks and comments between the tokens do not matter.
        const bool identifier = (prev >= 0 && (tokens[prev].isPunct(".") || tokens[prev].isWord("AS"))) ||
                                (next >= 0 && tokens[next].isPunct("."));
        const QString inner = zb::unquoteSql(t);
        if (!identifier)
            t = {SqlToken::SingleQuoted, zb::quoteSqlString(inner)};
        else if (isPlainName(inner))
            t = {SqlToken::Word, inner}; // the schema's names are not case-sensitive
    }
}

// Besides the session's format, the year-first forms the QBE dialog can also write (yyyy/mm/dd, yyyy-mm-dd),
// which no other format can be confused with.
void rewriteDates(SqlTokens& tokens, Backend backend, const SessionDate& format) {
    static const SessionDate yearFirst(QStringLiteral("yyyy/mm/dd"));
    for (SqlToken& t : tokens) {
        if (t.kind != SqlToken::SingleQuoted)
            continue;
        const QString inner = zb::unquoteSql(t);
        // The session's format has the first say; the year-first forms are tried only when it does
        // not match. With "dd/mm/yyyy", '05/03/2024' is 5 March and is stored on SQLite as
        // 2024-03-05T00:00:00.000.
        QDateTime when = format.parse(inner);
        if (!when.isValid())
            when = yearFirst.parse(inner);
        if (!when.isValid())
            when = SessionDate::parseIso(inner);
        if (when.isValid())
            t.text = zb::quoteSqlString(SessionDate::storageText(when, backend));
    }
}

void rewriteFunctions(SqlTokens& tokens, Backend backend) {
    if (backend != Backend::SQLite)
        return;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const qsizetype next = nextSignificant(tokens, i);
        // The parenthesis is required so that a column called CHR keeps its name.
        if (tokens[i].isWord("CHR") && next >= 0 && tokens[next].isPunct("("))
            tokens[i].text = QStringLiteral("CHAR");
    }
}

} // namespace

zb::Result<QString> SqlDialect::translate(const QString& suiteSql, const QString& dateFormat) const {
    bool unterminated = false;
    const SqlTokens lexed = zb::tokenizeSql(suiteSql, sqlEngine(m_backend), &unterminated);
    if (unterminated)
        return zb::Error{QStringLiteral("Sentencia SQL inválida: comilla o comentario sin cerrar.")};
    // Both back ends take the contents of the escapes for PostgreSQL's family.
    auto expanded = zb::expandSqlEscapes(lexed, {QStringLiteral("PG"), QStringLiteral("POSTGRESQL")});
    if (!expanded)
        return zb::Error{expanded.error()};
    SqlTokens tokens = std::move(expanded).value();
    // Quotes go before dates: rewriteDates() looks only at single-quoted tokens, so a date written
    // in double quotes must have become one by then.
    rewriteDoubleQuotes(tokens);
    rewriteDates(tokens, m_backend, SessionDate(dateFormat));
    rewriteFunctions(tokens, m_backend);
    auto joined = rewriteOuterJoins(tokens);
    if (!joined)
        return zb::Error{joined.error()};
    return zb::joinSql(joined.value());
}

// "SELECT 1;;" passes and "SELECT 1; SELECT 2" does not. A text without any statement passes too.
bool SqlDialect::isSingleStatement(const QString& sql, Backend backend) {
    const SqlTokens tokens = zb::tokenizeSql(sql, sqlEngine(backend));
    bool ended = false;
    for (const SqlToken& t : tokens) {
        if (t.isBlank())
            continue;
        if (t.isPunct(";")) {
            ended = true;
            continue;
        }
        if (ended)
            return false;
    }
    return true;
}

bool SqlDialect::isSelect(const QString& sql, Backend backend) {
    for (const SqlToken& t : zb::tokenizeSql(sql, sqlEngine(backend))) {
        if (t.isBlank() || t.isPunct("("))
            continue;
        // The first significant token decides and ends the loop; a text with nothing but blanks
        // and parentheses falls through to false.
        return t.isWord("SELECT") || t.isWord("WITH");
    }
    return false;
}

bool SqlDialect::isDataChange(const QString& sql, Backend backend) {
    for (const SqlToken& t : zb::tokenizeSql(sql, sqlEngine(backend))) {
        if (t.isBlank())
            continue;
        // Opening parentheses are not skipped here, unlike in isSelect(), so a text starting with
        // one is no data change.
        return t.isWord("INSERT") || t.isWord("UPDATE") || t.isWord("DELETE");
    }
    return false;
}

} // namespace zbs::db
