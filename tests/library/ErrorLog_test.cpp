// The process error log and the error report of TDtmGnLibre against the real server and its database on
// both back ends: the direct log on the module's own connection, the cached log and its batches, the client
// list, the clean-up of a session's log through the server, and the report read back from its PDF.
#include "data/ClientDataSet.h"
#include "data/USClientDataSet.h"
#include "data/USDCOMConnection.h"
#include "data/USDatabase.h"
#include "data/USQuery.h"
#include "library/UGnLibre.h"
#include "platform/ScriptedDialogs.h"
#include "platform/core/Errors.h"
#include "platform/core/Platform.h"
#include "support/ServerFixture.h"
#include "support/TestApplication.h"

#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

namespace {

constexpr int kCompany = 1;

// The database is reached by two paths: db connects to it directly, so rows can be read back
// without the server, while connection goes through the server for the clean-up and the company
// data. The session number from the login ties the log rows of a test together.
class ErrorLogTest : public zbtest::BackendTest, public zbtest::WithApplication {
protected:
    void SetUp() override {
        zbtest::BackendTest::SetUp();
        // A skip or a fatal failure in the base set-up only returns from that function, so it has
        // to be tested here before the server is used.
        if (IsSkipped() || HasFailure())
            return;
        configure(db);
        db.Open();
        connection.SetName(QStringLiteral("DCOMCnction"));
        connection.SetComputerName(server().url().toString());
        QVariant out;
        QString error;
        ASSERT_EQ(connection.Invoke(QStringLiteral("ProgramLogin"), zbtest::loginArray({}), out, error), 0)
            << error.toStdString();
        // The session number is read from position 12 of the login's answer. A shorter list or a
        // value that is no number gives 0, which the next line turns into a failure.
        session = out.toList().value(12).toInt();
        ASSERT_GT(session, 0);
        libre.gStCodUsua = QStringLiteral("ZELVAR");
    }

    void configure(SDatabase& d) {
        const QString url = server().databaseUrl();
        if (url.startsWith(QLatin1String("sqlite:"))) {
            d.SetDriverName(QStringLiteral("SQLITE"));
            // Drops the seven characters of "sqlite:", so "sqlite:/tmp/a.db" leaves the plain path
            // "/tmp/a.db".
            d.SetParam(QStringLiteral("Database"), url.mid(7));
            return;
        }
        const QUrl pg(url);
        d.SetDriverName(QStringLiteral("PG"));
        d.SetParam(QStringLiteral("Server"), pg.host());
        d.SetParam(QStringLiteral("Port"), QString::number(pg.port()));
        // The path of a URL begins with a slash that is not part of the database name: "/demo"
        // becomes "demo".
        d.SetParam(QStringLiteral("Database"), pg.path().mid(1));
        d.SetParam(QStringLiteral("User_Name"), pg.userName());
        d.SetParam(QStringLiteral("Password"), pg.password());
    }

    // The TXT_ERRO of the session's rows, in error-number order.
    QStringList logTexts(int thread = -1) {
        SQuery q;
        q.SetConnection(&db);
        // A thread of zero or more narrows the rows to that thread; the default of -1 reads the
        // whole session. The ordering lets the tests compare against lists in the order of
        // writing.
        q.SQL().SetText(
            QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE WHERE COD_EMPR = :E AND RMT_LOGP = :S") +
            (thread >= 0 ? QStringLiteral(" AND RMT_THRD = %1").arg(thread) : QString()) +
            QStringLiteral(" ORDER BY RMT_ERRO"));
        q.ParamByName(QStringLiteral("E")).SetAsInteger(kCompany);
        q.ParamByName(QStringLiteral("S")).SetAsInteger(session);
        q.Open();
        QStringList texts;
        for (q.First(); !q.Eof(); q.Next())
            texts << q.FieldByName(QStringLiteral("TXT_ERRO")).AsString();
        return texts;
    }

    // Starts the log in the mode that writes each entry through db at once, so logTexts sees it
    // right after the call. A test can call it again with another thread number to go on in a
    // separate row.
    void startDirect(int thread = 1) {
        libre.InicLog(QStringLiteral("zbrunal"), kCompany, session, &db, QStringLiteral("ZELVAR"),
                      QDateTime(QDate(2024, 3, 1), QTime(0, 0)), QString(), thread);
    }

