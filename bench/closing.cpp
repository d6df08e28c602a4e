// One timed closing run through the server, for bench/closing.sh: logs in as the closing form does (a form
// connection for the process session, a worker connection for the run), calls Procesar with the form's
// selection statement for company 1, and prints the run's milliseconds, result and error text.
//   bench_closing --url ws://HOST:PORT --option G|E|O|R|N [--reason CODE] [--user U]
#include "rpc/RpcClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>

namespace {

QString selectionStatement(bool closingKinds) {
    QString sql = QStringLiteral(
        "SELECT ES.RMT_EVAL,ES.RMT_CALI,ES.COD_EMPL, ES.NRO_CONT, EM.NOM_EMPL, EM.APE_EMPL, ES.COD_CARG, "
        "CA.NOM_CARG, ES.COD_NIVE, ES.COD_EVAL, EMEVA.NOM_EMPL, EMEVA.APE_EMPL, CAEVA.NOM_CARG, ES.FEC_COMP, "
        "ES.COD_ARBO, ES.IDE_ARBO, ES.IND_CALI, ES.RMT_NIVE, ES.COD_NIV1, ES.COD_NIV2, ES.COD_NIV3, "
        "ES.COD_NIV4, "
        "ES.COD_NIV5, ES.COD_NIV6, ES.COD_NIV7, ES.COD_GRUP, ES.IND_CONC, ES.NUM_ROLE, ES.FEC_INIC, "
        "ES.FEC_FINA  "
        "FROM  ED_ESTDL ES, BI_EMPLE EM, BI_CARGO CA, BI_EMPLE EMEVA, BI_CARGO CAEVA  WHERE ");
    if (closingKinds)
        sql += QStringLiteral(" ((ES.IND_CALI = 'N') OR (ES.IND_CONC = 'N') OR (ES.EVA_PROY = 'N')) AND ");
    return sql + QStringLiteral(" EM.COD_EMPR = ES.COD_EMPR  AND EM.COD_EMPL = ES.COD_EMPL        "
                                "AND CA.COD_EMPR = ES.COD_EMPR        AND CA.COD_CARG = ES.COD_CARG        "
                                "AND EMEVA.COD_EMPR = ES.COD_EMPR     AND EMEVA.COD_EMPL = ES.COD_EVAL     "
                                "AND CAEVA.COD_EMPR = ES.COD_EMPR     AND CAEVA.COD_CARG = ES.CAR_EVAL     "
                                " AND ES.COD_EMPR = 1");
}

QString argument(const QStringList& args, const QString& name, const QString& fallback = {}) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

zb::Result<rpc::InvokeResult> login(rpc::RpcClient& client, const QUrl& url, const QString& user,
                                    bool worker) {
    if (auto connected = client.connectTo(url); !connected)
        return zb::Error{connected.error()};
    const QString setting = qEnvironmentVariable(("ZB_DEMO_PASSWORD_" + user.toUpper()).toUtf8().constData());
    zb::VarArray in{QString(),
                    user,
                    setting.isEmpty() ? user.toLower() : setting,
                    QStringLiteral("C"),
                    1,
                    QStringLiteral("ZBrunal"),
                    QStringLiteral("127.0.0.1"),
                    QStringLiteral("SOCKET")};
    if (worker)
        in << QStringLiteral("N");
    auto answer = client.invoke(QStringLiteral("ProgramLogin"), {in, zb::VarArray(), QString()});
    if (answer && answer->result.toInt() != 0)
        return zb::Error{answer->args.value(2).toString()};
    return answer;
}

int fail(const QString& text) {
    std::fprintf(stderr, "bench_closing: %s\n", qPrintable(text));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QUrl url(argument(args, QStringLiteral("--url")));
    const QString option = argument(args, QStringLiteral("--option"), QStringLiteral("G"));
    const QString reason = argument(args, QStringLiteral("--reason"), QStringLiteral("0"));
    const QString user = argument(args, QStringLiteral("--user"), QStringLiteral("ZELVAR"));
    if (!url.isValid())
        return fail(QStringLiteral("falta --url ws://HOST:PORT"));

    rpc::RpcClient form;
    auto formLogin = login(form, url, user, false);
    if (!formLogin)
        return fail(formLogin.error());
    const int session = formLogin->args.value(1).toList().value(12).toInt();
    rpc::RpcClient worker;
    worker.setDefaultTimeout(0);
    if (auto workerLogin = login(worker, url, user, true); !workerLogin)
        return fail(workerLogin.error());

    const bool closingKinds =
        option == QLatin1String("R") || option == QLatin1String("N") || option == QLatin1String("G");
    const zb::VarArray in{1, session, selectionStatement(closingKinds), option, reason};
    QElapsedTimer timer;
    timer.start();
    auto answer = worker.invoke(QStringLiteral("Procesar"), {in, zb::VarArray(), QString()});
    const qint64 elapsed = timer.elapsed();
    if (!answer)
        return fail(answer.error());
    std::printf("%lld %d %s\n", static_cast<long long>(elapsed), answer->result.toInt(),
                qPrintable(answer->args.value(2).toString()));
    return 0;
}
