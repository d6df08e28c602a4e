// TZNavegador: hints, geometry and pictures of its twelve buttons, and what the buttons do.
#include "ControlsTestSupport.h"
#include "controls/UZNavegador.h"
#include "platform/ScriptedDialogs.h"
#include "platform/core/Platform.h"
#include <QImage>
#include <QToolButton>

namespace {

// The order must match the numeric values of TNavigateBtn, because the tests turn a position in
// this list into a button with a cast.
const QStringList kHints = {"Primer Registro", "Anterior",  "Siguiente",       "Último Registro",
                            "Insertar",        "Borrar",    "Editar",          "Aplicar",
                            "Cancelar",        "Refrescar", "Aplicar Cambios", "Cancelar Cambios"};

TEST(ZNavegador, TwelveButtonsWithSpanishHintsAndTheirPlaces) {
    ensureControlsApplication();
    TZNavegador nav;
    EXPECT_EQ(nav.Hints(), kHints);
    for (int i = 0; i < TZNavegador::ButtonCount; ++i) {
        const QToolButton* b = nav.Button(static_cast<TNavigateBtn>(i));
        EXPECT_EQ(b->toolTip(), kHints.at(i));
        // The buttons stand side by side without gaps at their initial size: button 3, for
        // instance, starts at x = 72 and is 24 wide and 18 high.
        EXPECT_EQ(b->geometry(), QRect(24 * i, 0, 24, 18)) << i;
        EXPECT_EQ(!b->icon().isNull(), i < 10) << i; // the last two have no picture
    }
}

TEST(ZNavegador, PicturesAreTwoImagesOfTwentyFiveFoundWithoutRegardToCase) {
    ensureControlsApplication();
    for (int i = 0; i < 10; ++i) {
        const QString stem = TZNavegador::PictureStem(static_cast<TNavigateBtn>(i));
        // Joins an upper case prefix to a lower case stem, while the checks at the end of the test
        // use the opposite mix. Both spellings have to lead to the same set of pictures.
        const QPixmap picture = TZNavegador::Picture(QStringLiteral("DBN_") + stem.toLower());
        ASSERT_FALSE(picture.isNull()) << stem.toStdString();
        EXPECT_EQ(picture.size(), QSize(50, 25));
        const QImage image = picture.toImage();
        // Each picture is 50 by 25 and holds two states next to each other: the left half from x =
        // 0 is the enabled one, the right half from x = 25 the disabled one.
        const QImage enabled = image.copy(0, 0, 25, 25);
        const QImage disabled = image.copy(25, 0, 25, 25);
        EXPECT_NE(enabled, disabled) << stem.toStdString();
        EXPECT_NE(enabled, QImage(25, 25, enabled.format())) << stem.toStdString();
    }
    // A name without a picture gives a null pixmap and no exception, so the caller can simply
    // leave the button without an icon.
    EXPECT_TRUE(TZNavegador::Picture(QStringLiteral("dbn_APLICAR CAMBIOS")).isNull());
    EXPECT_TRUE(TZNavegador::Picture(QStringLiteral("dbn_CANCELAR CAMBIOS")).isNull());
    // Guards against a lookup that answers every name with the same picture, which the loop above
    // would not notice.
    EXPECT_NE(TZNavegador::Picture(QStringLiteral("dbn_PRIMERO")).toImage(),
              TZNavegador::Picture(QStringLiteral("dbn_ULTIMO")).toImage());
}

TEST(ZNavegador, FiveButtonsShowFivePictures) {
    ensureControlsApplication();
    TZNavegador nav;
    nav.SetVisibleButtons({TNavigateBtn::nbInsert, TNavigateBtn::nbDelete, TNavigateBtn::nbEdit,
                           TNavigateBtn::nbPost, TNavigateBtn::nbCancel});
    // The five visible buttons share the width equally: 200 / 5 = 40, which the loop checks.
    nav.resize(200, 25);
    // isVisible() stays false for a child until its parent is shown, so without this call the loop
    // would find no button.
    nav.show();
    int shown = 0;
    for (int i = 0; i < TZNavegador::ButtonCount; ++i) {
        const QToolButton* b = nav.Button(static_cast<TNavigateBtn>(i));
        if (b->isVisible()) {
            ++shown;
            EXPECT_FALSE(b->icon().isNull());
            EXPECT_EQ(b->width(), 40);
        }
    }
    // Needed because the checks in the loop are skipped for hidden buttons and would pass if none
    // were visible.
    EXPECT_EQ(shown, 5);
    // These two have no picture, so the hint is what still identifies them.
    nav.SetVisibleButtons({TNavigateBtn::nbApplyUpdates, TNavigateBtn::nbCancelUpdates});
    EXPECT_TRUE(nav.Button(TNavigateBtn::nbApplyUpdates)->icon().isNull());
    EXPECT_EQ(nav.Button(TNavigateBtn::nbApplyUpdates)->toolTip(), QStringLiteral("Aplicar Cambios"));
}

// Binds a navigator to the notes dataset with all twelve buttons visible, so that any of them can
// be clicked. The tests act through the buttons and then check the dataset.
class NavigatorActions : public NotesTest {
protected:
    NavigatorActions() {
        nav.SetDataSource(&dts);
        nav.SetVisibleButtons({TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext,
                               TNavigateBtn::nbLast, TNavigateBtn::nbInsert, TNavigateBtn::nbDelete,
                               TNavigateBtn::nbEdit, TNavigateBtn::nbPost, TNavigateBtn::nbCancel,
                               TNavigateBtn::nbRefresh, TNavigateBtn::nbApplyUpdates,
                               TNavigateBtn::nbCancelUpdates});
    }
    bool enabled(TNavigateBtn b) { return nav.Button(b)->isEnabled(); }
    TZNavegador nav;
};

// Walks one record through the whole cycle: move, edit, post, then undo. After each step the
// buttons must already match the new state, since nothing here asks the navigator to refresh.
TEST_F(NavigatorActions, ButtonsMoveEditAndFollowTheState) {
    EXPECT_FALSE(enabled(TNavigateBtn::nbFirst)); // at the first record
    EXPECT_TRUE(enabled(TNavigateBtn::nbNext));
    EXPECT_FALSE(enabled(TNavigateBtn::nbPost));
    // From the last record there is nothing further on, so the enabled states of the two
    // directions change places compared with the start.
    nav.Button(TNavigateBtn::nbLast)->click();
    EXPECT_EQ(cds.RecNo(), 3);
    EXPECT_FALSE(enabled(TNavigateBtn::nbNext));
    EXPECT_TRUE(enabled(TNavigateBtn::nbPrior));
    nav.Button(TNavigateBtn::nbEdit)->click();
    EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
    EXPECT_TRUE(enabled(TNavigateBtn::nbPost));
    EXPECT_FALSE(enabled(TNavigateBtn::nbEdit));
    field("TEM_NOTA")->SetAsString(QStringLiteral("Editada"));
    nav.Button(TNavigateBtn::nbPost)->click();
    EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
    // Post only stores the change in the local log. As long as it is there, it can still be taken
    // back.
    EXPECT_TRUE(enabled(TNavigateBtn::nbCancelUpdates)); // a change is pending
    // Restores "Tercera" and empties the log, so there is nothing left to apply and that button
    // goes off as well.
    nav.Button(TNavigateBtn::nbCancelUpdates)->click();
    EXPECT_EQ(field("TEM_NOTA")->AsString(), QStringLiteral("Tercera"));
    EXPECT_FALSE(enabled(TNavigateBtn::nbApplyUpdates));
}

TEST_F(NavigatorActions, DeleteAsksFirstUnlessTold) {
    zb::ScopedService<zb::Dialogs> dialogs(std::make_unique<zb::ScriptedDialogs>());
    auto& scripted = static_cast<zb::ScriptedDialogs&>(*dialogs);
    // The answer has to be queued before the click, because the question is asked and answered
    // while click() is running.
    scripted.answer(zb::DlgResult::Cancel);
    nav.Button(TNavigateBtn::nbDelete)->click();
    EXPECT_EQ(cds.RecordCount(), 3);
    ASSERT_EQ(scripted.requests().size(), 1);
    EXPECT_EQ(scripted.requests().first().text, QStringLiteral("¿Borrar el registro?"));
    // From here the deletion runs without a question. The record count falls to 2, while the
    // number of requests stays at the one from before.
    nav.SetConfirmDelete(false);
    nav.Button(TNavigateBtn::nbDelete)->click();
    EXPECT_EQ(cds.RecordCount(), 2);
    EXPECT_EQ(scripted.requests().size(), 1);
}

TEST_F(NavigatorActions, AFailedActionIsShownAndBeforeActionCanStopIt) {
    zb::ScopedService<zb::Dialogs> dialogs(std::make_unique<zb::ScriptedDialogs>());
    auto& scripted = static_cast<zb::ScriptedDialogs&>(*dialogs);
    nav.Button(TNavigateBtn::nbInsert)->click();
    // The failed post is reported as an error and leaves the dataset in the insert state, so the
    // user can fill in the field and try again.
    nav.Button(TNavigateBtn::nbPost)->click(); // RMT_NOTA is required
    ASSERT_EQ(scripted.requests().size(), 1);
    EXPECT_EQ(scripted.requests().first().icon, zb::DlgIcon::Error);
    EXPECT_EQ(cds.State(), TDataSetState::dsInsert);
    // Gives up the incomplete record first. The steps below can then start from the stored
    // records, and its missing value cannot cause another error.
    nav.Button(TNavigateBtn::nbCancel)->click();
    // Runs before the action itself, so an exception thrown here prevents the action. Only the
    // move to the next record is refused; the others go through.
    nav.BeforeAction = [](TNavigateBtn b) {
        if (b == TNavigateBtn::nbNext) {
            throw zb::Exception(QStringLiteral("No se puede"));
        }
    };
    nav.Button(TNavigateBtn::nbNext)->click();
    // The cursor did not move, and the refusal was shown as the second request.
    EXPECT_EQ(cds.RecNo(), 1);
    EXPECT_EQ(scripted.requests().size(), 2);
    // EAbort stops the deletion like any other exception but is not shown: all three records
    // remain and the request count stays at 2.
    cds.BeforeDelete = [](TDataSet*) { throw EAbort(); }; // abandoned silently
    // Otherwise the question about the deletion would itself count as a request and spoil the
    // check below.
    nav.SetConfirmDelete(false);
    nav.Button(TNavigateBtn::nbDelete)->click();
    EXPECT_EQ(cds.RecordCount(), 3);
    EXPECT_EQ(scripted.requests().size(), 2);
    // Without a data source there is nothing to act on, so the button must be disabled.
    nav.SetDataSource(nullptr);
    EXPECT_FALSE(enabled(TNavigateBtn::nbNext));
}

} // namespace
