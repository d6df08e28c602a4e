// The date button and the calendar dialog: where the calendar starts, what a chosen or cancelled date leaves
// in the button and in a bound field, whatever the data source allows.
#include "ControlsTestSupport.h"
#include "controls/UDateInfo.h"
#include "controls/ZsFecha.h"
#include "platform/ScriptedDialogs.h"
#include "platform/core/Clock.h"
#include "platform/core/Platform.h"

#include <QCalendarWidget>
#include <QPushButton>
#include <QToolButton>

namespace {

// One row of the table below. autoEdit and editando have an effect only when enlazado is true,
// because an unbound button takes inicial straight through SetFecha.
struct FechaCase {
    const char* nombre;
    bool enlazado;
    bool autoEdit;
    bool editando;
    const char* inicial; // Fecha, or the field's text when bound
    QDate elegida;       // invalid: the calendar is closed with its cross
    QDate inicio;        // where the calendar opens
    const char* fecha;   // Fecha afterwards
    const char* campo;   // the field's text afterwards
};

// The day expected from a FakeClock built without arguments. If the clock's default day changes,
// the cases that open on today have to change with it.
const QDate kHoy(2024, 1, 1);

class Fecha : public ::testing::TestWithParam<FechaCase> {
protected:
    Fecha() : dialogs(std::make_unique<zb::ScriptedDialogs>()), clock(std::make_unique<zb::FakeClock>()) {
        ensureControlsApplication();
        // The dataset lives in memory with no provider behind it, so a post has to stay local.
        cds.SetAutoApply(false);
        cds.AddFieldDef(QStringLiteral("FEC_ALER"), rpc::FieldType::Date);
        cds.CreateDataSet();
        // One blank record is posted for the button to bind to. It also explains why the unbound
        // cases expect an empty field afterwards.
        cds.Append();
        cds.Post();
        dts.SetDataSet(&cds);
    }

    zb::ScopedService<zb::Dialogs> dialogs;
    zb::ScopedService<zb::Clock> clock;
    SClientDataSet cds;
    SDataSource dts;
};

TEST_P(Fecha, StoresTheChosenDate) {
    const FechaCase& c = GetParam();
    TZsFecha boton;
    TField* campo = cds.FieldByName(QStringLiteral("FEC_ALER"));
    // The initial text is posted before the button is bound, which puts the dataset back in browse
    // state. From there editando alone decides whether the click finds it in edit.
    if (c.enlazado) {
        cds.Edit();
        campo->SetText(QString::fromUtf8(c.inicial));
        cds.Post();
        dts.SetAutoEdit(c.autoEdit);
        boton.SetDataSource(&dts);
        boton.SetDatField(QStringLiteral("FEC_ALER"));
        if (c.editando) {
            cds.Edit();
        }
    } else {
        boton.SetFecha(QString::fromUtf8(c.inicial));
    }
    QDate inicio;
    // This handler plays the user and has to be in place before Click() opens the dialog. It reads
    // the selected date first, because setSelectedDate would overwrite the starting date under
    // test.
    static_cast<zb::ScriptedDialogs&>(*dialogs).onModal([&](QDialog& d) {
        auto* calendario = qobject_cast<TZelvarDate*>(&d);
        EXPECT_EQ(calendario->windowTitle(), QStringLiteral("Zelvar Calendario"));
        inicio = calendario->MnthClndrZelvar()->selectedDate();
        if (c.elegida.isValid()) {
            calendario->MnthClndrZelvar()->setSelectedDate(c.elegida);
            calendario->BtnAceptar()->click();
        } else {
            calendario->BtnCerrar()->click();
        }
        return d.result();
    });
    bool avisado = false;
    // The comparison is made while OnClick runs, so avisado becomes true only if Fecha() already
    // holds the final text by then. Notifying before storing would fail the test.
    boton.OnClick = [&] { avisado = boton.Fecha() == QString::fromUtf8(c.fecha); };
    boton.Click();
    EXPECT_EQ(inicio, c.inicio);
    EXPECT_EQ(boton.Fecha().toStdString(), c.fecha);
    EXPECT_TRUE(avisado);
    EXPECT_EQ(campo->Text().toStdString(), c.campo);
}

// Closing the calendar gives "Unknown" even when the button held "15/03/2020", yet a bound field
// keeps its text. Button and field can also differ after a choice: in browse state without auto
// edit the button shows 06/05/2024 while the field stays at 01/01/2020.
INSTANTIATE_TEST_SUITE_P(
    Cases, Fecha,
    ::testing::Values(FechaCase{"UnknownOpensOnToday", false, true, false, "Unknown", QDate(2024, 2, 3), kHoy,
                                "03/02/2024", ""},
                      FechaCase{"TextOpensOnItsDate", false, true, false, "15/03/2020", QDate(),
                                QDate(2020, 3, 15), "Unknown", ""},
                      FechaCase{"InvalidTextOpensOnToday", false, true, false, "31/02/2020", QDate(), kHoy,
                                "Unknown", ""},
                      FechaCase{"EmptyFieldOpensOnToday", true, true, false, "", QDate(2024, 5, 6), kHoy,
                                "06/05/2024", "06/05/2024"},
                      FechaCase{"BrowseWithoutAutoEditLeavesTheField", true, false, false, "01/01/2020",
                                QDate(2024, 5, 6), QDate(2020, 1, 1), "06/05/2024", "01/01/2020"},
                      FechaCase{"EditingWithoutAutoEditWritesTheField", true, false, true, "01/01/2020",
                                QDate(2024, 5, 6), QDate(2020, 1, 1), "06/05/2024", "06/05/2024"},
                      FechaCase{"CancelLeavesTheField", true, true, false, "01/01/2020", QDate(),
                                QDate(2020, 1, 1), "Unknown", "01/01/2020"}),
    [](const ::testing::TestParamInfo<FechaCase>& info) { return std::string(info.param.nombre); });

TEST(FechaFormato, AnApplicationWithoutAShortDateFormatGetsOne) {
    ensureControlsApplication();
    zb::ScopedService<zb::Dialogs> dialogs(std::make_unique<zb::ScriptedDialogs>());
    zb::Application::instance().SetShortDateFormat(QString());
    TZsFecha boton;
    // No modal handler is scripted here. The click still has to fill in the blank format, and
    // Fecha() has to read "Unknown" afterwards.
    boton.Click();
    EXPECT_EQ(zb::Application::instance().ShortDateFormat(), QStringLiteral("dd/MM/yyyy"));
    EXPECT_EQ(boton.Fecha(), QStringLiteral("Unknown"));
}

} // namespace
