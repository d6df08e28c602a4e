/*
 * Decides whether a client's data change is one of a fixed set of statements. Both the known texts
 * and the incoming one are reduced by the lexer to a list of meaningful tokens, and the two lists
 * must be equal. The known lists are built once and shared by later calls. The comparison is made
 * on the suite's dialect, so it has to come before any translation.
 */
#include "db/ClientWrites.h"

#include "sql/SqlLexer.h"

#include <QList>

namespace zbs::db {

namespace {

// Clearing a process's log (header and detail) and its progress row; advancing a document counter.
const char* const kModuleWrites[] = {
    " DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND "
    "(UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = "
    "UPPER(RTRIM(:PST_COD_PROG))) ",
    " DELETE FROM GN_LOGPR  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND "
    "(UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = "
    "UPPER(RTRIM(:PST_COD_PROG))) ",
    " DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND        (RMT_IPRO = :PIN_RMT_IPRO) AND       "
    " "
    "(UPPER (COD_USUA) = UPPER (:PST_COD_USUA)) AND        (UPPER (COD_PROG) = UPPER (:PST_COD_PROG)) ",
    // The document counters' advances as the process form sends them (values bound)...
    " update gn_perco  set    num_cons = num_cons + 1  where  cod_empr = :cod_empr and         cod_cons = "
    ":cod_cons and         ano_peri = :ano_peri and         mes_peri = 0 and         num_cons = :num_cons "
    "and         (coalesce(max_cons, 0) = 0 or num_cons <= max_cons) ",
    " update gn_perco  set    num_cons = num_cons + 1  where  cod_empr = :cod_empr and         cod_cons = "
    ":cod_cons and         ano_peri = :ano_peri and         mes_peri = :mes_peri and         num_cons = "
    ":num_cons and         (coalesce(max_cons, 0) = 0 or num_cons <= max_cons) ",
    " update gn_conse  set    num_cons = num_cons + 1  where  cod_empr = :cod_empr and         cod_cons = "
    ":cod_cons and         num_cons = :num_cons ",
    // ... and with the values written into the text, as the suite's other modules send them.
    " update gn_perco  set    num_cons = num_cons + 1  where  cod_empr = 1 and         cod_cons = 1 and      "
    "   "
    "ano_peri = 2000 and         num_cons <= max_cons  and         mes_peri = 0 ",
    " update gn_conse  set    num_cons = num_cons + 1  where  cod_empr = 1 and         cod_cons = 1",
};

// The tokens that carry meaning, letter case folded; every integer is one value token.
QStringList shape(const QString& sql, bool* ok) {
    // Set by the lexer when a quote or comment is left open; isModuleWrite() then refuses the text
    // whatever its tokens are.
    bool unterminated = false;
    QStringList out;
    for (const zb::SqlToken& t : zb::tokenizeSql(sql, zb::SqlEngine::Suite, &unterminated)) {
        if (t.isBlank())
            continue;
        // "cod_empr = 7" becomes COD_EMPR, =, # and so equals the known text with 1. A number that
        // is not a 64-bit integer, such as 1.5, keeps its own text and matches no #.
        if (t.kind == zb::SqlToken::Number) {
            bool integer = false;
            t.text.toLongLong(&integer);
            out << (integer ? QStringLiteral("#") : t.text);
            continue;
        }
        // Quoted text keeps its case, since there it is part of the value or name; words and
        // parameter names are folded, so :cod_empr equals :COD_EMPR.
        out << (t.kind == zb::SqlToken::SingleQuoted || t.kind == zb::SqlToken::DoubleQuoted
                    ? t.text
                    : t.text.toUpper());
    }
    *ok = !unterminated;
    return out;
}

// Built on the first call and read-only afterwards, so threads can share it. A statement added to
// kModuleWrites is accepted without further changes here.
const QList<QStringList>& moduleShapes() {
    static const QList<QStringList> shapes = [] {
        QList<QStringList> out;
        for (const char* sql : kModuleWrites) {
            bool ok = false;
            out << shape(QString::fromLatin1(sql), &ok);
        }
        return out;
    }();
    return shapes;
}

} // namespace

bool isModuleWrite(const QString& suiteSql) {
    bool ok = false;
    // Whole lists are compared, so one extra condition, a missing one or another order is enough
    // to refuse the text.
    const QStringList tokens = shape(suiteSql, &ok);
    return ok && moduleShapes().contains(tokens);
}

QString notAModuleWriteText() {
    return QStringLiteral(
        "El servidor sólo ejecuta las sentencias INSERT, UPDATE o DELETE propias del módulo; "
        "esta no es una de ellas.");
}

} // namespace zbs::db
