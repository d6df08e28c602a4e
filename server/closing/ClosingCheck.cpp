/*
 * Turns the facts read of one evaluation into the Spanish reasons for refusing it, into the log
 * text made of those reasons, and into a short token of its state. refusalReasons() stops at a
 * failed check of company, existence or token; past those it gathers the closing, contract and
 * detail reasons together. It compares the key's token with stateToken() of the fresh facts, so a
 * preview and the run after it must fill the facts alike.
 */
#include "closing/ClosingCheck.h"

#include <QCryptographicHash>

#include <cmath>

namespace zbs::closing {

namespace {

// Weights are stored with two decimals; a sum closer than half a hundredth to 100 is 100.
constexpr double kWeightTolerance = 0.005;

// An unknown letter comes back as it is, so the reason still shows what the row holds.
QString closingKindName(const QString& code) {
    if (code == QLatin1String("R"))
        return QStringLiteral("Retiro");
    if (code == QLatin1String("N"))
        return QStringLiteral("Novedades Administrativas");
    if (code == QLatin1String("G"))
        return QStringLiteral("Cierre General");
    return code;
}

// Only the parts the row holds are shown: type "R" and reason "05" without a date give "ya se
// encuentra cerrada (tipo Retiro, motivo 05)".
QString alreadyClosedReason(const EvaluationFacts& facts) {
    QString text = QStringLiteral("ya se encuentra cerrada");
    QStringList detail;
    if (facts.fecCier.isValid())
        detail << QStringLiteral("el %1").arg(facts.fecCier.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));
    if (!facts.tipCier.trimmed().isEmpty())
        detail << QStringLiteral("tipo %1").arg(closingKindName(facts.tipCier.trimmed()));
    if (!facts.motCier.trimmed().isEmpty())
        detail << QStringLiteral("motivo %1").arg(facts.motCier.trimmed());
    if (!detail.isEmpty())
        text += QStringLiteral(" (") + detail.join(QStringLiteral(", ")) + QLatin1Char(')');
    return text;
}

QString plural(int count, const char* singular, const char* pluralForm) {
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? singular : pluralForm));
}

void detailReasons(const EvaluationFacts& facts, QStringList* reasons) {
    if (facts.factors == 0) {
        *reasons << QStringLiteral("no tiene factores calificados (ED_DEVAL) para calcular el resultado");
        // Without factors the sum check below would add a second reason for the same lack.
        return;
    }
    // The sum is judged only when no weight is bad, since a bad one already explains a wrong
    // total. Weights of 60 and 39.99 are 0.01 short and refused; a floating-point 99.9999999
    // passes.
    if (facts.badWeights > 0)
        *reasons << QStringLiteral("%1 sin peso o con peso fuera del rango 0 a 100")
                        .arg(plural(facts.badWeights, "factor", "factores"));
    else if (std::fabs(facts.weightSum - 100.0) >= kWeightTolerance)
        *reasons << QStringLiteral("los pesos de los factores suman %1 y deben sumar 100")
                        .arg(QString::number(facts.weightSum, 'f', 2));
    if (facts.missingGrades > 0)
        *reasons
            << QStringLiteral("%1 sin calificación").arg(plural(facts.missingGrades, "factor", "factores"));
    if (facts.badGrades > 0)
        *reasons << QStringLiteral("%1 con calificación fuera del rango 0 a 100")
                        .arg(plural(facts.badGrades, "factor", "factores"));
}

} // namespace

QStringList refusalReasons(const EvaluationKey& key, const EvaluationFacts& facts,
                           const ClosingRequest& request) {
    QStringList reasons;
    // The facts are those of the run's company, so for another company's key they can tell nothing
    // more.
    if (key.otherCompany != 0) {
        reasons << QStringLiteral("pertenece a la empresa %1 y no a la empresa %2 del proceso")
                       .arg(key.otherCompany)
                       .arg(request.company);
        return reasons;
    }
    if (!facts.found) {
        reasons << QStringLiteral("no existe en la empresa %1").arg(request.company);
        return reasons;
    }
    // A key without a token skips this check. With one, a difference ends the decision: further
    // reasons would describe figures the preview did not show.
    if (!key.token.isEmpty() && key.token != stateToken(facts)) {
        reasons << QStringLiteral(
            "cambió desde la vista previa (su cierre, su contrato o sus calificaciones); "
            "no se procesó: genere de nuevo la vista previa");
        return reasons;
    }
    // A run that closes nothing may take an evaluation already closed or without contract; the
    // detail checks below hold either way.
    if (request.closes()) {
        if (facts.closed)
            reasons << alreadyClosedReason(facts);
        if (facts.contracts == 0)
            reasons << (facts.nroCont.trimmed().isEmpty()
                            ? QStringLiteral("el empleado no tiene contrato en la empresa")
                            : QStringLiteral("el empleado no tiene el contrato %1 en la empresa")
                                  .arg(facts.nroCont.trimmed()));
    }
    detailReasons(facts, &reasons);
    return reasons;
}

QString refusalMessage(const EvaluationKey& key, const EvaluationFacts& facts, const QStringList& reasons) {
    QString who;
    // Without an employee, as when the evaluation was not found, only the key's two numbers can
    // name it.
    if (facts.codEmpl.isEmpty())
        who = QStringLiteral("Evaluación %1, calificación %2").arg(key.rmtEval).arg(key.rmtCali);
    else
        who =
            QStringLiteral("Empleado %1 %2, evaluación %3, calificación %4")
                .arg(facts.codEmpl, facts.nomEmpl.isEmpty() ? QStringLiteral("(sin nombre)") : facts.nomEmpl)
                .arg(key.rmtEval)
                .arg(key.rmtCali);
    return who + QStringLiteral(": ") + reasons.join(QStringLiteral("; ")) + QLatin1Char('.');
}

QString stateToken(const EvaluationFacts& facts) {
    const auto stamp = [](const QDateTime& t) {
        return t.isValid() ? t.toString(Qt::ISODateWithMs) : QString();
    };
    // Empty parts keep their place between the bars, so a type without a reason differs from a
    // reason without a type. Changing the order, the formats or the list alters the tokens, and
    // runs over previews already handed out are then refused.
    const QStringList parts{facts.closed ? QStringLiteral("S") : QStringLiteral("N"),
                            facts.tipCier.trimmed(),
                            facts.motCier.trimmed(),
                            stamp(facts.fecCier),
                            facts.nroCont.trimmed(),
                            QString::number(facts.contracts),
                            QString::number(facts.factors),
                            QString::number(facts.weightSum, 'f', 2),
                            QString::number(facts.badWeights),
                            QString::number(facts.missingGrades),
                            QString::number(facts.badGrades),
                            facts.hasResult ? QString::number(facts.result, 'f', 2) : QString(),
                            facts.actHora,
                            facts.detailHora};
    const QByteArray digest =
        QCryptographicHash::hash(parts.join(QLatin1Char('|')).toUtf8(), QCryptographicHash::Sha1);
    // The first 8 of the digest's 20 bytes, as 16 hex digits.
    return QString::fromLatin1(digest.left(8).toHex());
}

QString closedMeanwhileReason() {
    return QStringLiteral("fue cerrada por otro proceso mientras este la procesaba");
}

} // namespace zbs::closing
