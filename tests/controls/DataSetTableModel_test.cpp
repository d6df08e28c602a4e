// The table model shows the dataset by position, follows its cursor both ways and edits through it.
#include "ControlsTestSupport.h"
#include "controls/DataSetTableModel.h"
#include "controls/UZelvarDBgrid.h"
#include "platform/core/Errors.h"
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

namespace {

// Adds a model over the notes dataset. The field is hidden and the label set before the model is
// attached, so the model reads both from the start.
class TableModelTest : public NotesTest {
protected:
    TableModelTest() {
        field("USU_ALTE")->SetVisible(false);
        field("TEM_NOTA")->SetDisplayLabel(QStringLiteral("Tema Nota"));
        model.SetDataSource(&dts);
    }
    TDataSetTableModel model;
};

TEST_F(TableModelTest, RowsColumnsAndHeadersComeFromTheDataset) {
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 6); // USU_ALTE hidden
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Tema Nota"));
    // Reads row 1 while the dataset stands on row 0. Data is fetched by position and must not move
    // the cursor, which the CurrentRow() check below confirms.
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("Segunda"));
    EXPECT_EQ(model.data(model.index(2, 0)).toString(), QStringLiteral("3"));
    // The name is given in lower case although the field is PRI_ALER, so the search ignores case.
    // The result counts visible columns only.
    EXPECT_EQ(model.ColumnOfField(QStringLiteral("pri_aler")), 4);
    EXPECT_EQ(model.CurrentRow(), 0);
    EXPECT_EQ(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("▶"));
    cds.SetFilter(QStringLiteral("ALE_NOTA = 'N'"));
    // Two records match, and rows are numbered within the filtered set: "Segunda" moves from row 1
    // to row 0.
    cds.SetFiltered(true);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("Segunda"));
    // With the dataset closed the model must report no rows and no columns, so a view has nothing
    // left to ask for.
    cds.Close();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
}

TEST_F(TableModelTest, FollowsTheCursorAndMovesIt) {
    QTableView view;
    // Ties the view's current index to the dataset cursor in both directions. The rest of the test
    // checks each direction in turn.
    model.AttachView(&view);
    QSignalSpy moved(&model, &TDataSetTableModel::currentRowChanged);
    cds.Last();
    // The jump from row 0 to row 2 is announced once, not once for each record passed.
    EXPECT_EQ(moved.size(), 1);
    EXPECT_EQ(view.currentIndex().row(), 2);
    // The other direction: choosing a cell moves the dataset. Model rows start at 0 and record
    // numbers at 1, so row 1 is record 2.
    view.setCurrentIndex(model.index(1, 2));
    EXPECT_EQ(cds.RecNo(), 2);
    EXPECT_EQ(field("TEM_NOTA")->AsString(), QStringLiteral("Segunda"));
}

// A grid that edits on every move (its editor committed on the way moves the dataset to the edited row) over
// a dataset whose post raises once the record is posted (as a refused apply does): each move is refused, the
// view is put back where the dataset is, and model and view do not chase each other without end.
TEST_F(TableModelTest, ARefusedMoveFromAnEditingGridPutsTheGridBackOnce) {
    TZelvarDBgrid grid;
    grid.SetDataSource(&dts);
    // A widget must be visible before it can take the keyboard focus, so this comes before the
    // activation and the focus call below.
    grid.show();
    cds.AfterPost = [](TDataSet*) { throw zb::Exception(QStringLiteral("El servidor no acepta el cambio")); };
    QSignalSpy refused(grid.Model(), &TDataSetTableModel::editRefused);
    grid.activateWindow();
    grid.setFocus();
    for (int i = 0; i < 2; ++i) { // into the editor the first move opened, when it has the focus
        // focusWidget() returns null when no window of the application is active. The key then
        // goes to the grid itself, so the test also runs where windows get no focus.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &grid, Qt::Key_Down);
    }
    // Lets queued events run first, so that refusals arriving late are counted too.
    QApplication::processEvents();
    EXPECT_GE(refused.size(), 1);
    // The exact number may vary with where the focus is, so a range is checked. At least one
    // refusal shows that the error was reported, and the upper limit for two key presses would be
    // passed if model and view kept answering each other.
    EXPECT_LE(refused.size(), 4);
    EXPECT_EQ(grid.currentIndex().row(), grid.Model()->CurrentRow());
}

TEST_F(TableModelTest, EditsGoThroughTheDataset) {
    ASSERT_TRUE(model.flags(model.index(1, 1)) & Qt::ItemIsEditable);
    // The dataset stands on record 1 here. Writing to row 1 first moves it to record 2 and opens
    // that record for editing, and the value stays unposted.
    EXPECT_TRUE(model.setData(model.index(1, 1), QStringLiteral("Cambiada")));
    EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
    EXPECT_EQ(cds.RecNo(), 2);
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("Cambiada"));
    EXPECT_EQ(model.headerData(1, Qt::Vertical).toString(), QStringLiteral("I"));
    // Created after the accepted edit, so it counts only what follows.
    QSignalSpy refused(&model, &TDataSetTableModel::editRefused);
    // Column 0 holds numbers, so "dos" cannot be converted. The model answers false and signals
    // once, and the earlier change to the other column stays in the open record.
    EXPECT_FALSE(model.setData(model.index(1, 0), QStringLiteral("dos")));
    EXPECT_EQ(refused.size(), 1);
    cds.Post();
    EXPECT_EQ(field("TEM_NOTA")->AsString(), QStringLiteral("Cambiada"));
    // The accepted edit is one entry in the change log, and the refused one adds none.
    EXPECT_EQ(cds.ChangeCount(), 1);
}

