// zbrunal-close against the real server on both back ends: what it closes is what its selection names and
// nothing else, its exit status and JSON tell the outcome, and whatever it refuses closes nothing.
#include "db/Database.h"
#include "db/DemoSeed.h"
#include "support/ServerFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <unistd.h>

namespace {

using zbs::db::DemoCases;

// When out is not a JSON object, json() is empty and its fields read as the defaults the tests
// pass.
struct CommandRun {
    int exitCode = -1;
    QString out;
    QString err;
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

// Starts the command, waits for it and gathers its status and both outputs. The credential travels
// in the environment; an empty one leaves the variable out altogether.
CommandRun runClose(const QStringList& arguments, const QString& credential) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A value inherited from whoever runs the tests would otherwise reach the case that must have
    // no credential.
    env.remove(QStringLiteral("ZBRUNAL_PASSWORD"));
    if (!credential.isEmpty())
        env.insert(QStringLiteral("ZBRUNAL_PASSWORD"), credential);
    p.setProcessEnvironment(env);
    // Without a controlling terminal, as under a scheduler: no prompt can be shown.
    p.setChildProcessModifier([] { ::setsid(); });
    p.start(QStringLiteral(ZB_CLOSE_EXE), arguments);
    // Gives the child an end of file on its input, so a read there cannot wait forever.
    p.closeWriteChannel();
    if (!p.waitForFinished(300000))
        p.kill();
    // A crash gives -1, so it cannot pass for one of the statuses the tests expect: 0, 1 or 2.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Opens the tests' own access to the server's database, so that they count closed evaluations in
// the table itself and need not rely on the command's report. A row counts as closed when IND_CIER
// is 'S'.
class CloseCommandTest : public zbtest::BackendTest {
protected:
    void SetUp() override {
        zbtest::BackendTest::SetUp();
        // A skip or fatal failure in the base only returns from the base's SetUp, so it has to be
        // checked here before server() is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        auto opened = zbs::db::Database::open(server().databaseUrl());
        ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
        m_db = opened.value();
    }
    qint64 count(const QString& sql) const {
        auto connection = m_db->connection();
        // EXPECT, because ASSERT can only stand in a function that returns void.
        EXPECT_TRUE(connection.ok());
        QSqlQuery q(connection.value());
        EXPECT_TRUE(q.exec(sql) && q.next()) << sql.toStdString();
        return q.value(0).toLongLong();
    }
    // The parentheses keep an OR inside the condition from getting round the IND_CIER test.
    qint64 closed(const QString& condition) const {
        return count(
            QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE IND_CIER = 'S' AND (%1)").arg(condition));
    }
    // A case's own arguments are appended to these, so the cases with --kind R pass the option
    // twice, G first and R second.
    QStringList base(const QString& kind = QStringLiteral("G")) {
        return {QStringLiteral("--server"),  server().url().toString(),
                QStringLiteral("--user"),    QStringLiteral("zelvar"),
                QStringLiteral("--company"), QStringLiteral("1"),
                QStringLiteral("--kind"),    kind};
    }
    static QString credential() { return zbtest::demoCredential(QStringLiteral("ZELVAR")); }

    std::shared_ptr<zbs::db::Database> m_db;
};

// What the selection names, as a condition on ED_ESTDL, and what it selects of the demo.
struct SelectionCase {
    const char* name;
    QStringList arguments; // after the common ones
    QString keys;          // the key file's text, when the case has one
    // Written by hand as SQL, separately from the arguments, so that a selection the command reads
    // differently shows up in the counts.
    QString inside;        // the evaluations the run may close
    bool withRefusals;     // of the demo's faulty cases
};

// For each case the expected counts are taken from the database before the run, then compared with
// the JSON and with what is closed afterwards. The cases share one database, so an evaluation
// closed by an earlier case would count as refused in a later one.
TEST_P(CloseCommandTest, ClosesWhatTheSelectionNamesAndNothingElse) {
    // The closings' grid condition.
    const QString kinds = QStringLiteral("IND_CALI = 'N' OR IND_CONC = 'N' OR EVA_PROY = 'N'");
    const SelectionCase cases[] = {
        {"criteria with the demo's faulty cases",
         {QStringLiteral("--where"), QStringLiteral("COD_EMPL=between 1000010 and 1000040")},
         {},
         QStringLiteral("COD_EMPR = 1 AND COD_EMPL BETWEEN 1000010 AND 1000040"),
         true},
        {"two criteria, none faulty",
         {QStringLiteral("--where"), QStringLiteral("ES.COD_EMPL=between 1000100 and 1000119"),
          QStringLiteral("--where"), QStringLiteral("RMT_CALI== 1")},
         {},
         QStringLiteral("COD_EMPR = 1 AND COD_EMPL BETWEEN 1000100 AND 1000119 AND RMT_CALI = 1"),
         false},
        // Evaluation numbers repeat across companies: a selection that reached the other company's rows
        // would close this company's evaluations of the same numbers.
        {"criteria naming the other company's employees",
         {QStringLiteral("--where"), QStringLiteral("COD_EMPL=between 2000001 and 2000090")},
         {},
         QStringLiteral("COD_EMPR = 1 AND COD_EMPL BETWEEN 2000001 AND 2000090"),
         false},
        {"a key file",
         {},
         QStringLiteral("# without contract, ungraded\n9031 1\n\n9041,1\n"),
         QStringLiteral("COD_EMPR = 1 AND RMT_EVAL IN (9031, 9041)"),
         true},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList arguments = base() + c.arguments + QStringList{QStringLiteral("--json")};
        QTemporaryDir dir;
        if (!c.keys.isEmpty()) {
            QFile file(dir.filePath(QStringLiteral("keys.txt")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.keys.toUtf8());
            file.close();
            arguments << QStringLiteral("--keys") << file.fileName();
        }
        // The parentheses are needed because kinds is a chain of ORs. Evaluations already closed
        // still count as selected and are expected among the refused.
        const QString selection = QStringLiteral("(%1) AND (%2)").arg(c.inside, kinds);
        const qint64 selected = count(QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE ") + selection);
        // The demo's faulty evaluations, and those closed before.
        const qint64 refused =
            count(QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE %1 AND (IND_CIER = 'S' "
                                 "OR RMT_EVAL BETWEEN %2 AND %3)")
                      .arg(selection)
                      .arg(DemoCases::alreadyClosedFirst)
                      .arg(DemoCases::ungradedLast));
        // Checks the demo data before the run: a case meant to meet faulty evaluations proves
        // nothing without them. A failure here ends the whole test, later cases included.
        ASSERT_EQ(refused > 0, c.withRefusals);
        const qint64 insideBefore = closed(c.inside);
        const qint64 outsideBefore = closed(QStringLiteral("NOT (%1)").arg(c.inside));

        const CommandRun run = runClose(arguments, credential());
        const QJsonObject json = run.json();
        const int expectedStatus = c.withRefusals ? 1 : 0;
        EXPECT_EQ(run.exitCode, expectedStatus) << run.err.toStdString();
        // The default of -1 keeps a missing status from reading as 0, the status expected when
        // nothing is refused.
        EXPECT_EQ(json.value(QStringLiteral("status")).toInt(-1), expectedStatus);
        EXPECT_EQ(json.value(QStringLiteral("selected")).toInt(), selected);
        EXPECT_EQ(json.value(QStringLiteral("refused")).toInt(), refused);
        EXPECT_EQ(json.value(QStringLiteral("log")).toArray().size(), refused);
        // Some evaluations inside may have been closed before, so the growth is compared: with 30
        // selected and 4 refused it must be 26.
        EXPECT_EQ(closed(c.inside) - insideBefore, selected - refused);
        EXPECT_EQ(closed(QStringLiteral("NOT (%1)").arg(c.inside)), outsideBefore);
        // Not a terminal: plain progress lines, the last one the whole selection.
        EXPECT_TRUE(run.err.trimmed().endsWith(QStringLiteral("progreso %1/%1").arg(selected)))
            << run.err.toStdString();
    }
}

struct RefusalCase {
    const char* name;
    QStringList arguments; // replace the common ones when they begin with --server
    bool withCredential;
    const char* message;
};

// Closed evaluations are counted once before all the runs and once after them, so a difference at
// the end does not tell which run caused it.
TEST_P(CloseCommandTest, RefusesWithStatusTwoAndClosesNothing) {
    const RefusalCase cases[] = {
        {"a criterion that leaves its condition",
         {QStringLiteral("--where"), QStringLiteral("COD_EMPL== 1) OR (1=1")},
         true,
         "no se puede usar"},
        {"a field the selection lacks",
         {QStringLiteral("--where"), QStringLiteral("COD_EMPR=2")},
         true,
         "no tiene el campo COD_EMPR"},
        {"no credential and no terminal", {}, false, "no hay una terminal"},
        {"a reason missing", {QStringLiteral("--kind"), QStringLiteral("R")}, true, "necesita --reason"},
        {"a reason the company lacks",
         {QStringLiteral("--kind"), QStringLiteral("R"), QStringLiteral("--reason"), QStringLiteral("NOPE")},
         true,
         "El motivo de cierre NOPE no existe"},
        {"a key file line that is no key",
         {QStringLiteral("--keys"), QStringLiteral("KEYS")},
         true,
         "línea 2"},
    };
    QTemporaryDir dir;
    QFile keys(dir.filePath(QStringLiteral("keys.txt")));
    ASSERT_TRUE(keys.open(QIODevice::WriteOnly));
    // The first line is a well-formed key and the second is not. One bad line must refuse the
    // whole file, so evaluation 9100 may not be closed either.
    keys.write("9100 1\n9100; DELETE FROM ED_ESTDL\n");
    keys.close();
    const qint64 before = closed(QStringLiteral("1 = 1"));
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList arguments = base() + c.arguments;
        // KEYS holds the place of a path known only at run time. The replacement is
        // case-sensitive, so the option --keys is left alone.
        arguments.replaceInStrings(QStringLiteral("KEYS"), keys.fileName());
        const CommandRun run = runClose(arguments, c.withCredential ? credential() : QString());
        EXPECT_EQ(run.exitCode, 2) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE((run.out + run.err).contains(QString::fromUtf8(c.message))) << run.err.toStdString();
    }
    const CommandRun wrong = runClose(base(), QStringLiteral("not-the-credential"));
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("login rechazado"))) << wrong.err.toStdString();
    // The error text must not repeat the credential it was given.
    EXPECT_FALSE(wrong.err.contains(QStringLiteral("not-the-credential")));
    EXPECT_EQ(closed(QStringLiteral("1 = 1")), before);
}

// Runs each test above once per entry of kBackends.
INSTANTIATE_TEST_SUITE_P(Backends, CloseCommandTest, zbtest::kBackends, zbtest::backendName);

} // namespace
