/*
 * Admits a closing request after two checks: the company against the session's own list in memory,
 * then the owner of the process session in the database. The first check that fails decides the
 * refusal, so the query runs only for a permitted company.
 */
#include "closing/ClosingAccess.h"

#include "Session.h"
#include "closing/ClosingRequest.h"

#include <QSqlQuery>

namespace zbs::closing {

namespace {

// The closing form's session, whose worker calls in on a login of its own.
bool isUsersSession(const Session& session, int processSession) {
    // Stays false without a row, so an unknown process session is refused just like another
    // user's.
    bool owned = false;
    auto read = session.database().select(
        QStringLiteral("SELECT COD_USUA FROM GN_SESPR WHERE RMT_IPRO = :PIN_RMT_IPRO"),
        {{QStringLiteral("PIN_RMT_IPRO"), processSession}}, [&](QSqlQuery& query) -> zb::Result<void> {
            // Padding and letter case do not count: a stored "ANA  " matches the user "ana".
            owned = query.next() &&
                    query.value(0).toString().trimmed().compare(session.userCode, Qt::CaseInsensitive) == 0;
            return {};
        });
    return read.ok() && owned;
}

} // namespace

zb::Result<void> admitRequest(const Session& session, const ClosingRequest& request) {
    // The list holds texts, so company 7 matches "7" but not "07".
    if (!session.companies.contains(QString::number(request.company)))
        return zb::Error{QStringLiteral("El usuario %1 no tiene acceso a la empresa %2.")
                             .arg(session.userCode)
                             .arg(request.company)};
    if (!isUsersSession(session, request.session))
        return zb::Error{QStringLiteral("La sesión de proceso %1 no es una sesión del usuario %2.")
                             .arg(request.session)
                             .arg(session.userCode)};
    return {};
}

} // namespace zbs::closing
