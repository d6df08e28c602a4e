#include "closing/ClosingRequest.h"

#include <QMetaType>

namespace zbs::closing {

namespace {

// An integer element, also when it travels as a whole double or as the text of a number.
bool readInteger(const QVariant& value, int* out) {
    if (zb::VarIsEmptyOrNull(value))
        return false;
    bool ok = false;
    if (value.metaType().id() == QMetaType::Double) {
        const double d = value.toDouble();
        *out = int(d);
        return d == double(*out);
    }
    *out = value.toString().trimmed().toInt(&ok);
    return ok;
}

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
    request.statement = in[2].toString();
    if (request.statement.trimmed().isEmpty())
        return zb::Error{QStringLiteral("No Ha Seleccionado Registros para Procesar")};
    const QString code = in[3].toString().trimmed().toUpper();
    if (!optionFromCode(code, &request.option))
        return zb::Error{QStringLiteral("La opción de proceso \"%1\" no es válida: debe ser R, N, G, E u O.")
                             .arg(in[3].toString())};
    request.reason = in[4].toString().trimmed();
    if (request.option == ClosingOption::General && request.reason != QLatin1String("0"))
        return zb::Error{
            QStringLiteral("El cierre general no lleva motivo: el motivo debe ser 0 y no \"%1\".")
                .arg(request.reason)};
    if (!request.closes())
        request.reason = QStringLiteral("0");
    else if (request.reason.isEmpty())
        return zb::Error{QStringLiteral("Debe seleccionar un Motivo de Cierre.")};
    return request;
}

} // namespace zbs::closing
