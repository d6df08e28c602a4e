// The closing run through the real server on both back ends: what each option writes, what it refuses and
// how it says so, the progress row while it runs, and that the outcome depends neither on the number of
// worker threads nor on a second run over the same evaluations.
#include "closingrun/ClosingServer.h"
#include "db/DemoSeed.h"
#include "support/ServerFixture.h"

#include <QSet>
#include <gtest/gtest.h>
#include <thread>

using namespace closingtest;
using zbs::db::DemoCases;

namespace {

QStringList rows(const zbs::db::Database& db, const QString& sql) {
    return checkedRows(db, sql);
}

// Evaluations whose stored result differs from the weighted average of their detail.
const char* const kWrongResults =
    "SELECT COUNT(*) FROM ED_RESEV R WHERE R.COD_EMPR = 1 AND ABS(R.RES_EVAL - (SELECT SUM(D.PES_FACT * "
    "D.CAL_FACT) / 100.0 FROM ED_DEVAL D WHERE D.COD_EMPR = R.COD_EMPR AND D.RMT_EVAL = R.RMT_EVAL AND "
    "D.RMT_CALI = R.RMT_CALI)) > 0.006";
const char* const kWrongPartials =
    "SELECT COUNT(*) FROM ED_COBJE O WHERE O.COD_EMPR = 1 AND (ABS(O.PES_OBJE - (SELECT SUM(D.PES_FACT) FROM "
    "ED_DEVAL D WHERE D.COD_EMPR = O.COD_EMPR AND D.RMT_EVAL = O.RMT_EVAL AND D.RMT_CALI = O.RMT_CALI AND "
    "D.COD_OBJE = O.COD_OBJE)) > 0.006 OR ABS(O.RES_OBJE - (SELECT SUM(D.PES_FACT * D.CAL_FACT) * 1.0 / "
    "SUM(D.PES_FACT) FROM ED_DEVAL D WHERE D.COD_EMPR = O.COD_EMPR AND D.RMT_EVAL = O.RMT_EVAL AND "
    "D.RMT_CALI = O.RMT_CALI AND D.COD_OBJE = O.COD_OBJE)) > 0.006)";
// A closed evaluation without its result, or a result of an evaluation that is not closed.
const char* const kHalfWritten =
    "SELECT (SELECT COUNT(*) FROM ED_ESTDL ES WHERE ES.IND_CIER = 'S' AND ES.TIP_CIER = 'G' AND NOT EXISTS "
    "(SELECT 1 FROM ED_RESEV R WHERE R.COD_EMPR = ES.COD_EMPR AND R.RMT_EVAL = ES.RMT_EVAL AND R.RMT_CALI = "
    "ES.RMT_CALI)) + (SELECT COUNT(*) FROM ED_RESEV R WHERE NOT EXISTS (SELECT 1 FROM ED_ESTDL ES WHERE "
    "ES.COD_EMPR = R.COD_EMPR AND ES.RMT_EVAL = R.RMT_EVAL AND ES.RMT_CALI = R.RMT_CALI AND ES.IND_CIER = "
    "'S' AND ES.TIP_CIER = 'G')) + (SELECT COUNT(*) FROM ED_COBJE O WHERE NOT EXISTS (SELECT 1 FROM ED_ESTDL "
    "ES WHERE ES.COD_EMPR = O.COD_EMPR AND ES.RMT_EVAL = O.RMT_EVAL AND ES.RMT_CALI = O.RMT_CALI AND "
    "ES.IND_CIER = 'S' AND ES.TIP_CIER = 'G'))";

// The demo's evaluations that every closing refuses, with what the log row must say.
struct RefusalCase {
    // Both ends of the range belong to it, so it holds last - first + 1 evaluations.
    int first;
    int last;
    const char* fragment;
    // A recomputation needs usable detail and nothing else. An evaluation already closed or
    // without a contract is therefore refused by a closing but recomputed by "E" and "O".
    bool refusedByAdjustments;
};
const RefusalCase kRefusals[] = {
    {DemoCases::alreadyClosedFirst, DemoCases::alreadyClosedLast, "ya se encuentra cerrada", false},
    {DemoCases::withoutDetailFirst, DemoCases::withoutDetailLast, "no tiene factores calificados", true},
    {DemoCases::badWeightsFirst, DemoCases::badWeightsLast, "suman 90.00 y deben sumar 100", true},
    {DemoCases::withoutContractFirst, DemoCases::withoutContractLast, "no tiene el contrato", false},
    {DemoCases::ungradedFirst, DemoCases::ungradedLast, "2 factores sin calificación", true},
};
constexpr int kClosingRefusals = DemoCases::closingRefusals;
// Smaller than the closing count by the cases flagged false above.
constexpr int kAdjustmentRefusals = DemoCases::adjustmentRefusals;

// Every refusal case has one log row per evaluation naming it with its reason, and got no result (with step,
// only the evaluations whose RMT_EVAL is a multiple of it, the others were not selected).
void expectRefusals(const zbs::db::Database& db, int session, bool adjustment, int step = 1) {
    for (const RefusalCase& c : kRefusals) {
        // These evaluations are accepted by a recomputation and do get a result, so the checks
        // below would fail for them.
        if (adjustment && !c.refusedByAdjustments)
            continue;
        for (int eval = c.first; eval <= c.last; ++eval) {
            // With step 3, evaluation 9012 is checked and 9013 is passed over; the default step of
            // 1 leaves none out.
            if (eval % step != 0)
                continue;
            SCOPED_TRACE(testing::Message() << "evaluation " << eval << ": " << c.fragment);
            // The comma after the number keeps evaluation 12 from matching 123. The other percent
            // signs are not followed by a digit, so arg leaves them in place as wildcards of LIKE.
            const QStringList texts = rows(
                db, QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE WHERE COD_EMPR = 1 AND RMT_LOGP = %1 AND "
                                   "TXT_ERRO LIKE '%evaluación %2,%'")
                        .arg(session)
                        .arg(eval));
            // Must end the function when it fails, since the lines below read texts[0]. It also
            // catches an evaluation that was logged twice.
            ASSERT_EQ(texts.size(), 1);
            EXPECT_TRUE(texts[0].contains(QString::fromUtf8(c.fragment))) << texts[0].toStdString();
            EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Empleado "))) << texts[0].toStdString();
            EXPECT_EQ(
                number(db, QStringLiteral("SELECT COUNT(*) FROM ED_RESEV WHERE RMT_EVAL = %1").arg(eval)), 0);
        }
    }
}

