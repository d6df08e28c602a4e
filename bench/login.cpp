// Login benchmark client: the time of a refused login for an unknown user against the time for a known
// user with a wrong credential, over the protocol, each on a connection of its own; prints the medians and
// their ratio, which the dummy hash keeps near 1. The attempts stay under the slowdown of repeated failures
// (a few per user, fewer than twenty from the address).
//   bench_login URL
#include "platform/core/LocalTimeZone.h"
#include "rpc/RpcClient.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "bench_login: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// The milliseconds of one refused login of user, or -1.
qint64 refusedLogin(const QUrl& url, const QString& user) {
    rpc::RpcClient client;
    if (!client.connectTo(url))
        return -1;
    const zb::VarArray login{QString(),
                             user,
                             QStringLiteral("not-the-credential"),
                             QStringLiteral("C"),
                             1,
                             QStringLiteral("ZBrunal"),
                             QStringLiteral("127.0.0.1"),
                             QStringLiteral("SOCKET")};
    QElapsedTimer timer;
    timer.start();
    auto r = client.invoke(QStringLiteral("ProgramLogin"), {login, zb::VarArray(), QString()});
    const qint64 ms = timer.elapsed();
    return r && r->result.toInt() == 1 ? ms : -1;
}

qint64 median(std::vector<qint64> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    zb::nameLocalTimeZone();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2)
        return fail(QStringLiteral("usage: bench_login URL"));
    const QUrl url(args[1]);
    const QStringList known{QStringLiteral("ZELVAR"), QStringLiteral("DIGITA"), QStringLiteral("AUDITOR")};
    std::vector<qint64> unknownMs, wrongMs;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < known.size(); ++i) {
            const qint64 u = refusedLogin(url, QStringLiteral("NADIE%1").arg(round * known.size() + i));
            const qint64 w = refusedLogin(url, known[i]);
            if (u < 0 || w < 0)
                return fail(QStringLiteral("a refused login did not answer as refused"));
            unknownMs.push_back(u);
            wrongMs.push_back(w);
        }
    }
    const qint64 u = median(unknownMs);
    const qint64 w = median(wrongMs);
    std::printf("login: unknown user %lld ms, wrong credential %lld ms, ratio %.2f\n",
                static_cast<long long>(u), static_cast<long long>(w),
                double(qMax<qint64>(u, 1)) / qMax<qint64>(w, 1));
    return 0;
}
