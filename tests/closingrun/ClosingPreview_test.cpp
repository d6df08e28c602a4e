// The preview of a closing through the real server on both back ends: it writes nothing, it says row for
// row what the run then does, and a run over its ticked keys touches only those, refusing the ones that
// changed since.
#include "closingrun/ClosingServer.h"
#include "db/DemoSeed.h"
#include "support/ServerFixture.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

using namespace closingtest;
using zbs::db::DemoCases;

namespace {

// Rows arrive as one string each, the columns joined with '|', numbers with two decimals and a
// null as the text NULL. The helpers and the expected strings of this test, such as "N|NULL", rest
// on that format.
QStringList rows(const zbs::db::Database& db, const QString& sql) {
    return checkedRows(db, sql);
}

// What the database holds that a run writes: closing marks, results, partials, log and progress rows.
const char* const kWritten =
    "SELECT (SELECT COUNT(*) FROM ED_ESTDL WHERE IND_CIER = 'S'), (SELECT COUNT(*) FROM ED_RESEV), "
    "(SELECT COUNT(*) FROM ED_COBJE), (SELECT COUNT(*) FROM GN_DLOGE), (SELECT COUNT(*) FROM GN_RGPRO), "
    "(SELECT COUNT(*) FROM GN_LOGPR)";

// Per evaluation of company 1: "closed|result" as the database holds them.
QHash<QString, QString> evaluationState(const zbs::db::Database& db) {
    // A row such as "101.00|1.00|N|NULL" is stored under "101.00/1.00" with the value "N|NULL".
    // The left join keeps evaluations without a result, so an open one is still found.
    QHash<QString, QString> state;
    for (const QString& row :
         rows(db, QStringLiteral("SELECT ES.RMT_EVAL, ES.RMT_CALI, ES.IND_CIER, R.RES_EVAL FROM "
                                 "ED_ESTDL ES LEFT JOIN ED_RESEV R ON R.COD_EMPR = ES.COD_EMPR AND "
                                 "R.RMT_EVAL = ES.RMT_EVAL AND R.RMT_CALI = ES.RMT_CALI WHERE "
                                 "ES.COD_EMPR = 1"))) {
        const QStringList v = row.split(QLatin1Char('|'));
        state.insert(v[0] + QLatin1Char('/') + v[1], v[2] + QLatin1Char('|') + v[3]);
    }
    return state;
}

// The database text shows the keys with two decimals, so ".00" is added to the whole numbers:
// evaluation 101 with calificación 1 gives "101.00/1.00". It must stay in step with the key built
// in evaluationState.
QString keyOf(const PreviewRow& row) {
    return QStringLiteral("%1.00/%2.00").arg(row.rmtEval).arg(row.rmtCali);
}

// A set, because the workers log in no fixed order. Equal texts would merge, so comparing sizes
// also relies on each text naming its evaluation.
QSet<QString> logTexts(const zbs::db::Database& db, int session) {
    const QStringList texts =
        rows(db, QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = %1").arg(session));
    return QSet<QString>(texts.begin(), texts.end());
}

// Each element is a triple of evaluation, calificación and the token the preview gave for that
// row. The token goes back to the server as it came. The QVariant around the triple keeps it
// nested as one element of the outer list.
zb::VarArray keyList(const QVector<PreviewRow>& preview) {
    zb::VarArray keys;
    for (const PreviewRow& row : preview)
        keys.append(QVariant(zb::VarArray{row.rmtEval, row.rmtCali, row.token}));
    return keys;
}

// Copies evaluation `from` with its detail as evaluation `to`, the way a new evaluation appears meanwhile.
void copyEvaluation(const zbs::db::Database& db, int from, int to) {
    // The evaluation row is copied before its detail, so the detail never stands without its
    // evaluation.
    for (const char* table : {"ED_ESTDL", "ED_DEVAL"}) {
        auto connection = db.connection();
        ASSERT_OK(connection);
        QSqlQuery query(connection.value());
        // The condition matches no row. The query is run for its column names, so the copy needs
        // no column list that would have to follow the schema.
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(QLatin1String(table))));
        QStringList columns, values;
        for (int i = 0; i < query.record().count(); ++i) {
            // PostgreSQL reports unquoted names in lower case. Without the upper case, the
            // comparison with RMT_EVAL below would fail there and the copy would keep the old key.
            const QString name = query.record().fieldName(i).toUpper();
            columns << name;
            // Each column selects itself except RMT_EVAL, which becomes a literal: copying to
            // 880001 gives "INSERT INTO ED_ESTDL (…,RMT_EVAL,…) SELECT …,880001,…".
            values << (name == QLatin1String("RMT_EVAL") ? QString::number(to) : name);
        }
        // The first arg call fills %1 to %3 in one pass, both uses of %1 included; the second then
        // fills the remaining %4 with the source evaluation.
        ASSERT_OK(executeSql(
            db, QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %1 WHERE COD_EMPR = 1 "
                               "AND RMT_EVAL = %4")
                    .arg(QLatin1String(table), columns.join(QLatin1Char(',')), values.join(QLatin1Char(',')))
                    .arg(from)));
    }
}

