#include "closing/ClosingMethods.h"

#include "MethodRegistry.h"
#include "Session.h"
#include "closing/ClosingAccess.h"
#include "closing/ClosingRequest.h"
#include "closing/ClosingRun.h"

namespace zbs {

namespace {

const QString kProcesar = QStringLiteral("Procesar");

// Result of a call refused before the run starts (the same code as a run refused as a whole).
constexpr int kRefused = 2;

// Procesar(in [company, session id, selection, option code, reason code], out, err): runs the closing over
// the selection statement's evaluations, or over a preview's key list; out = [total, refused, processed]
// (element 2, as in Progreso, is the processed count).
QVariant procesar(Session& session, zb::VarArray& args) {
    requireArgCount(args, 3, kProcesar);
    const zb::VarArray in = inputArray(args, 0, 5, kProcesar);
    auto request = closing::ClosingRequest::fromArray(in);
    if (!request) {
        args[2] = request.error();
        return kRefused;
    }
    if (auto admitted = closing::admitRequest(session, request.value()); !admitted) {
        args[2] = admitted.error();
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
