// The closing form driven as a user drives it, offscreen against the real server on both back ends: the
// choices a company offers, the reason check, the selection, runs that end with and without errors, the
// inputs while a run goes on, the error report of the run, and an unload in the middle of a long run.
#include "closing/ClosingTestSupport.h"
#include "closing/DBrunal.h"
#include "closing/UBrunal.h"
#include "closing/UEstProc.h"
#include "closing/UHistorial.h"
#include "closing/UVistaPrevia.h"
#include "closingrun/ClosingServer.h"
#include "controls/DataSetTableModel.h"
#include "controls/RadioGroup.h"
#include "controls/UZelvarDBgrid.h"
#include "controls/ZsCmCod.h"
#include "data/USClientDataSet.h"
#include "data/USDCOMConnection.h"
#include "db/DemoSeed.h"
#include "library/UGnLibre.h"
#include "lookup/DLLUFORM.h"
#include "lookup/ZPField.h"
#include "platform/ScriptedDialogs.h"
#include "platform/core/Application.h"
#include "platform/core/Platform.h"
#include "qbe/QbeTestSupport.h"
#include "qbe/ZDBQBE.h"
#include "support/ServerFixture.h"
#include "support/TestApplication.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class FormTest : public zbtest::BackendTest, public zbtest::WithApplication {
protected:
    void SetUp() override {
        zbtest::BackendTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        open(server().url());
    }

    void open(const QUrl& url) {
        SesionModulo.gStCodUsuario = QStringLiteral("ZELVAR");
        SesionModulo.gStCredencial = zbtest::demoCredential(QStringLiteral("ZELVAR"));
        SesionModulo.gStTipoUsuario = QStringLiteral("C");
        SesionModulo.gStCodEmpresa = QStringLiteral("1");
        SesionModulo.gStProtocolo = QStringLiteral("DCOM");
        SesionModulo.gStServidorApp = url.toString();
        SesionModulo.gStDireccionIP = QStringLiteral("127.0.0.1");
        zb::Application::instance().SetTag(1);
        dtm = std::make_unique<TDtmBrunal>();
        DtmBrunal = dtm.get();
        libre = std::make_unique<TDtmGnLibre>();
        DtmGnLibre = libre.get();
        form = std::make_unique<TFrmBrunal>();
        FrmBrunal = form.get();
        form->DCOMCnction->SetComputerName(url.toString());
        QVariant out;
        QString error;
        ASSERT_EQ(
            form->DCOMCnction->Invoke(QStringLiteral("ProgramLogin"), zbtest::loginArray({}), out, error), 0)
            << error.toStdString();
        SesionModulo.gInSessionID = out.toList().value(12).toInt();
        // The ancestor's start-up is not run: the test has logged in and enables what the rights would.
        form->BitBtnAcepta->setEnabled(true);
        form->CambioEmpresa();
    }

    void TearDown() override {
        form.reset();
        FrmBrunal = nullptr;
        LiberarEstadistica();
        libre.reset();
        DtmGnLibre = nullptr;
        dtm.reset();
        DtmBrunal = nullptr;
        SesionModulo.gInSessionID = 0;
    }

    zb::ScriptedDialogs& dialogs() { return static_cast<zb::ScriptedDialogs&>(*m_dialogs); }
    QStringList messages() const {
        QStringList texts;
        for (const zb::MessageRequest& r : static_cast<zb::ScriptedDialogs&>(*m_dialogs).requests())
            texts << r.text;
        return texts;
    }

    void choose(TRadioGroup* group, int item) { group->Button(item)->click(); }
    void typeReason(const QString& code) {
        form->EdtCodCier->setText(code);
        form->ChequearMotivo();
    }
    // A selection made with the selection button: its dialog gets a criterion on a column (none: every row).
    // Waits until the rows are there (or the failure shown).
    void select(const QString& campo = {}, const QString& criterio = {}) {
        QSignalSpy opened(form.get(), &TFrmBrunal::SeleccionAbierta);
        startSelection(campo, criterio);
        if (form->Consultando()) {
            ASSERT_TRUE(opened.wait(60000));
        }
    }
    // Clicks the selection button and returns while its rows are being fetched.
    void startSelection(const QString& campo = {}, const QString& criterio = {}) {
        dialogs().onModal([campo, criterio](QDialog& dialog) {
            auto* qbe = qobject_cast<TZQBE*>(&dialog);
            if (!qbe)
                return int(QDialog::Rejected);
            if (!campo.isEmpty())
                zbtest::typeCriterion(*qbe, campo, criterio);
            qbe->BtnAceptar()->click();
            return qbe->result();
        });
        form->ZSDBQbe1->click();
    }
    // Presses "&Aceptar" and waits for the outcome; onTick runs every 30 ms meanwhile.
    bool run(const std::function<void()>& onTick = {}) {
        QSignalSpy ended(form.get(), &TFrmBrunal::CorridaTerminada);
        form->BitBtnAcepta->click();
        inputsWhileRunning = {form->BitBtnAcepta->isEnabled(), form->cmbEmpresa->isEnabled(),
                              form->rdgOpciones->isEnabled(),  form->rdgOpResev->isEnabled(),
                              form->EdtCodCier->isEnabled(),   form->ZPFEd3teva->isEnabled(),
                              form->ZSDBQbe1->isEnabled(),     form->BitBtnErrores->isEnabled()};
        QTimer tick;
        if (onTick) {
            QObject::connect(&tick, &QTimer::timeout, onTick);
            tick.start(30);
        }
        return ended.wait(600000);
    }

    zb::ScopedService<zb::Dialogs> m_dialogs{std::make_unique<zb::ScriptedDialogs>()};
    std::unique_ptr<TDtmBrunal> dtm;
    std::unique_ptr<TDtmGnLibre> libre;
    std::unique_ptr<TFrmBrunal> form;
    QList<bool> inputsWhileRunning;
};