// Gives each test its own server, seeded afresh, and one connected client, so a closing made by
// one test is not seen by the next.
class ClosingPreviewTest : public zbtest::BackendTest {
protected:
    void SetUp() override {
        zbtest::BackendTest::SetUp();
        // A skip in the base SetUp returns from that function only, so it has to be asked for here
        // before a server is created on the back end.
        if (IsSkipped())
            return;
        ASSERT_OK(m_server.create(GetParam(), 0, 2));
        ASSERT_OK(m_client.connect(m_server.url()));
    }
    const zbs::db::Database& db() const { return m_server.database(); }

    // Declared before the client, so it is destroyed after it and the client never outlives its
    // server.
    ClosingServer m_server;
    ClosingClient m_client;
};

// The preview writes nothing; the run over its keys then closes exactly the rows it said it would, with the
// result it showed, and logs exactly the refusal texts it showed. A recomputation run from the statement
// agrees with its preview the same way.
TEST_P(ClosingPreviewTest, ShowsRowForRowWhatTheRunDoes) {
    // The counts are taken before the preview and compared right after it, before the run below
    // changes them.
    const QStringList before = rows(db(), QLatin1String(kWritten));
    auto preview = m_client.preview(selectionStatement(true), QStringLiteral("G"), QStringLiteral("0"));
    ASSERT_OK(preview);
    EXPECT_EQ(rows(db(), QLatin1String(kWritten)), before);
    QSet<QString> refusals;
    for (const PreviewRow& row : preview.value()) {
        if (!row.processed)
            refusals.insert(row.refusal);
        // The two checks together allow just two shapes of row: processed with a result and no
        // refusal, or refused with a text and no result.
        EXPECT_EQ(row.processed, row.refusal.isEmpty()) << row.rmtEval;
        EXPECT_EQ(row.processed, !row.result.isEmpty()) << row.rmtEval;
    }
    // The set holds distinct texts, so this also fails if two refused evaluations were given the
    // same text.
    EXPECT_EQ(refusals.size(), DemoCases::closingRefusals);

    // The whole preview goes back, refused rows included. That is why the run is expected to count
    // them as errors and to report the preview's size as its total.
    auto answer =
        m_client.procesar(QVariant(keyList(preview.value())), QStringLiteral("G"), QStringLiteral("0"));
    ASSERT_OK(answer);
    EXPECT_EQ(answer->result, 1);
    EXPECT_EQ(answer->error, QStringLiteral("Proceso terminado con %1 errores de %2 registros. Ver Detalle.")
                                 .arg(DemoCases::closingRefusals)
                                 .arg(preview->size()));
    EXPECT_EQ(logTexts(db(), m_client.session()), refusals);
    const QHash<QString, QString> state = evaluationState(db());
    for (const PreviewRow& row : preview.value()) {
        // The result is compared as text, so the preview must format it as the database does: a
        // processed row with 87.50 needs "S|87.50". A refused row must still be open, unless it
        // lies in the range the demo seeds as already closed, which carries 'S' from the start.
        if (row.processed) {
            EXPECT_EQ(state.value(keyOf(row)), QStringLiteral("S|") + row.result) << row.rmtEval;
        } else if (row.rmtEval < DemoCases::alreadyClosedFirst ||
                   row.rmtEval > DemoCases::alreadyClosedLast) {
            EXPECT_TRUE(state.value(keyOf(row)).startsWith(QLatin1String("N|"))) << row.rmtEval;
        }
    }

    // A second client has a session of its own, which keeps the log rows of the recomputation
    // apart from those of the closing.
    ClosingClient second;
    ASSERT_OK(second.connect(m_server.url()));
    auto recompute = second.preview(selectionStatement(false), QStringLiteral("E"), QStringLiteral("0"));
    ASSERT_OK(recompute);
    auto recomputed = second.procesar(selectionStatement(false), QStringLiteral("E"), QStringLiteral("0"));
    ASSERT_OK(recomputed);
    EXPECT_EQ(recomputed->result, 1);
    QSet<QString> recomputeRefusals;
    const QHash<QString, QString> after = evaluationState(db());
    for (const PreviewRow& row : recompute.value()) {
        if (row.processed) {
            // A recomputation leaves the mark as it was, 'S' or 'N', so only the result is
            // compared. The '|' in front keeps 5.00 from matching 95.00.
            EXPECT_TRUE(after.value(keyOf(row)).endsWith(QLatin1Char('|') + row.result)) << row.rmtEval;
        } else {
            recomputeRefusals.insert(row.refusal);
        }
    }
    EXPECT_EQ(logTexts(db(), second.session()), recomputeRefusals);
    EXPECT_EQ(recomputeRefusals.size(), DemoCases::adjustmentRefusals);
}

