// SClientDataSet: automatic apply after post and delete, the reconcile handlers, the SQL lines and command
// text kept equal, and the inert stored properties.
#include "DataSetTestSupport.h"
#include "data/DataSource.h"
#include "dialogs/ReconcileErrorForm.h"
#include "platform/ScriptedDialogs.h"
#include "platform/core/Errors.h"
#include "platform/core/Platform.h"

namespace {

class AutoApplyTest : public EmployeesTest {
protected:
    // With automatic apply on, Post also sends the change and can throw; by then the rename is
    // already stored in the dataset.
    void renameFirst(const QString& name) {
        cds.First();
        cds.Edit();
        field("NOM_EMPL")->SetAsString(name);
        cds.Post();
    }
    // Gives the server's live table, so a test sees what an apply has written, not the dataset's
    // own copy.
    FakeProviderServer::Table& table() { return server.tables[QStringLiteral("DtsPEmple")]; }
};

TEST_F(AutoApplyTest, OffKeepsThePostPendingOnSendsItAtOnce) {
    EXPECT_TRUE(cds.AutoApply()); // the default
    cds.Open();
    cds.SetAutoApply(false);
    renameFirst(QStringLiteral("Ana Off"));
    EXPECT_EQ(cds.ChangeCount(), 1);
    EXPECT_TRUE(server.deltas.isEmpty());
    cds.SetAutoApply(true);
    // This renames the row that still has a pending change. The server row still says Ana and is
    // checked against the old values sent, so what is sent has to start from Ana, not from the
    // unsent Ana Off. The apply clears the earlier change as well.
    renameFirst(QStringLiteral("Ana On"));
    EXPECT_EQ(cds.ChangeCount(), 0);
    EXPECT_EQ(table().rows.at(0).at(1), QVariant(QStringLiteral("Ana On")));
    // Record 2 is Bruno; his deletion is sent at once and takes the server from five rows to four.
    cds.SetRecNo(2);
    cds.Delete();
    EXPECT_EQ(cds.ChangeCount(), 0);
    EXPECT_EQ(table().rows.size(), 4);
}

TEST_F(AutoApplyTest, AFailedApplyNamesTheDatasetAndKeepsTheChange) {
    cds.Open();
    server.applyFailure = QStringLiteral("Se perdió la conexión con el servidor");
    try {
        renameFirst(QStringLiteral("Ana X"));
        FAIL() << "the post succeeded";
    } catch (const zb::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("QryEmple: Se perdió la conexión con el servidor"));
    }
    // The local post is complete before the apply starts, so its failure leaves the new name in
    // place, the dataset browsing and one change waiting.
    EXPECT_EQ(cds.ChangeCount(), 1);
    EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(field("NOM_EMPL")->AsString(), QStringLiteral("Ana X"));
    // Moves to Carla, so that the deletion below has Dario as the record that follows.
    cds.SetRecNo(3);
    TDataSource source;
    source.SetDataSet(&cds);
    TFieldDataLink link;
    link.SetDataSource(&source);
    link.SetFieldName(QStringLiteral("NOM_EMPL"));
    QString shown;
    // Set after the link is attached, so the text starts empty and is filled only by what the
    // deletion reports.
    link.OnDataChange = [&] { shown = link.Field() ? link.Field()->AsString() : QString(); };
    EXPECT_THROW(cds.Delete(), zb::Exception);
    // The failed deletion joins the failed rename as a second pending change, and the record is
    // gone locally although the server still has it.
    EXPECT_EQ(cds.ChangeCount(), 2);
    EXPECT_EQ(cds.RecordCount(), 4);
    EXPECT_EQ(shown, QStringLiteral("Dario")); // the controls show the record after the deleted one
    server.applyFailure.clear();
    // With the failure removed, the changes that were kept can be sent again. A limit of -1 means
    // no limit on errors, and the returned 0 means none occurred.
    EXPECT_EQ(cds.ApplyUpdates(-1), 0);
    EXPECT_EQ(cds.ChangeCount(), 0);
}