QList<bool> inputsOf(const TFrmBrunal& form) {
    return {form.BitBtnAcepta->isEnabled(), form.cmbEmpresa->isEnabled(), form.rdgOpciones->isEnabled(),
            form.rdgOpResev->isEnabled(),   form.EdtCodCier->isEnabled(), form.ZPFEd3teva->isEnabled(),
            form.ZSDBQbe1->isEnabled()};
}

struct CompanyCase {
    int company;
    int kinds;
    bool adjustments;
};

TEST_P(FormTest, TheCompanysDigiflagDecidesTheChoicesOffered) {
    for (const CompanyCase c : {CompanyCase{1, 3, true}, CompanyCase{2, 2, false}}) {
        SCOPED_TRACE(c.company);
        zb::Application::instance().SetTag(c.company);
        form->CambioEmpresa();
        EXPECT_EQ(form->rdgOpciones->Items().size(), c.kinds);
        EXPECT_EQ(!form->rdgOpResev->isHidden(), c.adjustments);
        EXPECT_EQ(form->rdgOpciones->ItemIndex(), -1);
        EXPECT_EQ(gBoAjustesTablas, c.adjustments);
    }
}

TEST_P(FormTest, AKindAndAnAdjustmentClearEachOtherAndFixTheReasonWhereNoneIsNeeded) {
    choose(form->rdgOpciones, 2);
    EXPECT_EQ(form->EdtCodCier->text(), QStringLiteral("0"));
    EXPECT_EQ(form->EdtDesCier->text(), QStringLiteral("."));
    EXPECT_FALSE(form->EdtCodCier->isEnabled());
    EXPECT_EQ(form->CodigoOpcion(), QStringLiteral("G"));
    choose(form->rdgOpResev, 1);
    EXPECT_EQ(form->rdgOpciones->ItemIndex(), -1);
    EXPECT_EQ(form->CodigoOpcion(), QStringLiteral("O"));
    EXPECT_EQ(DtmBrunal->QryEdEstdl()->SQL()[0], TDtmBrunal::SqlSeleccion(QStringLiteral("A")));
    choose(form->rdgOpciones, 0);
    EXPECT_EQ(form->rdgOpResev->ItemIndex(), -1);
    EXPECT_TRUE(form->EdtCodCier->isEnabled());
    EXPECT_TRUE(form->EdtCodCier->text().isEmpty());
    EXPECT_EQ(form->CodigoOpcion(), QStringLiteral("R"));
}

struct ReasonCase {
    const char* name;
    int kind;
    const char* code;
    const char* description; // empty: none
    const char* error;       // a fragment of the message shown; empty: none
};

TEST_P(FormTest, TheReasonIsCheckedOnTheServer) {
    const ReasonCase cases[] = {
        {"Retirement", 0, "RET04", "FALLECIMIENTO", ""},
        {"Novelty", 1, "NOV02", "TRASLADO DE DEPENDENCIA", ""},
        {"Unknown", 0, "NOV02", "", "NOV02 no existe"},
        {"Blank", 1, "   ", "", ""},
    };
    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs().clear();
        choose(form->rdgOpciones, c.kind);
        form->EdtCodCier->setText(QString::fromLatin1(c.code));
        form->EdtCodCier->setFocus();
        emit form->EdtCodCier->editingFinished();
        EXPECT_EQ(form->EdtDesCier->text(), QString::fromLatin1(c.description));
        if (*c.error) {
            ASSERT_EQ(messages().size(), 1);
            EXPECT_TRUE(messages().first().contains(QString::fromLatin1(c.error)))
                << messages().first().toStdString();
        } else {
            EXPECT_TRUE(messages().isEmpty());
        }
    }
}

