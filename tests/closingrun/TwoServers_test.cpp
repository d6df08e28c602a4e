// Two server processes over one PostgreSQL database, as two hosts behind a balancer run them: they start
// together, number their process sessions from one counter, refuse a second run of one session whichever
// of them it comes to, and close overlapping selections at the same time with each evaluation closed once.
#include "closingrun/ClosingServer.h"
#include "db/Database.h"
#include "db/DemoSeed.h"
#include "support/ServerFixture.h"

#include <QSet>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <thread>

using namespace closingtest;

namespace {

class TwoServersTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (zbtest::pgClusterUrl().isEmpty()) {
            if (zbtest::pgRequired())
                FAIL() << "ZB_TEST_PG_URL is not set";
            GTEST_SKIP() << "ZB_TEST_PG_URL is not set";
        }
    }
    // Two servers over one copy of the demo with `evaluations` evaluations.
    void startBoth(int evaluations) {
        ASSERT_OK(m_first.create("postgresql", evaluations, 2));
        ASSERT_OK(m_second.share(m_first, 2));
    }
    const zbs::db::Database& db() const { return m_first.database(); }

    ClosingServer m_first;
    ClosingServer m_second;
};

// Both hosts' services start at once on an empty database: their migrations (--init, which exits when done)
// run together and take turns, and the schema they leave serves two servers started together.
TEST_F(TwoServersTest, StartTogetherOnAnEmptyDatabase) {
    ASSERT_OK(m_first.createEmptyPostgres());
    ClosingServer migration;
    migration.attach(m_first);
    ASSERT_OK(m_first.start({QStringLiteral("--init")}, 1));
    // The second one starts while the first one migrates.
    ASSERT_OK(migration.start({QStringLiteral("--init")}, 1));
    ASSERT_OK(m_first.awaitExit());
    ASSERT_OK(migration.awaitExit());
    // Then two servers at once prepare the client access the first time and serve.
    ClosingServer third;
    third.attach(m_first);
    ASSERT_OK(third.start({}, 1));
    ASSERT_OK(m_second.share(m_first, 1));
    ASSERT_OK(third.awaitListening());
    EXPECT_EQ(number(m_second.database(), QStringLiteral("SELECT COUNT(*) FROM GN_VERSI")),
              zbs::db::Database::currentSchemaVersion());
}

// A server started beside busy ones leaves the tables alone once the client access is in place: a long
// statement of another server (here a lock a report would hold) does not hold up its start, and its start
// does not queue that server's further statements behind it.
TEST_F(TwoServersTest, StartBesideALongStatementDoesNotWaitForIt) {
    startBoth(0);
    auto connection = db().connection();
    ASSERT_OK(connection);
    QSqlDatabase reader = connection.value();
    ASSERT_TRUE(reader.transaction());
    QSqlQuery q(reader);
    ASSERT_TRUE(q.exec(QStringLiteral("LOCK TABLE public.ed_estdl IN ACCESS SHARE MODE")));
    ClosingServer third;
    third.attach(m_first);
    ASSERT_OK(third.start({}, 1));
    const auto listening = third.awaitListening(20000);
    q.finish();
    reader.commit();
    ASSERT_OK(listening);
}

// Logins at the same moment on both servers: every one gets a process session of its own, recorded for
// its user.
TEST_F(TwoServersTest, LoginsOnBothServersGetSessionsOfTheirOwn) {
    startBoth(0);
    constexpr int kThreads = 4, kLogins = 3;
    std::vector<std::thread> threads;
    QList<int> sessions[2 * kThreads];
    QString errors[2 * kThreads];
    for (int t = 0; t < 2 * kThreads; ++t)
        threads.emplace_back([&, t] {
            const QUrl url = (t % 2 ? m_second : m_first).url();
            for (int i = 0; i < kLogins && errors[t].isEmpty(); ++i) {
                ClosingClient client;
                if (auto connected = client.connect(url); !connected)
                    errors[t] = connected.error();
                else
                    sessions[t] << client.session();
            }
        });
    for (auto& t : threads)
        t.join();
    QSet<int> distinct;
    for (int t = 0; t < 2 * kThreads; ++t) {
        EXPECT_TRUE(errors[t].isEmpty()) << errors[t].toStdString();
        for (int s : sessions[t])
            distinct.insert(s);
    }
    EXPECT_EQ(distinct.size(), 2 * kThreads * kLogins);
    EXPECT_EQ(number(db(), QStringLiteral("SELECT COUNT(DISTINCT RMT_IPRO) FROM GN_SESPR WHERE COD_USUA = "
                                          "'ZELVAR'")),
              2 * kThreads * kLogins);
}