TEST_F(AutoApplyTest, ZelvarReconcileFailsWithTheRecordsMessage) {
    cds.OnReconcileError = &SClientDataSet::ZelvarReconcileError;
    cds.Open();
    cds.Append();
    // Key 1 already belongs to Ana, so the server answers with a key violation.
    field("COD_EMPL")->SetAsInteger(1);
    field("NOM_EMPL")->SetAsString(QStringLiteral("Duplicado"));
    try {
        cds.Post();
        FAIL() << "the post succeeded";
    } catch (const zb::Exception& e) {
        // The handler turns the refusal into an exception with the server's text, behind the
        // dataset's name; the insert stays pending.
        EXPECT_EQ(e.message(), QStringLiteral("QryEmple: Violación de llave primaria"));
    }
    EXPECT_EQ(cds.ChangeCount(), 1);
}

// A dataset starts with the module's reconcile handler; without one, a refused record fails the apply.
TEST_F(AutoApplyTest, NewDatasetsTakeTheModulesReconcileHandler) {
    int asked = 0;
    // The default is static and is taken when a dataset is constructed, so it has to be set before
    // the dataset that should use it.
    SClientDataSet::SetDefaultReconcileError(
        [&](TClientDataSet*, EReconcileError&, TUpdateKind, TReconcileAction& action) {
            ++asked;
            action = TReconcileAction::raCancel;
        });
    SClientDataSet withHandler;
    // Clearing the default affects only datasets made afterwards; withHandler keeps the one it
    // took.
    SClientDataSet::SetDefaultReconcileError(nullptr);
    SClientDataSet without;
    ASSERT_TRUE(withHandler.OnReconcileError);
    EXPECT_FALSE(without.OnReconcileError);
    EReconcileError e(QStringLiteral("Violación de llave primaria"), rpc::ApplyErrorKind::KeyViolation);
    // Starts with a different action from the one the handler sets, so the final check shows that
    // the handler wrote to it.
    TReconcileAction action = TReconcileAction::raSkip;
    withHandler.OnReconcileError(&withHandler, e, TUpdateKind::Insert, action);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(action, TReconcileAction::raCancel);
}

// A count of 1 with the edit state means that the refused insert is kept and open for correction;
// 0 with browse means that it was dropped.
struct DialogCase {
    const char* name;
    int dialogResult; // QDialog::Accepted or Rejected
    TReconcileAction chosen;
    int changeCountAfter;
    TDataSetState stateAfter;
};

// The handler the module sets at load: every dataset made afterwards asks the user.
class QuillonTest : public AutoApplyTest, public ::testing::WithParamInterface<DialogCase> {
protected:
    // Set on the dataset itself, so these tests do not depend on the static default, which another
    // test clears.
    QuillonTest() { cds.OnReconcileError = &TReconcileErrorForm::QuillonReconcileError; }
};