// Unlike a fixture that starts its server in SetUp, this one leaves the start to the test, which
// chooses the size of the database and the number of workers.
class ClosingRunTest : public zbtest::BackendTest {
protected:
    // Has to be called before m_client or db() is used. A failed assertion in here leaves this
    // helper, not the test that called it.
    void startServer(int evaluations = 0, int threads = 2) {
        auto created = m_server.create(GetParam(), evaluations, threads);
        ASSERT_TRUE(created.ok()) << created.error().toStdString();
        auto connected = m_client.connect(m_server.url());
        ASSERT_TRUE(connected.ok()) << connected.error().toStdString();
    }
    const zbs::db::Database& db() const { return m_server.database(); }

    // Destroyed after the client, which is declared below it, so the connection ends while the
    // server still exists.
    ClosingServer m_server;
    ClosingClient m_client;
};

struct ClosingKind {
    const char* option;
    // "0" for a general closing, which accepts no other reason; a code of the matching kind for
    // the other two.
    const char* reason;
};

// Has no server of its own, because its tests create theirs, one of them a new one for each
// closing kind.
class ClosingKindTest : public zbtest::BackendTest {};

// Each closing kind closes every valid evaluation of the selection with its result and partials, refuses the
// demo's faulty ones one log row each, and reports the count.
TEST_P(ClosingKindTest, ClosesValidEvaluationsAndLogsEachRefusal) {
    static const ClosingKind kinds[] = {{"G", "0"}, {"R", "RET02"}, {"N", "NOV01"}};
    for (const ClosingKind& kind : kinds) {
        SCOPED_TRACE(kind.option);
        // A new database for each kind: after the first closing the same evaluations would be
        // refused as already closed.
        ClosingServer server;
        ASSERT_OK(server.create(GetParam(), 0, 2));
        ClosingClient client;
        ASSERT_OK(client.connect(server.url()));
        const zbs::db::Database& db = server.database();
        const QString statement = selectionStatement(true);
        // Counted straight from the database before the run, so the total the run reports is
        // checked against a figure it did not produce.
        const qint64 total = selectionCount(db, statement);
        ASSERT_GT(total, 100);

        auto answer = client.procesar(statement, QLatin1String(kind.option), QLatin1String(kind.reason));
        ASSERT_OK(answer);
        // The result is 1 for a run that finished with refused evaluations, 0 for one without any
        // and 2 for a run refused as a whole.
        EXPECT_EQ(answer->result, 1);
        EXPECT_EQ(answer->error,
                  QStringLiteral("Proceso terminado con %1 errores de %2 registros. Ver Detalle.")
                      .arg(kClosingRefusals)
                      .arg(total));
        // Counts a row only when the mark, type, reason, user, change state and closing date are
        // all as expected, so one column left out lowers the count.
        const qint64 closed = number(
            db, QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE COD_EMPR = 1 AND IND_CIER = 'S' AND "
                               "TIP_CIER = '%1' AND MOT_CIER = '%2' AND ACT_USUA = 'ZELVAR' AND "
                               "ACT_ESTA = 'M' AND FEC_CIER IS NOT NULL")
                    .arg(QLatin1String(kind.option), QLatin1String(kind.reason)));
        EXPECT_EQ(closed, total - kClosingRefusals);
        // 'A' marks a result row that was inserted and 'M' one that was rewritten. A first closing
        // may leave nothing but inserted ones.
        EXPECT_EQ(number(db, QStringLiteral("SELECT COUNT(*) FROM ED_RESEV WHERE ACT_ESTA = 'A'")), closed);
        // The factors of a demo evaluation belong to two objectives, so each closing leaves two
        // partials.
        EXPECT_EQ(number(db, QStringLiteral("SELECT COUNT(*) FROM ED_COBJE")), 2 * closed);
        EXPECT_EQ(number(db, QLatin1String(kWrongResults)), 0);
        EXPECT_EQ(number(db, QLatin1String(kWrongPartials)), 0);
        // The selection is of company 1; company 2 shows that the updates keep to the company.
        EXPECT_EQ(
            number(db, QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE COD_EMPR = 2 AND IND_CIER = 'S'")),
            0);
        expectRefusals(db, client.session(), false);
        // Refusals of single evaluations carry the number of the worker that found them, here 1 or
        // 2 for a server with two workers. Thread 0 is kept for refusals of the whole run.
        EXPECT_EQ(
            number(db, QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE COD_EMPR = 1 AND RMT_LOGP = %1 "
                                      "AND COD_USUA = 'ZELVAR' AND COD_PROG = 'ZBrunal' AND RMT_THRD "
                                      "BETWEEN 1 AND 2")
                           .arg(client.session())),
            kClosingRefusals);
        // Both the processed and the expected count must end at the total, with state T. The CASE
        // turns the two times into one fixed word when they are set and in order, so the row can
        // be compared as text; otherwise the column is null.
        EXPECT_EQ(
            rows(db, QStringLiteral("SELECT NUM_RGPR, NRO_REGI, IND_ESTA, CASE WHEN FEC_INIC IS NOT NULL AND "
                                    "FEC_FINA >= FEC_INIC THEN 'fechas' END FROM GN_RGPRO WHERE COD_EMPR = 1 "
                                    "AND RMT_IPRO = %1")
                         .arg(client.session())),
            QStringList{QStringLiteral("%1.00|%1.00|T|fechas").arg(total)});
        // The count a client polls must agree with the stored row once the run has ended.
        auto progress = client.progreso(client.session());
        ASSERT_OK(progress);
        EXPECT_EQ(progress.value(), total);
        EXPECT_EQ(
            rows(db,
                 QStringLiteral("SELECT NUM_ERRO FROM GN_LOGPR WHERE RMT_LOGP = %1").arg(client.session())),
            QStringList{QStringLiteral("%1.00").arg(kClosingRefusals)});
    }
}

