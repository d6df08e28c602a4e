// TDBCmbCodigoBox: the field holds the code, the box shows the matching description.
#include "ControlsTestSupport.h"
#include "controls/Zdbcmcod.h"
#include "platform/core/Errors.h"
#include <QTest>

namespace {

// Items and Codigos are paired by position: "0" shows "Alta", "1" shows "Media" and "2" shows
// "Baja". Both lists are filled before the box is bound to the field.
class CodigoBoxTest : public NotesTest {
protected:
    CodigoBoxTest() {
        box.SetItems({QStringLiteral("Alta"), QStringLiteral("Media"), QStringLiteral("Baja")});
        box.SetCodigos({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
        box.SetDataSource(&dts);
        box.SetDataField(QStringLiteral("PRI_ALER"));
    }
    TDBCmbCodigoBox box;
};

TEST_F(CodigoBoxTest, ShowsTheItemOfTheFieldsCodeOnEveryMove) {
    EXPECT_EQ(box.currentText(), QStringLiteral("Alta"));
    cds.Next();
    EXPECT_EQ(box.currentText(), QStringLiteral("Baja"));
    cds.Next(); // code "7" is not in Codigos
    EXPECT_EQ(box.currentIndex(), -1);
    cds.First();
    cds.Edit();
    // An empty field matches no code, and the box must follow this change without a move to
    // another record.
    field("PRI_ALER")->Clear();
    EXPECT_EQ(box.currentIndex(), -1);
}

TEST_F(CodigoBoxTest, AnUnknownCodeWritesBackEmpty) {
    cds.Last();
    ASSERT_EQ(box.currentIndex(), -1);
    // Opening the list counts as a change even when nothing is chosen. Post then writes the code
    // of the selected item, and as there is none, the "7" is replaced by an empty value.
    box.showPopup(); // opening the list edits the record and marks the field
    box.hidePopup();
    EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
    cds.Post();
    EXPECT_TRUE(field("PRI_ALER")->IsNull());
}

TEST_F(CodigoBoxTest, ChoosingAnItemWritesItsCodeWhenTheRecordIsWritten) {
    box.setCurrentIndex(1);
    // setCurrentIndex() alone does not count as a choice by the user, so the signal is emitted by
    // hand. It opens the record for editing, but the code reaches the field only with Post.
    emit box.activated(1);
    EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
    EXPECT_EQ(field("PRI_ALER")->AsString(), QStringLiteral("0")); // not yet written
    cds.Post();
    EXPECT_EQ(field("PRI_ALER")->AsString(), QStringLiteral("1"));
    EXPECT_EQ(box.currentText(), QStringLiteral("Media"));
}

TEST_F(CodigoBoxTest, NewCodigosShowTheMatchingItemAtOnce) {
    cds.Next(); // code "2"
    // The order is reversed, so code "2" is now at position 0 and shows "Alta". After the new
    // items the same position shows "Dos": each setter must look up the selection again.
    box.SetCodigos({QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("0")});
    EXPECT_EQ(box.currentText(), QStringLiteral("Alta"));
    box.SetItems({QStringLiteral("Dos"), QStringLiteral("Uno"), QStringLiteral("Cero")});
    EXPECT_EQ(box.currentText(), QStringLiteral("Dos"));
}

TEST_F(CodigoBoxTest, ASelectionWhileTheDatasetCannotBeEditedDoesNotStay) {
    cds.SetReadOnly(true);
    box.setCurrentIndex(2);
    // The box already shows the third item at this point, so it has to put back the item of the
    // field once it finds that the record cannot be edited.
    emit box.activated(2);
    EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(box.currentText(), QStringLiteral("Alta"));
    QTest::keyClick(&box, Qt::Key_Down); // ignored while the dataset cannot be edited
    EXPECT_EQ(box.currentText(), QStringLiteral("Alta"));
}

TEST_F(CodigoBoxTest, EscapeShowsTheFieldsValueAgain) {
    box.setCurrentIndex(2);
    emit box.activated(2);
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_EQ(box.currentText(), QStringLiteral("Alta"));
    // The post after Escape must not write the abandoned "2". Escape therefore has to drop the
    // pending choice as well as restore the display.
    cds.Post();
    EXPECT_EQ(field("PRI_ALER")->AsString(), QStringLiteral("0"));
}

TEST_F(CodigoBoxTest, WithoutAFieldNothingIsSelected) {
    // An empty field name releases the field, so the selection "Alta" from before must go too.
    box.SetDataField(QString());
    EXPECT_EQ(box.currentIndex(), -1);
}

TEST_F(CodigoBoxTest, TheSimpleStyleIsRefusedWhileTheDataSourceIsFixed) {
    // Accepted as long as the source is not fixed. This shows that the refusal below comes from
    // SetDataSourceFixed() and not from the style itself.
    box.SetStyle(TComboBoxStyle::csSimple);
    EXPECT_TRUE(box.isEditable());
    box.SetStyle(TComboBoxStyle::csDropDownList);
    box.SetDataSourceFixed(true);
    // Written as try and catch because the message is checked too. FAIL() is reached only when no
    // exception is thrown.
    try {
        box.SetStyle(TComboBoxStyle::csSimple);
        FAIL() << "the style was accepted";
    } catch (const zb::EDatabaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Valor no asignado"));
    }
    // The refused call must leave the previous style in place.
    EXPECT_EQ(box.Style(), TComboBoxStyle::csDropDownList);
}

TEST_F(CodigoBoxTest, TheBoxForgetsAFreedDataSource) {
    auto source = std::make_unique<TDataSource>();
    source->SetDataSet(&cds);
    TDBCmbCodigoBox other;
    other.SetDataSource(source.get());
    // Destroys the source while the box still refers to it. The box must be told and clear its
    // pointer, or DataSource() would return an address that is no longer valid.
    source.reset();
    EXPECT_EQ(other.DataSource(), nullptr);
}

} // namespace
