#pragma once
// The input of one closing run (the five elements of "Procesar") and what the run does for each option.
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

struct ClosingRequest {
    int company = 0;
    int session = 0;
    QString statement;
    ClosingOption option = ClosingOption::General;
    QString reason; // trimmed; "0" for the options that take none

    // The option's letter as the client sends it and as TIP_CIER stores it.
    QString optionCode() const;
    // True for "R", "N" and "G", which write the closing mark (and the results with it).
    bool closes() const;
    bool writesResult() const;   // ED_RESEV
    bool writesPartials() const; // ED_COBJE

    // Reads [company, session id, selection statement, option code, reason code]; refuses a malformed array
    // with a Spanish text.
    static zb::Result<ClosingRequest> fromArray(const zb::VarArray& in);
};

} // namespace zbs::closing
