// The selection of the closing form opened into an SClientDataSet and walked first to last, against the
// database's own command-line client printing the same rows, in one run on the same database.
//
//   bench_dataset --server EXE [--rows N] [--runs K] [--backend sqlite|postgresql] [--pg-url URL]
//
// Starts zbrunal-server on a free loopback port with a new database seeded with N evaluations, logs in as
// the demo user, then times K rounds of each side (alternating) and prints the medians. The last line is
//   dataset: R x baseline, M x data
// with R the median time of the client over the median time of the command-line client, and M the peak
// memory the client gained while opening and walking, over the size of the rows as the command-line client
// prints them.
#include "data/USClientDataSet.h"
#include "data/USDCOMConnection.h"
#include "platform/core/LocalTimeZone.h"
#include "support/EvaluationSelection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Settings read from the command line. The server path has no default, and the PostgreSQL URL is
// required just for that backend; ParseOptions ends the program when either rule is broken.
struct Options {
    QString server;
    QString backend = QStringLiteral("sqlite");
    QString pgUrl;
    int rows = 100000;
    int runs = 5;
};

// Ends the process with exit code 1, so the helpers below need no error return and code after a
// call can rely on the checked condition.
[[noreturn]] void Fail(const QString& message) {
    std::fprintf(stderr, "bench_dataset: %s\n", message.toUtf8().constData());
    std::exit(1);
}

// Options come in name and value pairs starting at index 1, after the program name. When an option
// is repeated, the last value wins.
Options ParseOptions(const QStringList& args) {
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& name = args[i];
        if (i + 1 >= args.size())
            Fail(QStringLiteral("%1 needs a value").arg(name));
        // Steps over the value as well: with "--rows 500" at indexes 1 and 2, the loop goes on at
        // 3.
        const QString value = args[++i];
        if (name == QLatin1String("--server"))
            o.server = value;
        else if (name == QLatin1String("--rows"))
            o.rows = value.toInt();
        else if (name == QLatin1String("--runs"))
            o.runs = value.toInt();
        else if (name == QLatin1String("--backend"))
            o.backend = value;
        else if (name == QLatin1String("--pg-url"))
            o.pgUrl = value;
        else
            Fail(QStringLiteral("unknown option %1").arg(name));
    }
    // toInt gives 0 for text that is not a number, so "--rows abc" ends here too. At least one run
    // is needed because MedianMs cannot take an empty list.
    if (o.server.isEmpty() || o.rows <= 0 || o.runs <= 0)
        Fail(QStringLiteral(
            "usage: bench_dataset --server EXE [--rows N] [--runs K] [--backend sqlite|postgresql] "
            "[--pg-url URL]"));
    if (o.backend == QLatin1String("postgresql") && o.pgUrl.isEmpty())
        Fail(QStringLiteral("--backend postgresql needs --pg-url"));
    return o;
}

// A kilobyte figure of /proc/self/status ("VmRSS", "VmHWM").
qint64 StatusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read /proc/self/status"));
    // The multiline option lets ^ match at the start of each line, so "VmRSS:   5120 kB" gives
    // 5120.
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\d+) kB").arg(QString::fromLatin1(key)),
                                  QRegularExpression::MultilineOption);
    // A key that is not found leaves the capture empty, which converts to 0.
    return line.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

// Lets the peak-memory figure start again from the current one.
void ResetPeakMemory() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
        Fail(QStringLiteral("cannot reset the peak memory figure (/proc/self/clear_refs)"));
}

