// The closing history through the real server on both back ends: a run records exactly what it changed, a
// reopening restores exactly those values (for chosen evaluations or the whole run), refuses what changed
// since and needs its right; a cancelled run stops between batches with every evaluation whole, and a second
// run finishes the rest.
#include "closingrun/ClosingServer.h"
#include "db/DemoSeed.h"
#include "support/ServerFixture.h"

#include <QHash>
#include <gtest/gtest.h>
#include <thread>

using namespace closingtest;

namespace {

QStringList rows(const zbs::db::Database& db, const QString& sql) {
    return checkedRows(db, sql);
}

// Everything a closing may change of company 1, one row per evaluation: closing columns with their audit
// columns, the result row, and the partials joined into one text.
QHash<QString, QString> snapshot(const zbs::db::Database& db) {
    QHash<QString, QString> out;
    const QStringList evaluations = rows(
        db, QStringLiteral(
                "SELECT E.RMT_EVAL, E.RMT_CALI, E.IND_CIER, E.FEC_CIER, E.TIP_CIER, E.MOT_CIER, E.ACT_USUA, "
                "E.ACT_HORA, E.ACT_ESTA, R.RES_EVAL, R.FEC_CALC, R.ACT_USUA, R.ACT_HORA, R.ACT_ESTA "
                "FROM ED_ESTDL E LEFT JOIN ED_RESEV R ON R.COD_EMPR = E.COD_EMPR AND R.RMT_EVAL = E.RMT_EVAL "
                "AND R.RMT_CALI = E.RMT_CALI WHERE E.COD_EMPR = 1"));
    for (const QString& row : evaluations)
        out.insert(row.section(u'|', 0, 1), row);
    const QStringList partials =
        rows(db, QStringLiteral(
                     "SELECT RMT_EVAL, RMT_CALI, COD_OBJE, PES_OBJE, RES_OBJE, ACT_USUA, ACT_HORA, "
                     "ACT_ESTA FROM ED_COBJE WHERE COD_EMPR = 1 ORDER BY RMT_EVAL, RMT_CALI, COD_OBJE"));
    for (const QString& row : partials)
        out[row.section(u'|', 0, 1)] += QLatin1Char('#') + row.section(u'|', 2);
    return out;
}

zb::VarArray keyList(const QStringList& keys) {
    zb::VarArray out;
    for (const QString& key : keys)
        out.append(QVariant(
            zb::VarArray{int(key.section(u'|', 0, 0).toDouble()), int(key.section(u'|', 1, 1).toDouble())}));
    return out;
}

// A key of the snapshot ("RMT_EVAL|RMT_CALI" as the rows print them): one of its numbers, or a condition.
int keyNumber(const QString& key, int part) {
    return int(key.section(u'|', part, part).toDouble());
}

QString keyCondition(const QString& key) {
    return QStringLiteral("RMT_EVAL = %1 AND RMT_CALI = %2").arg(keyNumber(key, 0)).arg(keyNumber(key, 1));
}

class ClosingHistoryTest : public zbtest::BackendTest {};

TEST_P(ClosingHistoryTest, ReopeningRestoresExactlyWhatTheRunChangedAndRefusesWhatChangedSince) {
    ClosingServer server;
    ASSERT_OK(server.create(GetParam(), 0, 2));
    const zbs::db::Database& db = server.database();
    // An open evaluation with a stale result and a stale partial that the closing replaces and removes.
    const QStringList open =
        rows(db, QStringLiteral("SELECT RMT_EVAL, RMT_CALI FROM ED_ESTDL WHERE COD_EMPR = 1 "
                                "AND IND_CIER <> 'S' AND RMT_EVAL < 9000 ORDER BY 1, 2"));
    ASSERT_FALSE(open.isEmpty());
    const QString stale = open[0];
    ASSERT_OK(executeSql(
        db, QStringLiteral("DELETE FROM ED_RESEV WHERE COD_EMPR = 1 AND %1").arg(keyCondition(stale))));
    ASSERT_OK(executeSql(
        db,
        QStringLiteral("INSERT INTO ED_RESEV (COD_EMPR, RMT_EVAL, RMT_CALI, RES_EVAL, ACT_USUA, ACT_ESTA) "
                       "VALUES (1, %1, %2, 12.34, 'OTRO', 'M')")
            .arg(keyNumber(stale, 0))
            .arg(keyNumber(stale, 1))));
    ASSERT_OK(executeSql(
        db,
        QStringLiteral("INSERT INTO ED_COBJE (COD_EMPR, RMT_EVAL, RMT_CALI, COD_OBJE, PES_OBJE, RES_OBJE, "
                       "ACT_USUA, ACT_ESTA) VALUES (1, %1, %2, 'ZZ', 5, 7.5, 'OTRO', 'A')")
            .arg(keyNumber(stale, 0))
            .arg(keyNumber(stale, 1))));
    const QHash<QString, QString> before = snapshot(db);

    ClosingClient owner;
    ASSERT_OK(owner.connect(server.url()));
    auto run = owner.procesar(selectionStatement(true), QStringLiteral("G"), QStringLiteral("0"));
    ASSERT_OK(run);
    ASSERT_EQ(run->result, 1) << run->error.toStdString();
    const qint64 closed = number(db, QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE COD_EMPR = 1 AND "
                                                    "TIP_CIER = 'G'"));
    ASSERT_GT(closed, 6);
    // The run's row and one history row per evaluation it closed, none for the refused ones.
    const QStringList header =
        rows(db, QStringLiteral("SELECT TIP_PROC, IND_ESTA, COD_USUA FROM ED_HCIER WHERE COD_EMPR = 1"));
    EXPECT_EQ(header, QStringList{QStringLiteral("G|T|ZELVAR")});
    const int runNumber =
        int(number(db, QStringLiteral("SELECT MAX(RMT_HCIE) FROM ED_HCIER WHERE COD_EMPR = 1")));
    const QString ofRun =
        QStringLiteral(" FROM ED_HCIER WHERE COD_EMPR = 1 AND RMT_HCIE = %1").arg(runNumber);
    EXPECT_EQ(number(db, QStringLiteral("SELECT NUM_CAMB") + ofRun), closed);
    EXPECT_EQ(number(db, QStringLiteral("SELECT NUM_RECH") + ofRun), zbs::db::DemoCases::closingRefusals);
    EXPECT_EQ(number(db, QStringLiteral("SELECT RMT_IPRO") + ofRun), owner.session());
    EXPECT_EQ(number(db, QStringLiteral("SELECT COUNT(*) FROM ED_HDCIE WHERE RMT_HCIE = %1").arg(runNumber)),
              closed);
    EXPECT_EQ(rows(db, QStringLiteral("SELECT EXI_RESE_A, RES_EVAL_A, CAN_COBJ_A FROM ED_HDCIE WHERE "
                                      "RMT_HCIE = %1 AND %2")
                           .arg(runNumber)
                           .arg(keyCondition(stale))),
              QStringList{QStringLiteral("S|12.34|1.00")});

