// The client dataset's change log, the apply with its reconcile actions, in-memory tables, XML data packets
// and fetches that break down.
#include "DataSetTestSupport.h"
#include "platform/core/Errors.h"
#include <QTemporaryDir>

namespace {

// With AutoApply off, Post adds to the change log and sends nothing, so each test decides when the
// server hears of a change. The rows are the five employees of the base fixture, Ana to Elena.
class ChangeLog : public EmployeesTest {
protected:
    ChangeLog() { cds.SetAutoApply(false); }
    // recNo counts from 1. The cursor stays on the record afterwards, and tests rely on that when
    // they call Delete() next.
    void setName(int recNo, const QString& name) {
        cds.SetRecNo(recNo);
        cds.Edit();
        field("NOM_EMPL")->SetAsString(name);
        cds.Post();
    }
    // Leaves the cursor on the new record. A code that the server's table already holds is
    // accepted here and refused later, during the apply.
    void append(int code, const QString& name) {
        cds.Append();
        field("COD_EMPL")->SetAsInteger(code);
        field("NOM_EMPL")->SetAsString(name);
        cds.Post();
    }
    // The fake server's own rows, not a copy: a test that writes to them plays another user.
    FakeProviderServer::Table& table() { return server.tables[QStringLiteral("DtsPEmple")]; }
};

// The log counts records and not edits. The counts run 1, 1, 2, 1, 2, 2: a second edit of a record
// adds nothing, and deleting an unsent insert removes its entry.
TEST_F(ChangeLog, CountsOneEntryPerChangedRecord) {
    cds.Open();
    EXPECT_EQ(cds.ChangeCount(), 0);
    setName(1, QStringLiteral("A1"));
    EXPECT_EQ(cds.ChangeCount(), 1);
    setName(1, QStringLiteral("A2")); // the same record again
    EXPECT_EQ(cds.ChangeCount(), 1);
    append(50, QStringLiteral("Nuevo"));
    EXPECT_EQ(cds.ChangeCount(), 2);
    cds.Delete(); // the new record goes: nothing to send for it
    EXPECT_EQ(cds.ChangeCount(), 1);
    cds.SetRecNo(2);
    cds.Delete();
    EXPECT_EQ(cds.ChangeCount(), 2);
    setName(1, QStringLiteral("A3"));
    cds.Delete(); // a modified record deleted is one delete of the original
    EXPECT_EQ(cds.ChangeCount(), 2);
}

TEST_F(ChangeLog, CancelUpdatesRestoresValuesAndOrder) {
    cds.Open();
    setName(2, QStringLiteral("B"));
    append(60, QStringLiteral("Z"));
    cds.SetRecNo(3);
    cds.Delete();
    // Undoes all three kinds of change at once: Bruno gets his name back, the appended row goes,
    // and Carla returns to third place and not to the end.
    cds.CancelUpdates();
    EXPECT_EQ(cds.ChangeCount(), 0);
    EXPECT_EQ(names(), (QStringList{"Ana", "Bruno", "Carla", "Dario", "Elena"}));
}

TEST_F(ChangeLog, ApplySendsTheDeltaAndClearsWhatWasApplied) {
    cds.Open();
    setName(1, QStringLiteral("Ana Sofía"));
    append(70, QStringLiteral("Nuevo"));
    cds.SetRecNo(2);
    cds.Delete();
    EXPECT_EQ(cds.ApplyUpdates(-1), 0);
    EXPECT_EQ(cds.ChangeCount(), 0);
    ASSERT_EQ(server.deltas.size(), 1);
    const rpc::Delta& delta = server.deltas.first();
    // The rows come in the order in which the changes were made. Within a row, index 0 is the code
    // and index 1 the name.
    ASSERT_EQ(delta.rows.size(), 3);
    EXPECT_EQ(delta.fields.size(), 5);
    EXPECT_EQ(delta.rows[0].kind, rpc::UpdateKind::Modify);
    EXPECT_EQ(delta.rows[0].oldValues.at(1), QVariant(QStringLiteral("Ana")));
    EXPECT_EQ(delta.rows[0].newValues.at(1), QVariant(QStringLiteral("Ana Sofía")));
    EXPECT_EQ(delta.rows[1].kind, rpc::UpdateKind::Insert);
    // An insert has no old values, while a delete is identified by them: code 2 is Bruno's.
    EXPECT_TRUE(delta.rows[1].oldValues.isEmpty());
    EXPECT_EQ(delta.rows[2].kind, rpc::UpdateKind::Delete);
    EXPECT_EQ(delta.rows[2].oldValues.at(0), QVariant(2));
    // Five rows at the start, plus one insert, less one delete.
    EXPECT_EQ(table().rows.size(), 5);
    EXPECT_EQ(cds.ApplyUpdates(-1), 0); // nothing pending: nothing sent
    EXPECT_EQ(server.deltas.size(), 1);
}

TEST_F(ChangeLog, ALostConnectionDuringApplyKeepsEveryChange) {
    cds.Open();
    setName(1, QStringLiteral("X"));
    server.applyFailure = QStringLiteral("Se perdió la conexión con el servidor");
    // A failure of the whole call is thrown, unlike a refused record, which is counted. The change
    // stays in the log so that it can be sent again.
    EXPECT_THROW(cds.ApplyUpdates(-1), zb::EDatabaseError);
    EXPECT_EQ(cds.ChangeCount(), 1);
}

TEST_F(ChangeLog, WithoutAHandlerARefusedRecordFailsTheApply) {
    cds.OnReconcileError = nullptr;
    cds.Open();
    // Code 1 already belongs to Ana, so the server refuses the insert. With no handler to decide
    // what to do, the refusal becomes an exception and the record stays pending.
    append(1, QStringLiteral("Duplicado"));
    EXPECT_THROW(cds.ApplyUpdates(-1), zb::EDatabaseError);
    EXPECT_EQ(cds.ChangeCount(), 1);
}

TEST_F(ChangeLog, PastTheErrorLimitNothingIsKeptByTheServerNorDroppedHere) {
    cds.OnReconcileError = [](TClientDataSet*, EReconcileError&, TUpdateKind, TReconcileAction& a) {
        a = TReconcileAction::raSkip;
    };
    cds.Open();
    setName(1, QStringLiteral("Cambiado")); // would apply
    append(2, QStringLiteral("Duplicado")); // refused
    // A limit of 0 tolerates no refused record, so one refusal makes the server undo the good
    // change as well. Its table still says Ana, and both entries stay in the log.
    EXPECT_EQ(cds.ApplyUpdates(0), 1);
    EXPECT_EQ(cds.ChangeCount(), 2);
    EXPECT_EQ(table().rows.at(0).at(1), QVariant(QStringLiteral("Ana")));
    EXPECT_EQ(cds.ApplyUpdates(-1), 1); // no limit: the good one goes, the bad one stays
    EXPECT_EQ(cds.ChangeCount(), 1);
    EXPECT_EQ(table().rows.at(0).at(1), QVariant(QStringLiteral("Cambiado")));
}

// changeCountAfter and namesAfter describe the dataset after the first apply, before the second
// one that the merge case makes.
struct ReconcileCase {
    const char* name;
    TReconcileAction action;
    int changeCountAfter;
    QStringList namesAfter;
};

class Reconcile : public ChangeLog, public ::testing::WithParamInterface<ReconcileCase> {};

// Another user changed Bruno's name on the server while we changed it here.
TEST_P(Reconcile, EachActionOnAChangedRow) {
    const ReconcileCase& c = GetParam();
    cds.Open();
    // Written after the open, so the dataset still holds the old row as its base and its update no
    // longer matches the server's. Column 4 is not edited here, which lets the merge case check
    // that the other user's value survives there.
    table().rows[1][1] = QStringLiteral("Bruno S.");
    table().rows[1][4] = QStringLiteral("A");
    cds.SetRecNo(2);
    cds.Edit();
    field("NOM_EMPL")->SetAsString(QStringLiteral("Bruno Mío"));
    cds.Post();
    int calls = 0;
    // The handler receives three versions of the row: as fetched, as edited here and as the server
    // holds it now. Its choice goes back through action.
    cds.OnReconcileError = [&](TClientDataSet* ds, EReconcileError& e, TUpdateKind kind,
                               TReconcileAction& action) {
        ++calls;
        EXPECT_EQ(ds, &cds);
        EXPECT_EQ(kind, TUpdateKind::Modify);
        EXPECT_EQ(e.ErrorKind, rpc::ApplyErrorKind::RowChanged);
        EXPECT_EQ(e.OldValues.at(1), QVariant(QStringLiteral("Bruno")));
        EXPECT_EQ(e.NewValues.at(1), QVariant(QStringLiteral("Bruno Mío")));
        EXPECT_EQ(e.CurValues.at(1), QVariant(QStringLiteral("Bruno S.")));
        // This action takes its values from NewValues, so the handler has to change them before it
        // returns.
        if (c.action == TReconcileAction::raCorrect) {
            e.NewValues[1] = QStringLiteral("Bruno Corregido");
        }
        action = c.action;
    };
    // The result is 1 for all six actions, because it counts refusals, including those that the
    // handler then settles by cancelling or refreshing.
    EXPECT_EQ(cds.ApplyUpdates(-1), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(cds.ChangeCount(), c.changeCountAfter) << c.name;
    EXPECT_EQ(names(), c.namesAfter) << c.name;
    if (c.action == TReconcileAction::raMerge) {
        // The server's row is now the base: sending again succeeds and keeps the other user's state.
        EXPECT_EQ(cds.ApplyUpdates(-1), 0);
        EXPECT_EQ(table().rows[1][1], QVariant(QStringLiteral("Bruno Mío")));
        EXPECT_EQ(table().rows[1][4], QVariant(QStringLiteral("A")));
    }
}

// Skip, abort and merge look alike after one apply: the edit is shown and stays pending. Correct
// also stays pending, with the handler's text. Cancel returns to the fetched "Bruno" and refresh
// takes the server's "Bruno S.", and both empty the log.
INSTANTIATE_TEST_SUITE_P(
    Actions, Reconcile,
    ::testing::Values(
        ReconcileCase{"skip", TReconcileAction::raSkip, 1, {"Ana", "Bruno Mío", "Carla", "Dario", "Elena"}},
        ReconcileCase{"abort", TReconcileAction::raAbort, 1, {"Ana", "Bruno Mío", "Carla", "Dario", "Elena"}},
        ReconcileCase{"merge", TReconcileAction::raMerge, 1, {"Ana", "Bruno Mío", "Carla", "Dario", "Elena"}},
        ReconcileCase{
            "correct", TReconcileAction::raCorrect, 1, {"Ana", "Bruno Corregido", "Carla", "Dario", "Elena"}},
        ReconcileCase{"cancel", TReconcileAction::raCancel, 0, {"Ana", "Bruno", "Carla", "Dario", "Elena"}},
        ReconcileCase{
            "refresh", TReconcileAction::raRefresh, 0, {"Ana", "Bruno S.", "Carla", "Dario", "Elena"}}),
    [](const ::testing::TestParamInfo<ReconcileCase>& info) { return std::string(info.param.name); });

TEST_F(ChangeLog, AbortLeavesTheLaterRefusedRecordsUnhandled) {
    cds.Open();
    // Codes 1 and 2 are both taken, so the server refuses both inserts.
    append(1, QStringLiteral("Dup1"));
    append(2, QStringLiteral("Dup2"));
    int calls = 0;
    cds.OnReconcileError = [&](TClientDataSet*, EReconcileError& e, TUpdateKind kind,
                               TReconcileAction& action) {
        ++calls;
        EXPECT_EQ(kind, TUpdateKind::Insert);
        EXPECT_EQ(e.ErrorKind, rpc::ApplyErrorKind::KeyViolation);
        action = TReconcileAction::raAbort;
    };
    // Both refusals are counted although the handler runs for the first one alone. Neither record
    // leaves the log.
    EXPECT_EQ(cds.ApplyUpdates(-1), 2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(cds.ChangeCount(), 2);
}

TEST_F(ChangeLog, RefreshOfARowGoneFromTheServerDropsIt) {
    cds.Open();
    // Index 2 on the server is record 3 here, the one edited on the next line.
    table().rows.removeAt(2); // Carla deleted by someone else
    setName(3, QStringLiteral("Carla Mía"));
    cds.OnReconcileError = [](TClientDataSet*, EReconcileError& e, TUpdateKind, TReconcileAction& action) {
        EXPECT_EQ(e.ErrorKind, rpc::ApplyErrorKind::RowMissing);
        action = TReconcileAction::raRefresh;
    };
    // The refusal still counts as 1. Refreshing finds no row to take over, so the record
    // disappears here along with its log entry.
    EXPECT_EQ(cds.ApplyUpdates(-1), 1);
    EXPECT_EQ(cds.ChangeCount(), 0);
    EXPECT_EQ(names(), (QStringList{"Ana", "Bruno", "Dario", "Elena"}));
}

using Fetch = EmployeesTest;

TEST_F(Fetch, ABreakdownPartWayLeavesTheDatasetClosedWithTheError) {
    server.failAfterPackets = 1; // two of five rows arrived
    bool opened = false;
    cds.AfterOpen = [&opened](TDataSet*) { opened = true; };
    try {
        cds.Open();
        FAIL() << "the open succeeded";
    } catch (const zb::EDatabaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Se perdió la conexión con el servidor"));
    }
    EXPECT_FALSE(cds.Active());
    EXPECT_FALSE(opened);
    // The fields go as well as the rows, so nothing from the broken answer is left in the dataset.
    EXPECT_EQ(cds.FieldCount(), 0);
    EXPECT_EQ(cds.RecordCount(), 0);
    // Turns the failure off. The same dataset must then open normally and hold 5 rows, not those
    // plus the two from the first attempt.
    server.failAfterPackets = -1;
    cds.Open();
    EXPECT_EQ(cds.RecordCount(), 5);
}

TEST_F(Fetch, SendsTheCommandTextAndTypedParameters) {
    cds.SetCommandText(
        QStringLiteral("SELECT * FROM BI_EMPLE WHERE COD_EMPR = :PSM_COD_EMPR AND NOM_EMPL = :P_NOM"));
    cds.ParamByName(QStringLiteral("PSM_COD_EMPR"))->SetAsVariant(5);
    // Parameter names are matched without regard to case: p_nom finds :P_NOM. The size check below
    // confirms that no third parameter was added.
    cds.ParamByName(QStringLiteral("p_nom"))->SetAsString(QStringLiteral("Ana"));
    cds.Open();
    ASSERT_EQ(server.params.size(), 1);
    const rpc::ParamList& p = server.params.first();
    ASSERT_EQ(p.size(), 2);
    EXPECT_EQ(p[0].name, QStringLiteral("PSM_COD_EMPR"));
    // SmallInt is expected although the value is a plain int and no type was given. SetAsInteger
    // in the next test gives Integer instead.
    EXPECT_EQ(p[0].type, rpc::FieldType::SmallInt);
    EXPECT_EQ(p[0].value, QVariant(5));
    EXPECT_EQ(p[1].type, rpc::FieldType::String);
    EXPECT_EQ(server.commands.first(), cds.CommandText());
}

TEST_F(Fetch, ExecuteRunsTheCommandWithoutOpening) {
    server.executeResult = 3;
    cds.SetCommandText(QStringLiteral("DELETE FROM GN_DLOGE WHERE RMT_LOGP = :PIN_RMT_LOGP"));
    cds.ParamByName(QStringLiteral("PIN_RMT_LOGP"))->SetAsInteger(9);
    // Returns the number that the server reports. No rows are expected, so the dataset stays
    // closed.
    EXPECT_EQ(cds.Execute(), 3);
    EXPECT_FALSE(cds.Active());
    EXPECT_EQ(server.params.first().first().type, rpc::FieldType::Integer);
}

// Rows fetched by another dataset (a worker's, with a connection of its own) are taken without a second
// fetch, with the taker's persistent fields, calculated fields and filter; the other is left closed.
TEST_F(Fetch, AnotherDatasetsRowsAreTakenAsFetched) {
    // Runs without and then with a calculated field. cds can be opened again in the second pass
    // because the first one leaves it closed.
    for (const bool calculated : {false, true}) {
        SCOPED_TRACE(calculated);
        SClientDataSet taker;
        taker.SetProviderName(QStringLiteral("DtsPEmple"));
        // The taker defines three of the five fetched columns, so the rows have to be fitted to
        // its fields and can't be taken over as they are.
        TField* cod = taker.CreateField(QStringLiteral("COD_EMPL"), rpc::FieldType::Integer);
        TField* nom = taker.CreateField(QStringLiteral("NOM_EMPL"), rpc::FieldType::String, 25);
        taker.CreateField(QStringLiteral("IND_ACTI"), rpc::FieldType::String, 1);
        if (calculated) {
            taker.CreateField(QStringLiteral("DtfNombre"), rpc::FieldType::String, 40,
                              TFieldKind::fkCalculated);
            // nom is captured as a pointer to a field of taker. The handler is stored in taker
            // too, so it doesn't outlast the field it reads.
            taker.OnCalcFields = [nom](TDataSet* ds) {
                ds->FieldByName(QStringLiteral("DtfNombre"))->SetAsString(nom->AsString().toUpper());
            };
        }
        taker.SetFilter(QStringLiteral("IND_ACTI = 'A'"));
        taker.SetFiltered(true);
        cds.Open();
        cds.SetRecNo(3); // the taker starts at its first row all the same
        // Cleared after cds has fetched, so a command found below could only come from the taker.
        server.commands.clear();
        taker.OpenWithRowsOf(cds);
        EXPECT_TRUE(server.commands.isEmpty());
        EXPECT_FALSE(cds.Active());
        ASSERT_TRUE(taker.Active());
        EXPECT_EQ(taker.FieldCount(), calculated ? 4 : 3);
        EXPECT_EQ(taker.RecordCount(), 3); // Ana, Carla, Elena
        EXPECT_EQ(cod->AsInteger(), 1);
        taker.Last();
        EXPECT_EQ(nom->AsString(), QStringLiteral("Elena"));
        if (calculated) {
            EXPECT_EQ(taker.FieldByName(QStringLiteral("DtfNombre"))->AsString(), QStringLiteral("ELENA"));
        }
        taker.SetFiltered(false);
        // The two rows hidden by the filter were taken as well, and appear once it is off.
        EXPECT_EQ(taker.RecordCount(), 5);
        EXPECT_THROW(taker.OpenWithRowsOf(cds), zb::EDatabaseError); // open already; the other is closed
    }
}

TEST(InMemoryTable, CreateFillEmpty) {
    ensureWidgetsApplication();
    SClientDataSet mem;
    mem.SetName(QStringLiteral("CdsMem"));
    mem.SetAutoApply(false);
    EXPECT_THROW(mem.Open(), zb::EDatabaseError); // no provider, no packet
    mem.AddFieldDef(QStringLiteral("CODIGO"), rpc::FieldType::Integer, 0, true);
    mem.AddFieldDef(QStringLiteral("NOMBRE"), rpc::FieldType::String, 30);
    // The definitions have to be complete by now, since the dataset's fields are made from them.
    mem.CreateDataSet();
    EXPECT_TRUE(mem.Active());
    EXPECT_TRUE(mem.IsEmpty());
    for (int i = 1; i <= 3; ++i) {
        mem.Append();
        mem.FieldByName(QStringLiteral("CODIGO"))->SetAsInteger(i);
        mem.FieldByName(QStringLiteral("NOMBRE"))->SetAsString(QStringLiteral("N%1").arg(i));
        mem.Post();
    }
    EXPECT_EQ(mem.RecordCount(), 3);
    // Rows typed into an in-memory table are logged as inserts like any others, even though there
    // is no provider to send them to.
    EXPECT_EQ(mem.ChangeCount(), 3);
    EXPECT_THROW(mem.ApplyUpdates(-1), zb::EDatabaseError); // nowhere to send them
    // Removes the rows and their log entries but leaves the dataset open with its fields.
    mem.EmptyDataSet();
    EXPECT_TRUE(mem.Active());
    EXPECT_EQ(mem.RecordCount(), 0);
    EXPECT_EQ(mem.ChangeCount(), 0);
}

TEST(DataPacketFile, SaveAndLoadKeepEveryValueAndPendingChange) {
    ensureWidgetsApplication();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("datos.xml"));
    SClientDataSet a;
    a.SetName(QStringLiteral("CdsA"));
    a.SetAutoApply(false);
    // One column for each type, and a last one whose name contains spaces. XML doesn't allow
    // spaces in attribute names, so that name must survive in some other form.
    const QVector<rpc::FieldDef> defs = {
        {QStringLiteral("TXT"), rpc::FieldType::String, 20, true},
        {QStringLiteral("MEMO"), rpc::FieldType::Memo, 0, false},
        {QStringLiteral("SM"), rpc::FieldType::SmallInt, 0, false},
        {QStringLiteral("I"), rpc::FieldType::Integer, 0, false},
        {QStringLiteral("L"), rpc::FieldType::LargeInt, 0, false},
        {QStringLiteral("F"), rpc::FieldType::Float, 0, false},
        {QStringLiteral("N"), rpc::FieldType::Number, 0, false},
        {QStringLiteral("B"), rpc::FieldType::Boolean, 0, false},
        {QStringLiteral("D"), rpc::FieldType::Date, 0, false},
        {QStringLiteral("T"), rpc::FieldType::Time, 0, false},
        {QStringLiteral("DT"), rpc::FieldType::DateTime, 0, false},
        {QStringLiteral("BIN"), rpc::FieldType::Blob, 0, false},
        {QStringLiteral("Nombre con espacio"), rpc::FieldType::String, 5, false},
    };
    a.SetFieldDefs(defs);
    a.CreateDataSet();
    // Values that a text format can easily spoil: markup characters, a line break, zero bytes and
    // milliseconds. 9007199254740993 is 2^53 + 1, which a double can't hold, so a detour through
    // floating point would change it.
    const rpc::Row full = {QStringLiteral("á <&> \"ñ\""),
                           QStringLiteral("línea 1\nlínea 2"),
                           -7,
                           123456,
                           Q_INT64_C(9007199254740993),
                           0.1,
                           12345.678,
                           true,
                           QDate(2024, 2, 29),
                           QTime(23, 59, 58, 7),
                           QDateTime(QDate(2023, 12, 31), QTime(10, 20, 30, 400)),
                           QByteArray("\x00\x01\xff", 3),
                           QStringLiteral("x")};
    // Sets the fields by position, so a row has to follow the order of defs.
    auto add = [&](const rpc::Row& values) {
        a.Append();
        for (int i = 0; i < values.size(); ++i) {
            a.Fields(i)->SetValue(values.at(i));
        }
        a.Post();
    };
    add(full);
    rpc::Row nulls(defs.size(), zb::VarNull());
    // TXT is a required field, so even the rows of NULLs need a text in it.
    nulls[0] = QStringLiteral("solo texto");
    add(nulls);
    add(nulls);
    // Without this the three rows would count as pending inserts, and CancelUpdates() at the end
    // would remove them instead of bringing them back.
    a.MergeChangeLog(); // these three are the dataset's own rows
    a.First();
    a.Edit();
    a.FieldByName(QStringLiteral("I"))->SetAsInteger(1);
    a.Post();
    a.Next();
    a.Delete();
    nulls[0] = QStringLiteral("nuevo");
    add(nulls);
    // One modify, one delete and one insert. The dataset shows 3 rows: the edited one, the second
    // row of NULLs and the new one.
    ASSERT_EQ(a.ChangeCount(), 3);
    a.SaveToFile(file);

    SClientDataSet b;
    // b is given no field definitions, so everything checked from here on comes from the file.
    b.SetAutoApply(false);
    b.LoadFromFile(file);
    ASSERT_TRUE(b.Active());
    EXPECT_EQ(b.FieldDefs().size(), defs.size());
    EXPECT_EQ(b.FieldDefs().at(0).size, 20);
    EXPECT_TRUE(b.FieldDefs().at(0).required);
    EXPECT_EQ(b.FieldDefs().at(12).name, QStringLiteral("Nombre con espacio"));
    EXPECT_EQ(b.RecordCount(), 3);
    EXPECT_EQ(b.ChangeCount(), 3);
    rpc::Row expected = full;
    // Position 3 is column I, set to 1 before saving. The other values must be those first
    // entered.
    expected[3] = 1;
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(b.Fields(i)->Value(), expected.at(i)) << defs.at(i).name.toStdString();
    }
    b.Next();
    EXPECT_TRUE(b.FieldByName(QStringLiteral("I"))->IsNull());
    b.Next();
    EXPECT_EQ(b.FieldByName(QStringLiteral("TXT"))->AsString(), QStringLiteral("nuevo"));
    b.CancelUpdates(); // the original rows come back from the file's change log
    EXPECT_EQ(b.RecordCount(), 3);
    b.First();
    EXPECT_EQ(b.FieldByName(QStringLiteral("I"))->AsInteger(), 123456);
}

TEST(DataPacketFile, AMalformedFileIsAnErrorAndOpensNothing) {
    ensureWidgetsApplication();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("roto.xml"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The text stops after a complete field, with three elements still open. The reader has met a
    // usable column by then, and the dataset must stay closed all the same.
    f.write("<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"i4\"/>");
    // Closing writes out the buffered text, so LoadFromFile() finds all of it on disk.
    f.close();
    SClientDataSet cds;
    EXPECT_THROW(cds.LoadFromFile(file), zb::EDatabaseError);
    EXPECT_FALSE(cds.Active());
    // A file that doesn't exist is reported with the same exception type as a broken one, so
    // callers can handle both in one place.
    EXPECT_THROW(cds.LoadFromFile(dir.filePath(QStringLiteral("no-existe.xml"))), zb::EDatabaseError);
}

} // namespace
