/*
 * Compiles the text of a row filter into a tree of nodes once, then evaluates that tree for each
 * row given to Matches. The constructor runs tokenize and a recursive descent Parser, which turns
 * field names into indexes on the way, so malformed text or an unknown field throws before an
 * object exists. Matches walks the tree with evaluate, which gets field values from the caller's
 * reader and leaves comparisons to compareValues. Null means unknown during the whole walk and
 * becomes false only in Matches.
 */
#include "data/FilterExpression.h"
#include "data/Field.h"
#include "platform/core/Errors.h"
#include "platform/core/Variants.h"
#include <QDateTime>
#include <QRegularExpression>
#include <optional>
#include <vector>

// The kind decides which other members count: op for Compare, field for Field, value for Literal.
// The parser fixes the number of args and evaluate indexes them without a check: one for Not,
// IsNull, Upper, Lower and Trim, two for Compare, Like, And and Or, and for In the tested value
// followed by at least one candidate.
struct TFilterExpression::Node {
    enum class Kind { Field, Literal, Compare, And, Or, Not, IsNull, Like, In, Upper, Lower, Trim };
    enum class Op { Eq, Ne, Lt, Gt, Le, Ge };
    Kind kind = Kind::Literal;
    Op op = Op::Eq;
    int field = -1;
    QVariant value;
    std::vector<std::unique_ptr<Node>> args;
};

