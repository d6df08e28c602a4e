/*
 * Decides whether a client's SQL text may run, by looking at its tokens and not at a full parse.
 * refusal tokenizes the text into a Statement and questions it step by step, from names refused
 * wherever they stand to the ways of reaching a whole GN_USUAR row. The first objection ends the
 * checks and gives the Spanish reason. Nothing is kept from one call to the next.
 */
#include "SecretColumnsGuard.h"

#include "db/SqlLexer.h"
#include <QSet>
#include <vector>

namespace zbs {

using db::SqlToken;
using db::SqlTokens;

namespace {

const QLatin1String kUsers("GN_USUAR");
const QLatin1String kHash("CLA_USUA");
const QLatin1String kMailPassword("PAS_MBOX");
const QLatin1String kUserParam("P_COD_USUA");
// The alert mail's look-up of its sender (the notes form runs it on "DtsPTemporal").
const QLatin1String
    kSenderStatement(" SELECT NOM_USUA, USU_MBOX, PAS_MBOX  FROM GN_USUAR  WHERE (UPPER (COD_USUA) "
                     "= UPPER (:P_COD_USUA)) ");

// The words that end a table reference where an alias could stand.
const QSet<QString>& keywordsAfterTable() {
    // Without this list, WHERE in "FROM GN_USUAR WHERE" would pass for an alias, and the WHERE of
    // a subquery would then be refused as a whole-row use.
    static const QSet<QString> words{
        QStringLiteral("WHERE"),     QStringLiteral("JOIN"),   QStringLiteral("ON"),
        QStringLiteral("LEFT"),      QStringLiteral("RIGHT"),  QStringLiteral("INNER"),
        QStringLiteral("OUTER"),     QStringLiteral("FULL"),   QStringLiteral("CROSS"),
        QStringLiteral("NATURAL"),   QStringLiteral("GROUP"),  QStringLiteral("ORDER"),
        QStringLiteral("HAVING"),    QStringLiteral("UNION"),  QStringLiteral("EXCEPT"),
        QStringLiteral("INTERSECT"), QStringLiteral("LIMIT"),  QStringLiteral("OFFSET"),
        QStringLiteral("SET"),       QStringLiteral("VALUES"), QStringLiteral("WINDOW"),
        QStringLiteral("FETCH"),     QStringLiteral("FOR"),    QStringLiteral("USING"),
        QStringLiteral("RETURNING"), QStringLiteral("SELECT"), QStringLiteral("DEFAULT"),
        QStringLiteral("LATERAL")};
    return words;
}

// The clauses whose words a scan of table references follows; FROM, JOIN, UPDATE and INTO name tables.
const QSet<QString>& clauseWords() {
    static const QSet<QString> words{
        QStringLiteral("SELECT"), QStringLiteral("FROM"),      QStringLiteral("JOIN"),
        QStringLiteral("ON"),     QStringLiteral("WHERE"),     QStringLiteral("GROUP"),
        QStringLiteral("ORDER"),  QStringLiteral("HAVING"),    QStringLiteral("UPDATE"),
        QStringLiteral("INTO"),   QStringLiteral("SET"),       QStringLiteral("VALUES"),
        QStringLiteral("USING"),  QStringLiteral("RETURNING"), QStringLiteral("LIMIT")};
    return words;
}

bool namesTables(const QString& clause) {
    return clause == QLatin1String("FROM") || clause == QLatin1String("JOIN") ||
           clause == QLatin1String("UPDATE") || clause == QLatin1String("INTO");
}

// A name as the statement uses it: a word, or a double-quoted name; empty for anything else.
QString nameOf(const SqlToken& t) {
    // The constants above are in upper case to match this folding: gn_usuar, GN_USUAR and
    // "gn_usuar" in double quotes all give the same name.
    if (t.kind == SqlToken::Word)
        return t.text.toUpper();
    if (t.kind == SqlToken::DoubleQuoted)
        return db::unquoteSql(t).toUpper();
    return {};
}

class Statement {
public:
    explicit Statement(const QString& sql) {
        for (const SqlToken& t : db::tokenizeSql(sql)) {
            // With blanks gone, neighbours are at i - 1 and i + 1 however the client spaced the
            // text; the checks below count on that.
            if (!t.isBlank())
                m_tokens.append(t);
        }
    }