// Sorts its own copy, leaving the caller's list in run order. An even count takes the mean of the
// two middle values: 10, 20, 30 and 40 give 25. The list must not be empty.
double MedianMs(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Holds the state of one benchmark run. Each step leaves in the members what a later step needs:
// the database URL for the server, the server's address for the login, and the printed row count
// for checking the dataset and the fetch.
class Bench {
public:
    explicit Bench(Options options) : m_options(std::move(options)) {}

    void Run() {
        PrepareDatabase();
        StartServer();
        if (IsPg()) // the seed leaves no planner statistics; a database in use has them
            Psql(m_dbUrl, {QStringLiteral("-c"), QStringLiteral("ANALYZE")});
        Login();
        // Must come before any OpenAndWalk or FetchOnly, since it also sets the row count they
        // compare against.
        const qint64 textBytes = BaselineBytes();
        // Memory is measured on the first walk, before the timed rounds, because a later walk
        // could reuse memory the process already holds and show a smaller gain.
        const qint64 walkedRows = MeasureMemory();
        std::vector<double> client;
        std::vector<double> baseline;
        std::vector<double> fetch;
        // One run of each kind per round spreads a slow spell of the machine over all three lists.
        for (int run = 0; run < m_options.runs; ++run) {
            baseline.push_back(TimeMs([&] { RunBaseline(false); }));
            client.push_back(TimeMs([&] { OpenAndWalk(); }));
            fetch.push_back(TimeMs([&] { FetchOnly(); }));
        }
        const double r = MedianMs(client) / MedianMs(baseline);
        // The gain is in kilobytes and the text in bytes: 51200 kB over 26214400 bytes gives 2.00.
        const double m = double(m_peakGainKb) * 1024.0 / double(textBytes);
        // The checksum adds up over the memory walk and one walk per run, so with 5 runs it is
        // divided by 6 to give the count of a single walk.
        std::printf("rows: %lld (%lld values not null), rows as text: %.1f MiB\n", walkedRows,
                    m_checksum / (m_options.runs + 1), double(textBytes) / (1024.0 * 1024.0));
        std::printf("command-line client (%s): median %.0f ms\n", BaselineProgram().toUtf8().constData(),
                    MedianMs(baseline));
        std::printf("protocol fetch alone (no dataset): median %.0f ms\n", MedianMs(fetch));
        std::printf("SClientDataSet open and walk: median %.0f ms, peak memory gain %.1f MiB\n",
                    MedianMs(client), double(m_peakGainKb) / 1024.0);
        std::printf("dataset: %.2f x baseline, %.2f x data\n", r, m);
        m_connection.Close();
        // The server has to be gone before the drop below, as PostgreSQL refuses to drop a
        // database that still has sessions.
        m_server.terminate();
        m_server.waitForFinished(30000);
        DropPgDatabase();
    }

private:
    bool IsPg() const { return m_options.backend == QLatin1String("postgresql"); }
    QString BaselineProgram() const { return IsPg() ? QStringLiteral("psql") : QStringLiteral("sqlite3"); }

    // For SQLite this just chooses a path in the temporary folder; for PostgreSQL the database is
    // created here, before the server is started on it.
    void PrepareDatabase() {
        if (!m_dir.isValid())
            Fail(QStringLiteral("no temporary folder"));
        if (!IsPg()) {
            m_dbFile = m_dir.filePath(QStringLiteral("bench.sqlite"));
            m_dbUrl = QStringLiteral("sqlite:") + m_dbFile;
            return;
        }
        // The 12 random hex digits keep runs on the same PostgreSQL server apart. The name is all
        // lower case, so the unquoted CREATE DATABASE keeps it exactly as the URL below spells it.
        m_pgDatabase = QStringLiteral("zbbench_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        Psql(m_options.pgUrl, {QStringLiteral("-c"), QStringLiteral("CREATE DATABASE %1").arg(m_pgDatabase)});
        // Replaces just the database in the path, so host, port and user stay as given.
        QUrl url(m_options.pgUrl);
        url.setPath(QLatin1Char('/') + m_pgDatabase);
        m_dbUrl = url.toString();
    }

    // Connects through the URL from the options, not m_dbUrl, because a session cannot drop the
    // database it is connected to. The name is empty for SQLite, where nothing is done.
    void DropPgDatabase() {
        if (!m_pgDatabase.isEmpty())
            Psql(m_options.pgUrl,
                 {QStringLiteral("-c"), QStringLiteral("DROP DATABASE %1").arg(m_pgDatabase)});
    }

    // Runs one psql command and ends the benchmark if it fails or takes over a minute. -X skips
    // the user's psqlrc, which could change the behaviour.
    static void Psql(const QString& url, const QStringList& args) {
        QProcess psql;
        psql.start(QStringLiteral("psql"),
                   QStringList{QStringLiteral("-X"), QStringLiteral("-q"), url} + args);
        if (!psql.waitForFinished(60000) || psql.exitCode() != 0)
            Fail(QStringLiteral("psql failed: %1").arg(QString::fromLocal8Bit(psql.readAllStandardError())));
    }

    void StartServer() {
        // The server's error output goes straight to this process's own, while its standard output
        // stays readable for the address line below.
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Port 0 lets the system pick a free port, so the real address has to be read from the
        // server's output.
        m_server.start(m_options.server, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                          QStringLiteral("--db"), m_dbUrl, QStringLiteral("--init"),
                                          QStringLiteral("--seed-demo"), QString::number(m_options.rows),
                                          QStringLiteral("--log-level"), QStringLiteral("warning")});
        static const QRegularExpression listening(QStringLiteral("listening on (wss?://\\S+)"));
        QElapsedTimer waited;
        waited.start();
        // Waits up to 15 minutes, as the server is also asked to seed the requested rows.
        while (waited.elapsed() < 900000) {
            // A second without output is normal while the server runs; it is a failure only once
            // the process has stopped.
            if (!m_server.waitForReadyRead(1000) && m_server.state() != QProcess::Running)
                Fail(QStringLiteral("the server stopped while starting"));
            // Takes whole lines only, so an address that has arrived in part is not matched too
            // early.
            while (m_server.canReadLine()) {
                const auto match = listening.match(QString::fromUtf8(m_server.readLine()));
                if (match.hasMatch()) {
                    m_url = match.captured(1);
                    return;
                }
            }
        }
        Fail(QStringLiteral("the server did not announce its port"));
    }

    void Login() {
        m_connection.SetName(QStringLiteral("DCOMCnction"));
        m_connection.SetComputerName(m_url);
        m_connection.SetCallTimeout(0);
        // A variable that is set but empty counts as not set.
        const QString setting = qEnvironmentVariable("ZB_DEMO_PASSWORD_ZELVAR");
        const zb::VarArray in{QString(),
                              QStringLiteral("ZELVAR"),
                              setting.isEmpty() ? QStringLiteral("zelvar") : setting,
                              QStringLiteral("C"),
                              1,
                              QStringLiteral("ZBrunal"),
                              QStringLiteral("127.0.0.1"),
                              QStringLiteral("SOCKET")};
        QVariant out;
        QString error;
        if (m_connection.Invoke(QStringLiteral("ProgramLogin"), in, out, error) != 0)
            Fail(QStringLiteral("login refused: %1").arg(error));
    }

    // Both clients must print one line per row and nothing else, since BaselineBytes counts lines.
    // For psql, -A turns off column alignment and -t drops the header and the row count footer.
    QStringList BaselineArguments() const {
        if (IsPg()) {
            QUrl url(m_options.pgUrl);
            url.setPath(QLatin1Char('/') + m_pgDatabase);
            return {QStringLiteral("-X"),        QStringLiteral("-q"), QStringLiteral("-A"),
                    QStringLiteral("-t"),        url.toString(),       QStringLiteral("-c"),
                    zbtest::kEvaluationSelection};
        }
        return {m_dbFile, zbtest::kEvaluationSelection};
    }

    // The command-line client printing the rows, to /dev/null or into this process.
    QByteArray RunBaseline(bool capture) {
        // Timed runs discard the output, so the client still formats each row but this process
        // spends no time collecting the text.
        QProcess p;
        if (!capture)
            p.setStandardOutputFile(QProcess::nullDevice());
        p.start(BaselineProgram(), BaselineArguments());
        if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            Fail(QStringLiteral("%1 failed: %2")
                     .arg(BaselineProgram(), QString::fromLocal8Bit(p.readAllStandardError())));
        return capture ? p.readAllStandardOutput() : QByteArray();
    }

    qint64 BaselineBytes() {
        const QByteArray text = RunBaseline(true);
        // Counting line ends gives the number of rows as long as no value contains a line break.
        // The check for zero also keeps the text size usable as a divisor in Run.
        m_baselineRows = text.count('\n');
        if (m_baselineRows == 0)
            Fail(QStringLiteral("the selection has no rows"));
        return text.size();
    }

    // Opens the selection and reads every value of every row; the number of rows walked.
    qint64 OpenAndWalk() {
        // A new dataset for each call, so every walk pays for its own open.
        SClientDataSet cds;
        cds.SetRemoteServer(&m_connection);
        cds.SetProviderName(QStringLiteral("DtsPEdEstdl"));
        cds.SetCommandText(zbtest::kEvaluationSelection);
        cds.Open();
        qint64 rows = 0;
        const int fields = cds.FieldCount();
        for (cds.First(); !cds.Eof(); cds.Next()) {
            // Adds one for each value that is not null: a row of three fields with one null adds
            // 2.
            for (int i = 0; i < fields; ++i)
                m_checksum += cds.Fields(i)->IsNull() ? 0 : 1;
            ++rows;
        }
        cds.Close();
        // The times are comparable only if both sides handled the same rows.
        if (rows != m_baselineRows)
            Fail(QStringLiteral("the dataset walked %1 rows, the command-line client printed %2")
                     .arg(rows)
                     .arg(m_baselineRows));
        return rows;
    }

    // The rows as the connection delivers them, without a dataset: the share of the wire and the server.
    void FetchOnly() {
        const zb::Result<rpc::DataPacket> packet =
            m_connection.ProviderOpen(QStringLiteral("DtsPEdEstdl"), zbtest::kEvaluationSelection, {}, {});
        // A wrong row count without a protocol error also ends here, with nothing after the colon.
        if (!packet || packet->rows.size() != m_baselineRows)
            Fail(QStringLiteral("the protocol fetch failed: %1").arg(packet ? QString() : packet.error()));
    }

    // The reset comes first so that earlier peaks do not count. The peak figure keeps the highest
    // size even though OpenAndWalk has closed the dataset by then: 40000 kB before and a peak of
    // 95000 kB give 55000.
    qint64 MeasureMemory() {
        ResetPeakMemory();
        const qint64 before = StatusKb("VmRSS");
        const qint64 rows = OpenAndWalk();
        m_peakGainKb = StatusKb("VmHWM") - before;
        return rows;
    }

    // Nanoseconds keep the fraction of a millisecond: 1234567 ns gives 1.234567.
    static double TimeMs(const std::function<void()>& work) {
        QElapsedTimer timer;
        timer.start();
        work();
        return double(timer.nsecsElapsed()) / 1e6;
    }

    Options m_options;
    // Members are destroyed in reverse order, so the folder with the SQLite file is removed after
    // the connection and the server process objects are gone.
    QTemporaryDir m_dir;
    QString m_dbFile;
    QString m_dbUrl;
    QString m_pgDatabase;
    QProcess m_server;
    QString m_url;
    SDCOMConnection m_connection;
    qint64 m_baselineRows = 0;
    qint64 m_peakGainKb = 0;
    qint64 m_checksum = 0;
};

} // namespace

int main(int argc, char** argv) {
    zb::nameLocalTimeZone();
    QCoreApplication app(argc, argv);
    // The arguments come from the application object, which therefore has to exist first.
    Bench bench(ParseOptions(app.arguments()));
    bench.Run();
    return 0;
}
