#pragma once
// The input of one closing run (the five elements of "Procesar") and what the run does for each option.
#include "closing/ClosingSelection.h"
#include "platform/core/Result.h"
#include "platform/core/Variants.h"

#include <QString>

namespace zbs::closing {

enum class ClosingOption {
    Retiro,        // "R": closing for retirement, reason of NM_MDEJA
    Novedad,       // "N": closing for an administrative novelty, reason of NM_MAUSE
    General,       // "G": general closing, reason "0"
    ResultadoEval, // "E": recompute ED_RESEV from ED_DEVAL
    Consolidado,   // "O": recompute ED_COBJE from ED_DEVAL
};

// An integer element of an input array, also when it travels as a whole double or as the text of a number.
bool readInteger(const QVariant& value, int* out);

struct ClosingRequest {
    int company = 0;
    int session = 0;
    QString statement;
    ClosingOption option = ClosingOption::General;
    QString reason; // trimmed; "0" for the options that take none
    // The evaluations when the call names them instead of a statement (the ticked rows of a preview), in
    // the call's order without duplicates; statement is then empty.
    QVector<EvaluationKey> keys;
    bool hasKeyList() const { return statement.isEmpty(); }

    // The option's letter as the client sends it and as TIP_CIER stores it.
    QString optionCode() const;
    // True for "R", "N" and "G", which write the closing mark (and the results with it).
    bool closes() const;
    bool writesResult() const;   // ED_RESEV
    bool writesPartials() const; // ED_COBJE

    // Reads [company, session id, selection, option code, reason code], where the selection is a statement
    // or a list of [RMT_EVAL, RMT_CALI, state token] arrays; refuses a malformed array with a Spanish text.
    static zb::Result<ClosingRequest> fromArray(const zb::VarArray& in);
};

} // namespace zbs::closing
