// The process form: its start-up against the real server on both back ends, the refusals, the company
// change, the digiflags dialog, and its services (export, help, error display, modal behaviour).
#include "controls/ZsCmCod.h"
#include "data/USDCOMConnection.h"
#include "lookup/ZPField.h"
#include "notes/ZNotas.h"
#include "platform/DesktopWindows.h"
#include "platform/EventGuard.h"
#include "platform/Launcher.h"
#include "platform/ScriptedDialogs.h"
#include "platform/USesionModulo.h"
#include "platform/WindowMessages.h"
#include "platform/core/Application.h"
#include "platform/core/Errors.h"
#include "platform/core/HostLibrary.h"
#include "platform/core/Platform.h"
#include "platform/core/RegistryStore.h"
#include "platform/core/SuiteFolder.h"
#include "platform/core/Workstation.h"
#include "procform/UDlgDigiflags.h"
#include "procform/UGnProce.h"
#include "support/EvaluationSelection.h"
#include "support/ServerFixture.h"
#include "support/StandInServer.h"
#include "support/TestApplication.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>
#include <new>

// Googletest finds PrintTo by the namespace of its argument, so this overload must live where Qt
// declares QString. With it a failed comparison prints the text itself.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// The closing form's part of the start-up: program code and title.
class TFrmPrueba : public TFrmFormaProcesos {
public:
    // Both names are set before the form is shown, because the start-up runs on showing. The tests
    // find them again in the notes button's form name and tooltip, the application title and the
    // captions of messages.
    TFrmPrueba() {
        setObjectName(QStringLiteral("FrmBrunal"));
        NotasZelvar->SetTituloForma(QStringLiteral("Cierre de Evaluaciones"));
    }

protected:
    // The program code has to be in the session before the base class starts up, since the
    // start-up uses it, for instance for the text of the program panel.
    void FormShow() override {
        SesionModulo.gStCodPrograma = QStringLiteral("ZBrunal");
        TFrmFormaProcesos::FormShow();
    }
};

struct SentMessage {
    quintptr window;
    quint32 message;
    qintptr wParam;
    qintptr lParam;
};

// Stands in for real window messages: it keeps what was sent and reports success without
// delivering anything.
class RecordingWindowMessages : public zb::WindowMessages {
public:
    zb::Result<void> send(quintptr window, quint32 message, qintptr wParam, qintptr lParam) override {
        sent.append({window, message, wParam, lParam});
        return {};
    }
    QList<SentMessage> sent;
};

