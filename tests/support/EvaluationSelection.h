#pragma once
// The selection statement as the closing form builds it: every evaluation with its employee, position,
// evaluator and evaluator's position; the closing kinds add the condition that leaves out evaluations already
// rated, agreed and projected. The server tests, the closing tests and the benchmarks open it.
#include <QString>

namespace zbtest {

inline QString evaluationSelection(bool closingKinds) {
    QString sql = QStringLiteral(
        "SELECT ES.RMT_EVAL,ES.RMT_CALI,ES.COD_EMPL, ES.NRO_CONT, EM.NOM_EMPL, EM.APE_EMPL, ES.COD_CARG, "
        "CA.NOM_CARG, ES.COD_NIVE, ES.COD_EVAL, EMEVA.NOM_EMPL, EMEVA.APE_EMPL, CAEVA.NOM_CARG, ES.FEC_COMP, "
        "ES.COD_ARBO, ES.IDE_ARBO, ES.IND_CALI, ES.RMT_NIVE, ES.COD_NIV1, ES.COD_NIV2, ES.COD_NIV3, "
        "ES.COD_NIV4, ES.COD_NIV5, ES.COD_NIV6, ES.COD_NIV7, ES.COD_GRUP, ES.IND_CONC, ES.NUM_ROLE, "
        "ES.FEC_INIC, ES.FEC_FINA  FROM  ED_ESTDL ES, BI_EMPLE EM, BI_CARGO CA, BI_EMPLE EMEVA, BI_CARGO "
        "CAEVA "
        " WHERE ");
    if (closingKinds)
        sql += QStringLiteral(" ((ES.IND_CALI = 'N') OR (ES.IND_CONC = 'N') OR (ES.EVA_PROY = 'N')) AND ");
    return sql + QStringLiteral(" EM.COD_EMPR = ES.COD_EMPR  AND EM.COD_EMPL = ES.COD_EMPL        "
                                "AND CA.COD_EMPR = ES.COD_EMPR        AND CA.COD_CARG = ES.COD_CARG        "
                                "AND EMEVA.COD_EMPR = ES.COD_EMPR     AND EMEVA.COD_EMPL = ES.COD_EVAL     "
                                "AND CAEVA.COD_EMPR = ES.COD_EMPR     AND CAEVA.COD_CARG = ES.CAR_EVAL     ");
}

// The table adjustments' selection.
inline const QString kEvaluationSelection = evaluationSelection(false);

} // namespace zbtest