// Confirming closes the ticked rows only: an unticked row stays open, a row that matches the criteria only
// since the preview is not touched, and a ticked row whose grades or closing changed meanwhile is refused
// with a text that says so.
TEST_P(ClosingPreviewTest, ConfirmTouchesOnlyTickedUnchangedRows) {
    auto preview = m_client.preview(selectionStatement(true), QStringLiteral("R"), QStringLiteral("RET02"));
    ASSERT_OK(preview);
    QVector<PreviewRow> accepted;
    for (const PreviewRow& row : preview.value()) {
        if (row.processed)
            accepted.append(row);
    }
    // Rows up to index 7 are picked below, so a shorter list must stop the test here.
    ASSERT_GT(accepted.size(), 10);
    const PreviewRow regraded = accepted[1], closedMeanwhile = accepted[3], unticked = accepted[5];
    // Both parts of the key are compared, because one evaluation may have several calificaciones
    // and just the one row is to be left out.
    QVector<PreviewRow> ticked;
    for (const PreviewRow& row : accepted) {
        if (row.rmtEval != unticked.rmtEval || row.rmtCali != unticked.rmtCali)
            ticked.append(row);
    }
    // Halving the grades keeps them within 0 to 100 and leaves the weights alone, so a grade of 80
    // becomes a valid 40. The row can then be refused only for having changed.
    ASSERT_OK(
        executeSql(db(), QStringLiteral("UPDATE ED_DEVAL SET CAL_FACT = CAL_FACT / 2 WHERE COD_EMPR = 1 "
                                        "AND RMT_EVAL = %1 AND RMT_CALI = %2")
                             .arg(regraded.rmtEval)
                             .arg(regraded.rmtCali)));
    // This closing writes no result row and uses type 'N', not the run's 'R'. That is why the
    // state expected at the end is "S|NULL".
    ASSERT_OK(executeSql(db(), QStringLiteral("UPDATE ED_ESTDL SET IND_CIER = 'S', TIP_CIER = 'N' WHERE "
                                              "COD_EMPR = 1 AND RMT_EVAL = %1 AND RMT_CALI = %2")
                                   .arg(closedMeanwhile.rmtEval)
                                   .arg(closedMeanwhile.rmtCali)));
    // The copy has the columns of an accepted row, so it would match the criteria, but its key is
    // in no ticked row.
    constexpr int kNewEvaluation = 880001;
    copyEvaluation(db(), accepted[7].rmtEval, kNewEvaluation);
    const QString closedCount = QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE IND_CIER = 'S'");
    // Counted after the closing made by hand above, so that one belongs to the baseline and not to
    // the rows the run adds.
    const double closedBefore = rows(db(), closedCount).value(0).toDouble();

    auto answer = m_client.procesar(QVariant(keyList(ticked)), QStringLiteral("R"), QStringLiteral("RET02"));
    ASSERT_OK(answer);
    EXPECT_EQ(answer->result, 1);
    EXPECT_EQ(
        answer->error,
        QStringLiteral("Proceso terminado con 2 errores de %1 registros. Ver Detalle.").arg(ticked.size()));
    const QSet<QString> texts = logTexts(db(), m_client.session());
    ASSERT_EQ(texts.size(), 2);
    for (const PreviewRow& changed : {regraded, closedMeanwhile}) {
        // The comma and the colon end the numbers: "evaluación 12," does not match evaluation 123,
        // and "calificación 1:" does not match 12.
        const QString who =
            QStringLiteral("evaluación %1, calificación %2:").arg(changed.rmtEval).arg(changed.rmtCali);
        bool found = false;
        for (const QString& text : texts)
            found = found ||
                    (text.contains(who) && text.contains(QStringLiteral("cambió desde la vista previa")));
        EXPECT_TRUE(found) << who.toStdString();
    }
    const QHash<QString, QString> state = evaluationState(db());
    EXPECT_EQ(state.value(keyOf(regraded)), QStringLiteral("N|NULL"));
    EXPECT_EQ(state.value(keyOf(closedMeanwhile)), QStringLiteral("S|NULL"));
    EXPECT_EQ(state.value(keyOf(unticked)), QStringLiteral("N|NULL"));
    EXPECT_EQ(state.value(QStringLiteral("%1.00/%2.00").arg(kNewEvaluation).arg(accepted[7].rmtCali)),
              QStringLiteral("N|NULL"));
    // A row counts only if it is closed with exactly the result the preview showed. The regraded
    // row and the one closed meanwhile cannot match, so 30 ticked rows would give 28.
    int closed = 0;
    for (const PreviewRow& row : ticked) {
        if (state.value(keyOf(row)) == QStringLiteral("S|") + row.result)
            ++closed;
    }
    EXPECT_EQ(closed, ticked.size() - 2);
    // Counts over the whole table, so a closing of a row that was not ticked would show here too.
    EXPECT_EQ(rows(db(), closedCount).value(0).toDouble(), closedBefore + double(ticked.size() - 2));
}

