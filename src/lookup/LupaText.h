#pragma once
// The texts of the lookup button's field guard, as plain data in and text out: the key column of the check
// and the check statement made from the button's statement lines. The button only gathers its settings and
// calls these.
#include <QString>
#include <QStringList>

namespace lupa {

// The key column: the first requested column, preceded by the alias and a period when there is an alias.
QString ColumnaClave(const QString& pStAliasField, const QString& pStVariable);

// The statement lines with the condition in force. The condition goes right after the statement's own WHERE
// (the first one outside quotes, comments and parentheses), joined by " and " to the statement's condition,
// which is put in parentheses up to the end of the WHERE clause (a GROUP BY, HAVING, ORDER BY, UNION,
// INTERSECT, EXCEPT or LIMIT at the same level, or the end), so that an OR of the statement cannot take the
// condition's place. Without a WHERE the condition gets one: before such a trailing clause when there is
// one, otherwise on a new last line "WHERE " + condition.
QStringList ConsultaValidacion(const QStringList& pSlSQL, const QString& pStCondicion);

} // namespace lupa