    // Members are destroyed in reverse order, so libre, which is handed the addresses of db and
    // connection, goes before both of them.
    SDatabase db;
    SDCOMConnection connection;
    TDtmGnLibre libre;
    int session = 0;
};

// A trigger of the test's own that refuses log rows whose text says RECHAZAR.
void refuseMarkedRows(SDatabase& db, bool postgres, bool on) {
    // PostgreSQL needs a function behind the trigger, with the condition inside it; SQLite takes
    // the condition and the body in the trigger itself. Dropping the PostgreSQL trigger leaves the
    // function in place, which CREATE OR REPLACE copes with on the next call.
    if (postgres) {
        if (on) {
            db.ExecSQL(QStringLiteral(
                "CREATE OR REPLACE FUNCTION zt_rechazo() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF "
                "NEW.TXT_ERRO LIKE '%RECHAZAR%' THEN RAISE EXCEPTION 'registro rechazado'; END IF; RETURN "
                "NEW; END $$"));
            db.ExecSQL(QStringLiteral("CREATE TRIGGER zt_rechazo BEFORE INSERT ON GN_DLOGE FOR EACH ROW "
                                      "EXECUTE FUNCTION zt_rechazo()"));
        } else {
            db.ExecSQL(QStringLiteral("DROP TRIGGER zt_rechazo ON GN_DLOGE"));
        }
        return;
    }
    db.ExecSQL(
        on ? QStringLiteral("CREATE TRIGGER zt_rechazo BEFORE INSERT ON GN_DLOGE WHEN NEW.TXT_ERRO LIKE "
                            "'%RECHAZAR%' BEGIN SELECT RAISE(ABORT, 'registro rechazado'); END")
           : QStringLiteral("DROP TRIGGER zt_rechazo"));
}

TEST_P(ErrorLogTest, DirectLogKeepsOneRowPerThreadAndAppendsEachEntryOnANewLine) {
    startDirect(1);
    EXPECT_EQ(libre.gStCodProg, QStringLiteral("ZBrunal")); // as the program master holds it
    // The stored text loses the bracketed driver prefixes and the "DBO." before the table name,
    // and the code goes in front in bold. The next entry has no code, so it is appended bare after
    // a line break.
    libre.GrabarLog(547, QStringLiteral("[Microsoft][ODBC][SQL Server]Conflicto en DBO.ED_ESTDL"));
    libre.GrabarLogQ2(QStringLiteral("sin código"));
    EXPECT_TRUE(libre.gBoIndErro);
    EXPECT_EQ(logTexts(1), QStringList{QStringLiteral("<b>547</b>  Conflicto en ED_ESTDL\r\nsin código")});
    startDirect(2); // another thread of the run: a row of its own
    libre.GrabarLog(QStringLiteral("7"), QStringLiteral("otro hilo"));
    EXPECT_EQ(logTexts(2), QStringList{QStringLiteral("<b>7</b>  otro hilo")});
    EXPECT_EQ(logTexts().size(), 2);
}

// The prefix "<b>1</b>" plus two blanks takes 10 characters, so the cut at 1024 leaves 1014 of the
// 1500 letters. The second entry is then appended uncut: 2 characters of line break, 10 of prefix
// and 1500 of text, 2536 in all.
TEST_P(ErrorLogTest, DirectInsertCutsTheEntryAndAnAppendAddsItWhole) {
    startDirect(4);
    const QString first(1500, QLatin1Char('a'));
    const QString second(1500, QLatin1Char('b'));
    libre.GrabarLogQ2(first); // without a code nothing is cut
    startDirect(5);
    libre.GrabarLog(1, first);
    libre.GrabarLog(2, second);
    EXPECT_EQ(logTexts(4), QStringList{first});
    const QString expected =
        (QStringLiteral("<b>1</b>  ") + first).left(1024) + QStringLiteral("\r\n<b>2</b>  ") + second;
    EXPECT_EQ(logTexts(5), QStringList{expected});
}

TEST_P(ErrorLogTest, AnUnknownProgramIsRefused) {
    try {
        libre.InicLog(QStringLiteral("NOEXISTE"), kCompany, session, &db, QString(), QDateTime(), QString(),
                      1);
        FAIL() << "no error";
    } catch (const zb::Exception& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Error al iniciar Log de Errores: El código de programa no ha sido "
                                 "encontrado en el maestro de programas."));
    }
}

// Unlike the direct log, the cached one makes a row of each entry. The loop stops at 49 to show
// that nothing is in the table yet; the fiftieth entry sends the whole batch and empties the
// cache.
TEST_P(ErrorLogTest, CachedLogWritesInBatchesOfFifty) {
    libre.InicLogCache(QStringLiteral("ZBrunal"), kCompany, session, &db, QString(), QDateTime(), QString(),
                       6);
    for (int i = 1; i < 50; ++i)
        libre.GrabarLog(i, QStringLiteral("error %1").arg(i));
    EXPECT_EQ(libre.PendientesLogCache(), 49);
    EXPECT_TRUE(logTexts(6).isEmpty());
    libre.GrabarLog(50, QStringLiteral("error 50"));
    EXPECT_EQ(libre.PendientesLogCache(), 0);
    const QStringList rows = logTexts(6);
    ASSERT_EQ(rows.size(), 50);
    EXPECT_EQ(rows.first(), QStringLiteral("<b>1</b>  error 1"));
}