// A run holds its session on the database: the same session's Procesar on the other server is refused
// while the first server runs it (frozen mid-run here) and accepted once it has finished.
TEST_F(TwoServersTest, SecondRunOfASessionIsRefusedOnTheOtherServer) {
    startBoth(largeSeed("postgresql"));
    ClosingClient owner, other;
    ASSERT_OK(owner.connect(m_first.url()));
    ASSERT_OK(other.connect(m_second.url()));
    const int session = owner.session();
    const QString running = QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO WHERE COD_EMPR = 1 AND RMT_IPRO = "
                                           "%1 AND IND_ESTA = 'P'")
                                .arg(session);
    zb::Result<ProcesarAnswer> first = zb::Error{QString()};
    std::thread run(
        [&] { first = owner.procesar(selectionStatement(true), QStringLiteral("G"), QStringLiteral("0")); });
    bool seen = false;
    for (int i = 0; i < 6000 && !seen; ++i) {
        seen = number(db(), running) == 1;
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_first.suspend();
    const bool frozenMidRun = seen && number(db(), running) == 1;
    auto refused =
        other.procesar(selectionStatement(true), QStringLiteral("G"), QStringLiteral("0"), 1, session);
    m_first.resume();
    run.join();
    ASSERT_TRUE(frozenMidRun) << "the first run was not caught while it ran";
    ASSERT_OK(refused);
    EXPECT_EQ(refused->result, 2);
    EXPECT_EQ(
        refused->error,
        QStringLiteral("Ya hay un proceso en ejecución para la empresa 1 y la sesión %1.").arg(session));
    ASSERT_OK(first);
    EXPECT_EQ(first->result, 1) << first->error.toStdString();
    EXPECT_EQ(first->total, selectionCount(db(), selectionStatement(true)));

    auto again = other.procesar(selectionStatement(true, QStringLiteral(" AND ES.RMT_EVAL <= 20")),
                                QStringLiteral("G"), QStringLiteral("0"), 1, session);
    ASSERT_OK(again);
    EXPECT_EQ(again->result, 1) << again->error.toStdString(); // all of them closed by the first run
    EXPECT_GT(again->total, 0);
    EXPECT_EQ(again->refused, again->total);
}

struct OverlappingRun {
    const char* option;
    const char* reason;
    int fromPercent, toPercent; // of the selection's evaluations, in key order
    bool sessionOnFirst, workerOnFirst;
};