    bool names(const QString& name) const {
        for (const SqlToken& t : m_tokens) {
            if (nameOf(t) == name)
                return true;
        }
        return false;
    }

    // A function that runs SQL given as text (query_to_xml, table_to_xml, ...), or empty.
    QString textQueryFunction() const {
        for (const SqlToken& t : m_tokens) {
            const QString name = nameOf(t);
            if (name.endsWith(QLatin1String("_TO_XML")) || name.endsWith(QLatin1String("_TO_XMLSCHEMA")) ||
                name.endsWith(QLatin1String("_TO_XML_AND_XMLSCHEMA")))
                return t.text;
        }
        return {};
    }

    // A "*" other than COUNT(*)'s.
    bool hasStar() const {
        for (qsizetype i = 0; i < m_tokens.size(); ++i) {
            // Tokens alone do not tell a product from a column list, so N * 2 counts as a star
            // too.
            if (m_tokens[i].isPunct("*") && !(isPunctAt(i - 1, "(") && isPunctAt(i + 1, ")")))
                return true;
        }
        return false;
    }

    // "TABLE GN_USUAR", also with a schema before the name.
    bool hasWholeTable() const {
        for (qsizetype i = 0; i < m_tokens.size(); ++i) {
            if (nameOf(m_tokens[i]) != kUsers)
                continue;
            // In TABLE PUBLIC.GN_USUAR the name is token 3 and the point token 2, so TABLE is
            // looked for at 3 - 3 = 0. The result is negative when the name opens the text, hence
            // the test below.
            const qsizetype before = isPunctAt(i - 1, ".") ? i - 3 : i - 1;
            if (before >= 0 && m_tokens[before].isWord("TABLE"))
                return true;
        }
        return false;
    }

    // The text of a use of GN_USUAR, or of one of its aliases, as a value (the whole row), or empty.
    QString wholeRowUse() const {
        QSet<qsizetype> references; // table names where they name the table, and alias definitions
        QSet<QString> rowNames{kUsers};
        // All references are collected before the second pass, because a select list uses an alias
        // before FROM defines it. For "SELECT U FROM GN_USUAR U" this gives references {3, 4} and
        // row names {GN_USUAR, U}; the loop then meets U at index 1, outside the references, and
        // returns it.
        findReferences(&references, &rowNames);
        for (qsizetype i = 0; i < m_tokens.size(); ++i) {
            // Next to a point the name is part of a longer one, as in U.COD_USUA, and does not
            // stand for a row.
            if (references.contains(i) || isPunctAt(i + 1, ".") || isPunctAt(i - 1, "."))
                continue;
            if (rowNames.contains(nameOf(m_tokens[i])))
                return m_tokens[i].text;
        }
        return {};
    }

private:
    bool isPunctAt(qsizetype i, const char* p) const {
        return i >= 0 && i < m_tokens.size() && m_tokens[i].isPunct(p);
    }

