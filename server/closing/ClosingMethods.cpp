#include "closing/ClosingMethods.h"

#include "MethodRegistry.h"
#include "ServerLog.h"
#include "Session.h"
#include "closing/ClosingAccess.h"
#include "closing/ClosingHistory.h"
#include "closing/ClosingReopen.h"
#include "closing/ClosingRequest.h"
#include "closing/ClosingRun.h"

#include <QSqlQuery>

namespace zbs {

namespace {

const QString kProcesar = QStringLiteral("Procesar");
const QString kCancelar = QStringLiteral("CancelarCierre");
const QString kReabrir = QStringLiteral("ReabrirCierre");

// Result of a call refused before the run starts (the same code as a run refused as a whole).
constexpr int kRefused = 2;

QString noCompanyText(const Session& session, int company) {
    return QStringLiteral("El usuario %1 no tiene acceso a la empresa %2.")
        .arg(session.userCode)
        .arg(company);
}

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

// A refusal of a call that ends before anything is written: the caller gets the text, the server's log a
// line.
int refuseCall(Session& session, zb::VarArray& args, const QString& method, const QString& text) {
    logLine(LogLevel::Warning,
            QStringLiteral("conn=%1 %2 refused: %3").arg(session.connectionId()).arg(method, text));
    args[2] = text;
    return kRefused;
}

// CancelarCierre(in [company, session id], out, err): asks the running closing of that process session to
// stop at its next batch; only the user who started it may. The run's own answer says how far it got.
QVariant cancelarCierre(Session& session, zb::VarArray& args) {
    requireArgCount(args, 3, kCancelar);
    const zb::VarArray in = inputArray(args, 0, 2, kCancelar);
    int company = 0, processSession = 0;
    if (!closing::readInteger(in[0], &company) || !closing::readInteger(in[1], &processSession))
        return refuseCall(
            session, args, kCancelar,
            QStringLiteral("Parámetros incompletos para cancelar: se esperaban empresa y sesión."));
    if (!session.companies.contains(QString::number(company)))
        return refuseCall(session, args, kCancelar, noCompanyText(session, company));
    if (auto asked = closing::requestCancel(session.database(), company, processSession, session.userCode);
        !asked)
        return refuseCall(session, args, kCancelar, asked.error());
    logLine(LogLevel::Info, QStringLiteral("conn=%1 closing of company %2 session %3 asked to stop by %4")
                                .arg(session.connectionId())
                                .arg(company)
                                .arg(processSession)
                                .arg(session.userCode));
    args[2] = QString();
    return 0;
}

struct UserRights {
    QString type;
    QString flags;
};

// The user's type and permission flags as they are now (a right taken away counts at once).
zb::Result<UserRights> userRights(const Session& session) {
    UserRights rights;
    auto read = session.database().select(
        QStringLiteral("SELECT TIP_USUA, PER_USUA FROM GN_USUAR WHERE COD_USUA = :PST_COD_USUA"),
        {{QStringLiteral("PST_COD_USUA"), session.userCode}}, [&](QSqlQuery& query) -> zb::Result<void> {
            if (query.next())
                rights = {query.value(0).toString().trimmed(), query.value(1).toString().trimmed().toUpper()};
            return {};
        });
    if (!read)
        return zb::Error{read.error()};
    return rights;
}

// ReabrirCierre(in [company, session id, run number, keys], out, err): restores what a run of the closing
// history changed; out = [asked, refused, processed].
QVariant reabrirCierre(Session& session, zb::VarArray& args) {
    requireArgCount(args, 3, kReabrir);
    const zb::VarArray in = inputArray(args, 0, 3, kReabrir);
    auto request = closing::ReopenRequest::fromArray(in);
    if (!request)
        return refuseCall(session, args, kReabrir, request.error());
    auto rights = userRights(session);
    if (!rights || !closing::mayReopen(rights->type, rights->flags))
        return refuseCall(
            session, args, kReabrir,
            QStringLiteral("El usuario %1 no tiene permiso para reabrir cierres de evaluaciones "
                           "(permiso 3 del perfil).")
                .arg(session.userCode));
    closing::ClosingRequest access;
    access.company = request->company;
    access.session = request->session;
    if (auto admitted = closing::admitRequest(session, access); !admitted)
        return refuseCall(session, args, kReabrir, admitted.error());
    closing::ClosingReopen reopen(session.database(), request.value(), session.userCode, session.programCode);
    const closing::RunOutcome outcome = reopen.execute();
    if (outcome.result == kRefused)
        logLine(LogLevel::Warning, QStringLiteral("conn=%1 %2 refused: %3")
                                       .arg(session.connectionId())
                                       .arg(kReabrir, outcome.error));
    args[1] = zb::VarArray{outcome.total, outcome.refused, outcome.processed};
    args[2] = outcome.error;
    return outcome.result;
}

} // namespace

void registerClosingMethods(MethodRegistry& registry) {
    registry.add(kProcesar, procesar, MethodSpec{false, 2});
    registry.add(kCancelar, cancelarCierre, MethodSpec{false, 2});
    registry.add(kReabrir, reabrirCierre, MethodSpec{false, 2});
}

} // namespace zbs