TEST_P(FormTest, TheSelectionNeedsAReasonAndShowsItsRowCount) {
    choose(form->rdgOpciones, 1);
    form->ZSDBQbe1->click();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Debe seleccionar un motivo de cierre.")});
    EXPECT_TRUE(dialogs().modalDialogs().isEmpty()); // the dialog did not open
    EXPECT_FALSE(DtmBrunal->QryEdEstdl()->Active());
    typeReason(QStringLiteral("NOV01"));
    select(QStringLiteral("EM.NOM_EMPL"), QStringLiteral("A%"));
    ASSERT_TRUE(DtmBrunal->QryEdEstdl()->Active());
    EXPECT_TRUE(DtmBrunal->QryEdEstdl()->CommandText().contains(QStringLiteral("ES.COD_EMPR = 1")));
    EXPECT_TRUE(DtmBrunal->QryEdEstdl()->CommandText().contains(QStringLiteral("(EM.NOM_EMPL like 'A%')")))
        << DtmBrunal->QryEdEstdl()->CommandText().toStdString();
    const int rows = DtmBrunal->QryEdEstdl()->RecordCount();
    EXPECT_GT(rows, 0);
    EXPECT_EQ(form->LblNroRegi->text(), QStringLiteral("Nro. de Registros Seleccionados: %1").arg(rows));
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), rows);
    form->BitBtnAcepta->setEnabled(true);
    choose(form->rdgOpciones, 0); // another choice closes the selection
    EXPECT_EQ(form->LblNroRegi->text(), QStringLiteral("Nro. de Registros Seleccionados: 0"));
}

// The rows are fetched by a worker: the form stays live, says it is fetching and holds back the inputs that
// would change or use the selection; a second click starts nothing; the grid then shows the evaluations with
// its columns in their order, the evaluation number first and again before the rating number.
TEST_P(FormTest, TheSelectionIsFetchedWhileTheFormStaysLiveWithItsInputsHeldBack) {
    choose(form->rdgOpciones, 1);
    typeReason(QStringLiteral("NOV01"));
    const QList<bool> before = inputsOf(*form);
    ASSERT_EQ(before, QList<bool>(7, true));
    QSignalSpy opened(form.get(), &TFrmBrunal::SeleccionAbierta);
    startSelection(QStringLiteral("ES.RMT_EVAL"), QStringLiteral("< 9000"));
    ASSERT_TRUE(form->Consultando());
    EXPECT_EQ(inputsOf(*form), QList<bool>(7, false));
    EXPECT_EQ(form->LblNroRegi->text(), QStringLiteral("Consultando los registros seleccionados..."));
    EXPECT_FALSE(DtmBrunal->QryEdEstdl()->Active());
    form->BitBtnAcepta->click(); // disabled; and a run needs the rows
    EXPECT_THROW(form->ZSDBQbe1->Click(), EAbort);
    EXPECT_EQ(dialogs().modalDialogs().size(), 1);
    EXPECT_FALSE(form->Corriendo());
    ASSERT_TRUE(opened.wait(60000));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_FALSE(form->Consultando());
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(inputsOf(*form), before);
    SClientDataSet* qry = DtmBrunal->QryEdEstdl();
    ASSERT_TRUE(qry->Active());
    EXPECT_GT(qry->RecordCount(), 0);
    EXPECT_EQ(form->LblNroRegi->text(),
              QStringLiteral("Nro. de Registros Seleccionados: %1").arg(qry->RecordCount()));

    const QStringList order =
        QStringLiteral(
            "RMT_EVAL COD_EMPL NRO_CONT NOM_EMPL APE_EMPL COD_CARG NOM_CARG COD_NIVE COD_EVAL "
            "NOM_EMPL_1 APE_EMPL_1 NOM_CARG_1 FEC_COMP FEC_INIC FEC_FINA COD_ARBO IDE_ARBO IND_CALI "
            "RMT_NIVE COD_NIV1 COD_NIV2 COD_NIV3 COD_NIV4 COD_NIV5 COD_NIV6 COD_NIV7 COD_GRUP "
            "IND_CONC NUM_ROLE RMT_EVAL RMT_CALI")
            .split(QLatin1Char(' '));
    TDataSetTableModel* grid = form->DBGrid1->Model();
    QStringList shown;
    for (int c = 0; c < grid->columnCount(); ++c)
        shown << grid->FieldOfColumn(c)->FieldName();
    EXPECT_EQ(shown, order);
    EXPECT_EQ(grid->rowCount(), qry->RecordCount());
    EXPECT_EQ(grid->headerData(29, Qt::Horizontal).toString(), QStringLiteral("Consec. Evaluación"));
    EXPECT_EQ(grid->data(grid->index(0, 29)), grid->data(grid->index(0, 0)));
    EXPECT_EQ(grid->data(grid->index(0, 0)).toString(),
              qry->FieldByName(QStringLiteral("RMT_EVAL"))->AsString());

    // An unload while the next selection is being fetched waits for it and frees its rows.
    startSelection();
    ASSERT_TRUE(form->Consultando());
    form.reset();
    FrmBrunal = nullptr;
}