    // Follows the clause of every parenthesis depth: GN_USUAR in a clause that names tables is a table
    // reference, and the name right after it (after an optional AS) is its alias.
    void findReferences(QSet<qsizetype>* references, QSet<QString>* rowNames) const {
        // One entry per open parenthesis on top of the outermost level. A subquery starts with an
        // empty clause of its own, and its closing parenthesis brings the outer clause back, so in
        // "FROM (SELECT ...) X, GN_USUAR U" the table is still read under FROM.
        std::vector<QString> clause{QString()};
        for (qsizetype i = 0; i < m_tokens.size(); ++i) {
            const SqlToken& t = m_tokens[i];
            if (t.isPunct("(")) {
                clause.emplace_back();
                continue;
            }
            if (t.isPunct(")")) {
                // A stray closing parenthesis must not remove the last entry: clause.back() needs
                // one.
                if (clause.size() > 1)
                    clause.pop_back();
                continue;
            }
            const QString name = nameOf(t);
            if (t.kind == SqlToken::Word && clauseWords().contains(name)) {
                clause.back() = name;
                continue;
            }
            if (name != kUsers || !namesTables(clause.back()) || isPunctAt(i + 1, "."))
                continue;
            references->insert(i);
            qsizetype alias = i + 1;
            if (alias < m_tokens.size() && m_tokens[alias].isWord("AS"))
                ++alias;
            const QString aliasName = alias < m_tokens.size() ? nameOf(m_tokens[alias]) : QString();
            if (!aliasName.isEmpty() && !keywordsAfterTable().contains(aliasName)) {
                // The definition itself is marked as a reference, or wholeRowUse would report it
                // as a use of the row.
                references->insert(alias);
                rowNames->insert(aliasName);
            }
        }
    }

    SqlTokens m_tokens;
};

bool isSenderLookUp(const QString& sql, const db::SqlParams& params, const QString& userCode) {
    if (sql.simplified().compare(QString(kSenderStatement).simplified(), Qt::CaseInsensitive) != 0)
        return false;
    bool bound = false;
    for (const db::SqlParam& p : params) {
        QString name = p.first;
        if (name.startsWith(u':'))
            name.remove(0, 1);
        if (name.compare(kUserParam, Qt::CaseInsensitive) != 0)
            continue;
        // One null or foreign value refuses the statement, even if another binding of the same
        // name matches.
        if (p.second.isNull() || p.second.toString().trimmed().compare(userCode, Qt::CaseInsensitive) != 0)
            return false;
        bound = true;
    }
    // An empty user code would equal an empty bound value, so it never counts as a match.
    return bound && !userCode.isEmpty();
}

} // namespace

QString SecretColumnsGuard::refusal(const QString& sql, const db::SqlParams& params,
                                    const QString& userCode) {
    const Statement statement(sql);
    if (statement.names(kHash))
        return QStringLiteral("La sentencia usa la columna CLA_USUA de GN_USUAR (la clave de ingreso de los "
                              "usuarios), que no se entrega ni se modifica por esta vía.");
    // The sender's look-up goes on through the checks below and passes them: it has no star, and
    // its one GN_USUAR stands between FROM and WHERE, so it is a table reference without an alias.
    if (statement.names(kMailPassword) && !isSenderLookUp(sql, params, userCode))
        return QStringLiteral(
            "La columna PAS_MBOX de GN_USUAR (la clave del buzón de correo) sólo se lee con "
            "la consulta del remitente del correo de alerta y el código del usuario de la "
            "sesión.");
    // Tested before the GN_USUAR check, because a table named inside the text given to such a
    // function is not a token of this statement.
    if (const QString function = statement.textQueryFunction(); !function.isEmpty())
        return QStringLiteral(
                   "La sentencia usa la función %1, que ejecuta una consulta dada como texto; no se "
                   "admite.")
            .arg(function);
    if (!statement.names(kUsers))
        return {};
    if (statement.hasStar())
        return QStringLiteral(
            "Una sentencia sobre GN_USUAR no puede pedir todas las columnas (*): nombre las "
            "columnas que necesita.");
    if (statement.hasWholeTable())
        return QStringLiteral(
            "Una sentencia no puede usar TABLE GN_USUAR: nombre las columnas que necesita.");
    if (const QString use = statement.wholeRowUse(); !use.isEmpty())
        return QStringLiteral("La sentencia usa %1 como fila completa de GN_USUAR: nombre las columnas que "
                              "necesita.")
            .arg(use);
    return {};
}

} // namespace zbs
