#include "closing/ClosingMethods.h"

#include "MethodRegistry.h"
#include "Session.h"
#include "closing/ClosingRequest.h"
#include "closing/ClosingRun.h"

namespace zbs {

namespace {

const QString kProcesar = QStringLiteral("Procesar");

// Result of a call refused before the run starts (the same code as a run refused as a whole).
constexpr int kRefused = 2;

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
    closing::ClosingRun run(session.database(), request.value(),
                            {session.userCode, session.programCode, session.config().workerThreads});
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
