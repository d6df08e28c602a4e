// A server killed in the middle of a closing run: every evaluation is either closed with its result or
// untouched, the progress row tells how far the run got, and running the same selection again closes the
// rest.
#include "closingrun/ClosingServer.h"
#include "db/DemoSeed.h"
#include "support/ServerFixture.h"

#include <gtest/gtest.h>
#include <thread>

using namespace closingtest;

namespace {

constexpr int kClosingRefusals = zbs::db::DemoCases::closingRefusals;

class ClosingCrashTest : public zbtest::BackendTest {};

TEST_P(ClosingCrashTest, KilledRunLeavesWholeEvaluationsAndASecondRunFinishes) {
    ClosingServer server;
    auto created = server.create(GetParam(), largeSeed(GetParam()), 2);
    ASSERT_TRUE(created.ok()) << created.error().toStdString();
    const zbs::db::Database& db = server.database();
    const QString statement = selectionStatement(true);
    const qint64 total = number(db, QStringLiteral("SELECT COUNT(*) ") +
                                        statement.mid(statement.indexOf(QLatin1String("FROM"))));

    ClosingClient runner;
    ASSERT_TRUE(runner.connect(server.url()).ok());
    const int session = runner.session();
    const QString closedCount = QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE TIP_CIER = 'G'");
    const QString reportedCount =
        QStringLiteral("SELECT COALESCE(MAX(NRO_REGI), 0) FROM GN_RGPRO WHERE COD_EMPR = 1 AND RMT_IPRO = %1")
            .arg(session);
    std::thread run([&] { (void)runner.procesar(statement, QStringLiteral("G"), QStringLiteral("0")); });
    // The server runs in slices of a few milliseconds and is frozen while the test looks, so that the kill
    // lands mid-run however fast the machine: once the progress row has counted some rows and part of the
    // selection is closed, it is killed without running again.
    const bool midRun = server.catchWhile([&] {
        const qint64 closedNow = look(db, closedCount);
        return closedNow > 0 && closedNow < total - kClosingRefusals && look(db, reportedCount) > 0;
    });
    server.kill();
    run.join();
    ASSERT_TRUE(midRun) << "the server was never seen in the middle of the run";

    EXPECT_EQ(number(db, QLatin1String(kHalfWrittenEvaluations)), 0);
    const qint64 closed = number(db, QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE TIP_CIER = 'G'"));
    const qint64 logged =
        number(db, QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = %1").arg(session));
    const qint64 reported = number(
        db,
        QStringLiteral("SELECT NRO_REGI FROM GN_RGPRO WHERE COD_EMPR = 1 AND RMT_IPRO = %1").arg(session));
    EXPECT_LT(closed, total - kClosingRefusals);
    EXPECT_LE(reported, closed + logged);
    EXPECT_GT(reported, 0);
    EXPECT_EQ(
        number(db, QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO WHERE RMT_IPRO = %1 AND IND_ESTA = 'P'")
                       .arg(session)),
        1);

    ASSERT_TRUE(server.restart(2).ok());
    ClosingClient again;
    ASSERT_TRUE(again.connect(server.url()).ok());
    auto answer = again.procesar(statement, QStringLiteral("G"), QStringLiteral("0"));
    ASSERT_TRUE(answer.ok()) << answer.error().toStdString();
    EXPECT_EQ(answer->result, 1);
    EXPECT_EQ(number(db, QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE TIP_CIER = 'G'")),
              total - kClosingRefusals);
    EXPECT_EQ(number(db, QLatin1String(kHalfWrittenEvaluations)), 0);
    // The second run refuses, as already closed, exactly what the first had closed.
    EXPECT_EQ(
        number(db, QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = %1 AND TXT_ERRO LIKE "
                                  "'%ya se encuentra cerrada%' AND TXT_ERRO LIKE '%tipo Cierre General%'")
                       .arg(again.session())),
        closed);
}

INSTANTIATE_TEST_SUITE_P(Backends, ClosingCrashTest, zbtest::kBackends, zbtest::backendName);

} // namespace