    // Evaluations the run closed, besides the stale one.
    QStringList inRun = rows(db, QStringLiteral("SELECT RMT_EVAL, RMT_CALI FROM ED_HDCIE WHERE RMT_HCIE = %1 "
                                                "ORDER BY RMT_EVAL, RMT_CALI")
                                     .arg(runNumber));
    ASSERT_TRUE(inRun.removeOne(stale));
    ASSERT_GE(inRun.size(), 3);
    // Changed after the closing: a result recomputed by hand, an evaluation edited.
    const QString changedResult = inRun[0], changedHeader = inRun[1];
    ASSERT_OK(executeSql(db, QStringLiteral("UPDATE ED_RESEV SET RES_EVAL = 99, ACT_HORA = CURRENT_TIMESTAMP "
                                            "WHERE COD_EMPR = 1 AND %1")
                                 .arg(keyCondition(changedResult))));
    // A fixed time: CURRENT_TIMESTAMP, which has no milliseconds, equals the run's stamp when the run started
    // on the whole second of the same second.
    ASSERT_OK(executeSql(db, QStringLiteral("UPDATE ED_ESTDL SET ACT_HORA = '2001-02-03 04:05:06' "
                                            "WHERE COD_EMPR = 1 AND %1")
                                 .arg(keyCondition(changedHeader))));
    const QHash<QString, QString> changed = snapshot(db);

    // Users without the right are refused, and nothing moves.
    for (const char* user : {"DIGITA", "AUDITOR"}) {
        ClosingClient other;
        ASSERT_OK(other.connect(server.url(), QLatin1String(user)));
        auto refused =
            other.invoke(QStringLiteral("ReabrirCierre"), {1, other.session(), runNumber, zb::VarArray()});
        ASSERT_OK(refused);
        EXPECT_EQ(refused->result, 2) << user;
        EXPECT_TRUE(refused->error.contains(QLatin1String("no tiene permiso para reabrir")))
            << refused->error.toStdString();
    }
    EXPECT_EQ(snapshot(db), changed);

