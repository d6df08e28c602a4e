/*
 * Turns the array that starts a closing run into a ClosingRequest, stopping at the first bad
 * element with a Spanish text. The selection comes as a statement or as a list of keys, and the
 * field not used stays empty, which is how hasKeyList tells them apart. The option then decides
 * what the run writes, through closes, writesResult and writesPartials, and whether a reason is
 * needed. readInteger also serves the reopening request.
 */
#include "closing/ClosingRequest.h"

#include <QHash>
#include <QMetaType>

namespace zbs::closing {

// The return value decides, not *out: an empty value leaves it untouched, but a failed conversion
// may already have written to it.
bool readInteger(const QVariant& value, int* out) {
    if (zb::VarIsEmptyOrNull(value))
        return false;
    bool ok = false;
    if (value.metaType().id() == QMetaType::Double) {
        const double d = value.toDouble();
        *out = int(d);
        // Comparing back refuses fractions: 3.0 gives 3, while 2.5 is cut to 2 and fails.
        return d == double(*out);
    }
    *out = value.toString().trimmed().toInt(&ok);
    return ok;
}

namespace {

// Expects the letter already trimmed and in upper case, as fromArray passes it; *option changes
// only on a match.
bool optionFromCode(const QString& code, ClosingOption* option) {
    static const struct {
        const char* code;
        ClosingOption option;
    } kOptions[] = {{"R", ClosingOption::Retiro},
                    {"N", ClosingOption::Novedad},
                    {"G", ClosingOption::General},
                    {"E", ClosingOption::ResultadoEval},
                    {"O", ClosingOption::Consolidado}};
    for (const auto& entry : kOptions) {
        if (code == QLatin1String(entry.code)) {
            *option = entry.option;
            return true;
        }
    }
    return false;
}

// The evaluations of a key list: each [RMT_EVAL, RMT_CALI] or [RMT_EVAL, RMT_CALI, token], integers that
// the run converts itself; duplicates dropped.
zb::Result<QVector<EvaluationKey>> keyList(const QVariantList& list) {
    QVector<EvaluationKey> keys;
    keys.reserve(list.size());
    QHash<qint64, bool> seen;
    for (qsizetype i = 0; i < list.size(); ++i) {
        // An element that is no list becomes an empty one and fails the size check below, with its
        // place counted from 1.
        const QVariantList item =
            list[i].metaType().id() == QMetaType::QVariantList ? list[i].toList() : QVariantList();
        EvaluationKey key;
        if (item.size() < 2 || item.size() > 3 || !readInteger(item[0], &key.rmtEval) ||
            !readInteger(item[1], &key.rmtCali) ||
            (item.size() == 3 && !zb::VarIsEmptyOrNull(item[2]) &&
             item[2].metaType().id() != QMetaType::QString))
            return zb::Error{QStringLiteral("La lista de evaluaciones no es válida: el elemento %1 no es "
                                            "[evaluación, calificación, estado].")
                                 .arg(i + 1)};
        if (item.size() == 3 && !zb::VarIsEmptyOrNull(item[2]))
            key.token = item[2].toString();
        const qint64 id = (qint64(key.rmtEval) << 32) | quint32(key.rmtCali);
        // The first occurrence wins together with its token: after [5,1,"a"], a later [5,1,"b"] is
        // dropped.
        if (seen.contains(id))
            continue;
        seen.insert(id, true);
        key.position = int(keys.size()) + 1;
        keys.append(key);
    }
    return keys;
}

} // namespace

QString ClosingRequest::optionCode() const {
    switch (option) {
    case ClosingOption::Retiro:
        return QStringLiteral("R");
    case ClosingOption::Novedad:
        return QStringLiteral("N");
    case ClosingOption::General:
        return QStringLiteral("G");
    case ClosingOption::ResultadoEval:
        return QStringLiteral("E");
    case ClosingOption::Consolidado:
        return QStringLiteral("O");
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

bool ClosingRequest::closes() const {
    return option == ClosingOption::Retiro || option == ClosingOption::Novedad ||
           option == ClosingOption::General;
}

bool ClosingRequest::writesResult() const {
    return option != ClosingOption::Consolidado;
}

bool ClosingRequest::writesPartials() const {
    return option != ClosingOption::ResultadoEval;
}

zb::Result<ClosingRequest> ClosingRequest::fromArray(const zb::VarArray& in) {
    if (in.size() < 5)
        return zb::Error{
            QStringLiteral("Parámetros incompletos para el proceso: se esperaban empresa, sesión, "
                           "consulta de selección, opción y motivo de cierre.")};
    ClosingRequest request;
    if (!readInteger(in[0], &request.company) || request.company <= 0)
        return zb::Error{QStringLiteral("El código de empresa \"%1\" no es válido.").arg(in[0].toString())};
    if (!readInteger(in[1], &request.session) || request.session <= 0)
        return zb::Error{
            QStringLiteral("El identificador de sesión \"%1\" no es válido.").arg(in[1].toString())};
    // The type of the element alone chooses the form; whatever is not a list is read as a
    // statement.
    if (in[2].metaType().id() == QMetaType::QVariantList) {
        auto keys = keyList(in[2].toList());
        if (!keys)
            return zb::Error{keys.error()};
        request.keys = std::move(keys.value());
    } else {
        request.statement = in[2].toString();
    }
    // Stops an empty selection here, because hasKeyList would take an empty statement for a key
    // list and the run would go through with nothing to do.
    if (request.statement.trimmed().isEmpty() && request.keys.isEmpty())
        return zb::Error{QStringLiteral("No Ha Seleccionado Registros para Procesar")};
    const QString code = in[3].toString().trimmed().toUpper();
    if (!optionFromCode(code, &request.option))
        return zb::Error{QStringLiteral("La opción de proceso \"%1\" no es válida: debe ser R, N, G, E u O.")
                             .arg(in[3].toString())};
    request.reason = in[4].toString().trimmed();
    // An empty reason is refused here too; only the text "0" passes.
    if (request.option == ClosingOption::General && request.reason != QLatin1String("0"))
        return zb::Error{
            QStringLiteral("El cierre general no lleva motivo: el motivo debe ser 0 y no \"%1\".")
                .arg(request.reason)};
    // For "E" and "O" any reason sent is replaced by "0". For "R" and "N" it only has to be
    // present; ClosingRun::checkReason looks it up in its table later.
    if (!request.closes())
        request.reason = QStringLiteral("0");
    else if (request.reason.isEmpty())
        return zb::Error{QStringLiteral("Debe seleccionar un Motivo de Cierre.")};
    return request;
}

} // namespace zbs::closing
