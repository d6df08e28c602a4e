#include "Providers.h"

#include "closing/ClosingPreview.h"

#include <QList>

namespace zbs {

namespace {

// The selection of the closing kinds, until the client sends its own (the closing form always does).
const char* const kEvaluationSelection =
    "SELECT ES.RMT_EVAL,ES.RMT_CALI,ES.COD_EMPL, ES.NRO_CONT, EM.NOM_EMPL, EM.APE_EMPL, ES.COD_CARG, "
    "CA.NOM_CARG, "
    "ES.COD_NIVE, ES.COD_EVAL, EMEVA.NOM_EMPL, EMEVA.APE_EMPL, CAEVA.NOM_CARG, ES.FEC_COMP, ES.COD_ARBO, "
    "ES.IDE_ARBO, ES.IND_CALI, ES.RMT_NIVE, ES.COD_NIV1, ES.COD_NIV2, ES.COD_NIV3, ES.COD_NIV4, ES.COD_NIV5, "
    "ES.COD_NIV6, ES.COD_NIV7, ES.COD_GRUP, ES.IND_CONC, ES.NUM_ROLE, ES.FEC_INIC, ES.FEC_FINA  FROM  "
    "ED_ESTDL ES, "
    "BI_EMPLE EM, BI_CARGO CA, BI_EMPLE EMEVA, BI_CARGO CAEVA  WHERE  ((ES.IND_CALI = 'N') OR (ES.IND_CONC = "
    "'N') "
    "OR (ES.EVA_PROY = 'N')) AND  EM.COD_EMPR = ES.COD_EMPR  AND EM.COD_EMPL = ES.COD_EMPL        AND "
    "CA.COD_EMPR "
    "= ES.COD_EMPR        AND CA.COD_CARG = ES.COD_CARG        AND EMEVA.COD_EMPR = ES.COD_EMPR     AND "
    "EMEVA.COD_EMPL = ES.COD_EVAL     AND CAEVA.COD_EMPR = ES.COD_EMPR     AND CAEVA.COD_CARG = ES.CAR_EVAL  "
    "   ";

QList<ProviderSpec> buildProviders() {
    QList<ProviderSpec> list;
    auto add = [&list](const char* name, const char* statement, bool fixed = false, const char* table = "",
                       QStringList keys = {}) {
        list.append(ProviderSpec{QString::fromLatin1(name),
                                 QString::fromLatin1(statement),
                                 fixed,
                                 QString::fromLatin1(table),
                                 std::move(keys),
                                 {}});
    };
    add("DtsPEdEstdl", kEvaluationSelection);
    add("DtsPGnRgpro",
        "SELECT COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG, COD_EMPL, NOM_EMPL, NUM_RGPR, NRO_REGI, "
        "DES_RGPR FROM GN_RGPRO WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_IPRO = :PIN_RMT_IPRO");
    add("DtsGnEmpre", "SELECT * FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR");
    add("DtsPGnDloge", "SELECT * FROM GN_DLOGE WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_LOGP = :PIN_RMT_LOGP");
    add("DtsPTemporal", "");
    add("DtsPExiste", "");
    add("DtsPGnNotas", "", false, "GN_NOTAS", {QStringLiteral("FOR_NOTA"), QStringLiteral("RMT_NOTA")});
    add("DtsPGnUsuar", "select cod_usua,nom_usua from gn_usuar", true);
    add("DtsPGnConot",
        " SELECT  * FROM GN_CONOT  WHERE  FOR_NOTA  = :FOR_NOTA  AND      RMT_NOTA = :RMT_NOTA ", true,
        "GN_CONOT",
        {QStringLiteral("FOR_NOTA"), QStringLiteral("RMT_NOTA"), QStringLiteral("COD_EMPR"),
         QStringLiteral("COD_EMPL")});
    add("DtsPGnNfile", "", false, "GN_NFILE",
        {QStringLiteral("FOR_NOTA"), QStringLiteral("RMT_NOTA"), QStringLiteral("RUT_FILE")});
    add("DtsPVistaPrevia", "", true);
    list.back().source = closing::openPreview;
    return list;
}

} // namespace

const ProviderSpec* findProvider(const QString& name) {
    static const QList<ProviderSpec> providers = buildProviders();
    for (const ProviderSpec& p : providers) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

} // namespace zbs
