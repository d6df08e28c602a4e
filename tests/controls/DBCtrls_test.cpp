// The data-aware controls follow their field on every move and write the user's value through the dataset.
#include "ControlsTestSupport.h"
#include "controls/DBCtrls.h"
#include "platform/ScriptedDialogs.h"
#include "platform/core/Platform.h"
#include <QRadioButton>
#include <QTest>

namespace {

using DBEditTest = NotesTest;

// Both directions of the binding are covered: the field fills the edit on binding and on each
// move, and Post carries the typed text back. The test never sets a length itself, so the 50 has
// to come from the bound field.
TEST_F(DBEditTest, ShowsTheFieldAndWritesWhatWasTypedOnPost) {
    TDBEdit edit;
    edit.SetDataSource(&dts);
    edit.SetDataField(QStringLiteral("TEM_NOTA"));
    EXPECT_EQ(edit.text(), QStringLiteral("Primera"));
    EXPECT_EQ(edit.maxLength(), 50);
    cds.Next();
    EXPECT_EQ(edit.text(), QStringLiteral("Segunda"));
    // The keys go in after "Segunda", so the reload on Next() must leave the cursor at the end of
    // the text. With the cursor at the start the result would be " notaSegunda".
    QTest::keyClicks(&edit, QStringLiteral(" nota"));
    EXPECT_EQ(cds.State(), TDataSetState::dsEdit); // typing edits the record
    // No focus change happens before this call, so Post itself has to fetch the text still waiting
    // in the edit. Without that the field would keep "Segunda".
    cds.Post();
    EXPECT_EQ(field("TEM_NOTA")->AsString(), QStringLiteral("Segunda nota"));
}

TEST_F(DBEditTest, EscapeRestoresAndCharactersTheFieldRefusesAreDropped) {
    TDBEdit edit;
    edit.SetDataSource(&dts);
    edit.SetDataField(QStringLiteral("RMT_NOTA"));
    edit.setFocus();
    // With everything selected the first key replaces the old "1". Then "4" is taken, "x" is
    // dropped because the field does not accept it, and "2" follows, which gives "42".
    edit.selectAll();
    QTest::keyClicks(&edit, QStringLiteral("4x2"));
    EXPECT_EQ(edit.text(), QStringLiteral("42"));
    // Nothing has been posted yet, so the field still holds 1 and Escape can reload the edit from
    // it.
    QTest::keyClick(&edit, Qt::Key_Escape);
    EXPECT_EQ(edit.text(), QStringLiteral("1"));
}

TEST_F(DBEditTest, ARefusedValueKeepsTheTextAndIsReported) {
    // Installed before any error can occur, so that the report is recorded as a request that the
    // test can read. The scope object holds the service until the test ends.
    zb::ScopedService<zb::Dialogs> dialogs(std::make_unique<zb::ScriptedDialogs>());
    TDBEdit edit;
    edit.SetDataSource(&dts);
    edit.SetDataField(QStringLiteral("TEM_NOTA"));
    // Refuses only values that contain "!". The stored "Primera" passes, so the failure can come
    // only from the typed character.
    field("TEM_NOTA")->OnValidate = [](TField* f) {
        if (f->AsString().contains(QLatin1Char('!'))) {
            throw zb::Exception(QStringLiteral("Tema no válido"));
        }
    };
    QTest::keyClicks(&edit, QStringLiteral("!"));
    // Leaving the control is what triggers the write here. sendEvent() delivers the event before
    // it returns, so the refusal and its report have already happened on the next line.
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(&edit, &out);
    // The cast is valid because the service created above is a ScriptedDialogs.
    const auto& scripted = static_cast<zb::ScriptedDialogs&>(*dialogs);
    // An assertion that stops the test, since first() must not be called on an empty list.
    ASSERT_EQ(scripted.requests().size(), 1);
    EXPECT_EQ(scripted.requests().first().text, QStringLiteral("Tema no válido"));
    // Edit and field differ on purpose after a refusal: the user keeps "Primera!" to correct it,
    // while the record still holds "Primera".
    EXPECT_EQ(edit.text(), QStringLiteral("Primera!"));
    EXPECT_EQ(field("TEM_NOTA")->AsString(), QStringLiteral("Primera"));
}

TEST_F(DBEditTest, AReadOnlyDatasetTakesNoTyping) {
    // Set before the edit is bound. Typing must then leave both the text and the dataset state
    // alone, so the keys have to be stopped before they reach the text.
    cds.SetReadOnly(true);
    TDBEdit edit;
    edit.SetDataSource(&dts);
    edit.SetDataField(QStringLiteral("TEM_NOTA"));
    QTest::keyClicks(&edit, QStringLiteral("zz"));
    EXPECT_EQ(edit.text(), QStringLiteral("Primera"));
    EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
}

TEST_F(NotesTest, MemoFollowsAndWrites) {
    // The two-line value is stored before the memo exists, so the first check covers loading
    // alone, including the line break.
    cds.Edit();
    field("LIT_NOTA")->SetAsString(QStringLiteral("uno\ndos"));
    cds.Post();
    TDBMemo memo;
    memo.SetDataSource(&dts);
    memo.SetDataField(QStringLiteral("LIT_NOTA"));
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("uno\ndos"));
    memo.setFocus();
    // Moves behind "dos" first, because the typed text goes in wherever the cursor stands.
    memo.moveCursor(QTextCursor::End);
    QTest::keyClicks(&memo, QStringLiteral(" tres"));
    EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
    cds.Post();
    EXPECT_EQ(field("LIT_NOTA")->AsString(), QStringLiteral("uno\ndos tres"));
    // The second record has no memo text, so the control must be emptied and not keep the lines of
    // the record before.
    cds.Next();
    EXPECT_EQ(memo.toPlainText(), QString());
}