    // Two chosen evaluations first: only they are restored.
    const QStringList chosen{stale, inRun[2]};
    auto some =
        owner.invoke(QStringLiteral("ReabrirCierre"), {1, owner.session(), runNumber, keyList(chosen)});
    ASSERT_OK(some);
    EXPECT_EQ(some->result, 0) << some->error.toStdString();
    QHash<QString, QString> expected = changed;
    for (const QString& key : chosen)
        expected[key] = before.value(key);
    EXPECT_EQ(snapshot(db), expected);

    // Then the whole run: the rest is restored, the two changed ones and the two already reopened are refused
    // and logged.
    auto all = owner.invoke(QStringLiteral("ReabrirCierre"), {1, owner.session(), runNumber, zb::VarArray()});
    ASSERT_OK(all);
    EXPECT_EQ(all->result, 1) << all->error.toStdString();
    EXPECT_EQ(all->out.value(1).toInt(), 4);
    expected = before;
    expected[changedResult] = changed.value(changedResult);
    expected[changedHeader] = changed.value(changedHeader);
    EXPECT_EQ(snapshot(db), expected);
    EXPECT_EQ(number(db, QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = %1 AND TXT_ERRO LIKE "
                                        "'%%cambió después del cierre del proceso %2%%'")
                             .arg(owner.session())
                             .arg(runNumber)),
              2);
    EXPECT_EQ(number(db, QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = %1 AND TXT_ERRO LIKE "
                                        "'%%ya fue reabierta%%'")
                             .arg(owner.session())),
              2);
    // A client reads the history of its own companies.
    for (int company : {1, 2}) {
        auto seen = owner.countRows(
            QStringLiteral(
                "SELECT RMT_HCIE, FEC_INIC, COD_USUA, TIP_PROC, MOT_CIER, IND_ESTA, NUM_TOTA, NUM_CAMB, "
                "NUM_RECH, RMT_ORIG, RMT_IPRO, DES_HCIE FROM ED_HCIER WHERE COD_EMPR = :PSM_COD_EMPR "
                "ORDER BY RMT_HCIE DESC"),
            {{QStringLiteral("PSM_COD_EMPR"), rpc::FieldType::SmallInt, company}});
        ASSERT_OK(seen);
        EXPECT_EQ(seen.value(), company == 1 ? 3 : 0);
    }
    // Both reopenings are runs of the history, with what they changed.
    EXPECT_EQ(rows(db, QStringLiteral("SELECT TIP_PROC, RMT_ORIG, NUM_CAMB, NUM_RECH FROM "
                                      "ED_HCIER WHERE COD_EMPR = 1 AND RMT_HCIE <> %1 ORDER BY RMT_HCIE")
                           .arg(runNumber)),
              (QStringList{QStringLiteral("A|%1.00|2.00|0.00").arg(runNumber),
                           QStringLiteral("A|%1.00|%2.00|4.00").arg(runNumber).arg(closed - 4)}));
}

// The adjustments record what they write as well: "E" then "O" over every evaluation, each reopened whole
// (the latest first), gives back the database as it was, with nothing refused as changed since.
TEST_P(ClosingHistoryTest, ReopeningTheAdjustmentsRestoresEverythingTheyWrote) {
    ClosingServer server;
    ASSERT_OK(server.create(GetParam(), 0, 2));
    const zbs::db::Database& db = server.database();
    ClosingClient owner;
    ASSERT_OK(owner.connect(server.url()));
    QList<QHash<QString, QString>> states{snapshot(db)};
    QList<int> runs;
    for (const char* option : {"E", "O"}) {
        auto run = owner.procesar(selectionStatement(false), QLatin1String(option), QStringLiteral("0"));
        ASSERT_OK(run);
        ASSERT_EQ(run->result, 1) << run->error.toStdString();
        runs << int(number(db, QStringLiteral("SELECT MAX(RMT_HCIE) FROM ED_HCIER WHERE COD_EMPR = 1")));
        states << snapshot(db);
        ASSERT_NE(states.back(), states[states.size() - 2]) << option;
    }
    for (int i = int(runs.size()) - 1; i >= 0; --i) {
        auto reopened =
            owner.invoke(QStringLiteral("ReabrirCierre"), {1, owner.session(), runs[i], zb::VarArray()});
        ASSERT_OK(reopened);
        EXPECT_EQ(reopened->result, 0) << reopened->error.toStdString();
        EXPECT_EQ(snapshot(db), states[i]) << "after reopening run " << runs[i];
    }
}

