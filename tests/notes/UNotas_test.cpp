// The notes and alerts form against the real server on both back ends: which notes a user sees and counts,
// numbering, validation, the alert switch, deleting a note with its attachments, PVerNota's answer, opening
// an attachment, and the alert e-mail that goes out only for a stored note, on a worker, while the form
// stays responsive.
#include "MailServer.h"
#include "NotesFixture.h"
#include "data/USDCOMConnection.h"
#include "notes/UNotas.h"
#include "platform/Launcher.h"
#include "platform/ScriptedDialogs.h"
#include "platform/core/Platform.h"
#include "platform/core/SuiteFolder.h"
#include "support/ServerFixture.h"
#include "support/TestApplication.h"
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QToolButton>

namespace {

using zbtest::NotesForm;

// Stands in for the desktop: it notes what would be started or opened and reports success, so no
// program runs. The two lists are separate to let a test tell a URL opened from a command started.
class RecordingLauncher : public zb::Launcher {
public:
    bool startProgram(const QString& program, const QStringList&) override {
        started << program;
        return true;
    }
    bool openUrl(const QUrl& url) override {
        opened << url;
        return true;
    }
    QStringList started;
    QList<QUrl> opened;
};

// Runs a statement on the test database behind the server's back (what the user administration does).
bool execOnDatabase(const QString& url, const QString& sql) {
    QProcess p;
    if (url.startsWith(QLatin1String("sqlite:"))) {
        // Cuts the 7 characters of "sqlite:" to leave the file path. The server may hold the same
        // file open, so the tool waits up to 10 seconds for a lock instead of failing at once.
        p.start(QStringLiteral("sqlite3"), {url.mid(7), QStringLiteral(".timeout 10000"), sql});
    } else {
        // ON_ERROR_STOP makes psql end with a non-zero code when the statement fails, which is
        // what the return value relies on.
        p.start(QStringLiteral("psql"), {QStringLiteral("-q"), QStringLiteral("-v"),
                                         QStringLiteral("ON_ERROR_STOP=1"), url, QStringLiteral("-c"), sql});
    }
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// In SQL, LIKE takes _ for any one character and % for any run of them. Used as a pattern, the
// code JUAN_P would also match JUANXP and show that user's private note; the names here are chosen
// so that such a match changes the result.
TEST_P(NotesForm, UsersSeeTheirOwnAndGeneralNotesOnlyEvenWithWildcardsInTheirCode) {
    TFrmNotas writer;
    withNotes(writer, QStringLiteral("JUANXP"), [&](TFrmNotas& f) {
        addNote(f, QStringLiteral("privada de JUANXP"), QStringLiteral("U"));
        addNote(f, QStringLiteral("general de JUANXP"), QStringLiteral("G"));
    });
    // This note is tied to a field and its value, so it belongs to employee 10's list and not to
    // the form's general one.
    TFrmNotas fieldWriter;
    withNotes(
        fieldWriter, QStringLiteral("JUAN_P"),
        [&](TFrmNotas& f) { addNote(f, QStringLiteral("del empleado 10"), QStringLiteral("U")); },
        QStringLiteral("COD_EMPL"), QStringLiteral("10"));

    struct Case {
        const char* user;
        const char* campo;
        const char* valor;
        QStringList subjects;
    };
    // The first row lacks "del empleado 10" although JUAN_P wrote it, because the list was opened
    // without the field. The lower-case row shows that the user code is matched without regard to
    // case. The value "1_" would match "10" as a pattern and has to find nothing.
    const Case cases[] = {
        {"JUAN_P", "", "", {QStringLiteral("general de JUANXP")}},
        {"JUANXP", "", "", {QStringLiteral("privada de JUANXP"), QStringLiteral("general de JUANXP")}},
        {"juanxp", "", "", {QStringLiteral("privada de JUANXP"), QStringLiteral("general de JUANXP")}},
        {"JUAN%", "", "", {QStringLiteral("general de JUANXP")}},
        {"JUAN_P", "COD_EMPL", "10", {QStringLiteral("del empleado 10")}},
        {"JUANXP", "COD_EMPL", "10", {}},
        {"JUAN_P", "COD_EMPL", "1_", {}},
        {"JUAN_P", "COD_EMPL", "11", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.campo + " " + c.valor);
        // Opens new forms for each row, so the answer comes from the server and not from rows
        // still held by the writers.
        const auto [subjects, exist] =
            seen(QLatin1String(c.user), QLatin1String(c.campo), QLatin1String(c.valor));
        EXPECT_EQ(subjects, c.subjects);
        // The existence check is a separate call from the list, and the two must agree in each
        // row.
        EXPECT_EQ(exist, !c.subjects.isEmpty());
    }
}

// The form name is new for each test, so counting starts at 1. Three separate windows and two
// users still give 1, 2, 3, which means the number depends on the form and neither on the user nor
// on the rows loaded in one window.
TEST_P(NotesForm, NumbersRunPerFormAcrossUsers) {
    QList<int> numbers;
    for (const char* user : {"ZELVAR", "DIGITA", "ZELVAR"}) {
        TFrmNotas form;
        withNotes(form, QLatin1String(user), [&](TFrmNotas& f) {
            addNote(f, QStringLiteral("nota de ") + QLatin1String(user), QStringLiteral("U"));
            // Read after Post, because a row that has only been appended has no number yet.
            numbers << f.QryGnNotas.FieldByName(QStringLiteral("RMT_NOTA"))->AsInteger();
            EXPECT_EQ(f.QryGnNotas.FieldByName(QStringLiteral("FOR_NOTA"))->AsString(), forma);
            EXPECT_EQ(f.QryGnNotas.FieldByName(QStringLiteral("USU_NOTA"))->AsString(), QLatin1String(user));
        });
    }
    EXPECT_EQ(numbers, (QList<int>{1, 2, 3}));
}

TEST_P(NotesForm, ValidationAndTheAlertSwitch) {
    struct Case {
        const char* name;
        bool alerta;
        bool fecha;
        bool prioridad;
        bool tema;
        const char* message; // null: posts
    };
    // The first row lacks both date and priority and gets the message about the date, so the date
    // is checked first. The note without a subject also lacks both and is told only about the
    // subject: date and priority are demanded of alerts alone.
    const Case cases[] = {
        {"alert without date", true, false, false, true,
         "No Existe Fecha de Control Para Cumplimiento de Alerta!!"},
        {"alert without priority", true, true, false, true, "No Existe Prioridad de Alerta!!"},
        {"alert without subject", true, true, true, false, "No Existe Tema/Objeto de NOTA/ALERTA!!!"},
        {"note without subject", false, false, false, false, "No Existe Tema/Objeto de NOTA/ALERTA!!!"},
        {"complete alert", true, true, true, true, nullptr},
    };
    TFrmNotas form;
    withNotes(form, QStringLiteral("ZELVAR"), [&](TFrmNotas& f) {
        const auto field = [&](const char* name) { return f.QryGnNotas.FieldByName(QLatin1String(name)); };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            f.QryGnNotas.Append();
            // The defaults of a new row: no alert, shown, and no number until it is posted.
            EXPECT_EQ(field("ALE_NOTA")->AsString(), QStringLiteral("N"));
            EXPECT_EQ(field("MOS_NOTA")->AsString(), QStringLiteral("S"));
            EXPECT_TRUE(field("RMT_NOTA")->IsNull());
            if (c.alerta) {
                field("ALE_NOTA")->SetAsString(QStringLiteral("S"));
                // Switching the alert on fills in priority 1, shown as "Media", through the
                // field's change and not through Post.
                EXPECT_EQ(field("PRI_ALER")->AsString(), QStringLiteral("1"));
                EXPECT_EQ(f.CmbPrioridad->currentText(), QStringLiteral("Media"));
                EXPECT_TRUE(f.ChkCorreo->isEnabled());
            }
            if (c.fecha) {
                field("FEC_ALER")->SetAsDateTime(QDateTime(QDate(2025, 7, 1), QTime(0, 0)));
            }
            if (!c.prioridad) {
                // The switch has just filled in a priority, so a row meant to lack one must clear
                // it again.
                field("PRI_ALER")->Clear();
            }
            field("TEM_NOTA")->SetAsString(c.tema ? QStringLiteral("tema") : QString());
            if (c.message) {
                try {
                    f.QryGnNotas.Post();
                    ADD_FAILURE() << "posted";
                } catch (const zb::Exception& e) {
                    EXPECT_EQ(e.message(), QLatin1String(c.message));
                }
                // A refused Post leaves the row in insert state with the user's input still there.
                // Cancel then discards it, so the next Append begins with a new row.
                EXPECT_EQ(f.QryGnNotas.State(), TDataSetState::dsInsert);
                f.QryGnNotas.Cancel();
            } else {
                f.QryGnNotas.Post();
                // No change is pending, so the row went to the server within Post itself.
                EXPECT_EQ(f.QryGnNotas.ChangeCount(), 0);
            }
        }
        // Turning the alert off clears it.
        f.QryGnNotas.Edit();
        // The current row is the complete alert posted last. Entering edit state already marks it
        // with M.
        EXPECT_EQ(field("ACT_ESTA")->AsString(), QStringLiteral("M"));
        // Set to S first, so that the N expected below can only come from switching the alert off.
        field("CUM_ALER")->SetAsString(QStringLiteral("S"));
        field("ALE_NOTA")->SetAsString(QStringLiteral("N"));
        EXPECT_TRUE(field("FEC_ALER")->IsNull());
        EXPECT_TRUE(field("PRI_ALER")->IsNull());
        // MOS_NOTA began as S by default and is turned to N along with the two alert flags.
        for (const char* name : {"COR_ALER", "CUM_ALER", "MOS_NOTA"}) {
            EXPECT_EQ(field(name)->AsString(), QStringLiteral("N")) << name;
        }
        EXPECT_FALSE(f.ChkCorreo->isEnabled());
        EXPECT_FALSE(f.CmbPrioridad->isEnabled());
        // Goes through without date or priority, as the row is no longer an alert; an exception
        // here would fail the test.
        f.QryGnNotas.Post();
    });
}

TEST_P(NotesForm, DeletingANoteAsksAndTakesItsAttachmentsAlong) {
    TFrmNotas form;
    withNotes(form, QStringLiteral("ZELVAR"), [&](TFrmNotas& f) {
        addNote(f, QStringLiteral("con archivos"), QStringLiteral("U"));
        // Attachments are posted after their note, whose number they need, and each one is stored
        // at once, as the change count of 0 below confirms.
        for (const char* path : {"/datos/a.txt", "/datos/b.txt"}) {
            f.QryGnNfile.Append();
            f.QryGnNfile.FieldByName(QStringLiteral("RUT_FILE"))->SetAsString(QLatin1String(path));
            f.QryGnNfile.FieldByName(QStringLiteral("DES_FILE"))->SetAsString(QStringLiteral("descripción"));
            f.QryGnNfile.Post();
        }
        ASSERT_EQ(f.QryGnNfile.RecordCount(), 2);
        EXPECT_EQ(f.QryGnNfile.ChangeCount(), 0);
        f.AbrirArchivo();

        // No to the first question, then no to the second: nothing goes.
        scripted().answer(zb::DlgResult::No);
        // The click runs the dialog to its end before returning, so the answer has to be queued
        // before it.
        f.ZNavegador1->BtnClick(TNavigateBtn::nbDelete);
        // Two answers are queued because a note with attachments asks twice: once for the record,
        // once for its files. They are used in the order given.
        scripted().answer(zb::DlgResult::Yes);
        scripted().answer(zb::DlgResult::No);
        f.ZNavegador1->BtnClick(TNavigateBtn::nbDelete);
        EXPECT_EQ(f.QryGnNotas.RecordCount(), 1);
        EXPECT_EQ(f.QryGnNfile.RecordCount(), 2);
        scripted().answer(zb::DlgResult::Yes);
        scripted().answer(zb::DlgResult::Yes);
        f.ZNavegador1->BtnClick(TNavigateBtn::nbDelete);
        EXPECT_EQ(f.QryGnNotas.RecordCount(), 0);
        const auto& asked = scripted().requests();
        // One question from the first click and two from each of the others: 1 + 2 + 2 = 5. Entry
        // 2 is therefore the second question of the second click, the one about the attachments.
        ASSERT_EQ(asked.size(), 5);
        EXPECT_EQ(asked[0].text, QStringLiteral("Desea Eliminar el Registro?"));
        EXPECT_EQ(asked[0].caption, QStringLiteral("Cierre de Evaluaciones"));
        EXPECT_TRUE(
            asked[2].text.startsWith(QStringLiteral("La nota seleccionada contiene archivos asociados")));
    });
    const auto [subjects, exist] = seen(QStringLiteral("ZELVAR"));
    EXPECT_TRUE(subjects.isEmpty());
    // The attachment rows went to the server too: a new note 1 of this form starts without any.
    TFrmNotas again;
    // With no note left, the numbering starts at 1 again. Attachment rows left behind under that
    // number would appear with the new note, so the count of 0 shows they were deleted.
    withNotes(again, QStringLiteral("ZELVAR"), [&](TFrmNotas& f) {
        addNote(f, QStringLiteral("otra"), QStringLiteral("U"));
        EXPECT_EQ(f.QryGnNotas.FieldByName(QStringLiteral("RMT_NOTA"))->AsInteger(), 1);
        EXPECT_EQ(f.QryGnNfile.RecordCount(), 0);
    });
}

TEST_P(NotesForm, AnAttachmentOpensWithTheDesktopAsOnePath) {
    // Installed before the form is shown, so the click on the open button reaches the recorder.
    zb::ScopedService<zb::Launcher> launcher(std::make_unique<RecordingLauncher>());
    // Blanks, a semicolon, a tilde and $( ) all mean something to a shell. The path has to come
    // back unchanged as one local file URL, with nothing passed to startProgram.
    const QString path = QStringLiteral("/datos/informe; rm -rf ~ $(id).pdf");
    TFrmNotas form;
    withNotes(form, QStringLiteral("ZELVAR"), [&](TFrmNotas& f) {
        addNote(f, QStringLiteral("con archivo"), QStringLiteral("U"));
        f.QryGnNfile.Append();
        f.QryGnNfile.FieldByName(QStringLiteral("RUT_FILE"))->SetAsString(path);
        f.QryGnNfile.Post();
        f.BtnAbrir->click();
    });
    const auto& recorded = static_cast<RecordingLauncher&>(*launcher);
    EXPECT_TRUE(recorded.started.isEmpty());
    ASSERT_EQ(recorded.opened.size(), 1);
    EXPECT_TRUE(recorded.opened.first().isLocalFile());
    EXPECT_EQ(recorded.opened.first().toLocalFile(), path);
}

TEST_P(NotesForm, PickingAFileFillsThePathAndCancellingLeavesTheRowAsItWas) {
    TFrmNotas form;
    withNotes(form, QStringLiteral("ZELVAR"), [&](TFrmNotas& f) {
        addNote(f, QStringLiteral("con archivo"), QStringLiteral("U"));
        f.QryGnNfile.Append();
        f.QryGnNfile.FieldByName(QStringLiteral("RUT_FILE"))->SetAsString(QStringLiteral("/datos/antes.txt"));
        f.QryGnNfile.Post();
        // Must be set before the click, which does not return until the file dialog has closed.
        scripted().onModal([](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Archivo a Adicionar"));
            return QDialog::Rejected;
        });
        f.BtnArchivo->click();
        // Browse state shows that a cancelled dialog did not even put the row into edit state.
        EXPECT_EQ(f.QryGnNfile.State(), TDataSetState::dsBrowse);
        EXPECT_EQ(f.QryGnNfile.FieldByName(QStringLiteral("RUT_FILE"))->AsString(),
                  QStringLiteral("/datos/antes.txt"));
        scripted().onModal([](QDialog& d) {
            // The name ends in a blank on purpose; the field is expected to hold it without.
            static_cast<QFileDialog&>(d).selectFile(QStringLiteral("/datos/despues.txt "));
            return QDialog::Accepted;
        });
        f.BtnArchivo->click();
        // Picking a file only changes the row. It stays in edit state until someone posts it,
        // which the next line does.
        EXPECT_EQ(f.QryGnNfile.State(), TDataSetState::dsEdit);
        f.QryGnNfile.Post();
        EXPECT_EQ(f.QryGnNfile.ChangeCount(), 0);
        EXPECT_EQ(f.QryGnNfile.FieldByName(QStringLiteral("RUT_FILE"))->AsString(),
                  QStringLiteral("/datos/despues.txt"));
    });
}

// DIGITA's note takes number 1 and ZELVAR's number 2. Both are general notes, visible to everyone
// in the normal list, yet ZELVAR gets no row for number 1: this way in looks at the author only.
TEST_P(NotesForm, OneNoteOfTheUserOnly) {
    for (const char* user : {"DIGITA", "ZELVAR"}) {
        TFrmNotas writer;
        withNotes(writer, QLatin1String(user),
                  [&](TFrmNotas& f) { addNote(f, QLatin1String(user), QStringLiteral("G")); });
    }
    for (const auto& [number, rows] : {std::pair{1, 0}, std::pair{2, 1}}) {
        TFrmNotas form;
        // The copy "rows = rows" is needed because C++17 does not let a lambda capture a
        // structured binding directly.
        scripted().onModal([&, rows = rows](QDialog& d) {
            auto& f = static_cast<TFrmNotas&>(d);
            EXPECT_EQ(f.QryGnNotas.RecordCount(), rows);
            // There is no button to insert or to move between records, since the window deals with
            // one given note.
            EXPECT_EQ(f.ZNavegador1->VisibleButtons(),
                      (QList<TNavigateBtn>{TNavigateBtn::nbDelete, TNavigateBtn::nbEdit, TNavigateBtn::nbPost,
                                           TNavigateBtn::nbCancel}));
            EXPECT_EQ(f.windowTitle(), forma);
            return QDialog::Accepted;
        });
        form.PGenerarNotaUnica(nullptr, &connection, QStringLiteral("zelvar"), forma,
                               QStringLiteral("Cierre de Evaluaciones"), {}, {}, {}, number);
    }
}

// ZELVAR opens a private note of DIGITA's and does get its row, unlike in the list or in the
// single-note window. The form name is passed in upper case while the note was stored under the
// mixed-case name, so it is found regardless of case.
TEST_P(NotesForm, PVerNotaTellsWhetherTheNoteChanged) {
    TFrmNotas writer;
    withNotes(writer, QStringLiteral("DIGITA"),
              [&](TFrmNotas& f) { addNote(f, QStringLiteral("ver"), QStringLiteral("U")); });
    TFrmNotas browse;
    scripted().onModal([](QDialog& d) {
        auto& f = static_cast<TFrmNotas&>(d);
        EXPECT_EQ(f.QryGnNotas.RecordCount(), 1);
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Nota"));
        return QDialog::Accepted;
    });
    // Opening and accepting without an edit answers N; the second window posts a change and
    // answers S. Each call uses a form of its own, so nothing carries over.
    EXPECT_EQ(browse.PVerNota(nullptr, &connection, QStringLiteral("ZELVAR"), forma.toUpper(), 1),
              QStringLiteral("N"));
    TFrmNotas change;
    scripted().onModal([](QDialog& d) {
        auto& f = static_cast<TFrmNotas&>(d);
        f.QryGnNotas.Edit();
        f.QryGnNotas.FieldByName(QStringLiteral("DES_NOT1"))->SetAsString(QStringLiteral("visto"));
        f.QryGnNotas.Post();
        return QDialog::Accepted;
    });
    EXPECT_EQ(change.PVerNota(nullptr, &connection, QStringLiteral("ZELVAR"), forma.toUpper(), 1),
              QStringLiteral("S"));
}

INSTANTIATE_TEST_SUITE_P(Backends, NotesForm, zbtest::kBackends, zbtest::backendName);

// The alert e-mail through the form: ZELVAR writes to DIGITA.
class NotesMail : public NotesForm {
protected:
    // The base set-up has to come first because it provides the server and the login. After a skip
    // or a failure there, neither can be relied on, so the rest is left out.
    void SetUp() override {
        NotesForm::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        ASSERT_TRUE(suite.isValid());
        // Written straight to the database because each test needs a known mailbox, and one of
        // them clears it again.
        ASSERT_TRUE(execOnDatabase(server().databaseUrl(),
                                   QStringLiteral("UPDATE GN_USUAR SET PAS_MBOX = 'clave-buzon', USU_MBOX = "
                                                  "'zelvar@demo.zelvar.invalid' WHERE COD_USUA = 'ZELVAR'")));
        // Kept for all tests of the suite, so the keys are generated only once.
        if (!authority) {
            authority = std::make_unique<QTemporaryDir>();
            ASSERT_TRUE(zbtest::makeAuthority(*authority));
        }
    }

