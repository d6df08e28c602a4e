#pragma once
// The legacy outer-join operators of the suite's SQL Server statements, rewritten as standard joins.
//
// In a SELECT whose WHERE holds top-level AND conditions "p.x *= o.y" (o is the optional table; "=*" names it
// on the left) over a comma-separated FROM list, the FROM list becomes
//     <the other tables joined by CROSS JOIN> LEFT JOIN o ON p.x = o.y [AND ...]
// Conditions that name only columns of one optional table move into its ON clause, as the legacy operator
// applied them before adding the missing rows; all other conditions stay in WHERE. Subqueries and UNION
// branches are rewritten one by one. Anything else holding the operator (an OR, an unqualified column, a
// FROM with JOIN) is refused with a clear message rather than guessed at.
#include "platform/core/Result.h"
#include "sql/SqlLexer.h"

namespace zbs::db {

zb::Result<zb::SqlTokens> rewriteOuterJoins(const zb::SqlTokens& tokens);

} // namespace zbs::db