// Records what help asks to open.
class RecordingLauncher : public zb::Launcher {
public:
    // Refuses to start programs, so help can succeed here just by opening an address.
    bool startProgram(const QString&, const QStringList&) override { return false; }
    bool openUrl(const QUrl& url) override {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

// Records the windows brought back; sees no window otherwise.
class RecordingDesktop : public zb::DesktopWindows {
public:
    WindowId windowOf(QWidget*) override { return 0; }
    QList<WindowId> topLevelWindows() override { return {}; }
    std::optional<QString> className(WindowId) override { return std::nullopt; }
    std::optional<QString> caption(WindowId) override { return std::nullopt; }
    // Gives back the window it was asked about, so the recorded calls show the same number that
    // the test put in the registry.
    WindowId lastActivePopup(WindowId window) override { return window; }
    bool isMinimized(WindowId) override { return false; }
    void bringToTop(WindowId) override {}
    void restore(WindowId window) override { calls.append(QStringLiteral("restore %1").arg(window)); }
    void setForeground(WindowId window) override {
        calls.append(QStringLiteral("foreground %1").arg(window));
    }
    // The interface demands that this call does not return, so a test that got here would stop the
    // whole run.
    [[noreturn]] void endProcess() override { std::abort(); }
    QStringList calls;
};

// The platform services of one test: scripted dialogs, a suite folder of its own, a registry file of its
// own, fixed workstation facts, recorded window messages, opened addresses and restored windows.
class FormEnvironment : public zbtest::WithApplication {
public:
    // Members are initialised in the order of their declaration: the temporary folder must exist
    // before the suite folder and the registry file take their paths from it. The application
    // object and the session are shared by the whole program, so the body clears whatever an
    // earlier test left in them.
    FormEnvironment()
        : suite(makeSuite()), dialogs(std::make_unique<zb::ScriptedDialogs>()),
          suiteFolder(std::make_unique<zb::SuiteFolder>(suite->path())),
          registry(
              std::make_unique<zb::SettingsRegistryStore>(suite->filePath(QStringLiteral("registro.ini")))),
          workstation(std::make_unique<zb::FixedWorkstation>(
              QStringLiteral("10.1.2.3"), QStringLiteral("pruebas"), QStringLiteral("equipo"))),
          messages(std::make_unique<RecordingWindowMessages>()),
          launcher(std::make_unique<RecordingLauncher>()), desktop(std::make_unique<RecordingDesktop>()) {
        zb::Application::instance().Reset();
        SesionModulo.Limpiar();
    }
    // The form is destroyed before the session and the application are cleared, so it still finds
    // them while closing down. Leaving that to the member's own destruction would be too late, as
    // members go after this body has run.
    ~FormEnvironment() {
        form.reset();
        SesionModulo.Limpiar();
        zb::Application::instance().Reset();
    }

    // Writes the server's host and port into the suite's server list. It must run before start(),
    // which passes no server address of its own. The file is closed, and so fully written, when
    // the function returns.
    void registerServer(const QUrl& url) {
        QFile file(suite->filePath(QStringLiteral("Version/Servidores.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(
                       "[{DB885775-CB34-9C92-E173-E7276168CC7E}]\nName=ZBrunalBD.ZBrunal\nAddress=%1:%2\n")
                       .arg(url.host())
                       .arg(url.port())
                       .toUtf8());
    }

    // Loads the session values as the entry point does and shows the form; the start-up's error, if any.
    QString start(const QString& user, const QString& credential, const QString& profile,
                  const QString& filter = QString()) {
        // The values are recognised by position: protocol first, user, credential and profile
        // fourth to sixth, then the filter and the version with its date. The third place, which
        // can hold a server address, stays empty here.
        SesionModulo.AsignarArgumentos({QStringLiteral("WS"), QString(), QString(), user, credential, profile,
                                        filter, QStringLiteral("1.0.0;01/02/2024")});
        // The new form is built before the assignment deletes the old one. Tests with several
        // cases therefore reset the form themselves first, or two forms would exist at once.
        form = std::make_unique<TFrmPrueba>();
        form->show();
        // Showing the form does not throw; the form keeps a start-up error until it is asked for.
        // An empty result alone does not mean success, because a refusal told by a message also
        // returns no error. Callers check Listo() or the messages as well.
        try {
            form->RethrowStartupError();
        } catch (const zb::Exception& e) {
            return e.message();
        }
        return QString();
    }

    // Texts of the messages shown since the last clear(), oldest first. Nothing appears on screen;
    // the scripted dialogs just keep the requests.
    QStringList messageTexts() const {
        QStringList texts;
        for (const zb::MessageRequest& request : static_cast<zb::ScriptedDialogs&>(*dialogs).requests())
            texts.append(request.text);
        return texts;
    }

    // Also creates the Version subfolder, because opening a file for writing does not create
    // missing folders and both the server list and help.ini go there.
    static std::unique_ptr<QTemporaryDir> makeSuite() {
        auto dir = std::make_unique<QTemporaryDir>();
        QDir(dir->path()).mkpath(QStringLiteral("Version"));
        return dir;
    }

    // Keep this first among the members: the services below are built from its path, and it is
    // removed from disk only after they are gone.
    std::unique_ptr<QTemporaryDir> suite;
    zb::ScopedService<zb::Dialogs> dialogs;
    zb::ScopedService<zb::SuiteFolder> suiteFolder;
    zb::ScopedService<zb::RegistryStore> registry;
    zb::ScopedService<zb::Workstation> workstation;
    zb::ScopedService<zb::WindowMessages> messages;
    zb::ScopedService<zb::Launcher> launcher;
    zb::ScopedService<zb::DesktopWindows> desktop;
    std::unique_ptr<TFrmPrueba> form;
};

// The cast holds because the constructor of FormEnvironment installs scripted dialogs as this
// service.
zb::ScriptedDialogs& Scripted(FormEnvironment& env) {
    return static_cast<zb::ScriptedDialogs&>(*env.dialogs);
}

// --- Against the server -----------------------------------------------------------------------------------

class ProcessFormStartup : public zbtest::BackendTest, public FormEnvironment {
protected:
    // The server's address can be registered only once the base class has a server, so its set-up
    // goes first and a skipped test stops there.
    void SetUp() override {
        zbtest::BackendTest::SetUp();
        if (IsSkipped())
            return;
        registerServer(server().url());
    }

    // Asks the server which company it has stored for this session, as opposed to what the form
    // believes. It uses a dataset of its own over the form's connection, so the form's datasets
    // are not disturbed.
    QString readSessionCompany() {
        SClientDataSet query;
        query.SetRemoteServer(form->DCOMCnction);
        query.SetProviderName(QStringLiteral("DtsPTemporal"));
        query.SetCommandText(QStringLiteral("SELECT COD_EMPR FROM GN_SESPR WHERE RMT_IPRO = :ID"));
        query.ParamByName(QStringLiteral("ID"))->SetAsInteger(SesionModulo.gInSessionID);
        query.Open();
        return query.FieldByName(QStringLiteral("COD_EMPR"))->AsString();
    }
};

struct ReadyCase {
    const char* user;
    const char* profile;
    bool buttonsEnabled;
    bool auditor;
    QStringList companies;
};

TEST_P(ProcessFormStartup, ReadyFormForEachUserType) {
    // The profile is the company number, a type letter and flags. D gets the buttons in spite of
    // its N flags, and A makes an auditor without buttons. For C the second flag decides: S in
    // 1CSSSSSNNNN enables them, N in 1CSNSSSNNNN does not.
    const ReadyCase cases[] = {
        {"ZELVAR",
         "1CSSSSSNNNN",
         true,
         false,
         {QStringLiteral("ZELVAR DEMOSTRACION S.A."), QStringLiteral("INDUSTRIAS NIMBRO LTDA.")}},
        {"DIGITA", "1DNNNNNNNNN", true, false, {QStringLiteral("ZELVAR DEMOSTRACION S.A.")}},
        {"AUDITOR",
         "1ANNNNNNNNN",
         false,
         true,
         {QStringLiteral("ZELVAR DEMOSTRACION S.A."), QStringLiteral("INDUSTRIAS NIMBRO LTDA.")}},
        {"CONSULTA", "1CSNSSSNNNN", false, false, {QStringLiteral("ZELVAR DEMOSTRACION S.A.")}},
    };
    for (const ReadyCase& c : cases) {
        SCOPED_TRACE(c.user);
        const QString user = QString::fromLatin1(c.user);
        ASSERT_EQ(start(user, zbtest::demoCredential(user), QString::fromLatin1(c.profile)), QString());
        // Needed besides the empty error: a start-up refused by a message also returns no error
        // but leaves the form not ready. The messages are printed to show the reason.
        ASSERT_TRUE(form->Listo()) << messageTexts().join(u'|').toStdString();
        EXPECT_TRUE(Scripted(*this).requests().isEmpty()) << messageTexts().join(u'|').toStdString();
        QStringList names;
        for (int i = 0; i < form->cmbEmpresa->count(); ++i)
            names.append(form->cmbEmpresa->itemText(i));
        EXPECT_EQ(names, c.companies);
        // The number before the type letter, 1 in all four profiles, selects the company, and the
        // application's tag carries the same number.
        EXPECT_EQ(form->cmbEmpresa->CodigoActual(), QStringLiteral("1"));
        EXPECT_EQ(zb::Application::instance().Tag(), 1);
        EXPECT_EQ(zb::Application::instance().Title(), QStringLiteral("Cierre de Evaluaciones"));
        EXPECT_EQ(form->BitBtnAcepta->isEnabled(), c.buttonsEnabled);
        EXPECT_EQ(form->ZSDBQbe1->isEnabled(), c.buttonsEnabled);
        EXPECT_EQ(SesionModulo.gBoAuditor, c.auditor);
        // The first part is the user of the fixed workstation, the second the user who logged in.
        EXPECT_EQ(form->pnlUsuario->text(), QStringLiteral("pruebas:") + user);
        EXPECT_EQ(form->pnlPrograma->text(), QStringLiteral("ZBrunal"));
        // The expected line is rebuilt from the session's own values, which differ with the server
        // in use. An empty database name would pass this comparison, so the next check rules it
        // out.
        EXPECT_EQ(form->Vacio01->text(),
                  TFrmFormaProcesos::LineaEstado(QStringLiteral("PG"), SesionModulo.gStBaseDatos,
                                                 SesionModulo.gStServidorBD, QStringLiteral("WS")));
        EXPECT_FALSE(SesionModulo.gStBaseDatos.isEmpty());
        EXPECT_EQ(form->PnlMotor->palette().color(QPalette::Window), QColor(Qt::green));
        EXPECT_EQ(form->CdsGnEmpre.FieldByName(QStringLiteral("NOM_EMPR"))->AsString().trimmed(),
                  QStringLiteral("ZELVAR DEMOSTRACION S.A."));
        EXPECT_EQ(SesionModulo.gSlDigiflags,
                  (QStringList{QStringLiteral("Z0000017"), QStringLiteral("Z0000020")}));
        EXPECT_GT(SesionModulo.gInSessionID, 0);
        EXPECT_GE(form->CantHilos(), 1);
        EXPECT_EQ(SesionModulo.gStDireccionIP, QStringLiteral("10.1.2.3"));
        EXPECT_FALSE(SesionModulo.gStFormatoFecha.isEmpty());
        EXPECT_EQ(form->NotasZelvar->Servidor(), form->DCOMCnction);
        EXPECT_EQ(form->NotasZelvar->Forma(), QStringLiteral("FrmBrunal"));
        EXPECT_EQ(form->NotasZelvar->toolTip(), QStringLiteral("Notas Cierre de Evaluaciones"));
        // Whether notes exist depends on the data, so the expected picture follows the button's
        // own answer.
        EXPECT_EQ(form->NotasZelvar->GlyphName(),
                  form->NotasZelvar->ExistenNotas() ? QStringLiteral("NOTASB") : QStringLiteral("NOTAS"));
        EXPECT_FALSE(zb::Application::instance().Terminated());
        // The same order as in the destructor: first the form, then the shared state it used.
        // Without this the next case would start with the old session, messages and title.
        form.reset();
        Scripted(*this).clear();
        zb::Application::instance().Reset();
        SesionModulo.Limpiar();
    }
}

// A refusal shows itself in one of two ways. Either the start-up keeps an error, or it shows a
// message and asks the application to terminate; in these cases never both.
struct RefusalCase {
    const char* name;
    const char* user;
    const char* credential; // null: the demo credential
    const char* profile;
    const char* error;   // the start-up's error, or null
    const char* message; // the message shown, or null
    bool terminated;
};

TEST_P(ProcessFormStartup, EachRefusalWithItsMessageLeavesTheFormSafe) {
    // The last two cases fail on the profile. 12XSSSS has no known type letter. In 1xCSSSSSNNNN
    // the letter is found, but the text before it, 1x, has to be a whole number.
    const RefusalCase cases[] = {
        {"no user code", "", "zelvar", "1CSSSSSNNNN", nullptr,
         "ZelvaR\rNo Existe Usuario de Conexión a ZelvaR!!", true},
        {"wrong credential", "ZELVAR", "equivocada", "1CSSSSSNNNN",
         "Error al iniciar sesión: Usuario o credencial no válidos.", nullptr, false},
        {"server refusal", "BLOQUEO", nullptr, "1CSSSSSNNNN", nullptr,
         "ZelvaR\rUsuario bloqueado. Consulte con el administrador del sistema.", true},
        {"no companies", "SINEMPR", nullptr, "1CSSSSSNNNN", nullptr,
         "ZelvaR\rEl usuario SINEMPR no tiene empresas asignadas.", true},
        {"no type letter", "ZELVAR", nullptr, "12XSSSS", "Tipo de Usuario Inválido", nullptr, false},
        {"company not a number", "ZELVAR", nullptr, "1xCSSSSSNNNN", "'1x' no es un valor entero válido",
         nullptr, false},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString user = QString::fromLatin1(c.user);
        const QString credential =
            c.credential ? QString::fromLatin1(c.credential) : zbtest::demoCredential(user);
        // Compared even when no error is expected, so a message case that also failed with an
        // error would be noticed.
        EXPECT_EQ(start(user, credential, QString::fromLatin1(c.profile)),
                  c.error ? QString::fromUtf8(c.error) : QString());
        EXPECT_EQ(messageTexts(), c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList());
        EXPECT_EQ(zb::Application::instance().Terminated(), c.terminated);
        // However the start-up ended, the user must be left with nothing to run: no companies to
        // choose and both buttons off.
        EXPECT_FALSE(form->Listo());
        EXPECT_FALSE(form->BitBtnAcepta->isEnabled());
        EXPECT_FALSE(form->ZSDBQbe1->isEnabled());
        EXPECT_EQ(form->cmbEmpresa->count(), 0);
        form.reset();
        Scripted(*this).clear();
        zb::Application::instance().Reset();
        SesionModulo.Limpiar();
    }
}

TEST_P(ProcessFormStartup, ServerRefusalMessageCarriesTheProgramTitle) {
    // The returned error is not looked at, because this refusal arrives as a message.
    start(QStringLiteral("BLOQUEO"), zbtest::demoCredential(QStringLiteral("BLOQUEO")),
          QStringLiteral("1CSSSSSNNNN"));
    ASSERT_EQ(Scripted(*this).requests().size(), 1);
    EXPECT_EQ(Scripted(*this).requests().first().caption, QStringLiteral("Cierre de Evaluaciones"));
    EXPECT_EQ(Scripted(*this).requests().first().icon, zb::DlgIcon::Error);
}

// The form's counters run over its own scratch dataset and session; the demo's document types of company 1.
TEST_P(ProcessFormStartup, DocumentCountersThroughTheFormsScratchDataset) {
    ASSERT_EQ(start(QStringLiteral("ZELVAR"), zbtest::demoCredential(QStringLiteral("ZELVAR")),
                    QStringLiteral("1CSSSSSNNNN")),
              QString());
    ASSERT_TRUE(form->Listo());
    const QDateTime marzo2019 = QDate(2019, 3, 15).startOfDay();
    EXPECT_EQ(form->Leer_Consecutivo(1, 4, marzo2019), 0); // not numbered online
    EXPECT_TRUE(form->Actualizar_Consecutivo(1, 4, marzo2019));
    // The same result must hold for the advance: a period past its maximum gives no number and
    // cannot be moved.
    EXPECT_EQ(form->Leer_Consecutivo(1, 2, marzo2019), -2); // the annual 2019 period passed its maximum
    EXPECT_FALSE(form->Actualizar_Consecutivo(1, 2, marzo2019));
    EXPECT_EQ(form->Leer_Consecutivo(1, 60000, marzo2019), -1);
    // The starting number is not fixed, since the demo data may have been advanced before. The
    // test therefore compares with what it read: after one advance the next read must give one
    // more.
    const qint32 mensual = form->Leer_Consecutivo(1, 3, marzo2019);
    ASSERT_GT(mensual, 0);
    EXPECT_TRUE(form->Actualizar_Consecutivo(1, 3, marzo2019));
    EXPECT_EQ(form->Leer_Consecutivo(1, 3, marzo2019), mensual + 1);
    // The counters borrow the form's scratch dataset and must leave it closed, ready for its next
    // use.
    EXPECT_EQ(form->CdsTemporal.Active(), false);
}

TEST_P(ProcessFormStartup, CompanyChangeRetargetsTheSessionAndColoursThePanels) {
    ASSERT_EQ(start(QStringLiteral("ZELVAR"), zbtest::demoCredential(QStringLiteral("ZELVAR")),
                    QStringLiteral("1CSSSSSNNNN")),
              QString());
    ASSERT_TRUE(form->Listo());
    const QColor face = QApplication::palette().color(QPalette::Button);
    const QColor tooltip = QApplication::palette().color(QPalette::ToolTipBase);
    // If the two colours were equal, the panel checks below would pass whatever the form did, so
    // the test stops here in that case.
    ASSERT_NE(face, tooltip);
    EXPECT_EQ(readSessionCompany(), QStringLiteral("1"));
    EXPECT_EQ(form->pnlUsuario->palette().color(QPalette::Window), face);

    ASSERT_TRUE(form->cmbEmpresa->SeleccionarCodigo(QStringLiteral("2")));
    // The handler is called directly, as it is the step that tells the server, reloads the
    // company's data and colours the panels.
    form->cmbEmpresaChange();
    EXPECT_EQ(SesionModulo.gStCodEmpresa, QStringLiteral("2"));
    EXPECT_EQ(zb::Application::instance().Tag(), 2);
    // Read from the server's session row, which shows that the change went beyond the form's own
    // fields.
    EXPECT_EQ(readSessionCompany(), QStringLiteral("2"));
    EXPECT_EQ(form->CdsGnEmpre.FieldByName(QStringLiteral("NOM_EMPR"))->AsString().trimmed(),
              QStringLiteral("INDUSTRIAS NIMBRO LTDA."));
    // Company 2 gives these four panels the tooltip colour. Going back to company 1, the one named
    // in the profile, must restore the button colour on the same four.
    for (QLabel* panel : {form->PD, form->pnlUsuario, form->pnlPrograma, form->pnlEmpresa})
        EXPECT_EQ(panel->palette().color(QPalette::Window), tooltip) << panel->objectName().toStdString();

    ASSERT_TRUE(form->cmbEmpresa->SeleccionarCodigo(QStringLiteral("1")));
    form->cmbEmpresaChange();
    EXPECT_EQ(readSessionCompany(), QStringLiteral("1"));
    for (QLabel* panel : {form->PD, form->pnlUsuario, form->pnlPrograma, form->pnlEmpresa})
        EXPECT_EQ(panel->palette().color(QPalette::Window), face) << panel->objectName().toStdString();
}

// A company the server does not let the user work for leaves the session, the form and the combo on the
// company they had.
TEST_P(ProcessFormStartup, CompanyTheUserMayNotUseIsRefused) {
    ASSERT_EQ(start(QStringLiteral("DIGITA"), zbtest::demoCredential(QStringLiteral("DIGITA")),
                    QStringLiteral("1DNNNNNNNNN")),
              QString());
    // The combo keeps codes and names in two parallel lists, so both need the new entry for index
    // 1 to mean company 2. This offers the user a company that the server does not grant.
    form->cmbEmpresa->Codigos().append(QStringLiteral("2"));
    form->cmbEmpresa->addItem(QStringLiteral("INDUSTRIAS NIMBRO LTDA."));
    form->cmbEmpresa->setCurrentIndex(1);
    try {
        form->cmbEmpresaChange();
        ADD_FAILURE() << "the change was accepted";
    } catch (const zb::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Usuario No tiene permiso de acceso a ésta empresa!!!"));
    }
    // The refusal has to undo everything: session, tag and combo go back to company 1, and the
    // server's row must still say 1.
    EXPECT_EQ(SesionModulo.gStCodEmpresa, QStringLiteral("1"));
    EXPECT_EQ(zb::Application::instance().Tag(), 1);
    EXPECT_EQ(form->cmbEmpresa->CodigoActual(), QStringLiteral("1"));
    EXPECT_EQ(readSessionCompany(), QStringLiteral("1"));

    // With no company left to choose, the same text is shown as a message and the application is
    // asked to terminate. The refusal above was thrown and not shown, so this is the one message
    // in the list.
    form->cmbEmpresa->clear();
    form->cmbEmpresa->Codigos().clear();
    form->cmbEmpresaChange();
    EXPECT_EQ(messageTexts(),
              QStringList{QStringLiteral("Usuario No tiene permiso de acceso a ésta empresa!!!")});
    EXPECT_TRUE(zb::Application::instance().Terminated());
}

TEST_P(ProcessFormStartup, DigiflagsDialogListsTheCompanysRows) {
    ASSERT_EQ(start(QStringLiteral("ZELVAR"), zbtest::demoCredential(QStringLiteral("ZELVAR")),
                    QStringLiteral("1CSSSSSNNNN")),
              QString());
    struct Expected {
        const char* company;
        QStringList rows; // code=value
    };
    // The query takes the company's own rows and those stored for company 0, so a code can appear
    // twice, as Z0000017 does for company 1 with both N and S.
    const Expected expected[] = {
        {"1", {QStringLiteral("Z0000017=N"), QStringLiteral("Z0000017=S"), QStringLiteral("Z0000020=S")}},
        {"2", {QStringLiteral("Z0000017=N"), QStringLiteral("Z0000020=S")}},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.company);
        ASSERT_TRUE(form->cmbEmpresa->SeleccionarCodigo(QString::fromLatin1(e.company)));
        form->cmbEmpresaChange();
        QStringList rows;
        QString description;
        // The scripted dialogs call this function in place of a real modal loop, so the dialog is
        // read here while it exists. The cast to a reference throws if some other dialog is
        // opened.
        Scripted(*this).onModal([&](QDialog& dialog) {
            auto& digiflags = dynamic_cast<TDlgDigiflags&>(dialog);
            dialog.show(); // its show event loads the rows
            TDataSet& query = digiflags.QryGnDigif;
            for (query.First(); !query.Eof(); query.Next()) {
                // Codes and values are trimmed because padding from the database would spoil the
                // comparison.
                rows.append(query.FieldByName(QStringLiteral("COD_VARI"))->AsString().trimmed() + u'=' +
                            query.FieldByName(QStringLiteral("VAL_VARI"))->AsString().trimmed());
                description = query.FieldByName(QStringLiteral("DtfDesVari"))->AsString();
            }
            return int(QDialog::Accepted);
        });
        form->MnuDigiflagsClick();
        // Sorted so that the order in which the rows arrive does not matter.
        rows.sort();
        EXPECT_EQ(rows, e.rows);
        EXPECT_FALSE(description.isEmpty());
    }
    // The list is not cleared between the two companies, so the dialog must appear in it twice.
    EXPECT_EQ(Scripted(*this).modalDialogs(),
              (QStringList{QStringLiteral("TDlgDigiflags"), QStringLiteral("TDlgDigiflags")}));
}

TEST_P(ProcessFormStartup, CloseRecordsTheExitAndSurvivesAGoneServer) {
    ASSERT_EQ(start(QStringLiteral("ZELVAR"), zbtest::demoCredential(QStringLiteral("ZELVAR")),
                    QStringLiteral("1CSSSSSNNNN")),
              QString());
    // Taken before closing, so the query below does not depend on what closing does to the session
    // values.
    const int session = SesionModulo.gInSessionID;
    form->close();
    // The form object still exists after close(), so its connection can be used to look for the
    // exit time in the session row.
    SClientDataSet query;
    query.SetRemoteServer(form->DCOMCnction);
    query.SetProviderName(QStringLiteral("DtsPTemporal"));
    query.SetCommandText(QStringLiteral("SELECT FEC_SALI FROM GN_SESPR WHERE RMT_IPRO = :ID"));
    query.ParamByName(QStringLiteral("ID"))->SetAsInteger(session);
    query.Open();
    EXPECT_FALSE(query.FieldByName(QStringLiteral("FEC_SALI"))->IsNull());
    // The server end of the connection gone: closing still succeeds, silently.
    form->DCOMCnction->SetComputerName(QStringLiteral("127.0.0.1:1"));
    form->show();
    form->close();
    // The messages were not cleared since the start, so this covers both closes.
    EXPECT_TRUE(Scripted(*this).requests().isEmpty());
}

TEST_P(ProcessFormStartup, ShownAgainTheStartupDoesNotRunAgain) {
    ASSERT_EQ(start(QStringLiteral("ZELVAR"), zbtest::demoCredential(QStringLiteral("ZELVAR")),
                    QStringLiteral("1CSSSSSNNNN")),
              QString());
    // A second login would bring a new session number, so keeping this one shows that none took
    // place.
    const int session = SesionModulo.gInSessionID;
    // Moves away from the company in the profile; a repeated start-up would put the session back
    // on company 1.
    ASSERT_TRUE(form->cmbEmpresa->SeleccionarCodigo(QStringLiteral("2")));
    form->cmbEmpresaChange();
    form->hide();
    form->show();
    form->RethrowStartupError();
    EXPECT_EQ(SesionModulo.gInSessionID, session);
    EXPECT_EQ(SesionModulo.gStCodEmpresa, QStringLiteral("2"));
    // Two codes came with the login. Filling the list a second time would be seen here.
    EXPECT_EQ(SesionModulo.gSlDigiflags.size(), 2);
}

// The task administrator's key: the message to its window when the launch number matches, and the key gone
// afterwards, also when it is malformed.
TEST_P(ProcessFormStartup, TaskAdministratorKeyIsUsedOnceEvenWhenMalformed) {
    const QString key = QStringLiteral("\\SOFTWARE\\ZELVAR\\ZBrunal");
    struct KeyCase {
        const char* name;
        QVariant handle; // invalid: no HANDLE value
        bool ready;
    };
    // The host's third command-line parameter is this test program's; its launch number reads as 0.
    const KeyCase cases[] = {
        {"matching launch", 0, true},
        {"other launch", 7, true},
        {"handle missing", QVariant(), false},
        {"handle not a number", QStringLiteral("abc"), false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto& store = *registry;
        // ADMON is written in each case and HANDLE just when the case has one, so the key exists
        // even where its contents are incomplete.
        if (c.handle.isValid()) {
            ASSERT_TRUE(store.writeValue(key, QStringLiteral("HANDLE"), c.handle).ok());
        }
        ASSERT_TRUE(store.writeValue(key, QStringLiteral("ADMON"), 4242).ok());
        auto& recorder = static_cast<RecordingWindowMessages&>(*messages);
        // The recorder lives as long as the test, so a message from the case before would be
        // counted again without this.
        recorder.sent.clear();
        const QString error =
            start(QStringLiteral("ZELVAR"), zbtest::demoCredential(QStringLiteral("ZELVAR")),
                  QStringLiteral("1CSSSSSNNNN"));
        // A missing or unreadable launch number makes the start-up fail, while a number that
        // merely differs lets it go on without a message.
        EXPECT_EQ(error.isEmpty(), c.ready) << error.toStdString();
        EXPECT_EQ(form->Listo(), c.ready);
        // Holds for the failed start-ups too. A malformed key left behind would make the next
        // start fail in the same way.
        EXPECT_FALSE(store.keyExists(key));
        // Turned into a std::string because comparing the plain pointers would not compare the
        // text.
        if (std::string(c.name) == "matching launch") {
            // Stops the test if nothing was sent, since the following checks look at the first
            // message. The message goes to the window stored in ADMON and carries the form's own
            // window in wParam.
            ASSERT_EQ(recorder.sent.size(), 1);
            EXPECT_EQ(recorder.sent.first().window, 4242u);
            EXPECT_EQ(recorder.sent.first().message, 1029u);
            EXPECT_EQ(recorder.sent.first().wParam, static_cast<qintptr>(form->winId()));
            EXPECT_EQ(recorder.sent.first().lParam, 0);
            // The form has remembered window 4242 although the registry key is already gone.
            form->MostrarAdmonTareas();
            EXPECT_EQ(static_cast<RecordingDesktop&>(*desktop).calls,
                      (QStringList{QStringLiteral("restore 4242"), QStringLiteral("foreground 4242")}));
        } else {
            EXPECT_TRUE(recorder.sent.isEmpty());
        }
        form.reset();
        zb::Application::instance().Reset();
        SesionModulo.Limpiar();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ProcessFormStartup, zbtest::kBackends, zbtest::backendName);

// The closing form's selection: the evaluations of the current company, through the selection button.
class TFrmSeleccion : public TFrmPrueba {
public:
    // The selection is fully prepared in the constructor, because the start-up on showing already
    // runs the company change and the host's filter against it. It uses the form's own connection,
    // so the form's login serves it as well.
    TFrmSeleccion() {
        Seleccion.SetName(QStringLiteral("CdsEdEstdl"));
        Seleccion.SetRemoteServer(DCOMCnction);
        Seleccion.SetProviderName(QStringLiteral("DtsPEdEstdl"));
        Seleccion.SetCommandText(zbtest::kEvaluationSelection);
        Seleccion.CreateField(QStringLiteral("RMT_EVAL"), rpc::FieldType::Integer);
        Seleccion.CreateField(QStringLiteral("COD_EMPL"), rpc::FieldType::Integer);
        ZSDBQbe1->SetDataset(&Seleccion);
        ZSDBQbe1->SetTag(1);
        // Placed inside the scroll area without a server. The test then expects the form to have
        // given it the connection, which the start-up must do for lookup buttons it finds there.
        // The parent widget owns it.
        Lupa = new TZPField(ScrollBox->widget());
    }
    SClientDataSet Seleccion;
    TZPField* Lupa;
};

// The host's filter selects through the button, with the company condition qualified by it; a filter that
// names no field of the selection leaves the empty selection of the company change.
TEST_P(ProcessFormStartup, HostFilterSelectsThroughTheButton) {
    // The condition is the part between the double quotes; the x and y around it are not used. The
    // first filter leaves two rows of employee 1000003 and the other two leave none.
    const struct {
        const char* filter;
        int rows;
    } cases[] = {
        {"x \"AND ES.COD_EMPL = 1000003\" y", 2},
        {"x \"AND ES.IND_CALI = 'N'\"", 0},
        {"\"AND 1 = 1\"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        // Does not go through start(), because that helper builds the plain test form, which has
        // no selection.
        SesionModulo.AsignarArgumentos({QStringLiteral("WS"), QString(), QString(), QStringLiteral("ZELVAR"),
                                        zbtest::demoCredential(QStringLiteral("ZELVAR")),
                                        QStringLiteral("1CSSSSSNNNN"), QString::fromLatin1(c.filter),
                                        QStringLiteral("1.0.0;01/02/2024")});
        auto seleccion = std::make_unique<TFrmSeleccion>();
        seleccion->show();
        ASSERT_NO_THROW(seleccion->RethrowStartupError());
        ASSERT_TRUE(seleccion->Listo()) << messageTexts().join(u'|').toStdString();
        // The filter is used once: after the start-up its mark is off, so later selections are not
        // filtered by the host.
        EXPECT_FALSE(SesionModulo.gBoAplicarFiltro);
        // An open selection without rows is the expected result for two of the cases. This check
        // tells it from a selection that was never opened, for which a count of 0 would mean
        // nothing.
        ASSERT_TRUE(seleccion->Seleccion.Active());
        if (c.rows > 0) {
            EXPECT_EQ(seleccion->Seleccion.RecordCount(), c.rows);
            EXPECT_EQ(seleccion->Seleccion.FieldByName(QStringLiteral("COD_EMPL"))->AsInteger(), 1000003);
        } else {
            EXPECT_EQ(seleccion->Seleccion.RecordCount(), 0);
        }
        EXPECT_EQ(seleccion->ZSDBQbe1->FormatoFecha(), SesionModulo.gStFormatoFecha);
        EXPECT_EQ(seleccion->Lupa->Servidor(), seleccion->DCOMCnction);
        EXPECT_EQ(seleccion->Lupa->size(), QSize(28, 28));
        seleccion.reset();
        zb::Application::instance().Reset();
        SesionModulo.Limpiar();
    }
}

// --- Rules as tables --------------------------------------------------------------------------------------

TEST(ProcessFormRules, TypeLetterPosition) {
    // Positions count from 1, and 0 means no type letter. The first letter met is not always the
    // one that counts: 5DSSCSSNNNN gives 5 for its C although a D stands at 2, and 9ADNNN gives 3
    // for its D although an A stands at 2.
    const struct {
        const char* profile;
        int position;
    } cases[] = {
        {"12CSSSSSNNNN", 3},
        {"7DNNNNNNNNN", 2},
        {"5DSSCSSNNNN", 5},
        {"1ANNNNNNNNN", 2},
        {"9ADNNN", 3},
        {"12XSSS", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFrmFormaProcesos::PosicionTipo(QString::fromLatin1(c.profile)), c.position) << c.profile;
}

TEST(ProcessFormRules, CommaText) {
    // Quotes protect commas and spaces, so A, B y C stays one item, and a doubled quote inside
    // them stands for one. Outside quotes a space separates just as a comma does. A comma at the
    // end adds an empty item, while an empty text gives no items at all.
    const struct {
        const char* text;
        QStringList items;
    } cases[] = {
        {"1,2", {QStringLiteral("1"), QStringLiteral("2")}},
        {"\"ZELVAR S.A.\",\"A, B y C\"", {QStringLiteral("ZELVAR S.A."), QStringLiteral("A, B y C")}},
        {"\"Dice \"\"hola\"\"\",x", {QStringLiteral("Dice \"hola\""), QStringLiteral("x")}},
        {"uno dos", {QStringLiteral("uno"), QStringLiteral("dos")}},
        {"a,", {QStringLiteral("a"), QString()}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFrmFormaProcesos::SepararTextoComas(QString::fromLatin1(c.text)), c.items) << c.text;
}

TEST(ProcessFormRules, StatusLineAndEngineColour) {
    // For ORA the base stays blank and its name NOMINA takes the server's place, so SRV01 is not
    // shown. Tracing turns the panel yellow whatever the engine, and an engine that is not known
    // gets an invalid colour.
    const struct {
        const char* engine;
        bool trace;
        const char* line;
        QColor colour;
    } cases[] = {
        {"ORA", false, "    Motor :ORA  Base:                Servidor: NOMINA     Protocolo: WS",
         QColor(Qt::red)},
        {"MSSQL", false, "    Motor :MSSQL  Base: NOMINA  Servidor: SRV01     Protocolo: WS",
         QColor(Qt::blue)},
        {"PG", false, "    Motor :PG  Base: NOMINA  Servidor: SRV01     Protocolo: WS", QColor(Qt::green)},
        {"PG", true, "    Motor :PG  Base: NOMINA  Servidor: SRV01     Protocolo: WS", QColor(255, 255, 6)},
        {"ORA", true, "    Motor :ORA  Base:                Servidor: NOMINA     Protocolo: WS",
         QColor(255, 255, 6)},
        {"DB2", false, "    Motor :DB2  Base: NOMINA  Servidor: SRV01     Protocolo: WS", QColor()},
    };
    for (const auto& c : cases) {
        const QString engine = QString::fromLatin1(c.engine);
        EXPECT_EQ(TFrmFormaProcesos::LineaEstado(engine, QStringLiteral("NOMINA"), QStringLiteral("SRV01"),
                                                 QStringLiteral("WS")),
                  QString::fromLatin1(c.line));
        EXPECT_EQ(TFrmFormaProcesos::ColorMotor(engine, c.trace), c.colour) << c.engine;
    }
}

TEST(ProcessFormRules, DigiflagCondition) {
    // This part is the same for any list of codes: rows of the company or of company 0, and of the
    // country or of country 0. The two values are parameters, while the codes are written into the
    // text.
    const QString base =
        QStringLiteral(" SELECT COD_VARI, DES_VARI, VAL_VARI  FROM GN_DIGIF  WHERE ((EMP_VARI = "
                       ":EMPVARI) OR (EMP_VARI = 0)) AND        ((PAI_VARI = :PAIVARI) OR (PAI_VARI = 0))");
    // Codes are joined with OR inside one pair of parentheses, so the company and country
    // conditions apply to all of them. A quote in a code is doubled to keep the statement whole.
    // An empty list adds nothing, and the rows are then not limited by code.
    const struct {
        QStringList codes;
        const char* condition;
    } cases[] = {
        {{QStringLiteral("Z0000017")}, " AND (COD_VARI = 'Z0000017' )"},
        {{QStringLiteral("Z0000017"), QStringLiteral("Z0000020")},
         " AND (COD_VARI = 'Z0000017'  OR COD_VARI = 'Z0000020' )"},
        {{QStringLiteral("O'BRIEN")}, " AND (COD_VARI = 'O''BRIEN' )"},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TDlgDigiflags::SentenciaDigiflags(c.codes), base + QString::fromLatin1(c.condition));
}

// The kind follows from the real class of the error, which is passed as a pointer to its base. A
// standard error counts as X like the application's own, running out of memory gives an empty
// kind, and no error object at all gives G.
TEST(ProcessFormRules, ErrorKinds) {
    const zb::EDatabaseError database(QStringLiteral("d"));
    const zb::EConvertError conversion(QStringLiteral("c"));
    const zb::Exception other(QStringLiteral("x"));
    const std::runtime_error standard("s");
    const std::bad_alloc memory;
    EXPECT_EQ(TFrmFormaProcesos::TipoError(&database), QStringLiteral("D"));
    EXPECT_EQ(TFrmFormaProcesos::TipoError(&conversion), QStringLiteral("C"));
    EXPECT_EQ(TFrmFormaProcesos::TipoError(&other), QStringLiteral("X"));
    EXPECT_EQ(TFrmFormaProcesos::TipoError(&standard), QStringLiteral("X"));
    EXPECT_EQ(TFrmFormaProcesos::TipoError(&memory), QString());
    EXPECT_EQ(TFrmFormaProcesos::TipoError(nullptr), QStringLiteral("G"));
}

// --- The form's services without a server -----------------------------------------------------------------

class ProcessFormServices : public ::testing::Test, public FormEnvironment {
protected:
    // The form is created but not shown, so no start-up runs and no server is needed. Tests that
    // depend on session values set them by hand.
    void SetUp() override { form = std::make_unique<TFrmPrueba>(); }
};

TEST_F(ProcessFormServices, RightsTable) {
    // Profile 1C ends right after its letter and is refused, which leaves the permission text
    // empty. 1CSS is already enough, as the second flag is the one that decides for C.
    const struct {
        const char* profile;
        bool allowed;
        bool enabled;
        bool auditor;
        const char* permiso2;
    } cases[] = {
        {"1DNNNNNNNNN", true, true, false, "S"}, {"1CSNSSSNNNN", true, false, false, "N"},
        {"1CSSSSSNNNN", true, true, false, "S"}, {"1ANNNNNNNNN", true, false, true, "N"},
        {"1C", false, false, false, ""},         {"1CSS", true, true, false, "S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        SesionModulo.gStCodUsuario = QStringLiteral("ZELVAR");
        SesionModulo.gStPerfilHost = QString::fromLatin1(c.profile);
        // Worked out before the rights check, which reads the position from the session and does
        // not find it by itself here.
        SesionModulo.gSmPosTipo =
            static_cast<qint16>(TFrmFormaProcesos::PosicionTipo(SesionModulo.gStPerfilHost));
        // Both buttons start off, so an enabled button afterwards must come from the rights check.
        // The opposite direction has its own test below.
        form->BitBtnAcepta->setEnabled(false);
        form->ZSDBQbe1->setEnabled(false);
        form->PgnVerificarPermisos();
        EXPECT_EQ(zb::Application::instance().Terminated(), !c.allowed);
        EXPECT_EQ(messageTexts(),
                  c.allowed
                      ? QStringList()
                      : QStringList{QStringLiteral("El Usuario No Tiene Permiso Para Acceder Al Programa")});
        EXPECT_EQ(form->BitBtnAcepta->isEnabled(), c.enabled);
        EXPECT_EQ(form->ZSDBQbe1->isEnabled(), c.enabled);
        EXPECT_EQ(SesionModulo.gBoAuditor, c.auditor);
        EXPECT_EQ(SesionModulo.gStPermiso2, QString::fromLatin1(c.permiso2));
        // The terminate request stays on the application until it is reset, and the next case
        // would inherit it.
        zb::Application::instance().Reset();
        Scripted(*this).clear();
    }
}

// Buttons the rights refuse stay off even when they were on: nothing of the program runs while the host has
// not yet acted on the terminate request.
TEST_F(ProcessFormServices, RefusedUserGetsTheButtonsDisabled) {
    SesionModulo.gStCodUsuario = QStringLiteral("ZELVAR");
    SesionModulo.gStPerfilHost = QStringLiteral("1C");
    // Position 2 is the C of 1C. No flag follows it, which is what makes the check refuse the
    // user.
    SesionModulo.gSmPosTipo = 2;
    form->PgnVerificarPermisos();
    EXPECT_TRUE(zb::Application::instance().Terminated());
    EXPECT_FALSE(form->BitBtnAcepta->isEnabled());
    EXPECT_FALSE(form->ZSDBQbe1->isEnabled());
}

// A login the real server cannot be made to give: a result or an answer of the caller's choice.
class LoginServer : public zbtest::StandInServer {
public:
    QVariant result = 0;
    QVariant output;
    QString error;

private:
    // The reply repeats the request's id, by which an answer belongs to its call. The greeting
    // gets a version; a call gets its arguments back with a result, and any method other than the
    // login succeeds with 0.
    void answer(QWebSocket* socket, const QVariantMap& request) override {
        QVariantMap reply{{QStringLiteral("id"), request.value(QStringLiteral("id"))}};
        if (request.value(QStringLiteral("op")) == QLatin1String("hello")) {
            reply.insert(QStringLiteral("version"), 1);
        } else {
            QVariantList args = request.value(QStringLiteral("args")).toList();
            const bool login = request.value(QStringLiteral("method")) == QLatin1String("ProgramLogin");
            // The login's second and third arguments are outputs: the array and the error text go
            // back in their places. The size is checked first because writing to an index that
            // does not exist is not allowed.
            if (login && args.size() == 3) {
                args[1] = output;
                args[2] = error;
            }
            reply.insert(QStringLiteral("result"), login ? result : QVariant(0));
            reply.insert(QStringLiteral("args"), args);
        }
        send(socket, reply);
    }
};

// A login answer of the given length with empty texts, for cases in which just the length matters
// or some elements are filled in afterwards.
QVariantList LoginOutput(int elements) {
    QVariantList out;
    for (int i = 0; i < elements; ++i)
        out.append(QString());
    return out;
}

TEST_F(ProcessFormServices, EveryLoginFailureFailsTheStartup) {
    LoginServer server;
    // A result other than 0 fails with the server's text after the prefix. A result of 0 is not
    // enough on its own: with thirteen elements, or with no array, the answer counts as
    // incomplete, and the form says so in its own words.
    const struct {
        const char* name;
        QVariant result;
        QVariant output;
        const char* error;
        const char* message;
    } cases[] = {
        {"result 1", 1, LoginOutput(16), "Licencia vencida", "Error al iniciar sesión: Licencia vencida"},
        {"result 2", 2, LoginOutput(16), "Sesiones agotadas", "Error al iniciar sesión: Sesiones agotadas"},
        {"thirteen elements", 0, LoginOutput(13), "",
         "Error al iniciar sesión: la respuesta del servidor está incompleta."},
        {"no array", 0, QVariant(), "",
         "Error al iniciar sesión: la respuesta del servidor está incompleta."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.result = c.result;
        server.output = c.output;
        server.error = QString::fromUtf8(c.error);
        SesionModulo.Limpiar();
        // Here the server's address travels in the third place, so the suite's server list is not
        // needed; this fixture does not write one.
        SesionModulo.AsignarArgumentos({QStringLiteral("DCOM"), QString(),
                                        QStringLiteral("127.0.0.1:%1").arg(server.port()),
                                        QStringLiteral("ZELVAR"), QStringLiteral("x"),
                                        QStringLiteral("1CSSSSSNNNN"), QString(), QString()});
        form = std::make_unique<TFrmPrueba>();
        form->show();
        try {
            form->RethrowStartupError();
            // Reached only if nothing was thrown. Without it a start-up that wrongly succeeded
            // would pass the message check unnoticed.
            ADD_FAILURE() << "the start-up went on";
        } catch (const zb::Exception& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
        EXPECT_FALSE(form->Listo());
        EXPECT_FALSE(form->BitBtnAcepta->isEnabled());
    }
}

TEST_F(ProcessFormServices, CompaniesArePairedUpToTheShorterList) {
    // With codes 1,2,3 and names UNO,DOS the third code has no name and is dropped. The company of
    // the profile is selected when it is in the list; 9 is not in 4,5, so the first one, 4, is
    // taken.
    const struct {
        const char* codes;
        const char* names;
        const char* profileCompany;
        QStringList shown;
        const char* selected;
    } cases[] = {
        {"1,2,3", "UNO,DOS", "2", {QStringLiteral("UNO"), QStringLiteral("DOS")}, "2"},
        {"1", "UNO,DOS", "1", {QStringLiteral("UNO")}, "1"},
        {"4,5", "CUATRO,CINCO", "9", {QStringLiteral("CUATRO"), QStringLiteral("CINCO")}, "4"},
        {"", "UNO", "1", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codes);
        // Elements 7 and 8 of the login answer carry the codes and the names as comma-separated
        // text.
        QVariantList out = LoginOutput(16);
        out[7] = QString::fromLatin1(c.codes);
        out[8] = QString::fromLatin1(c.names);
        SesionModulo.gStCodEmpresa = QString::fromLatin1(c.profileCompany);
        // Cleared so that the tag seen afterwards was set by this case. In the last case no
        // company is selected and the expected tag is 0, which the 4 of the case before would
        // spoil.
        zb::Application::instance().SetTag(0);
        // The same form serves all cases, so the call must replace the earlier entries and not add
        // to them.
        form->LlenarEmpresas(out);
        QStringList shown;
        for (int i = 0; i < form->cmbEmpresa->count(); ++i)
            shown.append(form->cmbEmpresa->itemText(i));
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(form->cmbEmpresa->Codigos().size(), c.shown.size());
        EXPECT_EQ(form->cmbEmpresa->CodigoActual(), QString::fromLatin1(c.selected));
        EXPECT_EQ(zb::Application::instance().Tag(), QString::fromLatin1(c.selected).toInt());
    }
}

// A dataset with a calculated field and an audit column, three records, some values empty.
class ExportData {
public:
    ExportData() {
        data.CreateField(QStringLiteral("COD_EMPL"), rpc::FieldType::Integer);
        data.CreateField(QStringLiteral("NOM_EMPL"), rpc::FieldType::String, 40);
        data.CreateField(QStringLiteral("ACT_HORA"), rpc::FieldType::String, 20);
        data.CreateField(QStringLiteral("CALCULO"), rpc::FieldType::String, 20, TFieldKind::fkCalculated);
        // The calculated field has a value in every record, so its absence from the text export is
        // a decision of the export and not an empty column.
        data.OnCalcFields = [](TDataSet* d) {
            d->FieldByName(QStringLiteral("CALCULO"))->SetAsString(QStringLiteral("c"));
        };
        data.CreateDataSet();
        const QVariantList rows[] = {{1, QStringLiteral("ANA"), QStringLiteral("08:00")},
                                     {2, QString(), QString()},
                                     {3, QStringLiteral("LUIS"), QStringLiteral("09:30")}};
        for (const QVariantList& row : rows) {
            data.Append();
            // Fields 0 to 2 follow the order of creation above. Field 3 is calculated and is not
            // written here.
            for (int i = 0; i < 3; ++i)
                data.Fields(i)->SetAsVariant(row.at(i));
            data.Post();
        }
        // Makes the appended records the dataset's base data, with no pending changes left.
        data.MergeChangeLog();
        // The middle record is chosen because an export that walks the data and forgets to go back
        // would end somewhere else.
        data.SetRecNo(2);
    }
    TClientDataSet data;
};

// A file that cannot be opened gives a text of its own, so it is not mistaken for an empty file.
QString ReadFile(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

TEST_F(ProcessFormServices, TextExportByAuditRights) {
    ExportData rows;
    form->DtsFrm.SetDataSet(&rows.data);
    // Fields are separated by tabs, and empty values keep theirs: record 2 becomes 2 and one tab,
    // or two tabs for an auditor. ACT_HORA is written for auditors alone, and the calculated field
    // for neither.
    const struct {
        bool auditor;
        const char* text;
    } cases[] = {
        {false, "1\tANA\n2\t\n3\tLUIS\n"},
        {true, "1\tANA\t08:00\n2\t\t\n3\tLUIS\t09:30\n"},
    };
    for (const auto& c : cases) {
        SesionModulo.gBoAuditor = c.auditor;
        // The flag turns into 0 or 1 in the name, giving export0.txt and export1.txt, so the
        // second export does not overwrite the first.
        const QString name = suite->filePath(QStringLiteral("export%1.txt").arg(c.auditor));
        Scripted(*this).answerFileName(name);
        form->MnuTextoClick();
        EXPECT_EQ(ReadFile(name), QString::fromLatin1(c.text));
        // The export walks through the records with the controls switched off. Afterwards the user
        // must be on the same record, with the controls following the data again.
        EXPECT_EQ(rows.data.RecNo(), 2);
        EXPECT_FALSE(rows.data.ControlsDisabled());
    }
    ASSERT_EQ(Scripted(*this).fileRequests().size(), 2);
    EXPECT_EQ(Scripted(*this).fileRequests().first().title, QStringLiteral("ZelvaR - Exportar "));
    EXPECT_EQ(Scripted(*this).fileRequests().first().defaultExt, QStringLiteral("txt"));
    EXPECT_EQ(Scripted(*this).fileRequests().first().filter, QStringLiteral("*.txt|Texto"));
    // Cancelled: nothing written.
    form->MnuTextoClick();
    // No file name was prepared for the third request, so it counts as cancelled and the folder
    // still holds the two files.
    EXPECT_EQ(QDir(suite->path()).entryList({QStringLiteral("*.txt")}).size(), 2);
    // The dataset is a local of the test and is destroyed before the form, so the form's data
    // source must let go of it first.
    form->DtsFrm.SetDataSet(nullptr);
}

TEST_F(ProcessFormServices, TextExportToAnUnwritableFileFailsAndRestores) {
    ExportData rows;
    form->DtsFrm.SetDataSet(&rows.data);
    // The folders in this path do not exist, so the file cannot be opened for writing.
    Scripted(*this).answerFileName(suite->filePath(QStringLiteral("no/existe/export.txt")));
    EXPECT_THROW(form->MnuTextoClick(), zb::Exception);
    // The error leaves the export halfway, so the record, the controls and the cursor have to be
    // restored on that way out as well. A cursor left overridden would stay for the whole
    // application.
    EXPECT_EQ(rows.data.RecNo(), 2);
    EXPECT_FALSE(rows.data.ControlsDisabled());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    form->DtsFrm.SetDataSet(nullptr);
}

TEST_F(ProcessFormServices, XmlExportReadsBack) {
    ExportData rows;
    form->DtsFrm.SetDataSet(&rows.data);
    const QString name = suite->filePath(QStringLiteral("export.xml"));
    Scripted(*this).answerFileName(name);
    form->MnuXMLClick();
    EXPECT_EQ(Scripted(*this).fileRequests().first().filter, QStringLiteral("*.xml|Archivos XML"));
    SClientDataSet back;
    // Reading the file into a fresh dataset shows that it carries its own field definitions, since
    // none are created here.
    back.LoadFromFile(name);
    ASSERT_EQ(back.RecordCount(), 3);
    back.Last();
    EXPECT_EQ(back.FieldByName(QStringLiteral("NOM_EMPL"))->AsString(), QStringLiteral("LUIS"));
    EXPECT_EQ(back.FieldByName(QStringLiteral("COD_EMPL"))->AsInteger(), 3);
    form->DtsFrm.SetDataSet(nullptr);
}

TEST_F(ProcessFormServices, HelpWithAndWithoutHelpIni) {
    SesionModulo.gStCodPrograma = QStringLiteral("ZBrunal");
    const QString ini = suite->filePath(QStringLiteral("Version/help.ini"));
    auto& opener = static_cast<RecordingLauncher&>(*launcher);

    // First stage of three: there is no help.ini yet, so the message names the missing file.
    form->BitBtnAyudaClick();
    EXPECT_EQ(messageTexts(),
              QStringList{QStringLiteral("Archivo %1\rNo Existe en el Disco Duro!!").arg(ini)});

    Scripted(*this).clear();
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Second stage: the file and its section exist but hold no entry for this program. Program
    // code ZBrunal is looked up as module BR.
    file.write("[AYUDAS]\nNM=nomina.chm\n");
    file.close();
    form->BitBtnAyudaClick();
    EXPECT_EQ(messageTexts(),
              QStringList{QStringLiteral("No Existe Seccion en Archivo %1\rPara Modulo BR").arg(ini)});
    EXPECT_TRUE(opener.opened.isEmpty());

    Scripted(*this).clear();
    // Appending puts the new line under the section already written. The key is in lower case
    // while the module is BR, so the search must not depend on case.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("br=/ayudas/brunal.html\n");
    file.close();
    // The help context becomes the part after the # in the address, and the plain path from the
    // file turns into a file address.
    form->HelpContext = 12;
    form->BitBtnAyudaClick();
    EXPECT_TRUE(messageTexts().isEmpty());
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl(QStringLiteral("file:///ayudas/brunal.html#12"))});
}

// Nested modal dialogs keep the form disabled until the outermost one closes.
TEST_F(ProcessFormServices, NestedModalDialogsKeepTheFormDisabled) {
    form->show();
    QDialog outer(form.get());
    QList<bool> enabledSeen;
    // Runs while the outer dialog counts as open. The message inside it is a second modal level,
    // and the form is looked at before and after it. If the end of the inner level enabled the
    // form again, the second value would be true.
    Scripted(*this).onModal([&](QDialog&) {
        enabledSeen.append(form->ScrollBox->isEnabled());
        zb::Platform::get<zb::Dialogs>().message(QStringLiteral("interior"), QString());
        enabledSeen.append(form->ScrollBox->isEnabled());
        return int(QDialog::Accepted);
    });
    zb::Platform::get<zb::Dialogs>().execModal(outer);
    EXPECT_EQ(enabledSeen, (QList<bool>{false, false}));
    // Once the outermost dialog has closed, both the contents and the menu must be usable again.
    EXPECT_TRUE(form->ScrollBox->isEnabled());
    EXPECT_TRUE(form->MnMnuPrincipal->isEnabled());
    EXPECT_TRUE(outer.isEnabled());
}

TEST_F(ProcessFormServices, ResizeCentresTheButtons) {
    form->show();
    // One even and one odd width, so the rounding of the integer division is covered too.
    for (const int width : {700, 1001}) {
        form->resize(width, 500);
        // Pending events are delivered first, so the panel has its new place when it is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(form->PnlOkCancel->x(), (form->width() - form->PnlOkCancel->width()) / 2) << width;
    }
}

TEST_F(ProcessFormServices, HintLine) {
    form->show();
    // The form listens to the application's hint and shows it in this panel. An empty hint must
    // bring back the idle text and not leave the panel blank.
    zb::Application::instance().SetHint(QStringLiteral("Selección y ordenamientos"));
    EXPECT_EQ(form->PD->text(), QStringLiteral("Selección y ordenamientos"));
    zb::Application::instance().SetHint(QString());
    EXPECT_EQ(form->PD->text(), TFrmFormaProcesos::TextoInactivoPD());
    // Sent straight to the button, so the test does not depend on where the real mouse pointer is.
    // Entering shows the button's own hint and leaving clears it.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(form->ZSDBQbe1, &enter);
    EXPECT_EQ(form->PD->text(), QStringLiteral("Selección y ordenamientos"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(form->ZSDBQbe1, &leave);
    EXPECT_EQ(form->PD->text(), TFrmFormaProcesos::TextoInactivoPD());
}

TEST_F(ProcessFormServices, LinkedLibrariesMenuItem) {
    QAction* item = nullptr;
    // Looked up by object name, so the position of the item in the menu may change without
    // breaking the test.
    for (QAction* action : form->MnuParametros->actions()) {
        if (action->objectName() == QLatin1String("MnuParametrosDependInfo"))
            item = action;
    }
    // Stops the test when the item is missing, because the pointer is used right after.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Librerías Vinculadas"));
    item->trigger();
    EXPECT_EQ(Scripted(*this).modalDialogs(), QStringList{QStringLiteral("TDlgDependInfo")});
}

// --- Error display ----------------------------------------------------------------------------------------

// What the library's dialog showed, read while it is open and then closed.
struct ShownError {
    QString title, kind, message, details;
};

class ErrorDisplay : public ProcessFormServices {
protected:
    // Copies a built library into the suite folder under the name that the error display looks
    // for. The caller chooses which one, so a library without the expected function can be put
    // there as well.
    void placeLibrary(const char* source) {
        ASSERT_TRUE(
            QFile::copy(QString::fromLocal8Bit(source), suite->filePath(QStringLiteral("libZNiError.so"))));
    }
    // Runs the display for an error while a timer reads and closes the library's dialog.
    ShownError show(const std::exception* error) {
        // Shared with the timer by value. If no dialog opens, the display returns before the timer
        // fires, and a reference to a local variable would then point to something already gone.
        auto shown = std::make_shared<ShownError>();
        // The display blocks until its dialog is closed, so the timer has to be set beforehand; it
        // fires inside the dialog's own event loop.
        QTimer::singleShot(100, [shown] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Without an open dialog the fields stay empty, and the comparisons in the test then
            // fail instead of the program crashing.
            if (!dialog)
                return;
            shown->title = dialog->windowTitle();
            if (auto* kind = dialog->findChild<QLabel*>(QStringLiteral("LblTipo")))
                shown->kind = kind->text();
            if (auto* message = dialog->findChild<QLabel*>(QStringLiteral("LblMensaje")))
                shown->message = message->text();
            if (auto* details = dialog->findChild<QPlainTextEdit*>(QStringLiteral("MemDetalles")))
                shown->details = details->toPlainText();
            // Comes last: accepting ends the dialog's loop, and after that its labels may no
            // longer exist.
            dialog->accept();
        });
        form->ApplicationEventsException(error);
        return *shown;
    }
};

TEST_F(ErrorDisplay, WithoutTheLibraryAPlainMessage) {
    const zb::Exception error(QStringLiteral("Debe seleccionar un Motivo de Cierre."));
    // No library was placed in the suite folder, so the form falls back to a message of its own:
    // the notice about the missing library, a line break and then the error's text.
    form->ApplicationEventsException(&error);
    ASSERT_EQ(Scripted(*this).requests().size(), 1);
    EXPECT_EQ(Scripted(*this).requests().first().text,
              QStringLiteral("No se ha sido posible cargar la librería de Errores: ZNiError.dll.\r"
                             "Debe seleccionar un Motivo de Cierre."));
    EXPECT_EQ(Scripted(*this).requests().first().caption, QStringLiteral("Cierre de Evaluaciones"));
}

TEST_F(ErrorDisplay, LibraryWithoutTheFunctionStillShowsTheMessage) {
    // This library loads but lacks the function that shows errors. The message is then the error's
    // text alone, since the library itself was found.
    placeLibrary(ZB_OLEAUT_SO);
    const zb::EDatabaseError error(QStringLiteral("La tabla no existe."));
    form->ApplicationEventsException(&error);
    ASSERT_EQ(Scripted(*this).requests().size(), 1);
    EXPECT_EQ(Scripted(*this).requests().first().text, QStringLiteral("La tabla no existe."));
    EXPECT_EQ(Scripted(*this).requests().first().caption, QStringLiteral("Cierre de Evaluaciones"));
}

// Last: once loaded, the library is found again by its name for the rest of the program.
TEST_F(ErrorDisplay, WithTheLibraryEachKindInWords) {
    placeLibrary(ZB_ZNIERROR_SO);
    const zb::EDatabaseError database(QStringLiteral("La tabla no existe."));
    const zb::EConvertError conversion(QStringLiteral("'x' no es un valor entero válido"));
    const zb::Exception other(QStringLiteral("Debe seleccionar un Motivo de Cierre."));
    // The form hands over a short code for each kind, and the library turns it into words. With no
    // error object the kind is general and the message is empty.
    const struct {
        const std::exception* error;
        const char* kind;
        const char* message;
    } cases[] = {
        {&database, "Error de base de datos", "La tabla no existe."},
        {&conversion, "Error de conversión de datos", "'x' no es un valor entero válido"},
        {&other, "Error de la aplicación", "Debe seleccionar un Motivo de Cierre."},
        {nullptr, "Error general", ""},
    };
    for (const auto& c : cases) {
        const ShownError shown = show(c.error);
        EXPECT_EQ(shown.title, QStringLiteral("Cierre de Evaluaciones"));
        EXPECT_EQ(shown.kind, QString::fromUtf8(c.kind));
        EXPECT_EQ(shown.message, QString::fromUtf8(c.message));
        // Details must be present for the general error too, although it has no text.
        EXPECT_FALSE(shown.details.isEmpty());
    }
    // The library opened real dialogs of its own, so none of the four errors went through the
    // plain message.
    EXPECT_TRUE(Scripted(*this).requests().isEmpty());
}

// Errors of event handlers reach the error display through the application's error event.
TEST_F(ErrorDisplay, HandlerErrorsReachTheDisplay) {
    zb::Application::instance().SetOnException(
        [this](const std::exception* E) { form->ApplicationEventsException(E); });
    // The guard catches what the handler throws and passes it to the application's error event;
    // nothing reaches the test as an exception.
    zb::Guard([] { throw zb::EConvertError(QStringLiteral("'x' no es un valor entero válido")); });
    ASSERT_EQ(Scripted(*this).requests().size(), 1);
    // Just the end is compared, because the notice about the library may stand in front of the
    // error's text.
    EXPECT_TRUE(
        Scripted(*this).requests().first().text.endsWith(QStringLiteral("'x' no es un valor entero válido")));
}

} // namespace
