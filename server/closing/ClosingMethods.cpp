#include "closing/ClosingMethods.h"

#include "MethodRegistry.h"
#include "Session.h"
#include "closing/ClosingRequest.h"
#include "closing/ClosingRun.h"

#include <QSqlQuery>

namespace zbs {

namespace {

const QString kProcesar = QStringLiteral("Procesar");

// Result of a call refused before the run starts (the same code as a run refused as a whole).
constexpr int kRefused = 2;

// The run writes its log and progress rows under the process session it is given: it must be a session that
// the caller's user opened (the closing form's, whose worker calls in on a login of its own).
bool isUsersSession(const Session& session, int processSession) {
    bool owned = false;
    auto read = session.database().select(
        QStringLiteral("SELECT COD_USUA FROM GN_SESPR WHERE RMT_IPRO = :PIN_RMT_IPRO"),
        {{QStringLiteral("PIN_RMT_IPRO"), processSession}}, [&](QSqlQuery& query) -> zb::Result<void> {
            owned = query.next() &&
                    query.value(0).toString().trimmed().compare(session.userCode, Qt::CaseInsensitive) == 0;
            return {};
        });
    return read.ok() && owned;
}

// Procesar(in [company, session id, selection statement, option code, reason code], out, err): runs the
// closing; out = [total, refused, processed] (element 2, as in Progreso, is the processed count).
QVariant procesar(Session& session, zb::VarArray& args) {
    requireArgCount(args, 3, kProcesar);
    const zb::VarArray in = inputArray(args, 0, 5, kProcesar);
    auto request = closing::ClosingRequest::fromArray(in);
    if (!request) {
        args[2] = request.error();
        return kRefused;
    }
    if (!session.companies.contains(QString::number(request->company))) {
        args[2] = QStringLiteral("El usuario %1 no tiene acceso a la empresa %2.")
                      .arg(session.userCode)
                      .arg(request->company);
        return kRefused;
    }
    if (!isUsersSession(session, request->session)) {
        args[2] = QStringLiteral("La sesión de proceso %1 no es una sesión del usuario %2.")
                      .arg(request->session)
                      .arg(session.userCode);
        return kRefused;
    }
    closing::ClosingRun run(session.database(), request.value(),
                            {session.userCode, session.programCode, session.config().workerThreads,
                             session.clientScope(), session.runOptions()});
    const closing::RunOutcome outcome = run.execute();
    args[1] = zb::VarArray{outcome.total, outcome.refused, outcome.processed};
    args[2] = outcome.error;
    return outcome.result;
}

} // namespace

void registerClosingMethods(MethodRegistry& registry) {
    registry.add(kProcesar, procesar, MethodSpec{false, 2});
}

} // namespace zbs
