#pragma once
// What a run must know of one evaluation before it writes anything of it, and the refusals decided from that.
#include "closing/ClosingRequest.h"
#include "closing/ClosingSelection.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace zbs::closing {

struct EvaluationFacts {
    bool found = false; // the evaluation exists for the run's company
    QString codEmpl;    // employee identification, as text
    QString nomEmpl;    // "NOM_EMPL APE_EMPL" of BI_EMPLE, empty when the employee is unknown
    QString nroCont;
    bool closed = false;
    QString tipCier;
    QString motCier;
    QDateTime fecCier;
    int contracts = 0;     // matching NM_CONTR rows
    int factors = 0;       // ED_DEVAL rows
    double weightSum = 0;  // sum of PES_FACT
    int badWeights = 0;    // PES_FACT missing or outside 0..100
    int missingGrades = 0; // CAL_FACT missing
    int badGrades = 0;     // CAL_FACT outside 0..100
    QString actHora;       // ED_ESTDL.ACT_HORA as stored: the last change of the header
    QString detailHora;    // the latest ACT_HORA of its ED_DEVAL rows, as stored
    bool hasResult = false;
    double result = 0;  // RES_EVAL as the run computes it from the detail
    int objectives = 0; // distinct COD_OBJE of the detail, when the read gives what the run writes
};

// Every reason why the evaluation may not be written by this run; empty when it may.
QStringList refusalReasons(const EvaluationKey& key, const EvaluationFacts& facts,
                           const ClosingRequest& request);

// The log text of a refused evaluation: who, which evaluation, why.
QString refusalMessage(const EvaluationKey& key, const EvaluationFacts& facts, const QStringList& reasons);

// The reason given to an accepted evaluation that another run closed between the check and the write.
QString closedMeanwhileReason();

// A short text that changes whenever anything a run decides from changes: the closing mark, the contract,
// the detail and its result, the last change of header and detail. A preview hands it out per evaluation; a
// run over the preview's keys refuses an evaluation whose token is no longer the same.
QString stateToken(const EvaluationFacts& facts);

} // namespace zbs::closing