// The preview answers to the same rules as the run: the user's companies and sessions, a reason of the
// company, a single query; a malformed key list is refused by the run before anything is written.
TEST_P(ClosingPreviewTest, RefusesWhatTheRunRefuses) {
    struct Case {
        const char* name;
        const char* statement; // empty: the closing selection
        const char* option;
        const char* reason;
        int company;
        int session; // 0: the client's own
        const char* fragment;
    };
    static const Case cases[] = {
        {"company not allowed", "", "G", "0", 3, 0, "no tiene acceso a la empresa 3"},
        {"unknown session", "", "G", "0", 1, 999999, "no es una sesión del usuario ZELVAR"},
        {"unknown reason", "", "R", "NOV01", 1, 0, "El motivo de cierre NOV01 no existe"},
        {"not a select", "DELETE FROM ED_DEVAL", "G", "0", 1, 0, "única instrucción SELECT"},
        {"unknown option", "", "X", "0", 1, 0, "La opción de proceso \"X\" no es válida"},
    };
    // Taken once before the cases, since neither the refused previews nor the malformed run at the
    // end may change any of these counts.
    const QStringList before = rows(db(), QLatin1String(kWritten));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString statement = *c.statement ? QString::fromUtf8(c.statement) : selectionStatement(true);
        auto preview = m_client.preview(statement, QLatin1String(c.option), QLatin1String(c.reason),
                                        c.company, c.session);
        // The preview reports a refusal as a failed call. The run below instead answers normally
        // and carries its refusal in result 2.
        ASSERT_FALSE(preview.ok());
        EXPECT_TRUE(preview.error().contains(QString::fromUtf8(c.fragment))) << preview.error().toStdString();
    }
    // The first element is well formed even without a token; the second has text where the
    // evaluation number belongs. The message counts from 1, so it must name element 2.
    auto malformed = m_client.procesar(QVariant(zb::VarArray{QVariant(zb::VarArray{101, 1}),
                                                             QVariant(zb::VarArray{QStringLiteral("x"), 1})}),
                                       QStringLiteral("G"), QStringLiteral("0"));
    ASSERT_OK(malformed);
    EXPECT_EQ(malformed->result, 2);
    EXPECT_TRUE(malformed->error.contains(QStringLiteral("el elemento 2 no es")))
        << malformed->error.toStdString();
    // The counts include the log table, so this refusal leaves no log row either.
    EXPECT_EQ(rows(db(), QLatin1String(kWritten)), before);
}

INSTANTIATE_TEST_SUITE_P(Backends, ClosingPreviewTest, zbtest::kBackends, zbtest::backendName);

} // namespace