// Three runs at once over overlapping parts of one selection, on two servers (one of them for a session
// opened on the other server, as a worker sent to another host would); two of them start on the same keys,
// so that they meet on the same evaluations between their reads and their writes: every valid evaluation is
// closed exactly once with its result, by the run whose mark it carries; every other evaluation a run
// selected is one log row of that run; the progress of a run reads the same through either server.
TEST_F(TwoServersTest, OverlappingClosingsCloseEachEvaluationOnce) {
    startBoth(largeSeed("postgresql"));
    const OverlappingRun runs[] = {
        {"G", "0", 0, 60, true, true},        // races the next one from the first key on
        {"R", "RET01", 0, 100, false, false}, // the whole selection
        {"N", "NOV01", 40, 80, true, false},  // ahead of both
    };
    constexpr int kRuns = std::size(runs);
    const QString all = selectionStatement(true);
    const qint64 total = selectionCount(db(), all);
    auto keys =
        queryRows(db(), QStringLiteral("SELECT DISTINCT ES.RMT_EVAL ") +
                            all.mid(all.indexOf(QLatin1String("FROM"))) + QStringLiteral(" ORDER BY 1"));
    ASSERT_OK(keys);
    auto at = [&](int percent) {
        return keys->at(std::min<qsizetype>(keys->size() * percent / 100, keys->size() - 1));
    };
    QString statements[kRuns];
    qint64 before[kRuns];
    ClosingClient clients[kRuns];
    for (int i = 0; i < kRuns; ++i) {
        const OverlappingRun& r = runs[i];
        statements[i] = selectionStatement(
            true, (r.fromPercent > 0 ? QStringLiteral(" AND ES.RMT_EVAL >= %1").arg(at(r.fromPercent))
                                     : QString()) +
                      (r.toPercent < 100 ? QStringLiteral(" AND ES.RMT_EVAL < %1").arg(at(r.toPercent))
                                         : QString()));
        before[i] = number(db(), QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE TIP_CIER = '%1'")
                                     .arg(QLatin1String(r.option)));
        ASSERT_OK(clients[i].connect((r.sessionOnFirst ? m_first : m_second).url()));
        clients[i].setWorkerUrl((r.workerOnFirst ? m_first : m_second).url());
    }
    ClosingClient watcher; // on the second server, watching the first run
    ASSERT_OK(watcher.connect(m_second.url()));

    zb::Result<ProcesarAnswer> answers[kRuns] = {zb::Error{QString()}, zb::Error{QString()},
                                                 zb::Error{QString()}};
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i)
        threads.emplace_back([&, i] {
            answers[i] = clients[i].procesar(statements[i], QLatin1String(runs[i].option),
                                             QLatin1String(runs[i].reason));
        });
    for (auto& t : threads)
        t.join();

    qint64 closedByRuns = 0;
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE(testing::Message() << "run " << runs[i].option);
        ASSERT_OK(answers[i]);
        const ProcesarAnswer& a = answers[i].value();
        EXPECT_TRUE(a.result == 0 || a.result == 1) << a.error.toStdString();
        EXPECT_EQ(a.total, selectionCount(db(), statements[i]));
        EXPECT_EQ(a.processed, a.total);
        const qint64 closed = a.processed - a.refused;
        EXPECT_EQ(number(db(), QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE TIP_CIER = '%1'")
                                   .arg(QLatin1String(runs[i].option))) -
                      before[i],
                  closed);
        EXPECT_EQ(number(db(), QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = %1")
                                   .arg(clients[i].session())),
                  a.refused);
        closedByRuns += closed;
    }
    // The three selections cover the whole one: its valid evaluations, each closed by one run.
    const qint64 valid = total - zbs::db::DemoCases::closingRefusals;
    EXPECT_EQ(closedByRuns, valid);
    EXPECT_EQ(number(db(), QStringLiteral("SELECT COUNT(*) FROM ED_RESEV")), valid);
    EXPECT_EQ(number(db(), QStringLiteral("SELECT COUNT(*) FROM ED_RESEV WHERE ACT_ESTA <> 'A'")), 0);
    // Each result belongs to an evaluation closed by one of the runs, and equals its detail's average.
    EXPECT_EQ(
        number(db(), QStringLiteral(
                         "SELECT COUNT(*) FROM ED_RESEV R JOIN ED_ESTDL ES ON ES.COD_EMPR = R.COD_EMPR "
                         "AND ES.RMT_EVAL = R.RMT_EVAL AND ES.RMT_CALI = R.RMT_CALI WHERE ES.IND_CIER = "
                         "'S' AND ES.ACT_HORA = R.ACT_HORA AND ABS(R.RES_EVAL - (SELECT SUM(D.PES_FACT * "
                         "D.CAL_FACT) / 100.0 FROM ED_DEVAL D WHERE D.COD_EMPR = R.COD_EMPR AND "
                         "D.RMT_EVAL = R.RMT_EVAL AND D.RMT_CALI = R.RMT_CALI)) < 0.006")),
        valid);
    auto progress = watcher.progreso(clients[0].session());
    ASSERT_OK(progress);
    EXPECT_EQ(progress.value(), answers[0]->total);
}

} // namespace