// One refused row must not hold back the others: "uno" and "tres" are written and leave the cache,
// while the marked row stays. The second attempt therefore counts 1 failure again and adds no
// duplicates of the two good rows.
TEST_P(ErrorLogTest, AFailedApplyKeepsOnlyTheFailedRowsAndSaysSo) {
    libre.InicLogCache(QStringLiteral("ZBrunal"), kCompany, session, &db, QString(), QDateTime(), QString(),
                       7);
    libre.GrabarLogQ2(QStringLiteral("uno"));
    libre.GrabarLogQ2(QStringLiteral("RECHAZAR este"));
    libre.GrabarLogQ2(QStringLiteral("tres"));
    refuseMarkedRows(db, isPostgres(), true);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            libre.AplicarLogCache();
            ADD_FAILURE() << "no error on attempt " << attempt;
        } catch (const zb::Exception& e) {
            EXPECT_TRUE(
                e.message().startsWith(QStringLiteral("No se grabaron 1 registros del log de errores: ")))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("registro rechazado")))
                << e.message().toStdString();
        }
        EXPECT_EQ(libre.PendientesLogCache(), 1);
        EXPECT_EQ(logTexts(7), (QStringList{QStringLiteral("uno"), QStringLiteral("tres")}));
    }
    // The trigger belongs to the database and not to the failed attempt, so it has to go before
    // the row still in the cache can be written. That makes three rows in all.
    refuseMarkedRows(db, isPostgres(), false);
    libre.AplicarLogCache();
    EXPECT_EQ(libre.PendientesLogCache(), 0);
    EXPECT_EQ(logTexts(7).size(), 3);
}

TEST_P(ErrorLogTest, LimpiarLogErroresDeletesTheSessionsRowsThroughTheServer) {
    startDirect(8);
    libre.GrabarLogQ2(QStringLiteral("a borrar"));
    // The header row is put in by hand, so that the count of 0 at the end shows the clean-up
    // deleting the header as well as the detail.
    db.ExecSQL(QStringLiteral("INSERT INTO GN_LOGPR (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG) VALUES (1, %1, "
                              "'ZELVAR', 'ZBrunal')")
                   .arg(session));
    ASSERT_FALSE(logTexts().isEmpty());
    // The user code comes with blanks around it and in lower case, and the program in lower case
    // too. The clean-up still has to find the rows stored under ZELVAR and ZBrunal.
    libre.LimpiarLogErrores(&connection, kCompany, session, QStringLiteral("  zelvar "),
                            QStringLiteral("zbrunal"));
    EXPECT_TRUE(logTexts().isEmpty());
    SQuery header;
    header.SetConnection(&db);
    header.SQL().SetText(
        QStringLiteral("SELECT COUNT(*) AS N FROM GN_LOGPR WHERE RMT_LOGP = %1").arg(session));
    header.Open();
    EXPECT_EQ(header.FieldByName(QStringLiteral("N")).AsInteger(), 0);
}

TEST_P(ErrorLogTest, AFailedCleanUpSaysWhichPartFailed) {
    SDCOMConnection nowhere;
    // Nothing is expected to listen on this port, so the very first request fails. The prefix of
    // the message then names the detail rows as the part that was being deleted.
    nowhere.SetComputerName(QStringLiteral("127.0.0.1:1"));
    try {
        libre.LimpiarLogErrores(&nowhere, kCompany, session, QStringLiteral("ZELVAR"),
                                QStringLiteral("ZBrunal"));
        FAIL() << "no error";
    } catch (const zb::Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Error al Borrar el Detalle del Log de Errores: ")))
            << e.message().toStdString();
    }
}