TEST_P(ClosingHistoryTest, CancelledRunStopsBetweenBatchesAndASecondRunFinishes) {
    ClosingServer server;
    ASSERT_OK(server.create(GetParam(), largeSeed(GetParam()), 2));
    const zbs::db::Database& db = server.database();
    const QString statement = selectionStatement(true);
    const qint64 total = number(db, QStringLiteral("SELECT COUNT(*) ") +
                                        statement.mid(statement.indexOf(QLatin1String("FROM"))));
    const qint64 closable = total - zbs::db::DemoCases::closingRefusals;

    // The run's client, a later session of the same user, and another user of the company, all logged in
    // before the run so that the cancel reaches it quickly.
    ClosingClient runner, later, other;
    ASSERT_OK(runner.connect(server.url()));
    ASSERT_OK(later.connect(server.url()));
    ASSERT_OK(other.connect(server.url(), QStringLiteral("DIGITA")));
    const int session = runner.session();
    const QString closedCount = QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE TIP_CIER = 'G'");
    ProcesarAnswer answer;
    std::thread run([&] {
        auto done = runner.procesar(statement, QStringLiteral("G"), QStringLiteral("0"));
        if (done)
            answer = done.value();
    });
    // Caught in its first half, as in the crash test.
    const bool midRun = server.catchWhile([&] {
        const qint64 closedNow = look(db, closedCount);
        return closedNow > 0 && closedNow < closable / 2;
    });
    server.resume();
    ASSERT_TRUE(midRun) << "the run was never seen in its first half";
    auto refused = other.invoke(QStringLiteral("CancelarCierre"), {1, session});
    ASSERT_OK(refused);
    EXPECT_EQ(refused->result, 2);
    EXPECT_TRUE(refused->error.contains(QStringLiteral("sólo él puede cancelarlo")))
        << refused->error.toStdString();
    auto cancel = later.invoke(QStringLiteral("CancelarCierre"), {1, session});
    ASSERT_OK(cancel);
    EXPECT_EQ(cancel->result, 0) << cancel->error.toStdString();
    run.join();

    EXPECT_EQ(answer.result, 2);
    EXPECT_TRUE(answer.error.startsWith(QStringLiteral("Proceso cancelado por el usuario después de")))
        << answer.error.toStdString();
    EXPECT_EQ(number(db, QLatin1String(kHalfWrittenEvaluations)), 0);
    const qint64 closed = number(db, closedCount);
    EXPECT_GT(closed, 0);
    EXPECT_LT(closed, closable);
    // The progress row, the log and the history say so, and the history holds exactly what committed.
    EXPECT_EQ(
        rows(db, QStringLiteral("SELECT IND_ESTA, NRO_REGI FROM GN_RGPRO WHERE COD_EMPR = 1 AND "
                                "RMT_IPRO = %1 AND DES_RGPR LIKE 'Proceso cancelado: %% de %2 registros "
                                "procesados'")
                     .arg(session)
                     .arg(total))
            .size(),
        1);
    EXPECT_EQ(
        number(db, QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = %1 AND RMT_THRD = 0 AND "
                                  "TXT_ERRO LIKE 'Proceso cancelado%%'")
                       .arg(session)),
        1);
    EXPECT_EQ(rows(db, QStringLiteral("SELECT IND_ESTA, IND_CANC, USU_CANC FROM ED_HCIER WHERE "
                                      "COD_EMPR = 1 AND RMT_IPRO = %1")
                           .arg(session)),
              QStringList{QStringLiteral("C|S|ZELVAR")});
    EXPECT_EQ(number(db, QStringLiteral("SELECT NUM_CAMB FROM ED_HCIER WHERE COD_EMPR = 1 AND RMT_IPRO = %1")
                             .arg(session)),
              closed);
    EXPECT_EQ(number(db, QStringLiteral("SELECT COUNT(*) FROM ED_HDCIE H JOIN ED_HCIER C ON C.COD_EMPR = "
                                        "H.COD_EMPR AND C.RMT_HCIE = H.RMT_HCIE WHERE C.RMT_IPRO = %1")
                             .arg(session)),
              closed);
    // Nothing runs any more to be cancelled.
    auto none = later.invoke(QStringLiteral("CancelarCierre"), {1, session});
    ASSERT_OK(none);
    EXPECT_EQ(none->result, 2);
    EXPECT_TRUE(none->error.startsWith(QStringLiteral("No hay un proceso de cierre en ejecución")))
        << none->error.toStdString();

    auto again = later.procesar(statement, QStringLiteral("G"), QStringLiteral("0"));
    ASSERT_OK(again);
    EXPECT_EQ(again->result, 1) << again->error.toStdString();
    EXPECT_EQ(number(db, closedCount), closable);
    EXPECT_EQ(number(db, QLatin1String(kHalfWrittenEvaluations)), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, ClosingHistoryTest, zbtest::kBackends, zbtest::backendName);

} // namespace
