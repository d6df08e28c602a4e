// One timed closing run through the server, for bench/closing.sh: logs in as the closing form does (a form
// connection for the process session, a worker connection for the run), calls Procesar with the form's
// selection statement for the company (1 unless told), and prints the run's milliseconds, result and error
// text. With --preview it first opens the preview of the same run on the form connection (provider
// DtsPVistaPrevia, every row fetched) and prints its milliseconds and rows before the run's.
//   bench_closing --url ws://HOST:PORT --option G|E|O|R|N [--reason CODE] [--user U] [--company N]
//   [--preview]
#include "rpc/RpcClient.h"
#include "support/EvaluationSelection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>

namespace {

QString selectionStatement(bool closingKinds, int company) {
    return zbtest::evaluationSelection(closingKinds) + QStringLiteral(" AND ES.COD_EMPR = %1").arg(company);
}

QString argument(const QStringList& args, const QString& name, const QString& fallback = {}) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

zb::Result<rpc::InvokeResult> login(rpc::RpcClient& client, const QUrl& url, const QString& user, int company,
                                    bool worker) {
    if (auto connected = client.connectTo(url); !connected)
        return zb::Error{connected.error()};
    const QString setting = qEnvironmentVariable(("ZB_DEMO_PASSWORD_" + user.toUpper()).toUtf8().constData());
    zb::VarArray in{QString(),
                    user,
                    setting.isEmpty() ? user.toLower() : setting,
                    QStringLiteral("C"),
                    company,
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
    const int company = argument(args, QStringLiteral("--company"), QStringLiteral("1")).toInt();
    if (!url.isValid())
        return fail(QStringLiteral("falta --url ws://HOST:PORT"));

    rpc::RpcClient form;
    auto formLogin = login(form, url, user, company, false);
    if (!formLogin)
        return fail(formLogin.error());
    const int session = formLogin->args.value(1).toList().value(12).toInt();
    rpc::RpcClient worker;
    worker.setDefaultTimeout(0);
    if (auto workerLogin = login(worker, url, user, company, true); !workerLogin)
        return fail(workerLogin.error());

    const bool closingKinds =
        option == QLatin1String("R") || option == QLatin1String("N") || option == QLatin1String("G");
    const zb::VarArray in{company, session, selectionStatement(closingKinds, company), option, reason};
    QElapsedTimer timer;
    if (args.contains(QStringLiteral("--preview"))) {
        using rpc::FieldType;
        const rpc::ParamList params{{QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, company},
                                    {QStringLiteral("PIN_RMT_IPRO"), FieldType::Integer, session},
                                    {QStringLiteral("PST_TIP_CIER"), FieldType::String, option},
                                    {QStringLiteral("PST_COD_MOTI"), FieldType::String, reason}};
        form.setDefaultTimeout(0);
        timer.start();
        auto preview =
            form.open(QStringLiteral("DtsPVistaPrevia"), selectionStatement(closingKinds, company), params);
        if (!preview)
            return fail(preview.error());
        std::printf("%lld %lld ", static_cast<long long>(timer.elapsed()),
                    static_cast<long long>(preview->rows.size()));
    }
    timer.start();
    auto answer = worker.invoke(QStringLiteral("Procesar"), {in, zb::VarArray(), QString()});
    const qint64 elapsed = timer.elapsed();
    if (!answer)
        return fail(answer.error());
    std::printf("%lld %d %s\n", static_cast<long long>(elapsed), answer->result.toInt(),
                qPrintable(answer->args.value(2).toString()));
    return 0;
}
