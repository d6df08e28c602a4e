// BuscarFechaServidor, BuscarMotivoCierre, Generic, EjecutarSQL, DiviPol, Progreso: the methods that read or
// run statements for a logged-in session.
#include "MethodRegistry.h"
#include "ServerMethods.h"
#include "Session.h"
#include "SessionQuery.h"
#include "db/SqlDialect.h"
#include "sql/SqlLexer.h"
#include <QDateTime>

namespace zbs {

namespace {

void requireCompany(const Session& s, int company) {
    if (!s.companies.contains(QString::number(company)))
        throw zb::Exception(QStringLiteral("Usuario No tiene permiso de acceso a ésta empresa!!!"));
}

QVariant buscarMotivoCierre(Session& s, zb::VarArray& args) {
    const QString method = QStringLiteral("BuscarMotivoCierre");
    requireArgCount(args, 3, method);
    const zb::VarArray in = inputArray(args, 0, 3, method);
    const int company = inputInt(in, 0, method);
    const QString kind = inputText(in, 1, method).trimmed().toUpper();
    const QString code = inputText(in, 2, method).trimmed();
    requireCompany(s, company);
    if (kind != QLatin1String("R") && kind != QLatin1String("N"))
        throw BadArguments(QStringLiteral("El tipo de motivo de cierre debe ser \"R\" o \"N\"."));
    // Retirement reasons live in NM_MDEJA, the others in NM_MAUSE.
    const QString sql =
        kind == QLatin1String("R")
            ? QStringLiteral("SELECT NOM_MDEJ FROM NM_MDEJA WHERE COD_EMPR = :EMPR AND COD_MDEJ = :COD")
            : QStringLiteral("SELECT NOM_MAUS FROM NM_MAUSE WHERE COD_EMPR = :EMPR AND COD_MAUS = :COD");
    const auto rows = selectRows(s, sql, {{QStringLiteral("EMPR"), company}, {QStringLiteral("COD"), code}});
    if (rows.isEmpty())
        throw zb::Exception(
            QStringLiteral("El motivo de cierre %1 no existe para la empresa %2.").arg(code).arg(company));
    args[1] = zb::VarArray{rows.first().value(0).toString().trimmed()};
    return 0;
}

// The digiflag's value for a company: a row of the company beats an all-company row (EMP_VARI 0), a row of
// the company's country beats an all-country row (PAI_VARI 0). A flag without any row is off ("N").
QString digiflagValue(const Session& s, const QString& code, int company) {
    const auto country = selectRows(s, QStringLiteral("SELECT PAI_EMPR FROM GN_EMPRE WHERE COD_EMPR = :EMPR"),
                                    {{QStringLiteral("EMPR"), company}});
    const int pais =
        country.isEmpty() || zb::VarIsNull(country.first().value(0)) ? 1 : country.first().value(0).toInt();
    const auto rows =
        selectRows(s,
                   QStringLiteral("SELECT VAL_VARI FROM GN_DIGIF WHERE UPPER(COD_VARI) = :VARI "
                                  "AND (EMP_VARI = :EMPR OR EMP_VARI = 0) AND (PAI_VARI = :PAIS OR "
                                  "PAI_VARI = 0) ORDER BY EMP_VARI DESC, PAI_VARI DESC"),
                   {{QStringLiteral("VARI"), code.trimmed().toUpper()},
                    {QStringLiteral("EMPR"), company},
                    {QStringLiteral("PAIS"), pais}});
    return rows.isEmpty() ? QStringLiteral("N") : rows.first().value(0).toString().trimmed();
}

// Reports success with -1 (true) and failure with 0; out[0] is always the error text.
QVariant generic(Session& s, zb::VarArray& args) {
    const QString method = QStringLiteral("Generic");
    const zb::VarArray in = inputArray(args, 0, 1, method);
    while (args.size() < 2)
        args.append(zb::VarEmpty());
    const QString function = in.value(0).toString();
    try {
        if (function.compare(QLatin1String("ObtValDigiFlag"), Qt::CaseInsensitive) == 0) {
            if (in.size() < 3)
                throw zb::Exception(
                    QStringLiteral("ObtValDigiFlag espera el código del digiflag y la empresa."));
            const int company = inputInt(in, 2, function);
            requireCompany(s, company);
            args[1] = zb::VarArray{QString(), digiflagValue(s, inputText(in, 1, function), company)};
            return -1;
        }
        throw zb::Exception(
            QStringLiteral("La función remota '%1' no existe en el servidor de aplicaciones.").arg(function));
    } catch (const zb::Exception& e) {
        args[1] = zb::VarArray{e.message()};
        return 0;
    }
}

QVariant ejecutarSql(Session& s, zb::VarArray& args) {
    const QString method = QStringLiteral("EjecutarSQL");
    requireArgCount(args, 3, method);
    const zb::VarArray in = inputArray(args, 0, 1, method);
    const QString sql = inputText(in, 0, method);
    const db::Backend backend = s.database().backend();
    const QStringList names = zb::sqlParameterNames(sql, db::sqlEngine(backend));
    if (names.size() > in.size() - 1)
        throw zb::Exception(QStringLiteral("La sentencia tiene %1 parámetros y se recibieron %2 valores.")
                                .arg(names.size())
                                .arg(in.size() - 1));
    db::SqlParams params;
    for (int i = 0; i < names.size(); ++i)
        params.append({names[i], zb::VarIsEmpty(in[i + 1]) ? zb::VarNull() : in[i + 1]});
    auto affected = s.database().clientExecute(s.clientScope(), sql, params, s.runOptions());
    if (!affected)
        throw zb::Exception(affected.error());
    args[1] = zb::VarArray{affected.value()};
    return 0;
}

QString nameOrMissing(const QVector<zb::VarArray>& rows) {
    return rows.isEmpty() ? QStringLiteral("NO EXISTE") : rows.first().value(0).toString().trimmed();
}

// Names of the country, department, municipality and locality of the codes in[0..3], as the library's local
// look-ups give them: "NO EXISTE" for a code without a row, an empty locality for locality 0 or null.
QVariant diviPol(Session& s, zb::VarArray& args) {
    const QString method = QStringLiteral("DiviPol");
    requireArgCount(args, 3, method);
    const zb::VarArray in = inputArray(args, 0, 3, method);
    const int pais = inputInt(in, 0, method);
    const int dpto = inputInt(in, 1, method);
    const int mpio = inputInt(in, 2, method);
    const bool noLocality = in.size() < 4 || zb::VarIsEmptyOrNull(in[3]);
    const int loca = noLocality ? 0 : inputInt(in, 3, method);
    const db::SqlParams codes{{QStringLiteral("PAIS"), pais},
                              {QStringLiteral("DPTO"), dpto},
                              {QStringLiteral("MPIO"), mpio},
                              {QStringLiteral("LOCA"), loca}};
    zb::VarArray out;
    out.append(
        pais > 0 ? nameOrMissing(selectRows(
                       s, QStringLiteral("SELECT nom_pais FROM gn_paise WHERE cod_pais = :PAIS"), {codes[0]}))
                 : QStringLiteral("NO EXISTE"));
    out.append(dpto > 0 ? nameOrMissing(selectRows(
                              s,
                              QStringLiteral("SELECT nom_mpio FROM gn_divip WHERE cod_pais = :PAIS "
                                             "AND cod_dpto = :DPTO AND cod_mpio = 0"),
                              {codes[0], codes[1]}))
                        : QStringLiteral("NO EXISTE"));
    out.append(mpio > 0 ? nameOrMissing(selectRows(
                              s,
                              QStringLiteral("SELECT nom_mpio FROM gn_divip WHERE cod_pais = :PAIS "
                                             "AND cod_dpto = :DPTO AND cod_mpio = :MPIO AND cod_loca = 0"),
                              {codes[0], codes[1], codes[2]}))
                        : QStringLiteral("NO EXISTE"));
    if (noLocality || loca == 0)
        out.append(QString());
    else
        out.append(nameOrMissing(
            selectRows(s,
                       QStringLiteral("SELECT nom_mpio FROM gn_divip WHERE cod_pais = :PAIS AND "
                                      "cod_dpto = :DPTO AND cod_mpio = :MPIO AND cod_loca = :LOCA"),
                       codes)));
    args[1] = out;
    return 0;
}

// out = [total, step description, processed, last employee, its name]; element 2 is what the form reads.
QVariant progreso(Session& s, zb::VarArray& args) {
    const QString method = QStringLiteral("Progreso");
    requireArgCount(args, 3, method);
    const zb::VarArray in = inputArray(args, 0, 2, method);
    const int company = inputInt(in, 0, method);
    const int session = inputInt(in, 1, method);
    requireCompany(s, company);
    const auto rows =
        selectRows(s,
                   QStringLiteral("SELECT NUM_RGPR, DES_RGPR, NRO_REGI, COD_EMPL, NOM_EMPL FROM GN_RGPRO "
                                  "WHERE COD_EMPR = :EMPR AND RMT_IPRO = :IPRO"),
                   {{QStringLiteral("EMPR"), company}, {QStringLiteral("IPRO"), session}});
    if (rows.isEmpty()) {
        args[1] = zb::VarArray{0, QString(), 0, 0.0, QString()};
        return 0;
    }
    const zb::VarArray& r = rows.first();
    args[1] = zb::VarArray{r[0].toInt(), r[1].toString().trimmed(), r[2].toInt(), r[3].toDouble(),
                           r[4].toString().trimmed()};
    return 0;
}

} // namespace

void registerQueryMethods(MethodRegistry& registry) {
    registry.add(QStringLiteral("BuscarFechaServidor"),
                 [](Session&, zb::VarArray&) -> QVariant { return QDateTime::currentDateTime(); });
    registry.add(QStringLiteral("BuscarMotivoCierre"), buscarMotivoCierre, {false, 2});
    registry.add(QStringLiteral("Generic"), generic);
    registry.add(QStringLiteral("EjecutarSQL"), ejecutarSql, {false, 2});
    registry.add(QStringLiteral("DiviPol"), diviPol, {false, 2});
    registry.add(QStringLiteral("Progreso"), progreso, {false, 2});
}

} // namespace zbs