    void writeSettings(int port, const QString& extra = {}) {
        QDir().mkpath(suite.filePath(QStringLiteral("Version")));
        QFile ini(suite.filePath(QStringLiteral("Version/Textos.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The path and the extra text are filled in by one arg() call, so a % in the path is not
        // taken for another place holder. The extra lines come last and thus still belong to the
        // CORREO section.
        ini.write(QStringLiteral("[CORREO]\r\nSERVIDOR=127.0.0.1\r\nPORT=%1\r\nUSEASSL=S\r\nCAFILE=%2\r\n%3")
                      .arg(port)
                      .arg(authority->filePath(QStringLiteral("ca.pem")), extra)
                      .toUtf8());
    }

    // An implicit-TLS server that takes ZELVAR's login, and the settings that lead to it.
    bool startMail(zbtest::MailServer& mail) {
        if (!mail.start(QStringLiteral("implicit"), authority->filePath(QStringLiteral("server.pem")),
                        authority->filePath(QStringLiteral("server.key")),
                        QStringLiteral("zelvar@demo.zelvar.invalid"), QStringLiteral("clave-buzon"))) {
            return false;
        }
        // Only a started server has a port to write down, so the settings follow the start. The
        // login given to the server matches the mailbox set for ZELVAR in SetUp.
        writeSettings(mail.port());
        return true;
    }

    // Writes an alert with mail and waits for the exchange, keeping the event loop going.
    void writeAlert(TFrmNotas& form, const std::function<void(TFrmNotas&)>& before = {}) {
        withNotes(form, QStringLiteral("ZELVAR"), [&](TFrmNotas& f) {
            // Runs in the same window before the alert, which lets a test put other notes through
            // the form first.
            if (before) {
                before(f);
            }
            f.QryGnNotas.Append();
            const auto field = [&](const char* name) {
                return f.QryGnNotas.FieldByName(QLatin1String(name));
            };
            field("TEM_NOTA")->SetAsString(QStringLiteral("Alerta de contrato"));
            // Switching the alert on also sets the priority to "Media", which is why none is set
            // here and the mail is still expected to name it.
            field("ALE_NOTA")->SetAsString(QStringLiteral("S"));
            field("FEC_ALER")->SetAsDateTime(QDateTime(QDate(2025, 7, 1), QTime(0, 0)));
            field("COR_ALER")->SetAsString(QStringLiteral("S"));
            field("USU_ALTE")->SetAsString(QStringLiteral("DIGITA"));
            field("DES_NOT1")->SetAsString(QStringLiteral("Revisar el contrato"));
            // The text is kept instead of letting the exception leave the dialog's body; the test
            // looks at it once the window has closed.
            try {
                f.QryGnNotas.Post();
            } catch (const zb::Exception& e) {
                failure = e.message();
            }
        });
    }

    QTemporaryDir suite;
    // Declared after suite because its initialiser uses the folder's path; swapping the two would
    // read a member not yet constructed.
    zb::ScopedService<zb::SuiteFolder> folder{std::make_unique<zb::SuiteFolder>(suite.path())};
    QString failure;
    static inline std::unique_ptr<QTemporaryDir> authority;
};

TEST_P(NotesMail, AStoredAlertIsMailedWhileTheFormStaysResponsive) {
    zbtest::MailServer mail;
    ASSERT_TRUE(startMail(mail));
    TFrmNotas form;
    // Connected before the alert is written, so a signal sent early is counted too.
    QSignalSpy done(&form, &TFrmNotas::alertaEnviada);
    writeAlert(form);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    // The window has closed by now and the exchange is still running, with the navigator locked
    // until it ends.
    EXPECT_TRUE(form.CorreoEnCurso());
    EXPECT_FALSE(form.ZNavegador1->isEnabled());
    // wait() sees only signals that arrive after it is called, so the count is checked first to
    // avoid waiting for one that has already come.
    ASSERT_TRUE(done.count() > 0 || done.wait(20000));
    EXPECT_TRUE(form.ZNavegador1->isEnabled());
    EXPECT_TRUE(scripted().requests().isEmpty()) << scripted().requests().first().text.toStdString();
    const auto mails = mail.mails();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0][QStringLiteral("subject")].toString(), QStringLiteral("Alerta de contrato"));
    // The address is that of the user named in USU_ALTE, not of the writer.
    EXPECT_EQ(mails[0][QStringLiteral("to")].toString(), QStringLiteral("digita@demo.zelvar.invalid"));
    const QString body = mails[0][QStringLiteral("body")].toString();
    EXPECT_TRUE(body.contains(QStringLiteral("Prioridad: Media"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("1: Revisar el contrato"))) << body.toStdString();
}

TEST_P(NotesMail, ANoteTheServerRefusedIsNotMailed) {
    zbtest::MailServer mail;
    ASSERT_TRUE(startMail(mail));
    TFrmNotas form;
    writeAlert(form, [&](TFrmNotas& f) {
        // This note takes number 1. The next one is given the same number by hand and asks for
        // mail, so it would be sent if the request alone were enough.
        addNote(f, QStringLiteral("primera"), QStringLiteral("U"));
        // The next note takes number 1 again: the server refuses it on the key.
        f.QryGnNotas.Append();
        f.QryGnNotas.FieldByName(QStringLiteral("RMT_NOTA"))->SetAsInteger(1);
        f.QryGnNotas.FieldByName(QStringLiteral("TEM_NOTA"))->SetAsString(QStringLiteral("repetida"));
        f.QryGnNotas.FieldByName(QStringLiteral("COR_ALER"))->SetAsString(QStringLiteral("S"));
        try {
            f.QryGnNotas.Post();
        } catch (const zb::Exception&) {
        }
        // The refused row is still pending and no exchange has begun, so sending depends on the
        // row having been stored.
        EXPECT_GT(f.QryGnNotas.ChangeCount(), 0);
        EXPECT_FALSE(f.CorreoEnCurso());
        // Drops the refused row; left pending, it could go to the server again together with the
        // alert that follows.
        f.QryGnNotas.CancelUpdates();
    });
    // The alert after it was stored and mailed; the refused one never was.
    QSignalSpy done(&form, &TFrmNotas::alertaEnviada);
    ASSERT_TRUE(done.count() > 0 || done.wait(20000));
    const auto mails = mail.mails();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0][QStringLiteral("subject")].toString(), QStringLiteral("Alerta de contrato"));
}

TEST_P(NotesMail, ASilentServerTimesOutWithTheConnectionMessage) {
    QTcpServer silent;
    // The system completes connections to a listening socket by itself, so the client connects and
    // then waits for a greeting that never comes.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    writeSettings(silent.serverPort(), QStringLiteral("TIMEOUT=1\r\n"));
    TFrmNotas form;
    QSignalSpy done(&form, &TFrmNotas::alertaEnviada);
    writeAlert(form);
    ASSERT_TRUE(form.CorreoEnCurso());
    // The user-interface thread keeps running while the exchange waits.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // At 50 ms, a wait of one second allows about 20 ticks. More than 5 is enough to show that
    // this thread was not blocked, with room for a busy machine.
    timer.start(50);
    ASSERT_TRUE(done.wait(15000));
    EXPECT_GT(ticks, 5);
    ASSERT_EQ(scripted().requests().size(), 1);
    // Only the start of the message is compared, up to the first line break; what follows it is
    // left open.
    EXPECT_TRUE(scripted().requests()[0].text.startsWith(
        QStringLiteral("Imposible conectar con el servidor \"127.0.0.1\"\r")))
        << scripted().requests()[0].text.toStdString();
    // The note is stored all the same.
    const auto [subjects, exist] = seen(QStringLiteral("ZELVAR"));
    EXPECT_EQ(subjects, QStringList{QStringLiteral("Alerta de contrato")});
}

TEST_P(NotesMail, ASenderWithoutMailboxIsToldAndTheNoteKept) {
    // Takes back the mailbox that SetUp has just given ZELVAR, so this must come before the alert
    // is written.
    ASSERT_TRUE(execOnDatabase(
        server().databaseUrl(),
        QStringLiteral("UPDATE GN_USUAR SET PAS_MBOX = NULL, USU_MBOX = NULL WHERE COD_USUA = 'ZELVAR'")));
    writeSettings(1);
    TFrmNotas form;
    writeAlert(form);
    // Without a mailbox no exchange is started, so there is no signal to wait for and the message
    // is already there. The port in the settings is never needed.
    EXPECT_FALSE(form.CorreoEnCurso());
    ASSERT_EQ(scripted().requests().size(), 1);
    EXPECT_TRUE(scripted().requests()[0].text.contains(QStringLiteral("no se envió por correo")));
    const auto [subjects, exist] = seen(QStringLiteral("ZELVAR"));
    EXPECT_EQ(subjects, QStringList{QStringLiteral("Alerta de contrato")});
}

INSTANTIATE_TEST_SUITE_P(Backends, NotesMail, zbtest::kBackends, zbtest::backendName);

} // namespace
