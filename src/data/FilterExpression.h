#pragma once
// The row filter language of datasets: comparisons (=, <>, <, >, <=, >=, LIKE, IN) of fields, text and number
// literals, joined by AND, OR and NOT with parentheses, IS [NOT] NULL, and UPPER, LOWER and TRIM of a value.
// "cod_pais > 0", "(ESTADO = 'A' OR ESTADO = 'I') AND NOT FEC_RETI IS NULL". Keywords and field names ignore
// letter case; a text literal is in single quotes with inner quotes doubled. A comparison with a null
// value is unknown, and a row passes only when the whole expression is true.
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class TFilterExpression {
public:
    using FieldResolver = std::function<int(const QString& name)>; // field index, or -1 when there is none
    using ValueReader = std::function<QVariant(int fieldIndex)>;

    // Raises EDatabaseError for a malformed expression or a field that does not exist.
    TFilterExpression(const QString& text, const FieldResolver& resolve, bool caseInsensitive);
    ~TFilterExpression();
    TFilterExpression(const TFilterExpression&) = delete;
    TFilterExpression& operator=(const TFilterExpression&) = delete;

    bool Matches(const ValueReader& read) const;

    struct Node;

private:
    std::unique_ptr<Node> m_root;
    bool m_caseInsensitive;
};