// A selection that cannot be fetched (here the worker's login is refused) says why, as the selection button
// does, and leaves the form as it was: the selection closed, the inputs as the rights and choices left them.
TEST_P(FormTest, ASelectionThatCannotBeFetchedSaysWhyAndLeavesTheFormAsItWas) {
    choose(form->rdgOpciones, 2);
    form->BitBtnAcepta->setEnabled(false); // as a user without the right to run has it
    const QList<bool> before = inputsOf(*form);
    const QString credential = SesionModulo.gStCredencial;
    SesionModulo.gStCredencial = QStringLiteral("no es la clave");
    select(QStringLiteral("ES.RMT_EVAL"), QStringLiteral("< 9000"));
    SesionModulo.gStCredencial = credential;
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().first().startsWith(QStringLiteral("Error al iniciar sesión: ")))
        << messages().first().toStdString();
    EXPECT_TRUE(messages().first().contains(QStringLiteral("\rCriterio de Busqueda :\r")));
    EXPECT_FALSE(DtmBrunal->QryEdEstdl()->Active());
    EXPECT_EQ(form->LblNroRegi->text(), QStringLiteral("Nro. de Registros Seleccionados: 0"));
    EXPECT_EQ(inputsOf(*form), before);
    select();
    EXPECT_TRUE(DtmBrunal->QryEdEstdl()->Active());
}

TEST_P(FormTest, ARunWithoutSelectionOrReasonIsRefused) {
    choose(form->rdgOpciones, 1);
    form->BitBtnAcepta->click();
    form->EdtCodCier->setText(QStringLiteral("XX")); // a code without a description
    form->BitBtnAcepta->click();
    typeReason(QStringLiteral("NOV01"));
    form->BitBtnAcepta->click();
    EXPECT_EQ(messages(), (QStringList{QStringLiteral("Debe seleccionar un Motivo de Cierre."),
                                       QStringLiteral("Debe seleccionar un Motivo de Cierre."),
                                       QStringLiteral("No Ha Seleccionado Registros para Procesar")}));
    EXPECT_FALSE(form->Corriendo());
}

// The two outcomes, one after the other: a clean adjustment, then a general closing over the whole company
// that the demo's special evaluations make end with errors, and its report.
TEST_P(FormTest, RunsEndSuccessfullyOrWithErrorsAndTheReportShowsTheRunsRows) {
    choose(form->rdgOpResev, 0);
    select(QStringLiteral("ES.RMT_EVAL"), QStringLiteral("< 9000"));
    const int clean = DtmBrunal->QryEdEstdl()->RecordCount();
    ASSERT_TRUE(run());
    EXPECT_EQ(inputsWhileRunning, QList<bool>(8, false));
    ASSERT_GE(messages().size(), 2);
    EXPECT_TRUE(messages()[0].startsWith(QStringLiteral("Podrá consultar el estado del proceso")));
    EXPECT_TRUE(messages().last().endsWith(
        QStringLiteral("Registros procesados: %1 de %1\rProceso Terminado Exitosamente.").arg(clean)))
        << messages().last().toStdString();
    EXPECT_TRUE(messages().last().startsWith(QStringLiteral("Tiempo Total de Liquidación: ")));
    EXPECT_EQ(dialogs().requests().last().icon, zb::DlgIcon::Information);
    EXPECT_FALSE(form->BitBtnErrores->isEnabled());
    EXPECT_TRUE(form->BitBtnAcepta->isEnabled());
    EXPECT_FALSE(DtmBrunal->QryEdEstdl()->Active());

    dialogs().clear();
    choose(form->rdgOpciones, 2);
    select();
    ASSERT_TRUE(run());
    EXPECT_TRUE(messages().last().endsWith(QStringLiteral("Proceso Terminado con Errores. Ver Detalle.")))
        << messages().last().toStdString();
    EXPECT_EQ(dialogs().requests().last().icon, zb::DlgIcon::Error);
    EXPECT_TRUE(form->BitBtnErrores->isEnabled());
    EXPECT_EQ(form->EmpresaCorrida(), 1);

    // The report is of the run's company even after another company was chosen.
    zb::Application::instance().SetTag(2);
    form->CambioEmpresa();
    form->BitBtnErrores->click();
    EXPECT_EQ(dialogs().modalDialogs().last(), QStringLiteral("QPrintPreviewDialog"));
    EXPECT_EQ(DtmGnLibre->gSmCodigoEmpresa, 1);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("errores.pdf"));
    SClientDataSet* empresa = &form->CdsGnEmpre; // the run's company row, as the company change opens it
    empresa->Close();
    empresa->ParamByName(QStringLiteral("PSM_COD_EMPR"))->SetAsSmallInt(1);
    empresa->Open();
    DtmGnLibre->ExportarRptError(SesionModulo.gInSessionID, empresa, pdf);
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString page = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(page.contains(QStringLiteral("no tiene factores calificados"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("Reporte de Errores")));
}