// The report of a run: the header of the company, the client list first and the session's log rows after.
TEST_P(ErrorLogTest, TheReportListsTheClientErrorsThenTheSessionsLogRows) {
    startDirect(9);
    // The server row is logged before both client entries but must be printed after them: the
    // place in the report depends on where an entry is kept and not on when it was written.
    libre.GrabarLog(547, QStringLiteral("fila del servidor"));
    libre.InicLog();
    // The code is rounded to a whole number, so 12.6 is looked for on the page as "13 primero del
    // cliente".
    libre.GrabarLogCli(12.6, QStringLiteral("  primero del cliente  "));
    libre.GrabarLogQ2Cli(QStringLiteral(" segundo del cliente "));
    libre.gStTituloRpt = QStringLiteral("Reporte de Errores");
    libre.gSmCodigoEmpresa = kCompany;
    SClientDataSet empresa;
    empresa.SetRemoteServer(&connection);
    empresa.SetProviderName(QStringLiteral("DtsGnEmpre"));
    empresa.SetCommandText(QStringLiteral("SELECT * FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR"));
    empresa.ParamByName(QStringLiteral("PSM_COD_EMPR"))->SetAsInteger(kCompany);
    empresa.Open();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("errores.pdf"));
    libre.ExportarRptError(session, &empresa, pdf);
    // The temporary directory is deleted at the end of the test, so this copy is the way to look
    // at the PDF afterwards. QFile::copy does not overwrite, so an existing file of that name
    // stays as it was.
    if (qEnvironmentVariableIsSet("ZB_KEEP_REPORT"))
        QFile::copy(pdf, qEnvironmentVariable("ZB_KEEP_REPORT"));
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // This is false when pdftotext cannot be started as well as when it runs for over 30 seconds,
    // so the tool must be installed where the tests run.
    ASSERT_TRUE(text.waitForFinished(30000));
    // Runs of blanks read back as one.
    const QString page = QString::fromUtf8(text.readAllStandardOutput())
                             .replace(QRegularExpression(QStringLiteral("[ ]+")), QStringLiteral(" "));
    for (const char* expected : {"ZELVAR DEMOSTRACION S.A.", "NIT: 900123456", "Reporte de Errores",
                                 "Página: 1", "13 primero del cliente", "segundo del cliente",
                                 "547 fila del servidor", "Usuario: ZELVAR", "ZelvaR: ZBrunal"})
        EXPECT_TRUE(page.contains(QString::fromUtf8(expected))) << expected << "\n" << page.toStdString();
    // indexOf gives -1 for a text that is not there, which would satisfy this comparison for the
    // client entry. The loop above covers that case by checking that both texts are on the page.
    EXPECT_LT(page.indexOf(QStringLiteral("segundo del cliente")),
              page.indexOf(QStringLiteral("fila del servidor")));

    // The preview shows the same document.
    zb::ScopedService<zb::Dialogs> dialogs(std::make_unique<zb::ScriptedDialogs>());
    libre.GenerarRptError(session, &empresa, false);
    EXPECT_EQ(static_cast<zb::ScriptedDialogs&>(*dialogs).modalDialogs(),
              QStringList{QStringLiteral("QPrintPreviewDialog")});
}

INSTANTIATE_TEST_SUITE_P(Backends, ErrorLogTest, zbtest::kBackends, zbtest::backendName);

// The entry text of a code, and the report's variables.
struct CodeCase {
    // A QVariant, so that whole numbers, fractions and texts reach TextoCodigo with their own
    // types.
    QVariant code;
    const char* text;
};

// The number 547 and the text "547" give the same prefix, 12.6 is rounded up to 13, and a text
// that is no number goes in unchanged. The two blanks after the tag are part of the result.
TEST(ErrorLogEntries, CodesAreWrittenAsWholeNumbersOrAsTheyAre) {
    const CodeCase cases[] = {{547, "<b>547</b>  "},
                              {QStringLiteral("547"), "<b>547</b>  "},
                              {12.6, "<b>13</b>  "},
                              {QStringLiteral("ABC"), "<b>ABC</b>  "}};
    for (const CodeCase& c : cases)
        EXPECT_EQ(TDtmGnLibre::TextoCodigo(c.code), QString::fromLatin1(c.text)) << c.text;
}

// Only the single blank stands for the default title; an empty title is shown empty.
TEST(ErrorLogEntries, TheReportTitleOfOneBlankIsTheDefaultOne) {
    TDtmGnLibre libre;
    const struct {
        const char* title;
        const char* shown;
    } cases[] = {{" ", "Reporte Errores"}, {"", ""}, {"Reporte de Errores", "Reporte de Errores"}};
    for (const auto& c : cases) {
        libre.gStTituloRpt = QString::fromLatin1(c.title);
        QVariant value;
        libre.RptErroresGetValue(QStringLiteral("gStTituloReporte"), value);
        EXPECT_EQ(value.toString(), QString::fromLatin1(c.shown));
    }
    // The variable's name is matched with its letter case. A name that does not match leaves the
    // caller's value alone, so the 5 put in beforehand must still be there.
    QVariant untouched(5);
    libre.RptErroresGetValue(QStringLiteral("gsttituloreporte"), untouched);
    EXPECT_EQ(untouched.toInt(), 5);
}

} // namespace