namespace {

using Node = TFilterExpression::Node;
using NodePtr = std::unique_ptr<Node>;

// A lexical unit with its delimiters already removed: 'it''s' has the text it's, and [Cod Pais]
// has the text Cod Pais.
struct Token {
    enum class Type { End, Name, Text, Number, Symbol };
    Type type = Type::End;
    QString text;
    int position = 0;
};

// One arg call fills both placeholders, so a %1 or %2 inside the filter, as in LIKE '%1', stays as
// written. Being noreturn, it lets parseOperand end without a return value.
[[noreturn]] void fail(const QString& expression, const QString& why) {
    throw zb::EDatabaseError(QStringLiteral("Expresión de filtro no válida (%1): %2").arg(why, expression));
}

// Splits the text in one pass and closes the list with an End token. Parser relies on that token:
// it steps only past tokens it has recognised as something else, so peek always has an element to
// return.
std::vector<Token> tokenize(const QString& s) {
    std::vector<Token> tokens;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const QChar c = s.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Token t;
        t.position = static_cast<int>(i);
        if (c == QLatin1Char('\'')) {
            t.type = Token::Type::Text;
            ++i;
            bool closed = false;
            while (i < n) {
                if (s.at(i) == QLatin1Char('\'')) {
                    // A doubled quote must be tested before the closing quote; otherwise 'it''s'
                    // would end after it.
                    if (i + 1 < n && s.at(i + 1) == QLatin1Char('\'')) {
                        t.text += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                t.text += s.at(i++);
            }
            if (!closed) {
                fail(s, QStringLiteral("texto sin cerrar"));
            }
        } else if (c.isDigit() || ((c == QLatin1Char('.') || c == QLatin1Char('-')) && i + 1 < n &&
                                   (s.at(i + 1).isDigit() || s.at(i + 1) == QLatin1Char('.')))) {
            t.type = Token::Type::Number;
            t.text += s.at(i++);
            while (i < n && (s.at(i).isDigit() || s.at(i) == QLatin1Char('.'))) {
                t.text += s.at(i++);
            }
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            t.type = Token::Type::Name;
            while (i < n && (s.at(i).isLetterOrNumber() || s.at(i) == QLatin1Char('_') ||
                             s.at(i) == QLatin1Char('.'))) {
                t.text += s.at(i++);
            }
        } else if (c == QLatin1Char('[')) {
            t.type = Token::Type::Name;
            const qsizetype end = s.indexOf(QLatin1Char(']'), i + 1);
            if (end < 0) {
                fail(s, QStringLiteral("nombre sin cerrar"));
            }
            t.text = s.mid(i + 1, end - i - 1);
            i = end + 1;
        } else {
            t.type = Token::Type::Symbol;
            const QString two = s.mid(i, 2);
            // Two-character operators are tried first, since <= would otherwise be read as <
            // followed by =.
            if (two == QLatin1String("<>") || two == QLatin1String("<=") || two == QLatin1String(">=") ||
                two == QLatin1String("!=")) {
                t.text = two;
                i += 2;
            } else if (QStringLiteral("=<>(),").contains(c)) {
                t.text = c;
                ++i;
            } else {
                fail(s, QStringLiteral("carácter inesperado '%1'").arg(c));
            }
        }
        tokens.push_back(t);
    }
    tokens.push_back(Token{Token::Type::End, QString(), static_cast<int>(n)});
    return tokens;
}

// One method for each precedence level: parseOr calls parseAnd, that calls parseNot, and that
// parseComparison, so OR binds loosest. A = 1 OR B = 2 AND C = 3 becomes Or(A = 1, And(B = 2, C =
// 3)). The resolver is held by reference and has to outlive the parser, which is a local of the
// TFilterExpression constructor.
class Parser {
public:
    Parser(const QString& text, const TFilterExpression::FieldResolver& resolve)
        : m_text(text), m_tokens(tokenize(text)), m_resolve(resolve) {}

    NodePtr parse() {
        NodePtr root = parseOr();
        // parseOr stops at the first token it cannot use, so anything left is an error: in A = 1 B
        // = 2 the name B is reported.
        if (peek().type != Token::Type::End) {
            fail(m_text, QStringLiteral("sobra '%1'").arg(peek().text));
        }
        return root;
    }

private:
    const Token& peek() const { return m_tokens[m_pos]; }
    bool isKeyword(const char* word) const {
        return peek().type == Token::Type::Name &&
               peek().text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    bool isSymbol(const char* symbol) const {
        return peek().type == Token::Type::Symbol && peek().text == QLatin1String(symbol);
    }
    void expectSymbol(const char* symbol) {
        if (!isSymbol(symbol)) {
            fail(m_text, QStringLiteral("se esperaba '%1'").arg(QLatin1String(symbol)));
        }
        ++m_pos;
    }
    static NodePtr make(Node::Kind kind) {
        auto node = std::make_unique<Node>();
        node->kind = kind;
        return node;
    }
    NodePtr binary(Node::Kind kind, NodePtr left, NodePtr right) {
        NodePtr node = make(kind);
        node->args.push_back(std::move(left));
        node->args.push_back(std::move(right));
        return node;
    }

    NodePtr parseOr() {
        NodePtr left = parseAnd();
        while (isKeyword("OR")) {
            ++m_pos;
            left = binary(Node::Kind::Or, std::move(left), parseAnd());
        }
        return left;
    }
    NodePtr parseAnd() {
        NodePtr left = parseNot();
        while (isKeyword("AND")) {
            ++m_pos;
            left = binary(Node::Kind::And, std::move(left), parseNot());
        }
        return left;
    }
    NodePtr parseNot() {
        if (isKeyword("NOT")) {
            ++m_pos;
            NodePtr node = make(Node::Kind::Not);
            // The recursion accepts NOT NOT A, and since comparisons are parsed below this level,
            // NOT A = 1 negates the whole comparison.
            node->args.push_back(parseNot());
            return node;
        }
        return parseComparison();
    }
    // Parses an operand with at most one test after it. Without a test the operand itself is
    // returned, which lets a parenthesised condition or a bare field serve as a condition. Tests
    // do not chain: in A < B < C the second < is left over and ends in an error.
    NodePtr parseComparison() {
        NodePtr left = parseOperand();
        if (isKeyword("IS")) {
            ++m_pos;
            bool negate = false;
            if (isKeyword("NOT")) {
                ++m_pos;
                negate = true;
            }
            if (!isKeyword("NULL")) {
                fail(m_text, QStringLiteral("se esperaba NULL"));
            }
            ++m_pos;
            NodePtr node = make(Node::Kind::IsNull);
            node->args.push_back(std::move(left));
            return negate ? negated(std::move(node)) : std::move(node);
        }
        bool negate = false;
        // NOT after an operand is accepted only before LIKE or IN; the negation is wrapped around
        // the finished test.
        if (isKeyword("NOT")) {
            ++m_pos;
            negate = true;
            if (!isKeyword("LIKE") && !isKeyword("IN")) {
                fail(m_text, QStringLiteral("se esperaba LIKE o IN"));
            }
        }
        if (isKeyword("LIKE")) {
            ++m_pos;
            NodePtr node = binary(Node::Kind::Like, std::move(left), parseOperand());
            return negate ? negated(std::move(node)) : std::move(node);
        }
        if (isKeyword("IN")) {
            ++m_pos;
            NodePtr node = make(Node::Kind::In);
            node->args.push_back(std::move(left));
            expectSymbol("(");
            // The first candidate is parsed outside the loop, so an empty list, IN (), fails with
            // a missing value.
            node->args.push_back(parseOperand());
            while (isSymbol(",")) {
                ++m_pos;
                node->args.push_back(parseOperand());
            }
            expectSymbol(")");
            return negate ? negated(std::move(node)) : std::move(node);
        }
        // Parentheses and commas end an operand and are left for the caller; any other symbol from
        // tokenize is a comparison operator. This is why the final else below can stand for >=
        // alone.
        if (peek().type == Token::Type::Symbol && peek().text != QLatin1String("(") &&
            peek().text != QLatin1String(")") && peek().text != QLatin1String(",")) {
            const QString op = peek().text;
            ++m_pos;
            NodePtr node = binary(Node::Kind::Compare, std::move(left), parseOperand());
            if (op == QLatin1String("=")) {
                node->op = Node::Op::Eq;
            } else if (op == QLatin1String("<>") || op == QLatin1String("!=")) {
                node->op = Node::Op::Ne;
            } else if (op == QLatin1String("<")) {
                node->op = Node::Op::Lt;
            } else if (op == QLatin1String(">")) {
                node->op = Node::Op::Gt;
            } else if (op == QLatin1String("<=")) {
                node->op = Node::Op::Le;
            } else {
                node->op = Node::Op::Ge;
            }
            return node;
        }
        return left;
    }
    static NodePtr negated(NodePtr node) {
        NodePtr n = make(Node::Kind::Not);
        n->args.push_back(std::move(node));
        return n;
    }
    NodePtr parseOperand() {
        const Token t = peek();
        switch (t.type) {
        case Token::Type::Text: {
            ++m_pos;
            NodePtr node = make(Node::Kind::Literal);
            node->value = t.text;
            return node;
        }
        case Token::Type::Number: {
            ++m_pos;
            bool ok = false;
            const double value = t.text.toDouble(&ok);
            if (!ok) {
                fail(m_text, QStringLiteral("número mal escrito '%1'").arg(t.text));
            }
            NodePtr node = make(Node::Kind::Literal);
            node->value = value;
            return node;
        }
        case Token::Type::Name:
            return parseName(t);
        case Token::Type::Symbol:
            if (t.text == QLatin1String("(")) {
                ++m_pos;
                NodePtr inner = parseOr();
                expectSymbol(")");
                return inner;
            }
            break;
        case Token::Type::End:
            break;
        }
        fail(m_text, QStringLiteral("falta un valor"));
    }
    // NULL and the functions are recognised before the resolver is asked. UPPER, LOWER and TRIM
    // count as functions only with an opening parenthesis behind them, so a field called TRIM can
    // still be named.
    NodePtr parseName(const Token& t) {
        ++m_pos;
        const QString upper = t.text.toUpper();
        if (upper == QLatin1String("NULL")) {
            NodePtr node = make(Node::Kind::Literal);
            // As an ordinary literal, NULL makes A = NULL unknown for each row; IS NULL is the
            // test that can give true.
            node->value = zb::VarNull();
            return node;
        }
        if (isSymbol("(") && (upper == QLatin1String("UPPER") || upper == QLatin1String("LOWER") ||
                              upper == QLatin1String("TRIM"))) {
            ++m_pos;
            NodePtr node = make(upper == QLatin1String("UPPER")   ? Node::Kind::Upper
                                : upper == QLatin1String("LOWER") ? Node::Kind::Lower
                                                                  : Node::Kind::Trim);
            node->args.push_back(parseOr());
            expectSymbol(")");
            return node;
        }
        // Names are resolved once, here, and evaluate works with the index alone, so the indexes
        // must still hold when Matches is called.
        const int index = m_resolve(t.text);
        if (index < 0) {
            throw zb::EDatabaseError(QStringLiteral("No se encontró el campo '%1'").arg(t.text));
        }
        NodePtr node = make(Node::Kind::Field);
        node->field = index;
        return node;
    }

    QString m_text;
    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    const TFilterExpression::FieldResolver& m_resolve;
};

bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool isDateLike(const QVariant& v) {
    return v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime ||
           v.typeId() == QMetaType::QTime;
}

// A date counts as the start of its day. Text is tried against the formats in order, and with
// slashes the day comes first, so 05/03 means 5 March. Text in no listed format gives an invalid
// result, which compareValues reports as not comparable.
QDateTime toDateTime(const QVariant& v) {
    if (v.typeId() == QMetaType::QDate) {
        return v.toDate().startOfDay();
    }
    if (v.typeId() == QMetaType::QDateTime) {
        return v.toDateTime();
    }
    const QString s = v.toString().trimmed();
    for (const char* format :
         {"dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(s, QLatin1String(format));
        if (dt.isValid()) {
            return dt;
        }
    }
    return QDateTime();
}

// <0, 0, >0; nullopt when the two cannot be compared (one is null or they do not convert).
std::optional<int> compareValues(const QVariant& a, const QVariant& b, bool caseInsensitive) {
    if (zb::VarIsEmptyOrNull(a) || zb::VarIsEmptyOrNull(b)) {
        return std::nullopt;
    }
    // Times go first because isDateLike accepts them too, and toDateTime has no format for a bare
    // time, which would make the pair incomparable.
    if (a.typeId() == QMetaType::QTime || b.typeId() == QMetaType::QTime) {
        const QTime x = a.typeId() == QMetaType::QTime ? a.toTime() : QTime::fromString(a.toString());
        const QTime y = b.typeId() == QMetaType::QTime ? b.toTime() : QTime::fromString(b.toString());
        if (!x.isValid() || !y.isValid()) {
            return std::nullopt;
        }
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    // One date on either side is enough to compare both as dates. A literal without a time means
    // midnight, so a field holding 10:00 of that day is greater than it, not equal.
    if (isDateLike(a) || isDateLike(b)) {
        const QDateTime x = toDateTime(a);
        const QDateTime y = toDateTime(b);
        if (!x.isValid() || !y.isValid()) {
            return std::nullopt;
        }
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    // A number on either side makes the comparison numeric when both convert: 9 is less than '10'.
    // Two texts stay texts, so '10' sorts before '9', and a number against text that does not
    // convert is compared as text too.
    if (isNumber(a) || isNumber(b)) {
        bool okA = false;
        bool okB = false;
        const double x = a.toDouble(&okA);
        const double y = b.toDouble(&okB);
        if (okA && okB) {
            return x < y ? -1 : (y < x ? 1 : 0);
        }
    }
    return a.toString().compare(b.toString(), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

// Translates the wildcards, escapes everything else and anchors the result so that it must cover
// the whole value: A_1% becomes A.1.* and does not match XAB12.
QRegularExpression likePattern(const QString& pattern, bool caseInsensitive) {
    QString rx;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('%') || c == QLatin1Char('*')) {
            rx += QLatin1String(".*");
        } else if (c == QLatin1Char('_')) {
            rx += QLatin1Char('.');
        } else {
            rx += QRegularExpression::escape(QString(c));
        }
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(rx),
                              caseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                              : QRegularExpression::NoPatternOption);
}

// Truth values: true, false, or null for unknown.
QVariant evaluate(const Node& node, const TFilterExpression::ValueReader& read, bool ci) {
    switch (node.kind) {
    case Node::Kind::Literal:
        return node.value;
    case Node::Kind::Field:
        return read(node.field);
    case Node::Kind::Upper:
    case Node::Kind::Lower:
    case Node::Kind::Trim: {
        const QVariant v = evaluate(*node.args[0], read, ci);
        if (zb::VarIsEmptyOrNull(v)) {
            return zb::VarNull();
        }
        const QString s = v.toString();
        return node.kind == Node::Kind::Upper   ? s.toUpper()
               : node.kind == Node::Kind::Lower ? s.toLower()
                                                : s.trimmed();
    }
    case Node::Kind::Compare: {
        const auto cmp =
            compareValues(evaluate(*node.args[0], read, ci), evaluate(*node.args[1], read, ci), ci);
        if (!cmp) {
            return zb::VarNull();
        }
        switch (node.op) {
        case Node::Op::Eq:
            return *cmp == 0;
        case Node::Op::Ne:
            return *cmp != 0;
        case Node::Op::Lt:
            return *cmp < 0;
        case Node::Op::Gt:
            return *cmp > 0;
        case Node::Op::Le:
            return *cmp <= 0;
        case Node::Op::Ge:
            return *cmp >= 0;
        }
        return zb::VarNull();
    }
    case Node::Kind::Like: {
        const QVariant v = evaluate(*node.args[0], read, ci);
        const QVariant p = evaluate(*node.args[1], read, ci);
        if (zb::VarIsEmptyOrNull(v) || zb::VarIsEmptyOrNull(p)) {
            return zb::VarNull();
        }
        // The pattern is an operand and can come from a field, so it is built at each evaluation.
        return likePattern(p.toString(), ci).match(v.toString()).hasMatch();
    }
    case Node::Kind::In: {
        const QVariant v = evaluate(*node.args[0], read, ci);
        // A match decides at once, whatever nulls came before it. Without a match, one
        // incomparable candidate makes the answer unknown: 1 IN (NULL, 1) is true, 5 IN (NULL, 1)
        // is null, and so is its negation.
        bool unknown = false;
        for (size_t i = 1; i < node.args.size(); ++i) {
            const auto cmp = compareValues(v, evaluate(*node.args[i], read, ci), ci);
            if (!cmp) {
                unknown = true;
            } else if (*cmp == 0) {
                return true;
            }
        }
        return unknown ? zb::VarNull() : QVariant(false);
    }
    case Node::Kind::IsNull:
        return zb::VarIsEmptyOrNull(evaluate(*node.args[0], read, ci));
    case Node::Kind::Not: {
        const QVariant v = evaluate(*node.args[0], read, ci);
        return zb::VarIsEmptyOrNull(v) ? zb::VarNull() : QVariant(!v.toBool());
    }
    case Node::Kind::And:
    case Node::Kind::Or: {
        // One body serves both operators: the deciding value is !isAnd, false for AND and true for
        // OR. Either operand can decide alone, even beside an unknown one, so null AND false is
        // false and null OR true is true. The right side is not evaluated when the left decides.
        const bool isAnd = node.kind == Node::Kind::And;
        const QVariant a = evaluate(*node.args[0], read, ci);
        if (!zb::VarIsEmptyOrNull(a) && a.toBool() != isAnd) {
            return !isAnd;
        }
        const QVariant b = evaluate(*node.args[1], read, ci);
        if (!zb::VarIsEmptyOrNull(b) && b.toBool() != isAnd) {
            return !isAnd;
        }
        if (zb::VarIsEmptyOrNull(a) || zb::VarIsEmptyOrNull(b)) {
            return zb::VarNull();
        }
        return isAnd;
    }
    }
    return zb::VarNull();
}

} // namespace

TFilterExpression::TFilterExpression(const QString& text, const FieldResolver& resolve, bool caseInsensitive)
    : m_caseInsensitive(caseInsensitive) {
    Parser parser(text, resolve);
    m_root = parser.parse();
}

// Defined here because destroying the unique_ptr needs the complete Node, which the header only
// declares.
TFilterExpression::~TFilterExpression() = default;

// Reduces the three-valued result to pass or fail. Unknown fails; a result that is not a bool, as
// from a filter made of a bare field, goes by toBool, so the number 0 fails.
bool TFilterExpression::Matches(const ValueReader& read) const {
    const QVariant v = evaluate(*m_root, read, m_caseInsensitive);
    return v.typeId() == QMetaType::Bool ? v.toBool() : (!zb::VarIsEmptyOrNull(v) && v.toBool());
}