// A key violation on insert reaches the reconcile dialog; what the user picks there decides the record.
TEST_P(QuillonTest, TheDialogsChoiceDecidesTheRefusedRecord) {
    const DialogCase& c = GetParam();
    zb::ScopedService<zb::Dialogs> dialogs(std::make_unique<zb::ScriptedDialogs>());
    // The service object owns the scripted dialogs, so this reference is valid only while it
    // lives.
    auto& scripted = static_cast<zb::ScriptedDialogs&>(*dialogs);
    QString shownError;
    QString shownKind;
    // Runs in place of showing the form. The texts are copied out here and checked after Post, and
    // the returned number stands for the way the user closed the dialog.
    scripted.onModal([&](QDialog& dialog) {
        // A cast to a reference throws if some other dialog appears, so an unexpected one cannot
        // pass unnoticed.
        auto& form = dynamic_cast<TReconcileErrorForm&>(dialog);
        shownError = form.ErrorText();
        shownKind = form.UpdateTypeText();
        form.SetAction(c.chosen);
        return c.dialogResult;
    });
    cds.Open();
    cds.Append();
    // Key 2 is Bruno's, so the insert is certain to be refused.
    field("COD_EMPL")->SetAsInteger(2);
    field("NOM_EMPL")->SetAsString(QStringLiteral("Otro Bruno"));
    cds.Post(); // no exception: the dialog handled the record
    EXPECT_EQ(scripted.modalDialogs().size(), 1);
    EXPECT_EQ(shownError, QStringLiteral("Violación de llave primaria"));
    EXPECT_EQ(shownKind, QStringLiteral("Insertado"));
    EXPECT_EQ(cds.ChangeCount(), c.changeCountAfter) << c.name;
    EXPECT_EQ(cds.State(), c.stateAfter) << c.name;
    if (c.stateAfter == TDataSetState::dsEdit) {
        EXPECT_EQ(field("NOM_EMPL")->AsString(), QStringLiteral("Otro Bruno"));
        // The skipped record is still being edited, so the edit is ended before the fixture is
        // torn down.
        cds.Cancel();
    }
    // Whatever was chosen, the refused insert must not have reached the server's five rows.
    EXPECT_EQ(server.tables[QStringLiteral("DtsPEmple")].rows.size(), 5);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, QuillonTest,
    ::testing::Values(
        DialogCase{"skip", QDialog::Accepted, TReconcileAction::raSkip, 1, TDataSetState::dsEdit},
        DialogCase{"closed", QDialog::Rejected, TReconcileAction::raSkip, 1, TDataSetState::dsEdit},
        DialogCase{"cancel", QDialog::Accepted, TReconcileAction::raCancel, 0, TDataSetState::dsBrowse}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

TEST(ReconcileForm, ShowsTheFieldsAndAnswersACorrection) {
    ensureWidgetsApplication();
    EReconcileError e(QStringLiteral("El registro fue cambiado por otro usuario"),
                      rpc::ApplyErrorKind::RowChanged);
    // The three value lists run parallel to the fields, so index 1 below means NOM in each of
    // them.
    e.Fields = {{QStringLiteral("COD"), rpc::FieldType::Integer, 0, true},
                {QStringLiteral("NOM"), rpc::FieldType::String, 10, false}};
    e.OldValues = {1, QStringLiteral("a")};
    e.NewValues = {1, QStringLiteral("b")};
    e.CurValues = {1, QStringLiteral("c")};
    zb::ScopedService<zb::Dialogs> dialogs(std::make_unique<zb::ScriptedDialogs>());
    static_cast<zb::ScriptedDialogs&>(*dialogs).onModal([](QDialog& dialog) {
        auto& form = dynamic_cast<TReconcileErrorForm&>(dialog);
        EXPECT_EQ(form.UpdateTypeText(), QStringLiteral("Modificado"));
        EXPECT_EQ(form.Action(), TReconcileAction::raSkip);
        // Entering a value is enough to move the action from skip to correct; SetAction is not
        // called.
        form.SetCorrectedValue(1, QStringLiteral("d"));
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(TReconcileErrorForm::HandleReconcileError(e, TUpdateKind::Modify), TReconcileAction::raCorrect);
    // The error is passed by reference, and the corrected value comes back in its new values,
    // ready to be sent again.
    EXPECT_EQ(e.NewValues.at(1), QVariant(QStringLiteral("d")));
}

// An empty list or a null command means that the property is not assigned at all. When both are
// given, the lines are written first and the command replaces them.
struct SqlCase {
    const char* name;
    QStringList lines;   // written to SQL (when not empty)
    const char* command; // written to CommandText (when not null)
    const char* wantCommand;
    QStringList wantLines;
};

class SqlRule : public EmployeesTest, public ::testing::WithParamInterface<SqlCase> {};

TEST_P(SqlRule, LinesAndCommandTextStayOneValue) {
    const SqlCase& c = GetParam();
    // Opened first, so that the later check for a closed dataset tests the assignment and not the
    // initial state.
    cds.Open();
    if (!c.lines.isEmpty()) {
        cds.SetSQL(c.lines);
    }
    if (c.command) {
        cds.SetCommandText(QString::fromUtf8(c.command));
    }
    EXPECT_FALSE(cds.Active()); // every change closes the dataset
    // Each line ends with a carriage return and line feed, the last one included: SELECT 2 is read
    // back with a line end that the assigned text lacked.
    EXPECT_EQ(cds.CommandText(), QString::fromUtf8(c.wantCommand));
    EXPECT_EQ(cds.SQL().Lines(), c.wantLines);
    EXPECT_EQ(cds.SQL().Text(), cds.CommandText());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SqlRule,
    ::testing::Values(SqlCase{"lines",
                              {"SELECT COD_VARI FROM GN_DDIGI", "WHERE COD_PROG = :P_COD_PROG"},
                              nullptr,
                              "SELECT COD_VARI FROM GN_DDIGI\r\nWHERE COD_PROG = :P_COD_PROG\r\n",
                              {"SELECT COD_VARI FROM GN_DDIGI", "WHERE COD_PROG = :P_COD_PROG"}},
                      SqlCase{"command",
                              {},
                              "SELECT * FROM GN_EMPRE",
                              "SELECT * FROM GN_EMPRE\r\n",
                              {"SELECT * FROM GN_EMPRE"}},
                      SqlCase{"commandWithLines",
                              {},
                              "SELECT *\r\nFROM GN_EMPRE",
                              "SELECT *\r\nFROM GN_EMPRE\r\n",
                              {"SELECT *", "FROM GN_EMPRE"}},
                      SqlCase{"commandAfterLines", {"SELECT 1"}, "SELECT 2", "SELECT 2\r\n", {"SELECT 2"}}),
    [](const ::testing::TestParamInfo<SqlCase>& info) { return std::string(info.param.name); });

TEST_F(EmployeesTest, TheSameCommandTextStillClosesTheDataset) {
    cds.SetCommandText(QStringLiteral("SELECT * FROM BI_EMPLE"));
    cds.Open();
    // Assigning CommandText closes the dataset even when the text is equal, while SetSQL below
    // leaves it open for equal lines. The two are not interchangeable on an open dataset.
    cds.SetCommandText(cds.CommandText());
    EXPECT_FALSE(cds.Active());
    cds.Open();
    cds.SetSQL(cds.SQL().Lines()); // the same lines through SQL change nothing
    EXPECT_TRUE(cds.Active());
}

TEST_F(EmployeesTest, EditingTheLinesInPlaceReachesTheCommandTextAndParameters) {
    // SQL returns the live list, so each edit here reaches the command text without a call to
    // SetSQL.
    cds.SQL().Clear();
    cds.SQL().Add(QStringLiteral("SELECT * FROM BI_EMPLE"));
    cds.SQL().Add(QStringLiteral("WHERE COD_EMPR = :PSM_COD_EMPR"));
    EXPECT_EQ(cds.CommandText(),
              QStringLiteral("SELECT * FROM BI_EMPLE\r\nWHERE COD_EMPR = :PSM_COD_EMPR\r\n"));
    // The parameter appears without an explicit sync, and the count of 1 shows that the lines
    // produced no other.
    ASSERT_NE(cds.Params().FindParam(QStringLiteral("PSM_COD_EMPR")), nullptr);
    EXPECT_EQ(cds.Params().Count(), 1);
}

TEST_F(EmployeesTest, LoadedCopiesACommandTextTheLinesLack) {
    // Without the change handler, Clear empties the lines but leaves the command text as it was.
    // Loaded then finds the two out of step and fills the lines from the command.
    cds.SQL().OnChange = nullptr; // as while a stored description is read
    cds.SQL().Clear();
    cds.Loaded();
    EXPECT_EQ(cds.SQL().Text(), QStringLiteral("SELECT * FROM BI_EMPLE\r\n"));
}

TEST(SClientDataSetProperties, CompanyCriteriaAndSortCriteriaReadBackEmpty) {
    SClientDataSet cds;
    // These three setters accept a value without keeping it, so code that reads the property back
    // gets zero or an empty text.
    cds.SetCompany(5);
    cds.SetCriteria(QStringLiteral("COD_EMPR = 5"));
    cds.SetSortCriteria(QStringLiteral("NOM_EMPL"));
    EXPECT_EQ(cds.Company(), 0);
    EXPECT_EQ(cds.Criteria(), QString());
    EXPECT_EQ(cds.SortCriteria(), QString());
    // Unlike the three above, this property does keep what it is given.
    cds.SetSMainTable(QStringLiteral("GN_NOTAS"));
    EXPECT_EQ(cds.SMainTable(), QStringLiteral("GN_NOTAS"));
    EXPECT_TRUE(cds.AutoApply());
    EXPECT_FALSE(cds.DebugMode());
}

} // namespace