TEST_F(TableModelTest, TheRecordBeingInsertedShowsAtItsPlace) {
    cds.SetRecNo(2);
    // The new record goes in before record 2. It takes row 1, still empty, and "Segunda" slides
    // from row 1 to row 2 until Cancel removes the new row again.
    cds.Insert();
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.CurrentRow(), 1);
    EXPECT_EQ(model.headerData(1, Qt::Vertical).toString(), QStringLiteral("*"));
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QString());
    EXPECT_EQ(model.data(model.index(2, 1)).toString(), QStringLiteral("Segunda"));
    cds.Cancel();
    EXPECT_EQ(model.rowCount(), 3);
}

// What each change of the dataset tells the views: which rows came, went or changed; never a reset. The
// model tester checks every signal against the counts and data before and after.
struct RowChangeCase {
    const char* name;
    // Runs on the dataset of the fixture, which starts on record 1 with the model already
    // attached.
    std::function<void(SClientDataSet&)> change;
    // Counts signals, not rows. A row that appears and is then cancelled counts once here and once
    // in removed.
    int inserted;
    int removed;
    int rowsAfter;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of the type. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const RowChangeCase& c, std::ostream* out) {
    *out << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second copy of the
// Test base, which the fixture already has.
class TableModelRowSignals : public TableModelTest, public ::testing::WithParamInterface<RowChangeCase> {};

TEST_P(TableModelRowSignals, ChangesReachTheViewsAsRowsNotResets) {
    // Has to exist before the change, because it compares the state before and after each signal.
    // In Fatal mode the first mismatch ends the program.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    GetParam().change(cds);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(inserted.size(), GetParam().inserted);
    EXPECT_EQ(removed.size(), GetParam().removed);
    EXPECT_EQ(model.rowCount(), GetParam().rowsAfter);
    // When no row comes or goes, the views can learn of the change only through dataChanged. The
    // number of those signals is left open, one being enough.
    if (GetParam().inserted == 0 && GetParam().removed == 0) {
        EXPECT_GE(changed.size(), 1);
    }
}

const RowChangeCase kRowChanges[] = {
    {"Edit",
     [](SClientDataSet& ds) {
         ds.SetRecNo(2);
         ds.Edit();
     },
     0, 0, 3},
    {"EditAndPost",
     [](SClientDataSet& ds) {
         ds.Edit();
         ds.FieldByName(QStringLiteral("TEM_NOTA"))->SetAsString(QStringLiteral("Otra"));
         ds.Post();
     },
     0, 0, 3},
    {"InsertInTheMiddle",
     [](SClientDataSet& ds) {
         ds.SetRecNo(2);
         ds.Insert();
     },
     1, 0, 4},
    {"InsertCancelled",
     [](SClientDataSet& ds) {
         // The unposted row is shown as soon as it is appended, so cancelling it has to remove it
         // again: 3 rows, then 4, then 3.
         ds.Append();
         ds.Cancel();
     },
     1, 1, 3},
    {"Delete",
     [](SClientDataSet& ds) {
         // Deletes the last record, so the cursor cannot stay at its position and has to move back
         // while the row is being removed.
         ds.SetRecNo(3);
         ds.Delete();
     },
     0, 1, 2},
};

// Uses the case name as the end of the test name. GoogleTest requires these names to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Changes, TableModelRowSignals, ::testing::ValuesIn(kRowChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TableModelLarge, ShowsManyRowsWithoutCopyingThem) {
    // This test does not use the fixture, so it has to make sure of the application object itself
    // before any control code runs.
    ensureControlsApplication();
    SClientDataSet big;
    big.SetAutoApply(false);
    big.AddFieldDef(QStringLiteral("N"), rpc::FieldType::Integer);
    big.CreateDataSet();
    // Keeps the 20000 appended records out of the change log, which nothing here needs.
    big.SetLogChanges(false);
    for (int i = 0; i < 20000; ++i) {
        big.Append();
        big.Fields(0)->SetAsInteger(i);
        big.Post();
    }
    TDataSource source;
    // The source is connected after the loop, so filling the dataset does not notify the model for
    // each record.
    source.SetDataSet(&big);
    TDataSetTableModel model;
    model.SetDataSource(&source);
    EXPECT_EQ(model.rowCount(), 20000);
    // The loop stores i at position i, so the last row must read 19999. A wrong offset or a row
    // fetched from the cursor would show another number.
    EXPECT_EQ(model.data(model.index(19999, 0)).toString(), QStringLiteral("19999"));
}

} // namespace
