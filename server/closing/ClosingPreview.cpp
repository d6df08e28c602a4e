/*
 * Answers an open with one row per selected evaluation, saying whether the closing would process
 * it and with what result or refusal text. The parameters are turned into the same request array
 * Procesar reads, then checked for form, access, a running process and the reason code before the
 * selection is read. The sorted keys are decided in batches by ClosingBatch, and rows go to the
 * caller's callbacks as each batch is ready. Failures leave as RequestError, with separate codes
 * for refusals and database errors.
 */
#include "closing/ClosingPreview.h"

#include "ProviderCalls.h"
#include "RequestError.h"
#include "Session.h"
#include "closing/ClosingAccess.h"
#include "closing/ClosingBatch.h"
#include "closing/ClosingRun.h"
#include "rpc/RpcMessages.h"

#include <algorithm>
#include <tuple>

namespace zbs::closing {

namespace {

using rpc::FieldType;

// Evaluations decided per read: small enough that the first packets leave soon, large enough for few reads.
constexpr int kPreviewBatch = 2000;

// The run's input from the open's parameters, read as Procesar reads its array.
zb::VarArray requestArray(const QString& statement, const rpc::ParamList& params) {
    // Finds a parameter by name regardless of case; the first match wins. A missing one gives an
    // invalid QVariant, which is left for ClosingRequest::fromArray to judge.
    auto value = [&](const char* name) {
        for (const rpc::Param& p : params) {
            if (p.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return paramValue(p);
        }
        return QVariant();
    };
    // The order is fixed by Procesar's input: company, session, selection, option code, reason
    // code.
    return {value("PSM_COD_EMPR"), value("PIN_RMT_IPRO"), statement, value("PST_TIP_CIER"),
            value("PST_COD_MOTI")};
}

// The position of each field is its index in the row filled by openPreview, so adding or moving
// one means changing the row[...] assignments too.
QVector<rpc::FieldDef> previewFields() {
    return {{QStringLiteral("RMT_EVAL"), FieldType::Integer, 0, true},
            {QStringLiteral("RMT_CALI"), FieldType::Integer, 0, true},
            {QStringLiteral("COD_EMPL"), FieldType::String, 15, false},
            {QStringLiteral("NOM_EMPL"), FieldType::String, 66, false},
            {QStringLiteral("IND_PROC"), FieldType::String, 1, true},
            {QStringLiteral("RES_EVAL"), FieldType::Number, 0, false},
            {QStringLiteral("TXT_ERRO"), FieldType::Memo, 0, false},
            {QStringLiteral("TOK_ESTA"), FieldType::String, 16, true}};
}

RequestError refusal(const QString& message) {
    return RequestError(rpc::err::refused, message);
}

} // namespace

qint64 openPreview(Session& session, const QString& commandText, const rpc::ParamList& params,
                   const std::function<void(const QVector<rpc::FieldDef>&)>& onFields,
                   const std::function<void(const OpenRow&)>& onRow) {
    auto request = ClosingRequest::fromArray(requestArray(commandText, params));
    if (!request)
        throw refusal(request.error());
    // The preview works from a selection statement, so a request that carries a key list instead
    // is turned down here.
    if (request->hasKeyList())
        throw refusal(QStringLiteral("No Ha Seleccionado Registros para Procesar"));
    if (auto admitted = admitRequest(session, request.value()); !admitted)
        throw refusal(admitted.error());
    const db::Database& database = session.database();
    // Two outcomes stop the preview: a failed check is a database error, while a successful check
    // that finds a run for this company and session is a refusal.
    auto running = ClosingRun::isRunning(database, request->company, request->session);
    if (!running)
        throw RequestError(rpc::err::database, running.error());
    if (running.value())
        throw refusal(QStringLiteral("Ya hay un proceso en ejecución para la empresa %1 y la sesión %2.")
                          .arg(request->company)
                          .arg(request->session));
    // This run object is built with empty options because it is used for checkReason alone; it is
    // not executed.
    const ClosingRun run(database, request.value(), {});
    if (auto reason = run.checkReason(); !reason)
        throw refusal(reason.error());
    auto keys = readSelection(database, request->statement, request->company, session.clientScope(),
                              session.runOptions());
    if (!keys)
        throw refusal(keys.error());
    // The run's order: the rows come out as its batches take them.
    std::sort(keys->begin(), keys->end(), [](const EvaluationKey& a, const EvaluationKey& b) {
        return std::tie(a.rmtEval, a.rmtCali) < std::tie(b.rmtEval, b.rmtCali);
    });

    // The fields go out once the checks and the selection read have passed, so those refusals come
    // before any output. An error from decide can still arrive after rows have been sent. With no
    // keys, the caller gets the fields and a count of 0.
    onFields(previewFields());
    const LogContext log{request->company, request->session, session.userCode, session.programCode, {}};
    const ClosingBatch batch(database, request.value(), log, 0);
    // One buffer serves all rows and is overwritten for each evaluation, so onRow has to take what
    // it needs before it returns.
    rpc::Row row(previewFields().size());
    const OpenRow out(row);
    // With 4500 keys the batches hold 2000, 2000 and 500; mid cuts the last one short by itself.
    for (qsizetype start = 0; start < keys->size(); start += kPreviewBatch) {
        const QVector<EvaluationKey> part = keys->mid(start, kPreviewBatch);
        auto decided = batch.decide(part);
        if (!decided)
            throw RequestError(rpc::err::database,
                               QStringLiteral("Error al leer las evaluaciones: %1").arg(decided.error()));
        for (qsizetype i = 0; i < part.size(); ++i) {
            const EvaluationKey& key = part[i];
            // The decided facts and reasons run parallel to part, so index i means the same
            // evaluation in all three.
            const EvaluationFacts& facts = decided->facts[i];
            const QStringList& reasons = decided->reasons[i];
            const bool accepted = reasons.isEmpty();
            row[0] = key.rmtEval;
            row[1] = key.rmtCali;
            row[2] = facts.codEmpl.isEmpty() ? zb::VarNull() : QVariant(facts.codEmpl);
            row[3] = facts.nomEmpl.isEmpty() ? zb::VarNull() : QVariant(facts.nomEmpl);
            row[4] = accepted ? QStringLiteral("S") : QStringLiteral("N");
            // A result is shown just where the run would write one: the evaluation is accepted, it
            // has a result, and the requested option writes results. Otherwise the field is null,
            // even for an accepted row.
            row[5] = accepted && facts.hasResult && request->writesResult() ? QVariant(facts.result)
                                                                            : zb::VarNull();
            row[6] = accepted ? zb::VarNull() : QVariant(refusalMessage(key, facts, reasons));
            row[7] = stateToken(facts);
            onRow(out);
        }
    }
    return keys->size();
}

} // namespace zbs::closing