TEST_F(NotesTest, CheckBoxWritesSOrNAtOnce) {
    TDBCheckBox box;
    box.SetDataSource(&dts);
    box.SetDataField(QStringLiteral("ALE_NOTA"));
    EXPECT_TRUE(box.isChecked());
    QStringList changes;
    // Hooked up after the binding, so only writes caused by clicks are listed. Comparing the whole
    // list also proves that one click writes exactly once.
    field("ALE_NOTA")->OnChange = [&changes](TField* f) { changes << f->AsString(); };
    box.click();
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(field("ALE_NOTA")->AsString(), QStringLiteral("N"));
    EXPECT_EQ(changes, QStringList{QStringLiteral("N")});
    box.click();
    EXPECT_EQ(field("ALE_NOTA")->AsString(), QStringLiteral("S"));
    // Drops both clicks, so the first record is back at its stored value before the move. The next
    // record holds "N", which shows as unchecked.
    cds.Cancel();
    cds.Next();
    EXPECT_FALSE(box.isChecked());
    cds.SetReadOnly(true);
    box.click();
    EXPECT_FALSE(box.isChecked()); // the dataset cannot change: neither does the box
}

TEST_F(NotesTest, RadioGroupSelectsByValueAndWritesTheValue) {
    TDBRadioGroup group;
    group.SetItems({QStringLiteral("Genérica"), QStringLiteral("Usuario")});
    // Items and values are paired by position: "G" belongs to button 0 with the text "Genérica",
    // "U" to button 1. The field holds the value, never the caption.
    group.SetValues({QStringLiteral("G"), QStringLiteral("U")});
    group.SetDataSource(&dts);
    group.SetDataField(QStringLiteral("TIP_ALER"));
    EXPECT_EQ(group.ItemIndex(), 0);
    cds.Next();
    EXPECT_EQ(group.ItemIndex(), 1);
    // The second record holds "U". The click alone writes "G" to the field, with no Post in
    // between.
    group.Button(0)->click();
    EXPECT_EQ(field("TIP_ALER")->AsString(), QStringLiteral("G"));
    cds.Edit();
    // "X" is in neither position of the values, so no button may stay selected. The group follows
    // a change made from code as well as a move.
    field("TIP_ALER")->SetAsString(QStringLiteral("X"));
    EXPECT_EQ(group.ItemIndex(), -1);
}

// Two datasets take part: users supplies the rows of the list, and the notes dataset holds the key
// of the chosen user. The combo finds the row whose COD_USUA equals USU_ALTE and shows its
// NOM_USUA.
TEST_F(NotesTest, LookupComboShowsTheOtherDatasetAndWritesItsKey) {
    SClientDataSet users;
    users.SetAutoApply(false);
    users.AddFieldDef(QStringLiteral("COD_USUA"), rpc::FieldType::String, 8);
    users.AddFieldDef(QStringLiteral("NOM_USUA"), rpc::FieldType::String, 40);
    users.CreateDataSet();
    for (const auto& [code, name] : {std::pair{"ANA", "Ana Pérez"}, {"LUIS", "Luis Gómez"}}) {
        users.Append();
        users.FieldByName(QStringLiteral("COD_USUA"))->SetAsString(QString::fromUtf8(code));
        users.FieldByName(QStringLiteral("NOM_USUA"))->SetAsString(QString::fromUtf8(name));
        users.Post();
    }
    // After the loop the cursor stands on the last user. Going back to the first gives the later
    // RecNo() check a known starting point.
    users.First();
    TDataSource usersSource;
    usersSource.SetDataSet(&users);

    TDBLookupComboBox combo;
    combo.SetListSource(&usersSource);
    combo.SetKeyField(QStringLiteral("COD_USUA"));
    combo.SetListField(QStringLiteral("NOM_USUA"));
    combo.SetDataSource(&dts);
    combo.SetDataField(QStringLiteral("USU_ALTE"));
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.currentText(), QStringLiteral("Ana Pérez"));
    cds.Next();
    EXPECT_EQ(combo.currentText(), QStringLiteral("Luis Gómez"));
    cds.Next(); // NADIE is no user
    EXPECT_EQ(combo.currentIndex(), -1);
    combo.setCurrentIndex(0);
    // QComboBox emits activated() only for a choice made by the user, not for setCurrentIndex(),
    // so the test emits it by hand to stand for that choice.
    emit combo.activated(0);
    EXPECT_EQ(field("USU_ALTE")->AsString(), QStringLiteral("ANA"));
    EXPECT_EQ(users.RecNo(), 1); // the list dataset did not move

    // Takes back the "ANA" written above, so USU_ALTE is "NADIE" again. Only then can the user
    // added next become the match and be selected without a move.
    cds.Cancel();
    users.Append(); // the list follows its dataset
    users.FieldByName(QStringLiteral("COD_USUA"))->SetAsString(QStringLiteral("NADIE"));
    users.FieldByName(QStringLiteral("NOM_USUA"))->SetAsString(QStringLiteral("Nadie"));
    users.Post();
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.currentText(), QStringLiteral("Nadie"));
}

TEST_F(NotesTest, ControlsLetGoOfTheFieldWhenTheDatasetCloses) {
    TDBEdit edit;
    edit.SetDataSource(&dts);
    edit.SetDataField(QStringLiteral("TEM_NOTA"));
    // Closes the dataset while the edit is still bound. The edit must drop its field pointer and
    // its text, or it would go on showing a record that is no longer open.
    cds.Close();
    EXPECT_EQ(edit.Field(), nullptr);
    EXPECT_EQ(edit.text(), QString());
}

} // namespace