// A selection of every third evaluation leaves each batch far from filling its range of RMT_EVAL, so the
// batch reads name its evaluations one by one: each selected one is still found, closed or refused with its
// employee's name, and none of the others is touched.
TEST_P(ClosingKindTest, SparseSelectionClosesAndRefusesEachSelectedEvaluation) {
    ClosingServer server;
    ASSERT_OK(server.create(GetParam(), 0, 2));
    ClosingClient client;
    ASSERT_OK(client.connect(server.url()));
    const zbs::db::Database& db = server.database();
    const QString statement = selectionStatement(true, QStringLiteral(" AND ES.RMT_EVAL % 3 = 0"));
    const qint64 total = selectionCount(db, statement);
    // Counts the faulty evaluations the selection still contains. A range from 9011 to 9015 would
    // add 2, for 9012 and 9015.
    int refusals = 0;
    for (const RefusalCase& c : kRefusals)
        for (int eval = c.first; eval <= c.last; ++eval)
            refusals += eval % 3 == 0 ? 1 : 0;
    // Without enough rows and at least one refusal, the checks below could pass with nothing
    // tested.
    ASSERT_GT(total, 100);
    ASSERT_GT(refusals, 0);

    auto answer = client.procesar(statement, QStringLiteral("G"), QStringLiteral("0"));
    ASSERT_OK(answer);
    EXPECT_EQ(answer->error, QStringLiteral("Proceso terminado con %1 errores de %2 registros. Ver Detalle.")
                                 .arg(refusals)
                                 .arg(total));
    // The demo has no closing of type 'G' before the run, so this type tells the run's own
    // closings from those already in the seed.
    EXPECT_EQ(number(db, QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE COD_EMPR = 1 AND IND_CIER = 'S' "
                                        "AND TIP_CIER = 'G' AND RMT_EVAL % 3 = 0")),
              total - refusals);
    EXPECT_EQ(number(db, QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE TIP_CIER = 'G' AND "
                                        "RMT_EVAL % 3 <> 0")),
              0);
    // The table starts empty, so a count without any condition also shows a result written for an
    // evaluation that was not selected.
    EXPECT_EQ(number(db, QStringLiteral("SELECT COUNT(*) FROM ED_RESEV")), total - refusals);
    EXPECT_EQ(number(db, QLatin1String(kWrongResults)), 0);
    // Step 3 matches the condition of the selection, so log rows are expected for the selected
    // evaluations alone.
    expectRefusals(db, client.session(), false, 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, ClosingKindTest, zbtest::kBackends, zbtest::backendName);

// An empty subclass gives these tests a suite name of their own, under which they are instantiated
// for the back ends.
class AdjustmentTest : public ClosingRunTest {};

