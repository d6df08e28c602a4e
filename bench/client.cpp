// The client side of the fetch and dataset benchmarks, timed by them as a whole process: connects, logs in as
// the demo user, opens the closing selection through "DtsPEdEstdl" into an SClientDataSet (its rows in the
// dataset's column store), for "walk" reads every value of every row as text (AsString, the text the
// command-line clients print), closes the dataset and exits.
//   bench_client --print-sql      the statement (also run by the database's own client as baseline)
//   bench_client URL open|walk    prints "rows R chars C gain K login L open O walk W close X": rows
//                                 opened, characters the walk read, the kilobytes the process grew by at its
//                                 peak while opening and walking, and the milliseconds of each step
#include "data/USClientDataSet.h"
#include "data/USDCOMConnection.h"
#include "platform/core/Application.h"
#include "platform/core/Errors.h"
#include "platform/core/LocalTimeZone.h"
#include "support/EvaluationSelection.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <cstdio>

namespace {

// The selection of the table adjustments restricted to company 1.
const QString kSelection = zbtest::kEvaluationSelection + QStringLiteral(" AND ES.COD_EMPR = 1");

int fail(const QString& message) {
    std::fprintf(stderr, "bench_client: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// A kilobyte figure of /proc/self/status ("VmRSS", "VmHWM").
qint64 statusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+) kB").arg(QString::fromLatin1(key)),
                                  QRegularExpression::MultilineOption);
    return line.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

// Lets the peak figure start again from the current size.
void resetPeak() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

void login(SDCOMConnection& connection, const QString& url) {
    connection.SetName(QStringLiteral("DCOMCnction"));
    connection.SetComputerName(url);
    connection.SetCallTimeout(0);
    const QString user = qEnvironmentVariable("ZB_BENCH_USER", QStringLiteral("ZELVAR"));
    const QString credential =
        qEnvironmentVariable(("ZB_DEMO_PASSWORD_" + user.toUpper()).toUtf8().constData(), user.toLower());
    const zb::VarArray in{QString(),
                          user,
                          credential,
                          QStringLiteral("C"),
                          1,
                          QStringLiteral("ZBrunal"),
                          QStringLiteral("127.0.0.1"),
                          QStringLiteral("SOCKET")};
    QVariant out;
    QString error;
    if (connection.Invoke(QStringLiteral("ProgramLogin"), in, out, error) != 0)
        throw zb::Exception(QStringLiteral("login refused: %1").arg(error));
    // The session's date format, which dates are shown in, as the module takes it from the login.
    const QString dateFormat = out.toList().value(13).toString();
    if (!dateFormat.trimmed().isEmpty())
        zb::Application::instance().SetShortDateFormat(dateFormat);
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
    if (args.size() != 3 || (args[2] != QLatin1String("open") && args[2] != QLatin1String("walk")))
        return fail(QStringLiteral("usage: bench_client --print-sql | bench_client URL open|walk"));
    const bool walk = args[2] == QLatin1String("walk");
    try {
        QElapsedTimer step;
        step.start();
        SDCOMConnection connection;
        login(connection, args[1]);
        const qint64 loginMs = step.restart();
        resetPeak();
        const qint64 before = statusKb("VmRSS");
        qint64 rows = 0;
        qint64 chars = 0;
        {
            SClientDataSet cds;
            cds.SetRemoteServer(&connection);
            cds.SetProviderName(QStringLiteral("DtsPEdEstdl"));
            cds.SetCommandText(kSelection);
            cds.Open();
            const qint64 openMs = step.restart();
            rows = cds.RecordCount();
            if (walk) {
                const int fields = cds.FieldCount();
                for (cds.First(); !cds.Eof(); cds.Next()) {
                    for (int i = 0; i < fields; ++i)
                        chars += cds.Fields(i)->AsString().size();
                }
            }
            const qint64 walkMs = step.restart();
            const qint64 gain = statusKb("VmHWM") - before;
            cds.Close();
            std::printf("rows %lld chars %lld gain %lld login %lld open %lld walk %lld close %lld\n",
                        static_cast<long long>(rows), static_cast<long long>(chars),
                        static_cast<long long>(gain), static_cast<long long>(loginMs),
                        static_cast<long long>(openMs), static_cast<long long>(walkMs),
                        static_cast<long long>(step.elapsed()));
        }
        connection.Close();
    } catch (const zb::Exception& e) {
        return fail(e.message());
    }
    return 0;
}