// The worker's end arrives while a poll of the statistics waits for its answer on the form's connection:
// the rest of the run waits for the connection instead of failing, and the outcome is the run's.
TEST_P(FormTest, ARunThatEndsDuringAPollOfItsStatisticsShowsItsOutcome) {
    choose(form->rdgOpResev, 0);
    select(QStringLiteral("ES.RMT_EVAL"), QStringLiteral("< 9000"));
    const int clean = DtmBrunal->QryEdEstdl()->RecordCount();
    QSignalSpy ended(form.get(), &TFrmBrunal::CorridaTerminada);
    form->BitBtnAcepta->click();
    for (int i = 0; i < 60000 && !form->HiloAcabado(); ++i)
        QThread::msleep(1);
    ASSERT_TRUE(form->HiloAcabado());
    form->BitBtnActualizar->click(); // the worker's end is taken up while this poll waits
    ASSERT_TRUE(ended.count() > 0 || ended.wait(60000));
    EXPECT_TRUE(messages().last().endsWith(
        QStringLiteral("Registros procesados: %1 de %1\rProceso Terminado Exitosamente.").arg(clean)))
        << messages().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(form->BitBtnAcepta->isEnabled());
}

// The reason of a closing picked from the lookup's list, for each kind that takes one, and then a run with
// it: the list is the kind's reasons of the company, the pick fills code and description, and the closing
// records the picked reason on the evaluations it closes.
TEST_P(FormTest, AReasonPickedFromTheListForEachKindIsTheRunsReason) {
    TCaptura captura;
    Captura = &captura;
    const std::unique_ptr<TCaptura*, void (*)(TCaptura**)> sinCaptura(&Captura,
                                                                      [](TCaptura** c) { *c = nullptr; });
    struct Caso {
        int kind;
        const char* tabla;
        const char* code;
        const char* description;
    };
    const Caso casos[] = {{0, "NM_MDEJA", "RET03", "PENSION DE VEJEZ"},
                          {1, "NM_MAUSE", "NOV02", "TRASLADO DE DEPENDENCIA"}};
    choose(form->rdgOpciones, 2); // the general closing and the adjustments take no reason
    EXPECT_FALSE(form->ZPFEd3teva->isEnabled());
    choose(form->rdgOpResev, 0);
    EXPECT_FALSE(form->ZPFEd3teva->isEnabled());
    // A company of its own, whose evaluations no other test closes.
    zb::Application::instance().SetTag(2);
    form->CambioEmpresa();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tabla);
        dialogs().clear();
        choose(form->rdgOpciones, c.kind);
        ASSERT_TRUE(form->ZPFEd3teva->isEnabled());
        QString statement;
        int rows = 0;
        dialogs().onModal([&](QDialog& dialog) {
            auto& lista = static_cast<TCaptura&>(dialog);
            statement = lista.CdsTmp().CommandText();
            rows = lista.CdsTmp().RecordCount();
            const QString key = QString::fromLatin1(c.kind == 0 ? "COD_MDEJ" : "COD_MAUS");
            EXPECT_TRUE(lista.CdsTmp().Locate(key, QString::fromLatin1(c.code)));
            lista.BitBtnAceptar()->click();
            return lista.result();
        });
        form->ZPFEd3teva->click();
        EXPECT_TRUE(statement.contains(QString::fromLatin1(c.tabla))) << statement.toStdString();
        EXPECT_TRUE(statement.contains(QStringLiteral("COD_EMPR = 2"))) << statement.toStdString();
        EXPECT_EQ(rows, 4);
        EXPECT_EQ(form->EdtCodCier->text(), QString::fromLatin1(c.code));
        EXPECT_EQ(form->EdtDesCier->text(), QString::fromLatin1(c.description));
        EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('|')).toStdString();
    }
    // Cancelling the list leaves the reason as it was.
    dialogs().onModal([](QDialog&) { return int(QDialog::Rejected); });
    form->ZPFEd3teva->click();
    EXPECT_EQ(form->EdtCodCier->text(), QStringLiteral("NOV02"));
    choose(form->rdgOpciones, 1);
    dialogs().onModal([](QDialog& dialog) {
        auto& lista = static_cast<TCaptura&>(dialog);
        EXPECT_TRUE(lista.CdsTmp().Locate(QStringLiteral("COD_MAUS"), QStringLiteral("NOV04")));
        lista.BitBtnAceptar()->click();
        return lista.result();
    });
    form->ZPFEd3teva->click();
    ASSERT_EQ(form->EdtDesCier->text(), QStringLiteral("INCAPACIDAD PROLONGADA"));
    select(QStringLiteral("ES.RMT_EVAL"), QStringLiteral("< 9000"));
    ASSERT_TRUE(DtmBrunal->QryEdEstdl()->Active());
    ASSERT_TRUE(run());

    SClientDataSet closed;
    closed.SetRemoteServer(form->DCOMCnction);
    closed.SetProviderName(QStringLiteral("DtsPTemporal"));
    closed.SetCommandText(
        QStringLiteral("SELECT COUNT(*) AS N FROM ED_ESTDL WHERE COD_EMPR = 2 AND IND_CIER = 'S' "
                       "AND TIP_CIER = 'N' AND MOT_CIER = 'NOV04'"));
    closed.Open();
    EXPECT_GT(closed.FieldByName(QStringLiteral("N"))->AsInteger(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, FormTest, zbtest::kBackends, zbtest::backendName);

// A long run: the statistics move while it goes, and the form can be unloaded in the middle of the next.
class FormLongRunTest : public FormTest {
protected:
    void SetUp() override {
        zbtest::BackendTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        // One worker: the run lasts long enough for the progress row to be written several times.
        auto created = large.create(GetParam(), closingtest::largeSeed(GetParam()), 1);
        ASSERT_TRUE(created.ok()) << created.error().toStdString();
        open(large.url());
    }
    closingtest::ClosingServer large;
};

TEST_P(FormLongRunTest, TheStatisticsMoveDuringTheRunAndAnUnloadWaitsForIt) {
    choose(form->rdgOpResev, 0);
    select();
    const int total = DtmBrunal->QryEdEstdl()->RecordCount();
    QStringList seen;
    ASSERT_TRUE(run([&] {
        form->BitBtnActualizar->click();
        if (seen.isEmpty() || seen.back() != form->LblItemActual->text())
            seen << form->LblItemActual->text();
    }));
    EXPECT_GE(closingtest::partWay(seen, total), 2) << seen.join(QLatin1Char(',')).toStdString();

    // The next run, unloaded at once: the form's end waits for the worker and its bookkeeping.
    choose(form->rdgOpResev, 1);
    select();
    form->BitBtnAcepta->click();
    ASSERT_TRUE(form->Corriendo());
    LiberarEstadistica();
    form.reset();
    FrmBrunal = nullptr;
    closingtest::ClosingClient check;
    ASSERT_TRUE(check.connect(large.url()).ok());
    auto processed = check.progreso(SesionModulo.gInSessionID);
    ASSERT_TRUE(processed.ok());
    EXPECT_EQ(processed.value(), total);
    // The worker's text of the unloaded run reached the client list.
    EXPECT_EQ(DtmGnLibre->CdsRptErrores()->RecordCount(), 1);
}

// "Cancelar" on the statistics page stops the run part way and the outcome says so; the history then shows
// the cancelled run with what it changed, and reopening it puts every evaluation back as it was.
TEST_P(FormLongRunTest, ARunCancelledPartWayIsInTheHistoryAndItsReopeningRestoresIt) {
    SesionModulo.gStPermiso2 = QStringLiteral("S");
    SesionModulo.gStPermiso3 = QStringLiteral("S");
    const zbs::db::Database& db = large.database();
    const QString closedCount = QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE TIP_CIER = 'G'");
    choose(form->rdgOpciones, 2);
    select();
    const int total = DtmBrunal->QryEdEstdl()->RecordCount();
    bool asked = false;
    bool inTick = false; // a poll waits in an event loop, where the next tick would nest
    ASSERT_TRUE(run([&] {
        // After the cancel the poll stops, so that the run's end does not meet the connection in a poll.
        if (inTick || asked)
            return;
        inTick = true;
        form->BitBtnActualizar->click();
        inTick = false;
        const int processed = form->LblItemActual->text().section(QLatin1Char(' '), 0, 0).toInt();
        if (!asked && processed > 0 && form->BitBtnCancelar->isEnabled()) {
            asked = true;
            form->BitBtnCancelar->click();
        }
    }));
    ASSERT_TRUE(asked);
    EXPECT_FALSE(form->BitBtnCancelar->isEnabled());
    QString outcome;
    for (const QString& text : messages())
        if (text.startsWith(QStringLiteral("Tiempo Total de Liquidación: ")))
            outcome = text;
    EXPECT_TRUE(outcome.contains(QStringLiteral("Proceso Cancelado por el Usuario.")))
        << messages().join(u'#').toStdString();
    const int processed =
        outcome.section(QStringLiteral("Registros procesados: "), 1).section(u' ', 0, 0).toInt();
    EXPECT_GT(processed, 0);
    EXPECT_LT(processed, total);
    const qint64 closed = closingtest::queryNumber(db, closedCount).value();
    EXPECT_GT(closed, 0);
    EXPECT_LT(closed, total);

    bool shown = false;
    dialogs().onModal([&](QDialog& dialog) {
        auto* historial = qobject_cast<TDlgHistorial*>(&dialog);
        if (!historial)
            return int(QDialog::Rejected);
        shown = true;
        QSignalSpy listo(historial, &TDlgHistorial::Listo);
        EXPECT_TRUE(listo.wait(60000));
        auto* procesos = historial->TblProcesos->model();
        EXPECT_EQ(procesos->rowCount(), 1) << historial->LblEstado->text().toStdString();
        EXPECT_EQ(procesos->index(0, 5).data().toString(), QStringLiteral("Cancelado"));
        EXPECT_EQ(procesos->index(0, 7).data().toString().toLongLong(), closed);
        const QModelIndex resultado = procesos->index(0, procesos->columnCount() - 1);
        EXPECT_FALSE(resultado.data().toString().isEmpty());
        EXPECT_EQ(resultado.data(Qt::ToolTipRole), resultado.data()); // the whole text on hover
        EXPECT_FALSE(historial->BtnReabrir->isHidden());
        historial->BtnDetalle->click();
        EXPECT_TRUE(listo.wait(60000));
        EXPECT_EQ(historial->TblDetalle->model()->rowCount(), closed);
        dialogs().answer(zb::DlgResult::Yes);
        historial->BtnReabrir->click();
        EXPECT_TRUE(listo.wait(120000)); // the reopening
        EXPECT_TRUE(listo.wait(60000));  // the list read again
        EXPECT_EQ(procesos->rowCount(), 2);
        EXPECT_EQ(procesos->index(0, 3).data().toString(), QStringLiteral("Reapertura"));
        return int(QDialog::Rejected);
    });
    form->BitBtnHistorial->click();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(
        messages().contains(QStringLiteral("Reapertura terminada: %1 evaluaciones restauradas.").arg(closed)))
        << messages().join(u'|').toStdString();
    EXPECT_EQ(closingtest::queryNumber(db, closedCount).value(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, FormLongRunTest, zbtest::kBackends, zbtest::backendName);

// The preview on a database of its own: cancelled it leaves the form as it was; confirmed with rows
// unticked it runs the ticked rows only, through the usual run and its outcome.
class FormPreviewTest : public FormTest {
protected:
    void SetUp() override {
        zbtest::BackendTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        ASSERT_OK(own.create(GetParam(), 0, 2));
        open(own.url());
    }
    // Presses "&Vista Previa" and waits for its dialog (or its failure).
    TFrmVistaPrevia* preview() {
        QSignalSpy shown(form.get(), &TFrmBrunal::VistaPreviaTerminada);
        form->BitBtnVistaPrevia->click();
        EXPECT_FALSE(form->BitBtnAcepta->isEnabled());
        EXPECT_FALSE(form->BitBtnVistaPrevia->isEnabled());
        EXPECT_TRUE(shown.wait(120000));
        return form->VistaPrevia();
    }
    qint64 count(const QString& sql) {
        auto value = closingtest::queryNumber(own.database(), sql);
        EXPECT_TRUE(value.ok()) << (value.ok() ? std::string() : value.error().toStdString());
        return value.ok() ? value.value() : -1;
    }
    closingtest::ClosingServer own;
};

TEST_P(FormPreviewTest, CancelLeavesTheFormAndConfirmRunsTheTickedRows) {
    choose(form->rdgOpciones, 2);
    select();
    const int total = DtmBrunal->QryEdEstdl()->RecordCount();
    const QString closed =
        QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE COD_EMPR = 1 AND IND_CIER = 'S'");
    const qint64 closedBefore = count(closed);

    TFrmVistaPrevia* vista = preview();
    ASSERT_NE(vista, nullptr);
    EXPECT_TRUE(vista->isVisible());
    TMdlVistaPrevia* model = vista->Modelo();
    ASSERT_EQ(model->rowCount(), total);
    EXPECT_EQ(model->Marcadas(), total);
    const int processable = model->Procesables();
    EXPECT_EQ(processable, total - zbs::db::DemoCases::closingRefusals);
    EXPECT_EQ(vista->LblTotales->text(),
              QStringLiteral(
                  "Evaluaciones: %1    Se procesarán: %2    Rechazadas: %3    Marcadas para procesar: %1")
                  .arg(total)
                  .arg(processable)
                  .arg(zbs::db::DemoCases::closingRefusals));
    vista->BitBtnCancelar->click();
    QCoreApplication::processEvents();
    // The preview leads to a run: it goes with the run's button, which the rights enable.
    form->BitBtnAcepta->setEnabled(false);
    EXPECT_FALSE(form->BitBtnVistaPrevia->isEnabled());
    form->BitBtnAcepta->setEnabled(true);
    EXPECT_FALSE(form->Corriendo());
    EXPECT_TRUE(form->BitBtnAcepta->isEnabled());
    EXPECT_FALSE(form->BitBtnErrores->isEnabled()); // no run yet, no report
    EXPECT_TRUE(DtmBrunal->QryEdEstdl()->Active());
    EXPECT_EQ(count(closed), closedBefore);

    vista = preview();
    ASSERT_NE(vista, nullptr);
    model = vista->Modelo();
    // Two rows that would close, unticked; every other row (the refused ones too) goes to the run.
    QList<QPair<QString, QString>> unticked;
    for (int row = 0; row < model->rowCount() && unticked.size() < 2; ++row) {
        if (!model->Procesable(row))
            continue;
        ASSERT_TRUE(model->setData(model->index(row, 0), Qt::Unchecked, Qt::CheckStateRole));
        unticked.append({model->index(row, 1).data().toString(), model->index(row, 2).data().toString()});
    }
    EXPECT_TRUE(
        vista->LblTotales->text().endsWith(QStringLiteral("Marcadas para procesar: %1").arg(total - 2)));
    dialogs().clear();
    QSignalSpy ended(form.get(), &TFrmBrunal::CorridaTerminada);
    // The run's calls wait in local event loops: they must not delete the dialog before it has finished
    // closing (its last signal would reach freed memory).
    bool finished = false;
    bool destroyedBeforeFinished = false;
    QObject watch; // the dialog may outlive this test
    QObject::connect(vista, &QDialog::finished, &watch, [&finished] { finished = true; });
    QObject::connect(vista, &QObject::destroyed, &watch,
                     [&finished, &destroyedBeforeFinished] { destroyedBeforeFinished = !finished; });
    vista->BitBtnAceptar->click();
    EXPECT_FALSE(destroyedBeforeFinished);
    ASSERT_TRUE(ended.wait(600000));
    ASSERT_GE(messages().size(), 2);
    EXPECT_TRUE(messages().first().startsWith(QStringLiteral("Podrá consultar el estado del proceso")));
    EXPECT_TRUE(messages().last().endsWith(
        QStringLiteral("Registros procesados: %1 de %1\rProceso Terminado con Errores. Ver Detalle.")
            .arg(total - 2)))
        << messages().last().toStdString();
    EXPECT_EQ(count(closed), closedBefore + processable - 2);
    for (const auto& [eval, cali] : unticked)
        EXPECT_EQ(
            count(QStringLiteral("SELECT COUNT(*) FROM ED_ESTDL WHERE COD_EMPR = 1 AND RMT_EVAL = %1 AND "
                                 "RMT_CALI = %2 AND IND_CIER = 'S'")
                      .arg(eval, cali)),
            0);
    EXPECT_TRUE(form->BitBtnErrores->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Backends, FormPreviewTest, zbtest::kBackends, zbtest::backendName);

} // namespace
