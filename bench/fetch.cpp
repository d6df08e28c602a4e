// Fetch benchmark client: opens the closing selection through "DtsPEdEstdl" over the protocol and prints
// the time of each open in milliseconds, one per line.
//   bench_fetch --print-sql             the statement (also run by the database's own client as baseline)
//   bench_fetch URL RUNS                RUNS timed opens on the server at URL
#include "platform/core/LocalTimeZone.h"
#include "rpc/RpcClient.h"
#include "support/EvaluationSelection.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

// The selection of the table adjustments restricted to company 1.
const QString kSelection = zbtest::kEvaluationSelection + QStringLiteral(" AND ES.COD_EMPR = 1");

int fail(const QString& message) {
    std::fprintf(stderr, "bench_fetch: %s\n", message.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    zb::nameLocalTimeZone();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 2 && args[1] == QLatin1String("--print-sql")) {
        std::printf("%s\n", kSelection.toLatin1().constData());
        return 0;
    }
    if (args.size() != 3)
        return fail(QStringLiteral("usage: bench_fetch --print-sql | bench_fetch URL RUNS"));
    const QString user = qEnvironmentVariable("ZB_BENCH_USER", QStringLiteral("ZELVAR"));
    const QString credential =
        qEnvironmentVariable(("ZB_DEMO_PASSWORD_" + user.toUpper()).toUtf8().constData(), user.toLower());
    rpc::RpcClient client;
    if (auto c = client.connectTo(QUrl(args[1])); !c)
        return fail(c.error());
    const zb::VarArray login{QString(),
                             user,
                             credential,
                             QStringLiteral("C"),
                             1,
                             QStringLiteral("ZBrunal"),
                             QStringLiteral("127.0.0.1"),
                             QStringLiteral("SOCKET")};
    auto r = client.invoke(QStringLiteral("ProgramLogin"), {login, zb::VarArray(), QString()});
    if (!r || r->result.toInt() != 0)
        return fail(r ? r->args.value(2).toString() : r.error());
    const int runs = args[2].toInt();
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        auto packet = client.open(QStringLiteral("DtsPEdEstdl"), kSelection, {});
        const qint64 ms = timer.elapsed();
        if (!packet)
            return fail(packet.error());
        std::printf("%lld %lld\n", static_cast<long long>(ms), static_cast<long long>(packet->rows.size()));
        std::fflush(stdout);
    }
    return 0;
}
