#pragma once
// Keeps the users' secrets out of the statements that clients send (provider open and execute, EjecutarSQL).
// GN_USUAR.CLA_USUA holds the login hash and is never handed out or touched by client text. GN_USUAR.PAS_MBOX
// holds the SMTP password that the alert mail logs in with, so the module must read it, but only its own
// user's: the one statement allowed to name it is the mail sender's look-up, bound to the session's own user
// code.
//
// A statement over GN_USUAR may not reach those columns without naming them either: no "*" or "T.*" (COUNT(*)
// is fine), no whole-row value of the table or its alias (PostgreSQL's "SELECT U FROM GN_USUAR U",
// row_to_json), no "TABLE GN_USUAR" (PostgreSQL's short SELECT *, and the ALTER TABLE that would rename it
// away). The XML functions of PostgreSQL that run a query given as text are refused in any statement.
#include "db/Database.h"
#include <QString>

namespace zbs {

class SecretColumnsGuard {
public:
    // The Spanish reason why the statement may not run, or empty when it may. params: the values it is bound
    // with; userCode: the session's user (GN_USUAR.COD_USUA).
    static QString refusal(const QString& sql, const db::SqlParams& params, const QString& userCode);
};

} // namespace zbs