// "E" and "O" recompute the derived tables of every evaluation with usable detail (closed ones too), refuse
// the others, never touch the closing mark, and a second run changes nothing but the audit columns.
TEST_P(AdjustmentTest, RecomputesDerivedTablesWithoutClosing) {
    startServer();
    const QString statement = selectionStatement(false);
    const qint64 total = selectionCount(db(), statement);
    // Some of the demo's evaluations are closed from the start. The count is compared again after
    // the three runs.
    const qint64 closedBefore =
        number(db(), QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE IND_CIER = 'S'"));

    auto result = m_client.procesar(statement, QStringLiteral("E"), QStringLiteral("0"));
    ASSERT_OK(result);
    EXPECT_EQ(result->result, 1);
    EXPECT_TRUE(result->error.startsWith(
        QStringLiteral("Proceso terminado con %1 errores").arg(kAdjustmentRefusals)));
    // "E" writes one result for each accepted evaluation and no partials; the partials come from
    // "O" further down. The two counts keep the options apart.
    EXPECT_EQ(number(db(), QStringLiteral("SELECT COUNT(*) FROM ED_RESEV")), total - kAdjustmentRefusals);
    EXPECT_EQ(number(db(), QStringLiteral("SELECT COUNT(*) FROM ED_COBJE")), 0);
    EXPECT_EQ(number(db(), QLatin1String(kWrongResults)), 0);
    // With true, the evaluations already closed or without a contract are passed over, as they are
    // recomputed here.
    expectRefusals(db(), m_client.session(), true);

    auto partials = m_client.procesar(statement, QStringLiteral("O"), QStringLiteral("0"));
    ASSERT_OK(partials);
    EXPECT_EQ(partials->result, 1);
    // Two objectives for each accepted evaluation, closed or not.
    EXPECT_EQ(number(db(), QStringLiteral("SELECT COUNT(*) FROM ED_COBJE")),
              2 * (total - kAdjustmentRefusals));
    EXPECT_EQ(number(db(), QLatin1String(kWrongPartials)), 0);

    // Ordered by key, so the lists before and after can be compared element by element whatever
    // order the workers wrote in.
    const QString results = QStringLiteral("SELECT RMT_EVAL, RMT_CALI, RES_EVAL FROM ED_RESEV ORDER BY 1, 2");
    const QStringList before = rows(db(), results);
    auto again = m_client.procesar(statement, QStringLiteral("E"), QStringLiteral("0"));
    ASSERT_OK(again);
    EXPECT_EQ(rows(db(), results), before);
    // The first "E" inserted the rows as 'A'. The second must find each of them and rewrite it,
    // which turns them all to 'M' while the values stay the same.
    EXPECT_EQ(number(db(), QStringLiteral("SELECT COUNT(*) FROM ED_RESEV WHERE ACT_ESTA <> 'M'")), 0);
    EXPECT_EQ(number(db(), QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE IND_CIER = 'S'")),
              closedBefore);
}

// A selection without faulty evaluations ends with result 0 and no error text.
TEST_P(AdjustmentTest, CleanSelectionEndsWithoutErrors) {
    startServer();
    // The evaluations up to 50 lie outside the faulty ranges of the demo, so nothing in this
    // selection gives cause for a refusal.
    auto answer = m_client.procesar(selectionStatement(true, QStringLiteral(" AND ES.RMT_EVAL <= 50")),
                                    QStringLiteral("G"), QStringLiteral("0"));
    ASSERT_OK(answer);
    EXPECT_EQ(answer->result, 0);
    EXPECT_EQ(answer->error, QString());
    // Counted over all sessions, since the database is new and this is its first run.
    EXPECT_EQ(number(db(), QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE")), 0);
}

// Grades and weights out of range are refused like the demo's cases.
TEST_P(AdjustmentTest, RefusesGradesAndWeightsOutOfRange) {
    startServer();
    // One factor above the limit of 100 is enough to refuse the evaluation; its other factors stay
    // valid.
    ASSERT_OK(executeSql(db(), QStringLiteral("UPDATE ED_DEVAL SET CAL_FACT = 150 WHERE RMT_EVAL = 1 AND "
                                              "RMT_CALI = 1 AND COD_FACT = 'F01'")));
    // A negative weight also spoils the sum of 100, yet the text expected below names the factor's
    // weight and not the sum.
    ASSERT_OK(executeSql(db(), QStringLiteral("UPDATE ED_DEVAL SET PES_FACT = -30 WHERE RMT_EVAL = 2 AND "
                                              "RMT_CALI = 1 AND COD_FACT = 'F01'")));
    auto answer = m_client.procesar(selectionStatement(false, QStringLiteral(" AND ES.RMT_EVAL <= 2")),
                                    QStringLiteral("E"), QStringLiteral("0"));
    ASSERT_OK(answer);
    EXPECT_EQ(answer->result, 1);
    // Sorted to give a fixed order, as either worker may log first. The texts start with the
    // employee, so that is what decides which comes first.
    const QStringList texts = rows(db(), QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE ORDER BY TXT_ERRO"));
    ASSERT_EQ(texts.size(), 2);
    // One factor takes the singular, where the demo's ungraded evaluations expect "2 factores".
    EXPECT_TRUE(
        texts[0].contains(QStringLiteral("evaluación 1, calificación 1: 1 factor con calificación fuera del "
                                         "rango 0 a 100")))
        << texts[0].toStdString();
    EXPECT_TRUE(
        texts[1].contains(QStringLiteral("evaluación 2, calificación 1: 1 factor sin peso o con peso fuera")))
        << texts[1].toStdString();
    EXPECT_EQ(number(db(), QStringLiteral(
                               "SELECT COUNT(*) FROM ED_RESEV WHERE RMT_EVAL IN (1, 2) AND RMT_CALI = 1")),
              0);
}

// Only the keys of the selection are read, whatever else it selects and however it is written: the same
// evaluations are processed, once each, when the keys come in another place, repeated, under a second column
// of the same name, in lower case, ordered, limited or after a common table expression, and when the
// statement ends with a semicolon or a comment.
TEST_P(AdjustmentTest, ReadsTheSameKeysFromAnyShapeOfSelection) {
    // Two groups in one condition: the evaluations up to 40 are accepted, and 9011 to 9025 covers
    // those without detail and those with bad weights, which a recomputation refuses.
    static const char* const kWhere =
        "ES.COD_EMPR = 1 AND (ES.RMT_EVAL <= 40 OR ES.RMT_EVAL BETWEEN 9011 AND 9025)";
    // Each shape has its own trap. The join repeats a key per factor, and its LEFT JOIN keeps the
    // evaluations that have no detail. The doubled names offer a second RMT_EVAL that is 100000
    // too high, so the first column of a name must win. The last one ends in a comment, which
    // would swallow anything appended on the same line.
    static const struct {
        const char* name;
        const char* statement; // %1: the condition on ED_ESTDL ES
    } cases[] = {
        {"keys only", "SELECT ES.RMT_EVAL, ES.RMT_CALI FROM ED_ESTDL ES WHERE %1"},
        {"keys last, repeated per factor, ordered",
         "SELECT D.COD_FACT, D.PES_FACT, ES.RMT_CALI, ES.FEC_INIC, ES.RMT_EVAL FROM ED_ESTDL ES LEFT JOIN "
         "ED_DEVAL D ON D.COD_EMPR = ES.COD_EMPR AND D.RMT_EVAL = ES.RMT_EVAL AND D.RMT_CALI = ES.RMT_CALI "
         "WHERE %1 ORDER BY ES.RMT_EVAL DESC, D.COD_FACT"},
        {"a second column of the same name",
         "SELECT ES.RMT_EVAL, ES.RMT_CALI, ES.RMT_EVAL + 100000 AS RMT_EVAL, 7 AS RMT_CALI FROM ED_ESTDL ES "
         "WHERE %1"},
        {"lower case, limited, semicolon",
         "select es.rmt_cali, es.rmt_eval from ed_estdl es where %1 order by 2 limit 1000 ;"},
        {"common table expression, final comment",
         "WITH K AS (SELECT ES.RMT_EVAL, ES.RMT_CALI, ES.COD_EMPR FROM ED_ESTDL ES WHERE %1) SELECT * FROM K "
         "-- fin"},
    };
    startServer();
    const qint64 accepted = number(
        db(), QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL ES WHERE ES.COD_EMPR = 1 AND ES.RMT_EVAL <= 40"));
    // Both ranges include their ends, hence the + 1: a range from 9011 to 9015 holds 5
    // evaluations.
    const qint64 refused = (DemoCases::withoutDetailLast - DemoCases::withoutDetailFirst + 1) +
                           (DemoCases::badWeightsLast - DemoCases::badWeightsFirst + 1);
    ASSERT_GT(accepted, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database. Results left by the case before would satisfy the counts
        // below even if this run wrote nothing, and its log rows would add up.
        ASSERT_OK(executeSql(db(), QStringLiteral("DELETE FROM ED_RESEV")));
        ASSERT_OK(executeSql(db(), QStringLiteral("DELETE FROM GN_DLOGE")));
        auto answer = m_client.procesar(QString::fromLatin1(c.statement).arg(QLatin1String(kWhere)),
                                        QStringLiteral("E"), QStringLiteral("0"));
        ASSERT_OK(answer);
        EXPECT_EQ(answer->result, 1) << answer->error.toStdString();
        // The number of records is that of distinct keys, so the statement that returns a row per
        // factor must give the same figure as the plain one.
        EXPECT_EQ(number(db(), QStringLiteral("SELECT NUM_RGPR FROM GN_RGPRO WHERE RMT_IPRO = %1")
                                   .arg(m_client.session())),
                  accepted + refused);
        EXPECT_EQ(number(db(), QStringLiteral("SELECT COUNT(*) FROM ED_RESEV WHERE RMT_EVAL <= 40")),
                  accepted);
        // Together with the count up to 40, this shows that no result was written outside the
        // accepted group.
        EXPECT_EQ(number(db(), QStringLiteral("SELECT COUNT(*) FROM ED_RESEV")), accepted);
        EXPECT_EQ(number(db(), QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE")), refused);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, AdjustmentTest, zbtest::kBackends, zbtest::backendName);

struct RunRefusal {
    const char* name;
    const char* statement; // empty: the closing selection
    const char* option;
    const char* reason;
    int company;
    const char* fragment;
    bool logged; // the refusal is also a GN_DLOGE row of the session, for the error report
};

class RunRefusalTest : public ClosingRunTest {};

// A run refused as a whole writes nothing but its log row, and says why.
TEST_P(RunRefusalTest, RefusesBeforeWritingAnything) {
    // The statement that deletes inside a WITH is not stopped by the check for a single SELECT; it
    // fails when the selection is read, hence its different text. Faults of the statement and
    // unknown reasons are logged. An invalid option, a reason that is empty or does not fit the
    // option, and a company without access are not.
    static const RunRefusal cases[] = {
        {"not a select", "DELETE FROM ED_DEVAL", "G", "0", 1, "única instrucción SELECT", true},
        {"two statements", "SELECT RMT_EVAL, RMT_CALI FROM ED_ESTDL; DELETE FROM ED_DEVAL", "G", "0", 1,
         "única instrucción SELECT", true},
        {"writing CTE", "WITH X AS (DELETE FROM ED_DEVAL RETURNING RMT_EVAL, RMT_CALI) SELECT * FROM X", "E",
         "0", 1, "Error al leer la selección", true},
        {"no key columns", "SELECT COD_EMPR FROM GN_EMPRE", "G", "0", 1, "RMT_EVAL y RMT_CALI", true},
        {"none of the columns read", "SELECT NOM_EMPR FROM GN_EMPRE", "G", "0", 1, "RMT_EVAL y RMT_CALI",
         true},
        {"one key column", "SELECT RMT_EVAL FROM ED_ESTDL", "G", "0", 1, "RMT_EVAL y RMT_CALI", true},
        {"unknown option", "", "X", "0", 1, "La opción de proceso \"X\" no es válida", false},
        {"unknown retirement reason", "", "R", "NOV01", 1, "El motivo de cierre NOV01 no existe", true},
        {"unknown novelty reason", "", "N", "RET01", 1, "El motivo de cierre RET01 no existe", true},
        {"reason for a general closing", "", "G", "RET01", 1, "el motivo debe ser 0", false},
        {"empty reason", "", "R", " ", 1, "Debe seleccionar un Motivo de Cierre.", false},
        {"company not allowed", "", "G", "0", 3, "no tiene acceso a la empresa 3", false},
    };
    startServer();
    // The count of ED_DEVAL is there for the statements that try to delete from it; the other two
    // show that no closing or result was written.
    const QString snapshot = QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM ED_DEVAL), (SELECT COUNT(*) FROM ED_ESTDL WHERE IND_CIER = 'S'), "
        "(SELECT COUNT(*) FROM ED_RESEV)");
    const QStringList before = rows(db(), snapshot);
    for (const RunRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty statement stands for the closing selection, so those cases can fail only
        // through their option, reason or company.
        const QString statement = *c.statement ? QString::fromUtf8(c.statement) : selectionStatement(true);
        auto answer =
            m_client.procesar(statement, QLatin1String(c.option), QLatin1String(c.reason), c.company);
        // A refusal is not a failed call: the answer arrives and holds result 2 with the text.
        ASSERT_OK(answer);
        EXPECT_EQ(answer->result, 2);
        EXPECT_TRUE(answer->error.contains(QString::fromUtf8(c.fragment))) << answer->error.toStdString();
        EXPECT_EQ(rows(db(), snapshot), before);
        // Thread 0 marks a row that concerns the run as a whole, as the workers are numbered from
        // 1.
        const QString logRows =
            QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = %1 AND RMT_THRD = 0")
                .arg(m_client.session());
        // The logged text must be the whole error of the answer, not just the fragment. A refusal
        // that is not logged must leave no such row.
        EXPECT_EQ(rows(db(), logRows), c.logged ? QStringList{answer->error} : QStringList());
        // The cases run under the same session, so a row left here would be counted in the next
        // case.
        ASSERT_OK(executeSql(
            db(), QStringLiteral("DELETE FROM GN_DLOGE WHERE RMT_LOGP = %1").arg(m_client.session())));
    }
}

// A run may only write under a process session of the caller's own user.
TEST_P(RunRefusalTest, RefusesAnotherUsersSession) {
    startServer();
    ClosingClient auditor;
    ASSERT_OK(auditor.connect(m_server.url(), QStringLiteral("AUDITOR")));
    // One session exists but belongs to the other user, the other does not exist. Both must be
    // refused with the same text.
    for (const int session : {auditor.session(), 999999}) {
        SCOPED_TRACE(session);
        auto answer =
            m_client.procesar(selectionStatement(true), QStringLiteral("G"), QStringLiteral("0"), 1, session);
        ASSERT_OK(answer);
        EXPECT_EQ(answer->result, 2);
        EXPECT_TRUE(answer->error.contains(QStringLiteral("no es una sesión del usuario ZELVAR")))
            << answer->error.toStdString();
        // Neither a progress row nor a log row may appear under the given session. The refusal
        // reaches the caller through the answer alone.
        EXPECT_EQ(
            number(db(), QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO WHERE RMT_IPRO = %1").arg(session)),
            0);
        EXPECT_EQ(
            number(db(), QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = %1").arg(session)),
            0);
    }
    // The statement, option and reason are those of a valid closing, so the session is the one
    // thing that keeps these evaluations open.
    EXPECT_EQ(number(db(), QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE TIP_CIER = 'G'")), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, RunRefusalTest, zbtest::kBackends, zbtest::backendName);

class ProgressTest : public ClosingRunTest {};

// Polled from a second connection while a long run goes, the processed count moves up in several steps and
// ends at the total.
TEST_P(ProgressTest, MovesWhileTheRunGoes) {
    // One worker: the run lasts long enough for the progress row to be written several times.
    startServer(largeSeed(GetParam()), 1);
    // A client of its own, since m_client is busy inside its call until the run ends.
    ClosingClient poller;
    ASSERT_OK(poller.connect(m_server.url()));
    const QString statement = selectionStatement(false);
    const qint64 total = selectionCount(db(), statement);
    // Atomic, because the worker sets it while this thread reads it. It is set after the answer is
    // stored, so the loop cannot end before the answer is there.
    std::atomic<bool> done{false};
    // Starts as an error to give the variable a value; the worker replaces it.
    zb::Result<ProcesarAnswer> answer = zb::Error{QString()};
    // The thread uses locals of this test by reference, so it must be joined before the test
    // returns. Nothing up to the join may be an assertion that returns early: destroying a
    // std::thread that is still joinable ends the program.
    std::thread worker([&] {
        answer = m_client.procesar(statement, QStringLiteral("E"), QStringLiteral("0"));
        done = true;
    });
    QList<int> seen;
    while (!done) {
        auto value = poller.progreso(m_client.session());
        // Keeps a value only when it differs from the last one, so polls of 0, 0, 400, 400, 800
        // leave 0, 400, 800. A failed poll is passed over.
        if (value.ok() && (seen.isEmpty() || seen.back() != value.value()))
            seen << value.value();
        // The pause keeps the poller from loading the server with requests while still catching
        // the steps of a long run.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    worker.join();
    ASSERT_OK(answer);
    // Counts the values strictly between start and end: 0, 400, 800, 1200 with a total of 1200
    // gives 2, which is just enough.
    int between = 0;
    for (int i = 0; i < seen.size(); ++i) {
        if (i > 0) {
            EXPECT_GE(seen[i], seen[i - 1]);
        }
        between += seen[i] > 0 && seen[i] < total ? 1 : 0;
    }
    EXPECT_GE(between, 2) << "seen: "
                          << QStringList([&] {
                                 // Lists the values seen, which are needed to tell a run that was
                                 // too short from a count that did not move.
                                 QStringList out;
                                 for (int v : seen)
                                     out << QString::number(v);
                                 return out;
                             }())
                                 .join(QLatin1Char(','))
                                 .toStdString();
    // Asked again after the join, because the loop may end before it has polled the final value.
    auto last = poller.progreso(m_client.session());
    ASSERT_OK(last);
    EXPECT_EQ(last.value(), total);
}

INSTANTIATE_TEST_SUITE_P(Backends, ProgressTest, zbtest::kBackends, zbtest::backendName);

// The database state a closing and a recomputation leave, without times and thread numbers.
QStringList outcomeOf(const zbs::db::Database& db) {
    // Every query sorts its rows and the tables follow in a fixed order, so two databases with the
    // same content give equal lists even if their workers wrote in a different order.
    QStringList out;
    out << rows(db,
                QStringLiteral("SELECT COD_EMPR, RMT_EVAL, RMT_CALI, IND_CIER, TIP_CIER, MOT_CIER, ACT_ESTA "
                               "FROM ED_ESTDL ORDER BY 1, 2, 3"));
    out << rows(
        db, QStringLiteral(
                "SELECT COD_EMPR, RMT_EVAL, RMT_CALI, RES_EVAL, ACT_ESTA FROM ED_RESEV ORDER BY 1, 2, 3"));
    out << rows(
        db, QStringLiteral("SELECT COD_EMPR, RMT_EVAL, RMT_CALI, COD_OBJE, PES_OBJE, RES_OBJE FROM ED_COBJE "
                           "ORDER BY 1, 2, 3, 4"));
    out << rows(db, QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE ORDER BY 1"));
    // What the history kept of each change, the times left out.
    out << rows(db, QStringLiteral("SELECT RMT_HCIE, RMT_EVAL, RMT_CALI, IND_CIER_A, EXI_RESE_A, RES_EVAL_A, "
                                   "CAN_COBJ_A, IND_CIER_D, TIP_CIER_D, RES_EVAL_D, CAN_COBJ_D FROM ED_HDCIE "
                                   "ORDER BY 1, 2, 3"));
    return out;
}

class ThreadsTest : public zbtest::BackendTest {};

TEST_P(ThreadsTest, OneWorkerAndFourGiveTheSameDatabase) {
    QStringList outcomes[2];
    const int threads[2] = {1, 4};
    // Each thread count gets a new server with the same seed of 3000, so the workers are the only
    // difference between the two databases.
    for (int k = 0; k < 2; ++k) {
        ClosingServer server;
        ASSERT_OK(server.create(GetParam(), 3000, threads[k]));
        ClosingClient client;
        ASSERT_OK(client.connect(server.url()));
        ASSERT_OK(client.procesar(selectionStatement(true), QStringLiteral("G"), QStringLiteral("0")));
        // Runs after the closing and so meets closed evaluations, whose results it rewrites, as
        // well as open ones, for which it inserts them.
        ASSERT_OK(client.procesar(selectionStatement(false), QStringLiteral("E"), QStringLiteral("0")));
        outcomes[k] = outcomeOf(server.database());
        // Shows that refusals were logged at all, so the comparison of the log texts has something
        // to compare.
        EXPECT_GT(number(server.database(), QStringLiteral("SELECT COUNT(DISTINCT RMT_THRD) FROM GN_DLOGE")),
                  0);
    }
    // Two empty outcomes would be equal as well; this rules that out.
    EXPECT_GT(outcomes[0].size(), 3000);
    EXPECT_EQ(outcomes[0], outcomes[1]);
}

INSTANTIATE_TEST_SUITE_P(Backends, ThreadsTest, zbtest::kBackends, zbtest::backendName);

class ConcurrentRunsTest : public ClosingRunTest {};

// Two sessions closing the same evaluations at once: each evaluation is closed, and its result written, by
// exactly one of them; the other logs it as closed.
TEST_P(ConcurrentRunsTest, DoNotCloseAnEvaluationTwice) {
    // A large database makes both runs last long enough to overlap.
    startServer(largeSeed(GetParam()), 2);
    ClosingClient second;
    ASSERT_OK(second.connect(m_server.url()));
    const QString statement = selectionStatement(true);
    const qint64 total = selectionCount(db(), statement);
    // Each thread writes its own element, and the elements are read after both joins, so they need
    // no lock.
    zb::Result<ProcesarAnswer> answers[2] = {zb::Error{QString()}, zb::Error{QString()}};
    std::thread a(
        [&] { answers[0] = m_client.procesar(statement, QStringLiteral("G"), QStringLiteral("0")); });
    std::thread b([&] { answers[1] = second.procesar(statement, QStringLiteral("G"), QStringLiteral("0")); });
    a.join();
    b.join();
    ASSERT_OK(answers[0]);
    ASSERT_OK(answers[1]);
    const qint64 valid = total - kClosingRefusals;
    EXPECT_EQ(number(db(), QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE TIP_CIER = 'G'")), valid);
    // Only inserted results are counted here and all of them on the next line. Equal figures mean
    // that no result was written a second time by the other run.
    EXPECT_EQ(number(db(), QStringLiteral("SELECT COUNT(*) FROM ED_RESEV WHERE ACT_ESTA = 'A'")), valid);
    EXPECT_EQ(number(db(), QStringLiteral("SELECT COUNT(*) FROM ED_RESEV")), valid);
    // Looks for a mark without its result, or a result or partial without its mark, as would
    // remain if the two runs mixed their writes for one evaluation.
    EXPECT_EQ(number(db(), QLatin1String(kHalfWritten)), 0);
    // Every valid evaluation is refused by exactly one of the two runs, the faulty ones by both.
    EXPECT_EQ(number(db(), QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE")), valid + 2 * kClosingRefusals);
}

INSTANTIATE_TEST_SUITE_P(Backends, ConcurrentRunsTest, zbtest::kBackends, zbtest::backendName);

// Another process closes an evaluation after the batch accepted it and before the batch's closing mark. A
// trigger on the history rows, which a batch writes just before the mark and inside the same transaction,
// stands in for that process, so the timing is exact. The run must neither close it again nor count it as
// its own: it is refused as closed meanwhile, keeps the other closing and loses its history row.
class ClosedMeanwhileTest : public zbtest::BackendTest {};

TEST_P(ClosedMeanwhileTest, IsRefusedAndKeepsTheOtherClosing) {
    // Covers a run with a single worker as well as one where two share the work.
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        ClosingServer server;
        ASSERT_OK(server.create(GetParam(), 0, threads));
        ClosingClient client;
        ASSERT_OK(client.connect(server.url()));
        const zbs::db::Database& db = server.database();
        const QString statement = selectionStatement(true);
        // Takes the largest evaluation of the selection that lies in none of the faulty ranges, so
        // the run has no reason of its own to refuse it.
        QString valid = QStringLiteral("SELECT MAX(S.RMT_EVAL) FROM (%1) S WHERE 1 = 1").arg(statement);
        for (const RefusalCase& c : kRefusals)
            valid += QStringLiteral(" AND S.RMT_EVAL NOT BETWEEN %1 AND %2").arg(c.first).arg(c.last);
        const qint64 target = number(db, valid);
        ASSERT_GT(target, 0);
        const QString ofTarget = QStringLiteral(" WHERE COD_EMPR = 1 AND RMT_EVAL = %1").arg(target);
        // The target may have several calificaciones, each with its own history row and so its own
        // firing of the trigger. The expected figures use this count instead of assuming 1.
        const qint64 closedByOther = number(db, QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL") + ofTarget);
        // Type 'R' with RET01 differs from the run's 'G' with reason 0, which shows afterwards
        // whose closing was kept. The full key limits the update to the row whose history was just
        // written.
        const QString closing = QStringLiteral("UPDATE ED_ESTDL SET IND_CIER = 'S', TIP_CIER = 'R', MOT_CIER "
                                               "= 'RET01' WHERE COD_EMPR = NEW.COD_EMPR "
                                               "AND RMT_EVAL = NEW.RMT_EVAL AND RMT_CALI = NEW.RMT_CALI;");
        // SQLite takes the statements inside the trigger itself, while PostgreSQL needs a function
        // that the trigger calls, so that one has to be created first. Comparing with a
        // std::string compares the text and not a pointer.
        if (GetParam() == std::string("sqlite")) {
            ASSERT_OK(
                executeSql(db, QStringLiteral("CREATE TRIGGER ZB_OTHER_CLOSING AFTER INSERT ON ED_HDCIE "
                                              "WHEN NEW.RMT_EVAL = %1 BEGIN %2 END")
                                   .arg(target)
                                   .arg(closing)));
        } else {
            // The value returned by an AFTER row trigger is ignored, so NULL does not suppress the
            // inserted history row.
            ASSERT_OK(
                executeSql(db, QStringLiteral("CREATE FUNCTION ZB_OTHER_CLOSING() RETURNS trigger LANGUAGE "
                                              "plpgsql AS $$ BEGIN %1 RETURN NULL; END $$")
                                   .arg(closing)));
            ASSERT_OK(
                executeSql(db, QStringLiteral("CREATE TRIGGER ZB_OTHER_CLOSING AFTER INSERT ON ED_HDCIE FOR "
                                              "EACH ROW WHEN (NEW.RMT_EVAL = %1) EXECUTE FUNCTION "
                                              "ZB_OTHER_CLOSING()")
                                   .arg(target)));
        }
        const qint64 total = selectionCount(db, statement);
        auto answer = client.procesar(statement, QStringLiteral("G"), QStringLiteral("0"));
        ASSERT_OK(answer);
        EXPECT_EQ(answer->result, 1);
        // The rows closed by the trigger come on top of the demo's refusals: with 20 of those and
        // one calificación of the target, 21 errors.
        EXPECT_EQ(answer->error,
                  QStringLiteral("Proceso terminado con %1 errores de %2 registros. Ver Detalle.")
                      .arg(kClosingRefusals + closedByOther)
                      .arg(total));
        // The closing made inside the batch's own transaction must survive, so refusing these rows
        // may not undo the transaction as a whole.
        EXPECT_EQ(
            number(db, QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL") + ofTarget +
                           QStringLiteral(" AND IND_CIER = 'S' AND TIP_CIER = 'R' AND MOT_CIER = 'RET01'")),
            closedByOther);
        // The history row had already been written when the other closing appeared, so it must be
        // taken out again; the same goes for any result.
        EXPECT_EQ(number(db, QStringLiteral("SELECT COUNT(*) FROM ED_HDCIE") + ofTarget), 0);
        EXPECT_EQ(number(db, QStringLiteral("SELECT COUNT(*) FROM ED_RESEV") + ofTarget), 0);
        // In "%%2%" the arg call replaces "%2" and leaves a percent sign on either side, so the
        // pattern finds the target's number anywhere in the text.
        EXPECT_EQ(
            number(db, QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = %1 AND TXT_ERRO LIKE "
                                      "'%%2%' AND TXT_ERRO LIKE '%mientras este la procesaba%'")
                           .arg(client.session())
                           .arg(target)),
            closedByOther);
        EXPECT_EQ(number(db, QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE TIP_CIER = 'G'")),
                  total - kClosingRefusals - closedByOther);
        // One history row remains for each evaluation this run closed, and none for those it
        // refused.
        EXPECT_EQ(number(db, QStringLiteral("SELECT COUNT(*) FROM ED_HDCIE")),
                  total - kClosingRefusals - closedByOther);
        EXPECT_EQ(number(db, QLatin1String(kHalfWritten)), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ClosedMeanwhileTest, zbtest::kBackends, zbtest::backendName);

} // namespace
