/*
 * Turns *= and =* into LEFT JOIN by working on the token list of a statement. rewriteOuterJoins
 * hands back a statement without these operators as it came; otherwise rewriteLevel descends into
 * parentheses, innermost first, rewriteSegments cuts a query at its set operators, and
 * rewriteSelect rebuilds the FROM and WHERE of one SELECT. The helpers read half-open index ranges
 * into a token list they never change. A refusal at any depth ends the whole rewrite and travels
 * up as the error.
 */
#include "db/OuterJoin.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace zbs::db {

using zb::SqlToken;
using zb::SqlTokens;

namespace {

using Range = std::pair<qsizetype, qsizetype>; // [first, last)

zb::Error refuse(const QString& why) {
    return zb::Error{QStringLiteral("No se puede traducir la unión externa (*=, =*): ") + why};
}

bool isOuterOp(const SqlToken& t) {
    return t.isPunct("*=") || t.isPunct("=*");
}

// Index of the ")" matching the "(" at open, or -1.
qsizetype matchingParen(const SqlTokens& t, qsizetype open, qsizetype end) {
    int depth = 0;
    for (qsizetype i = open; i < end; ++i) {
        if (t[i].isPunct("("))
            ++depth;
        else if (t[i].isPunct(")") && --depth == 0)
            return i;
    }
    return -1;
}

// Looks past blanks and further opening parentheses, so "((SELECT ..." counts as a query while
// "(a.x + 1)" does not.
bool startsQuery(const SqlTokens& t, qsizetype first, qsizetype end) {
    for (qsizetype i = first; i < end; ++i) {
        if (t[i].isBlank() || t[i].isPunct("("))
            continue;
        return t[i].isWord("SELECT") || t[i].isWord("WITH");
    }
    return false;
}

Range trimmed(const SqlTokens& t, Range r) {
    while (r.first < r.second && t[r.first].isBlank())
        ++r.first;
    while (r.second > r.first && t[r.second - 1].isBlank())
        --r.second;
    return r;
}

QString textOf(const SqlTokens& t, Range r) {
    r = trimmed(t, r);
    QString out;
    for (qsizetype i = r.first; i < r.second; ++i)
        out += t[i].text;
    return out;
}

// Calls visit(i) for every token of r outside parentheses of r.
template <class F> void forTopLevel(const SqlTokens& t, Range r, F visit) {
    int depth = 0;
    for (qsizetype i = r.first; i < r.second; ++i) {
        if (t[i].isPunct("("))
            ++depth;
        else if (t[i].isPunct(")"))
            --depth;
        else if (depth == 0)
            visit(i);
    }
}

// True when r holds an outer-join operator outside its subqueries (which are rewritten on their own).
bool holdsOuterOp(const SqlTokens& t, Range r) {
    for (qsizetype i = r.first; i < r.second; ++i) {
        if (t[i].isPunct("(") && startsQuery(t, i + 1, r.second)) {
            const qsizetype close = matchingParen(t, i, r.second);
            if (close < 0)
                return false;
            // The loop's own increment then steps past the ")", so an operator inside the subquery
            // is not charged to this level.
            i = close;
        } else if (isOuterOp(t[i])) {
            return true;
        }
    }
    return false;
}

// Strips blanks and parentheses that wrap the whole range.
Range unwrap(const SqlTokens& t, Range r) {
    for (;;) {
        r = trimmed(t, r);
        // The closing parenthesis must be the last token: "((a = b))" loses both pairs, but "(a)
        // OR (b)" stays whole because its first parenthesis closes early.
        if (r.second - r.first < 2 || !t[r.first].isPunct("(") ||
            matchingParen(t, r.first, r.second) != r.second - 1)
            return r;
        r = {r.first + 1, r.second - 1};
    }
}

// Returns positions rather than tokens, so callers can test neighbours such as the dot in "p . x"
// whatever blanks lie between them.
QList<qsizetype> significant(const SqlTokens& t, Range r) {
    QList<qsizetype> out;
    for (qsizetype i = r.first; i < r.second; ++i)
        if (!t[i].isBlank())
            out.append(i);
    return out;
}

// Upper-case qualifiers of the qualified column references (q.col) in r.
QSet<QString> qualifiersIn(const SqlTokens& t, Range r, bool* unqualified) {
    QSet<QString> out;
    const QList<qsizetype> s = significant(t, r);
    for (qsizetype k = 0; k < s.size(); ++k) {
        const SqlToken& tok = t[s[k]];
        if (tok.kind != SqlToken::Word)
            continue;
        const bool beforeDot =
            k + 2 < s.size() && t[s[k + 1]].isPunct(".") && t[s[k + 2]].kind == SqlToken::Word;
        const bool afterDot = k > 0 && t[s[k - 1]].isPunct(".");
        const bool call = k + 1 < s.size() && t[s[k + 1]].isPunct("(");
        if (beforeDot)
            out.insert(tok.text.toUpper());
        else if (!afterDot && !call)
            *unqualified = true; // a bare column or a keyword: cannot be placed safely
    }
    return out;
}

struct OuterCondition {
    QString preserved, optional; // upper-case qualifiers
    QString text;                // "p.x = o.y"
};

// "p.x *= o.y" or "o.y =* p.x", else nothing.
std::optional<OuterCondition> outerCondition(const SqlTokens& t, Range r) {
    // Exactly seven tokens fit: p, dot, x, operator, o, dot, y, at positions 0 to 6. A constant,
    // an expression or a schema-qualified column gives another count or kind, and rewriteSelect
    // then refuses the condition.
    const QList<qsizetype> s = significant(t, unwrap(t, r));
    if (s.size() != 7 || !isOuterOp(t[s[3]]))
        return std::nullopt;
    for (int k : {0, 2, 4, 6})
        if (t[s[k]].kind != SqlToken::Word)
            return std::nullopt;
    if (!t[s[1]].isPunct(".") || !t[s[5]].isPunct("."))
        return std::nullopt;
    const QString left = t[s[0]].text + u'.' + t[s[2]].text;
    const QString right = t[s[4]].text + u'.' + t[s[6]].text;
    // The star stands on the side whose rows are all kept: "a.x *= b.y" preserves A and "a.x =*
    // b.y" preserves B. The text keeps the written order in both cases, since equality does not
    // depend on it.
    const bool leftKept = t[s[3]].isPunct("*=");
    return OuterCondition{(leftKept ? t[s[0]] : t[s[4]]).text.toUpper(),
                          (leftKept ? t[s[4]] : t[s[0]]).text.toUpper(),
                          left + QStringLiteral(" = ") + right};
}

// Cuts r at the top-level tokens the separator accepts and drops those tokens. The flag between
// lives for the whole scan, so a separator can remember an earlier token. Without a cut the result
// is r itself as the single part.
QList<Range> splitTopLevel(const SqlTokens& t, Range r, bool (*separator)(const SqlToken&, bool& between)) {
    QList<Range> parts;
    qsizetype start = r.first;
    bool between = false;
    forTopLevel(t, r, [&](qsizetype i) {
        if (separator(t[i], between)) {
            parts.append({start, i});
            start = i + 1;
        }
    });
    parts.append({start, r.second});
    return parts;
}

// The AND that belongs to a BETWEEN is not a cut: in "a.x BETWEEN 1 AND 5 AND a.y = 2" the first
// AND clears the flag and only the second one splits.
bool isAnd(const SqlToken& tok, bool& between) {
    if (tok.isWord("BETWEEN"))
        between = true;
    if (!tok.isWord("AND"))
        return false;
    if (between) {
        between = false;
        return false;
    }
    return true;
}

bool isComma(const SqlToken& tok, bool&) {
    return tok.isPunct(",");
}

struct FromItem {
    QString text;
    QSet<QString> names; // table name and alias, upper case
};

// Reads one entry of the FROM list. A derived table in parentheses gets no name but its alias, and
// an entry with JOIN or ON outside parentheses is refused because its tables could not be
// reordered as one item.
zb::Result<FromItem> fromItem(const SqlTokens& t, Range r) {
    FromItem item{textOf(t, r), {}};
    bool joined = false;
    forTopLevel(t, r, [&](qsizetype i) { joined = joined || t[i].isWord("JOIN") || t[i].isWord("ON"); });
    if (joined)
        return refuse(QStringLiteral("el FROM ya usa JOIN."));
    const QList<qsizetype> s = significant(t, r);
    qsizetype k = 0;
    if (!s.isEmpty() && t[s[0]].isPunct("(")) {
        k = s.indexOf(matchingParen(t, s[0], r.second)) + 1;
    } else {
        while (k < s.size() && t[s[k]].kind == SqlToken::Word) {
            // Assigning replaces the earlier parts, so "dbo.EMP e" leaves EMP here and the alias
            // below makes the set {EMP, E}. Conditions may then use either name.
            item.names = {t[s[k]].text.toUpper()}; // the last part of schema.table
            if (k + 1 < s.size() && t[s[k + 1]].isPunct("."))
                k += 2;
            else {
                ++k;
                break;
            }
        }
    }
    if (k < s.size() && t[s[k]].isWord("AS"))
        ++k;
    if (k < s.size() && t[s[k]].kind == SqlToken::Word)
        item.names.insert(t[s[k]].text.toUpper());
    return item;
}

const char* const clauseEnds[] = {"GROUP", "ORDER", "HAVING", "LIMIT", "OFFSET", "WINDOW", "FOR"};

// Expects a single SELECT without top-level set operators, whose subqueries are already rewritten.
// It sorts the WHERE conditions into ON clauses and a remaining WHERE, then puts the text together
// again.
zb::Result<SqlTokens> rewriteSelect(const SqlTokens& t, Range seg) {
    if (!holdsOuterOp(t, seg))
        return t.mid(seg.first, seg.second - seg.first);
    // whereEnd stays at the end of the segment until the first closing clause after WHERE is
    // found; that inequality also stops later clauses from moving it.
    qsizetype from = -1, where = -1, whereEnd = seg.second;
    forTopLevel(t, seg, [&](qsizetype i) {
        if (from < 0 && t[i].isWord("FROM"))
            from = i;
        else if (from >= 0 && where < 0 && t[i].isWord("WHERE"))
            where = i;
        else if (where >= 0 && whereEnd == seg.second)
            for (const char* end : clauseEnds)
                if (t[i].isWord(end))
                    whereEnd = i;
    });
    // An operator in the select list, in FROM or after the WHERE conditions has no join to become,
    // so it is refused before anything is split.
    if (from < 0 || where < 0 || holdsOuterOp(t, {seg.first, where}) ||
        holdsOuterOp(t, {whereEnd, seg.second}))
        return refuse(QStringLiteral("el operador solo se admite en el WHERE de una consulta."));

    QList<FromItem> items;
    QHash<QString, int> itemOf;
    for (const Range& r : splitTopLevel(t, {from + 1, where}, isComma)) {
        auto item = fromItem(t, r);
        if (!item)
            return zb::Error{item.error()};
        for (const QString& name : item->names)
            itemOf.insert(name, int(items.size()));
        items.append(item.value());
    }

    QList<OuterCondition> outer;
    QList<Range> rest;
    for (const Range& r : splitTopLevel(t, {where + 1, whereEnd}, isAnd)) {
        if (const auto cond = outerCondition(t, r)) {
            if (!itemOf.contains(cond->preserved) || !itemOf.contains(cond->optional))
                return refuse(QStringLiteral("la tabla o alias %1 no está en el FROM.")
                                  .arg(itemOf.contains(cond->preserved) ? cond->optional : cond->preserved));
            // Order matters in this chain: a condition that is a plain outer join is taken first,
            // so what still holds an operator afterwards, such as one under OR, can only be
            // refused.
            outer.append(*cond);
        } else if (holdsOuterOp(t, r)) {
            return refuse(
                QStringLiteral("solo se admite como condición simple unida con AND: %1").arg(textOf(t, r)));
        } else {
            rest.append(r);
        }
    }

    QHash<int, QStringList> onOf;    // optional item -> its ON conditions
    QHash<int, QSet<int>> dependsOn; // optional item -> items its ON names
    for (const OuterCondition& c : outer) {
        // Table name and alias lead to the same index, so a table joined to itself under two of
        // its names is caught as well.
        const int o = itemOf[c.optional], p = itemOf[c.preserved];
        if (o == p)
            return refuse(QStringLiteral("une %1 consigo misma.").arg(c.optional));
        onOf[o].append(c.text);
        dependsOn[o].insert(p);
    }
    QStringList whereParts;
    for (const Range& r : rest) {
        // A condition moves to ON only if its qualifiers all lead to one optional item and it has
        // no bare word. With o optional, "o.z = 3" moves, while "o.z BETWEEN 1 AND 5" stays in
        // WHERE because of the keyword, and "o.z = p.z" because it has two owners.
        bool unqualified = false;
        const QSet<QString> names = qualifiersIn(t, r, &unqualified);
        QSet<int> owners;
        for (const QString& n : names)
            owners.insert(itemOf.value(n, -1));
        // Unknown qualifiers count as owner -1, and a condition without qualifiers has no owner;
        // both stay in WHERE.
        const int only = owners.size() == 1 ? *owners.begin() : -1;
        if (!unqualified && only >= 0 && onOf.contains(only))
            onOf[only].append(textOf(t, r));
        else
            whereParts.append(textOf(t, r));
    }

    // Items that are optional in no condition open the join, in their FROM order. At least one is
    // needed, as a LEFT JOIN must have something on its left: "a.x *= b.x AND b.y *= a.y" leaves
    // none.
    QStringList kept;
    QSet<int> placed;
    for (int i = 0; i < items.size(); ++i)
        if (!onOf.contains(i)) {
            kept.append(items[i].text);
            placed.insert(i);
        }
    if (kept.isEmpty())
        return refuse(QStringLiteral("todas las tablas son opcionales."));
    QString joined = kept.join(QStringLiteral(" CROSS JOIN "));
    // An ON clause can only name tables already joined, so each round adds the first item whose
    // dependencies are all placed. For "FROM c, b, a WHERE a.x *= b.x AND b.y *= c.y", a is kept,
    // c must wait for b, and the order becomes a, b, c. A round that finds no candidate means the
    // rest depend on each other, which also keeps the loop from running forever.
    while (placed.size() < items.size()) {
        int next = -1;
        for (int i = 0; i < items.size() && next < 0; ++i)
            if (!placed.contains(i) && placed.contains(dependsOn[i]))
                next = i;
        if (next < 0)
            return refuse(QStringLiteral("las uniones forman un ciclo."));
        joined += QStringLiteral(" LEFT JOIN ") + items[next].text + QStringLiteral(" ON ") +
                  onOf[next].join(QStringLiteral(" AND "));
        placed.insert(next);
    }

    // Everything up to and including FROM is copied token by token, which keeps the select list
    // intact.
    SqlTokens out = t.mid(seg.first, from + 1 - seg.first);
    QString middle = u' ' + joined;
    // The original WHERE token is not copied, so the keyword disappears when all conditions have
    // moved into ON clauses.
    if (!whereParts.isEmpty())
        middle += QStringLiteral(" WHERE ") + whereParts.join(QStringLiteral(" AND "));
    // The new FROM list and WHERE become one Word token holding plain SQL text. Enclosing levels
    // copy it as a unit and cannot see names or operators inside it, which is why inner queries
    // must be rewritten before outer ones.
    out.append({SqlToken::Word, middle + u' '});
    out.append(t.mid(whereEnd, seg.second - whereEnd));
    return out;
}

bool isSetOperator(const SqlToken& tok) {
    return tok.isWord("UNION") || tok.isWord("EXCEPT") || tok.isWord("INTERSECT");
}

// Each branch of a UNION, EXCEPT or INTERSECT has its own FROM and is rewritten alone. The ALL of
// "UNION ALL" falls at the start of the next branch and is copied with its select list.
zb::Result<SqlTokens> rewriteSegments(const SqlTokens& t) {
    QList<qsizetype> cuts;
    forTopLevel(t, {0, t.size()}, [&](qsizetype i) {
        if (isSetOperator(t[i]))
            cuts.append(i);
    });
    SqlTokens out;
    qsizetype start = 0;
    // The end of the list serves as a last cut, so the final branch, or the only one, goes through
    // the same loop; it has no operator token to append.
    cuts.append(t.size());
    for (qsizetype cut : cuts) {
        auto part = rewriteSelect(t, {start, cut});
        if (!part)
            return part;
        out.append(part.value());
        if (cut < t.size())
            out.append(t[cut]);
        start = cut + 1;
    }
    return out;
}

// Rewrites the subqueries inside parentheses first, then this level when it is a query.
zb::Result<SqlTokens> rewriteLevel(const SqlTokens& t, bool query) {
    SqlTokens out;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const qsizetype close = t[i].isPunct("(") ? matchingParen(t, i, t.size()) : -1;
        if (close < 0) {
            out.append(t[i]);
            continue;
        }
        const SqlTokens inner = t.mid(i + 1, close - i - 1);
        // Parentheses that hold no query are only searched for deeper subqueries. An operator in
        // "(a.x *= b.y)" therefore survives to the enclosing SELECT, where unwrap lets it count as
        // a condition.
        auto rewritten = rewriteLevel(inner, startsQuery(inner, 0, inner.size()));
        if (!rewritten)
            return rewritten;
        out.append(t[i]);
        out.append(rewritten.value());
        out.append(t[close]);
        i = close;
    }
    if (!query)
        return out;
    return rewriteSegments(out);
}

} // namespace

zb::Result<SqlTokens> rewriteOuterJoins(const SqlTokens& tokens) {
    bool any = false;
    for (const SqlToken& t : tokens)
        any = any || isOuterOp(t);
    if (!any)
        return tokens;
    auto out = rewriteLevel(tokens, true);
    if (!out)
        return out;
    // A last check for operators no SELECT took up, for example where an unclosed parenthesis
    // stopped the search in holdsOuterOp. Such a statement is refused rather than sent on half
    // rewritten.
    for (const SqlToken& t : out.value())
        if (isOuterOp(t))
            return refuse(QStringLiteral("el operador solo se admite en el WHERE de una consulta."));
    return out;
}

} // namespace zbs::db
