#include "db/SqlDialect.h"

#include "db/OuterJoin.h"
#include "db/SessionDate.h"
#include "db/SqlLexer.h"

#include <QRegularExpression>

namespace zbs::db {

QString backendName(Backend backend) {
    return backend == Backend::SQLite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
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

// {IF MSSQL} ... {fi}: keeps the contents only of escapes for this engine family ("PG").
zb::Result<SqlTokens> expandEscapes(const SqlTokens& in) {
    static const QRegularExpression ifEscape(QStringLiteral(R"(^\{\s*IF\s+(\w+)\s*\}$)"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression fiEscape(QStringLiteral(R"(^\{\s*FI\s*\}$)"),
                                             QRegularExpression::CaseInsensitiveOption);
    SqlTokens out;
    QList<bool> keep; // one entry per open escape
    for (const SqlToken& t : in) {
        if (t.kind == SqlToken::Escape) {
            if (const auto m = ifEscape.match(t.text); m.hasMatch()) {
                const QString engine = m.captured(1).toUpper();
                keep.append(engine == QLatin1String("PG") || engine == QLatin1String("POSTGRESQL"));
                continue;
            }
            if (fiEscape.match(t.text).hasMatch()) {
                if (keep.isEmpty())
                    return zb::Error{QStringLiteral("Sentencia SQL inválida: {fi} sin {IF} que lo abra.")};
                keep.removeLast();
                continue;
            }
        }
        if (!keep.contains(false))
            out.append(t);
    }
    if (!keep.isEmpty())
        return zb::Error{QStringLiteral("Sentencia SQL inválida: falta el {fi} de un {IF}.")};
    return out;
}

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
        const bool identifier = (prev >= 0 && (tokens[prev].isPunct(".") || tokens[prev].isWord("AS"))) ||
                                (next >= 0 && tokens[next].isPunct("."));
        const QString inner = unquoteSql(t);
        if (!identifier)
            t = {SqlToken::SingleQuoted, quoteSqlString(inner)};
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
        const QString inner = unquoteSql(t);
        QDateTime when = format.parse(inner);
        if (!when.isValid())
            when = yearFirst.parse(inner);
        if (!when.isValid())
            when = SessionDate::parseIso(inner);
        if (when.isValid())
            t.text = quoteSqlString(SessionDate::storageText(when, backend));
    }
}

void rewriteFunctions(SqlTokens& tokens, Backend backend) {
    if (backend != Backend::SQLite)
        return;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const qsizetype next = nextSignificant(tokens, i);
        if (tokens[i].isWord("CHR") && next >= 0 && tokens[next].isPunct("("))
            tokens[i].text = QStringLiteral("CHAR");
    }
}

} // namespace

zb::Result<QString> SqlDialect::translate(const QString& suiteSql, const QString& dateFormat) const {
    bool unterminated = false;
    const SqlTokens lexed = tokenizeSql(suiteSql, &unterminated);
    if (unterminated)
        return zb::Error{QStringLiteral("Sentencia SQL inválida: comilla o comentario sin cerrar.")};
    auto expanded = expandEscapes(lexed);
    if (!expanded)
        return zb::Error{expanded.error()};
    SqlTokens tokens = std::move(expanded).value();
    rewriteDoubleQuotes(tokens);
    rewriteDates(tokens, m_backend, SessionDate(dateFormat));
    rewriteFunctions(tokens, m_backend);
    auto joined = rewriteOuterJoins(tokens);
    if (!joined)
        return zb::Error{joined.error()};
    return joinSql(joined.value());
}

bool SqlDialect::isSingleStatement(const QString& sql) {
    const SqlTokens tokens = tokenizeSql(sql);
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

bool SqlDialect::isSelect(const QString& sql) {
    for (const SqlToken& t : tokenizeSql(sql)) {
        if (t.isBlank() || t.isPunct("("))
            continue;
        return t.isWord("SELECT") || t.isWord("WITH");
    }
    return false;
}

bool SqlDialect::isDataChange(const QString& sql) {
    for (const SqlToken& t : tokenizeSql(sql)) {
        if (t.isBlank())
            continue;
        return t.isWord("INSERT") || t.isWord("UPDATE") || t.isWord("DELETE");
    }
    return false;
}

} // namespace zbs::db
