// The closing module's data module, run worker and progress poller against the real server on both back
// ends: the selection statements and their dataset, a run that ends without and one that ends with errors,
// the worker's failures before Procesar, and the poller's display while a long run goes on.
#include "closing/ClosingTestSupport.h"
#include "closing/DBrunal.h"
#include "closing/UBrunal.h"
#include "closing/UEstProc.h"
#include "closingrun/ClosingServer.h"
#include "data/USDCOMConnection.h"
#include "db/DemoSeed.h"
#include "library/UGnLibre.h"
#include "support/EvaluationSelection.h"
#include "support/ServerFixture.h"
#include "support/TestApplication.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using zbs::db::DemoCases;

TEST(SelectionStatement, TheClosingKindsLeaveOutFinishedEvaluationsTheAdjustmentsTakeAll) {
    const QString closing = TDtmBrunal::SqlSeleccion(QStringLiteral("E"));
    const QString adjust = TDtmBrunal::SqlSeleccion(QStringLiteral("A"));
    EXPECT_EQ(closing, zbtest::evaluationSelection(true));
    EXPECT_EQ(adjust, zbtest::evaluationSelection(false));
    EXPECT_TRUE(adjust.contains(QStringLiteral(" WHERE  EM.COD_EMPR = ES.COD_EMPR  ")));
    EXPECT_FALSE(adjust.contains(QStringLiteral("IND_CALI =")));
    TDtmBrunal dtm;
    // Until the first AsignarSql: the closing kinds' text, a line per part.
    EXPECT_GT(dtm.QryEdEstdl()->SQL().Count(), 1);
    EXPECT_EQ(QString(dtm.QryEdEstdl()->CommandText()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r')),
              closing);
    dtm.AsignarSql(QStringLiteral("A"));
    EXPECT_EQ(dtm.QryEdEstdl()->SQL().Count(), 1);
    EXPECT_EQ(dtm.QryEdEstdl()->SQL()[0], adjust);
}

// A logged-in form connection with its process session, and what the worker needs of the session.
class ClosingWorkerTest : public zbtest::BackendTest, public zbtest::WithApplication {
protected:
    void SetUp() override {
        zbtest::BackendTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        libre = std::make_unique<TDtmGnLibre>();
        DtmGnLibre = libre.get();
        login(server().url());
    }
    void TearDown() override {
        LiberarEstadistica();
        DtmGnLibre = nullptr;
    }

    void login(const QUrl& url) {
        connection.Close();
        connection.SetName(QStringLiteral("DCOMCnction"));
        connection.SetComputerName(url.toString());
        QVariant out;
        QString error;
        ASSERT_EQ(connection.Invoke(QStringLiteral("ProgramLogin"), zbtest::loginArray({}), out, error), 0)
            << error.toStdString();
        session = out.toList().value(12).toInt();
        config = TConfigConexion{QStringLiteral("DCOM"), url.toString(), {}, {}, {}, {}, {}};
    }

    struct Outcome {
        qint32 result = -1;
        QString message;
    };

    // Runs a worker to its end, the event loop turning meanwhile; onTick runs every 20 ms of the wait.
    Outcome run(const QVariant& dataIn, zb::VarArray loginInput = zbtest::loginArray({}),
                const std::function<void()>& onTick = {}) {
        TThGenerador worker(config, std::move(loginInput));
        worker.SetDataIn(dataIn);
        QSignalSpy ended(&worker, &TThGenerador::Terminado);
        QTimer tick;
        if (onTick) {
            QObject::connect(&tick, &QTimer::timeout, onTick);
            tick.start(20);
        }
        worker.start();
        EXPECT_TRUE(ended.wait(600000));
        worker.wait();
        tick.stop();
        if (ended.isEmpty())
            return {};
        EXPECT_EQ(ended.first().at(0).toInt(), worker.Resultado());
        return {ended.first().at(0).toInt(), ended.first().at(1).toString()};
    }

    zb::VarArray input(const QString& statement, const QString& option, const QString& reason) const {
        return {1, session, statement, option, reason};
    }

    std::unique_ptr<TDtmGnLibre> libre;
    SDCOMConnection connection;
    TConfigConexion config;
    int session = 0;
};

TEST_P(ClosingWorkerTest, TheSelectionOpensWithItsFieldsAndLabels) {
    TDtmBrunal dtm;
    SClientDataSet* qry = dtm.QryEdEstdl();
    qry->SetRemoteServer(&connection);
    dtm.AsignarSql(QStringLiteral("A"));
    qry->SetSQL({qry->CommandText() + QStringLiteral(" AND ES.COD_EMPR = 1")});
    qry->Open();
    EXPECT_GT(qry->RecordCount(), 0);
    EXPECT_EQ(qry->FieldByName(QStringLiteral("NOM_EMPL_1"))->DisplayLabel(),
              QStringLiteral("Nombres Evaluador"));
    EXPECT_EQ(qry->FieldByName(QStringLiteral("COD_ARBO"))->DisplayLabel(), QStringLiteral("Árbol"));
    EXPECT_FALSE(qry->FieldByName(QStringLiteral("NOM_EMPL_1"))->AsString().trimmed().isEmpty());
    dtm.AsignarSql(QStringLiteral("E"));
    EXPECT_FALSE(qry->Active());
}

struct RunCase {
    const char* name;
    const char* option;
    const char* reason;
    const char* criteria;
    bool badCredential;
    qint32 result;
    const char* message; // a fragment; empty: no message
};

const RunCase kRuns[] = {
    {"CleanAdjustment", "E", "0", " AND ES.RMT_EVAL < 9000", false, 0, ""},
    {"ClosingWithRefusals", "G", "0", "", false, 1, "errores"},
    {"RefusedAsAWhole", "R", "NOEXISTE", "", false, 2, "NOEXISTE"},
    {"RefusedLogin", "E", "0", "", true, 1, "Error en la ejecución del hilo: Error al iniciar sesión: "},
};

// Each outcome comes back through the worker's completion; a text the server gave is kept as it is.
TEST_P(ClosingWorkerTest, EachRunEndsWithItsResultAndMessage) {
    for (const RunCase& c : kRuns) {
        SCOPED_TRACE(c.name);
        zb::VarArray credentials = zbtest::loginArray({});
        if (c.badCredential)
            credentials[2] = QStringLiteral("equivocada");
        const Outcome outcome =
            run(input(closingtest::selectionStatement(true, QString::fromLatin1(c.criteria)),
                      QString::fromLatin1(c.option), QString::fromLatin1(c.reason)),
                credentials);
        EXPECT_EQ(outcome.result, c.result);
        if (*c.message == 0) {
            EXPECT_TRUE(outcome.message.isEmpty()) << outcome.message.toStdString();
        } else {
            EXPECT_TRUE(outcome.message.contains(QString::fromUtf8(c.message)))
                << outcome.message.toStdString();
        }
        if (c.result == 2) {
            EXPECT_FALSE(outcome.message.startsWith(QStringLiteral("Error en la ejecución del hilo")));
        }
    }
}

TEST_P(ClosingWorkerTest, AWorkerThatCannotConnectFailsWithTheConnectionsText) {
    config.ServidorApp = QStringLiteral("127.0.0.1:1");
    const Outcome outcome =
        run(input(closingtest::selectionStatement(true), QStringLiteral("G"), QStringLiteral("0")));
    EXPECT_EQ(outcome.result, 1);
    EXPECT_TRUE(outcome.message.startsWith(QStringLiteral(
        "Error en la ejecución del hilo: SDCOM DCOMCnctionHilo. Non successful connection Server!")))
        << outcome.message.toStdString();
}

TEST_P(ClosingWorkerTest, PreparedStatisticsShowTheStartOfARun) {
    QProgressBar gauge;
    QLabel info, time, counter;
    info.setText(QStringLiteral("viejo"));
    InicEstadistica(&gauge, 100, &info, &time, &counter, nullptr, false);
    ASSERT_NE(gEstTimer, nullptr);
    EXPECT_EQ(counter.text(), QStringLiteral("0 de 100"));
    EXPECT_EQ(time.text(), QStringLiteral("0D:0H:0M:0S"));
    EXPECT_TRUE(info.text().isEmpty());
    EXPECT_EQ(gauge.maximum(), 100);
    EXPECT_DOUBLE_EQ(gEstTimer->PasosDeColor(), 5.1);
    EXPECT_FALSE(gEstTimer->Timer()->isActive());
    SClientDataSet* first = gEstTimer->CdsGnRgpro();
    InicEstadistica(&gauge, 200, &info, &time, &counter, nullptr, false);
    EXPECT_NE(gEstTimer->CdsGnRgpro(), first); // the previous dataset was freed and replaced
    LiberarEstadistica();
    EXPECT_EQ(gEstTimer, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Backends, ClosingWorkerTest, zbtest::kBackends, zbtest::backendName);

// A run long enough to be watched: the counter and the gauge move while the worker runs, polled on this
// thread through the form's connection, and the run's end shows the server's own total.
class LongRunTest : public ClosingWorkerTest {
protected:
    void SetUp() override {
        zbtest::BackendTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        libre = std::make_unique<TDtmGnLibre>();
        DtmGnLibre = libre.get();
        // One worker: the run lasts long enough for the progress row to be written several times.
        auto created = large.create(GetParam(), closingtest::largeSeed(GetParam()), 1);
        ASSERT_TRUE(created.ok()) << created.error().toStdString();
        login(large.url());
    }
    closingtest::ClosingServer large;
};

TEST_P(LongRunTest, TheGaugeAndCounterMoveWhileTheRunGoes) {
    QProgressBar gauge;
    QLabel info, time, counter;
    const QString statement = closingtest::selectionStatement(false);
    InicEstadistica(&gauge, 10, &info, &time, &counter, nullptr, false);
    QStringList seen;
    bool started = false;
    const Outcome outcome =
        run(input(statement, QStringLiteral("E"), QStringLiteral("0")), zbtest::loginArray({}), [&] {
            if (!started) {
                RefrescarEstadistica(&connection, 1, session, nullptr, QDateTime::currentDateTime(), &counter,
                                     &time, &info, &gauge);
                started = true;
            } else {
                gEstTimer->ActEstado();
            }
            if (seen.isEmpty() || seen.back() != counter.text())
                seen << counter.text();
        });
    EXPECT_EQ(outcome.result, 1); // the demo's refused evaluations
    EXPECT_TRUE(gEstTimer->Timer()->isActive());
    gEstTimer->ActEstado();
    const int total = gauge.maximum();
    EXPECT_GT(total, 10); // the server's count replaced the one given
    EXPECT_EQ(counter.text(), QStringLiteral("%1 de %1").arg(total));
    EXPECT_GE(closingtest::partWay(seen, total), 2) << seen.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(info.text().isEmpty());
    // Past half way the bar loses green step by step.
    EXPECT_LT(gEstTimer->ColorVerde(), 255);
}

INSTANTIATE_TEST_SUITE_P(Backends, LongRunTest, zbtest::kBackends, zbtest::backendName);

} // namespace
