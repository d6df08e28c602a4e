// The dataset's cursor, states, events, fields, searches, bookmarks and row filter, over the in-memory
// server.
#include "DataSetTestSupport.h"
#include "data/DataSource.h"
#include "platform/core/Errors.h"

namespace {

using Navigation = EmployeesTest;

// One move and the cursor position and end flags expected after it. The rows run in order on one
// dataset, so each expectation depends on the moves above it.
struct Step {
    const char* op;
    int recNo;
    bool bof;
    bool eof;
};

TEST_F(Navigation, CursorAndEndTestsFollowEachMove) {
    cds.Open();
    // Standing on record 1 is not enough for Bof. The first "prior" goes from 2 to 1 and leaves
    // Bof false, and only the second, which has nowhere to go, sets it. First and Last set their
    // flag at once. The "open" row matches no branch below, so it checks the state Open itself
    // leaves.
    const Step steps[] = {
        {"open", 1, true, false},     {"next", 2, false, false},     {"prior", 1, false, false},
        {"prior", 1, true, false},    {"last", 5, false, true},      {"next", 5, false, true},
        {"prior", 4, false, false},   {"first", 1, true, false},     {"recno3", 3, false, false},
        {"moveby10", 5, false, true}, {"moveby-10", 1, true, false},
    };
    for (const Step& s : steps) {
        const QString op = QString::fromLatin1(s.op);
        if (op == QLatin1String("next")) {
            cds.Next();
        } else if (op == QLatin1String("prior")) {
            cds.Prior();
        } else if (op == QLatin1String("last")) {
            cds.Last();
        } else if (op == QLatin1String("first")) {
            cds.First();
        } else if (op == QLatin1String("recno3")) {
            cds.SetRecNo(3);
        } else if (op == QLatin1String("moveby10")) {
            // Moves past an end stop at it: from record 3, MoveBy(10) lands on 5 with Eof set, and
            // MoveBy(-10) from there lands on 1 with Bof set.
            cds.MoveBy(10);
        } else if (op == QLatin1String("moveby-10")) {
            cds.MoveBy(-10);
        }
        EXPECT_EQ(cds.RecNo(), s.recNo) << s.op;
        EXPECT_EQ(cds.Bof(), s.bof) << s.op;
        EXPECT_EQ(cds.Eof(), s.eof) << s.op;
    }
}

TEST_F(Navigation, OpensWithTheServersFieldsAndRowsFetchedInPackets) {
    cds.Open();
    EXPECT_TRUE(cds.Active());
    EXPECT_EQ(cds.RecordCount(), 5);
    EXPECT_EQ(cds.FieldCount(), 5);
    EXPECT_TRUE(field("COD_EMPL")->Required());
    EXPECT_EQ(field("NOM_EMPL")->Size(), 25);
    // Compares pointers, so both spellings must reach the same field object, not just equal ones.
    EXPECT_EQ(field("cod_empl"), field("COD_EMPL")); // names ignore letter case
    // The two searches differ on a missing name: FindField returns null, while FieldByName throws,
    // which is why its result can be used without a check.
    EXPECT_EQ(cds.FindField(QStringLiteral("NO_EXISTE")), nullptr);
    EXPECT_THROW(cds.FieldByName(QStringLiteral("NO_EXISTE")), zb::EDatabaseError);
    EXPECT_EQ(names(), (QStringList{"Ana", "Bruno", "Carla", "Dario", "Elena"}));
}

TEST_F(Navigation, AnEmptyResultIsAtBothEnds) {
    // The rows go before Open, so the dataset opens on an empty result instead of losing rows
    // later.
    server.tables[QStringLiteral("DtsPEmple")].rows.clear();
    cds.Open();
    EXPECT_TRUE(cds.IsEmpty());
    EXPECT_TRUE(cds.Bof());
    EXPECT_TRUE(cds.Eof());
    // Records count from 1, so 0 means there is no current record. The fields still exist and read
    // as null.
    EXPECT_EQ(cds.RecNo(), 0);
    EXPECT_TRUE(field("NOM_EMPL")->IsNull());
    EXPECT_THROW(cds.Delete(), zb::EDatabaseError);
}

TEST_F(Navigation, FieldValuesReadInEveryForm) {
    cds.Open();
    EXPECT_EQ(field("COD_EMPL")->AsInteger(), 1);
    EXPECT_EQ(field("COD_EMPL")->AsString(), QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(field("SAL_EMPL")->AsFloat(), 1000.5);
    EXPECT_EQ(field("SAL_EMPL")->AsString(), QStringLiteral("1000.5"));
    // Date text follows the dd/MM/yyyy format set by the fixture, so 15 January reads with the day
    // first.
    EXPECT_EQ(field("FEC_INGR")->AsString(), QStringLiteral("15/01/2020"));
    EXPECT_EQ(field("FEC_INGR")->AsDateTime().date(), QDate(2020, 1, 15));
    // Text that is no number throws instead of reading as 0.
    EXPECT_THROW(field("NOM_EMPL")->AsInteger(), zb::EConvertError);
    cds.SetRecNo(3);
    EXPECT_TRUE(field("SAL_EMPL")->IsNull());
    EXPECT_TRUE(zb::VarIsNull(field("SAL_EMPL")->Value()));
    EXPECT_EQ(field("SAL_EMPL")->AsString(), QString());
    // A null salary reads as an empty string or 0.0 through the typed getters, so only IsNull or
    // Value can tell it from a real zero.
    EXPECT_EQ(field("SAL_EMPL")->AsFloat(), 0.0);
}

using Editing = EmployeesTest;

TEST_F(Editing, EventsComeInThePlatformsOrder) {
    QStringList log;
    // Builds a handler that appends its event's name to the log. The name is captured by value
    // because the handler outlives the call that made it, and the log by reference so that all
    // handlers write to one list.
    auto on = [&log](const char* name) { return [&log, name](TDataSet*) { log << QLatin1String(name); }; };
    cds.BeforeOpen = on("BeforeOpen");
    cds.AfterOpen = on("AfterOpen");
    cds.BeforeScroll = on("BeforeScroll");
    cds.AfterScroll = on("AfterScroll");
    cds.BeforeInsert = on("BeforeInsert");
    cds.AfterInsert = on("AfterInsert");
    cds.OnNewRecord = on("OnNewRecord");
    cds.BeforeEdit = on("BeforeEdit");
    cds.AfterEdit = on("AfterEdit");
    cds.BeforePost = on("BeforePost");
    cds.AfterPost = on("AfterPost");
    cds.BeforeCancel = on("BeforeCancel");
    cds.AfterCancel = on("AfterCancel");
    cds.BeforeDelete = on("BeforeDelete");
    cds.AfterDelete = on("AfterDelete");
    cds.BeforeClose = on("BeforeClose");
    cds.AfterClose = on("AfterClose");
    cds.SetAutoApply(false);

    cds.Open();
    // Opening lands on a record without leaving one, so AfterScroll comes with no BeforeScroll.
    EXPECT_EQ(log, (QStringList{"BeforeOpen", "AfterOpen", "AfterScroll"}));
    log.clear();
    // The insert events enclose the scroll's start but not its end: BeforeScroll follows
    // BeforeInsert, and AfterScroll comes last. OnNewRecord runs before AfterInsert.
    cds.Insert();
    EXPECT_EQ(log,
              (QStringList{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}));
    log.clear();
    // COD_EMPL is a required field, so Post would throw if it were left empty.
    field("COD_EMPL")->SetAsInteger(9);
    cds.Post();
    EXPECT_EQ(log, (QStringList{"BeforePost", "AfterPost"}));
    log.clear();
    cds.Edit();
    field("NOM_EMPL")->SetAsString(QStringLiteral("X"));
    // Cancelling an edit stays on the same record, so no scroll events are expected.
    cds.Cancel();
    EXPECT_EQ(log, (QStringList{"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel"}));
    log.clear();
    cds.Insert();
    // Cancelling an insert does leave the new record, so here a scroll pair appears around
    // AfterCancel. The log was not cleared after Insert, so the expected list holds both calls.
    cds.Cancel();
    EXPECT_EQ(log, (QStringList{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll",
                                "BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll"}));
    log.clear();
    cds.Delete();
    EXPECT_EQ(log, (QStringList{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
    log.clear();
    cds.Next();
    EXPECT_EQ(log, (QStringList{"BeforeScroll", "AfterScroll"}));
    log.clear();
    cds.Close();
    EXPECT_EQ(log, (QStringList{"BeforeClose", "AfterClose"}));
}

TEST_F(Editing, StatesFollowInsertEditPostCancel) {
    cds.SetAutoApply(false);
    EXPECT_EQ(cds.State(), TDataSetState::dsInactive);
    cds.Open();
    EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
    cds.Edit();
    EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
    field("NOM_EMPL")->SetAsString(QStringLiteral("Ana María"));
    // Modified turns true with the write to the field, before any Post.
    EXPECT_TRUE(cds.Modified());
    cds.Post();
    EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(field("NOM_EMPL")->AsString(), QStringLiteral("Ana María"));
    cds.Edit();
    field("NOM_EMPL")->SetAsString(QStringLiteral("Otra"));
    cds.Cancel();
    // Cancel goes back to the last posted value, "Ana María", and not to the "Ana" that came from
    // the server.
    EXPECT_EQ(field("NOM_EMPL")->AsString(), QStringLiteral("Ana María"));

    cds.SetRecNo(3);
    cds.Insert(); // before the current record
    EXPECT_EQ(cds.State(), TDataSetState::dsInsert);
    // A pending insert is not counted until it is posted.
    EXPECT_EQ(cds.RecordCount(), 5);
    field("COD_EMPL")->SetAsInteger(10);
    field("NOM_EMPL")->SetAsString(QStringLiteral("Nuevo"));
    cds.Post();
    // The new record takes position 3, where the cursor stood, and pushes Carla to 4.
    EXPECT_EQ(cds.RecNo(), 3);
    cds.Append();
    field("COD_EMPL")->SetAsInteger(11);
    field("NOM_EMPL")->SetAsString(QStringLiteral("Final"));
    cds.Next(); // moving posts a modified record
    EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(names(), (QStringList{"Ana María", "Bruno", "Nuevo", "Carla", "Dario", "Elena", "Final"}));
}

TEST_F(Editing, WritingOutsideEditStateOrAReadOnlyFieldFails) {
    cds.Open();
    // The dataset is still in browse state, and a write does not start an edit by itself.
    EXPECT_THROW(field("NOM_EMPL")->SetAsString(QStringLiteral("X")), zb::EDatabaseError);
    field("NOM_EMPL")->SetReadOnly(true);
    cds.Edit();
    EXPECT_THROW(field("NOM_EMPL")->SetAsString(QStringLiteral("X")), zb::EDatabaseError);
    // Leaves the edit state, so that the Edit below is a fresh attempt and meets the dataset's own
    // read-only switch instead of the field's.
    cds.Cancel();
    cds.SetReadOnly(true);
    EXPECT_THROW(cds.Edit(), zb::EDatabaseError);
    EXPECT_THROW(cds.Insert(), zb::EDatabaseError);
}

TEST_F(Editing, BadTextIsRefusedAndTheValueKept) {
    cds.SetAutoApply(false);
    cds.Open();
    cds.Edit();
    EXPECT_THROW(field("COD_EMPL")->SetAsString(QStringLiteral("uno")), zb::EConvertError);
    EXPECT_THROW(field("SAL_EMPL")->SetAsString(QStringLiteral("12x")), zb::EConvertError);
    // The message the user reads keeps its accents.
    try {
        // A try block is used because the message is checked as well as the type. The day is out
        // of range for February, so the text fits the format and must still be refused.
        field("FEC_INGR")->SetAsString(QStringLiteral("31/02/2020"));
        ADD_FAILURE() << "a date that does not exist was taken";
    } catch (const zb::EConvertError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("'31/02/2020' no es una fecha válida"));
    }
    // The failed writes left both fields with the values of record 1.
    EXPECT_EQ(field("COD_EMPL")->AsInteger(), 1);
    EXPECT_EQ(field("FEC_INGR")->AsDateTime().date(), QDate(2020, 1, 15));
    // A comma is taken as the decimal separator on input, though AsString writes a point, as in
    // "1000.5".
    field("SAL_EMPL")->SetAsString(QStringLiteral("12,5"));
    EXPECT_DOUBLE_EQ(field("SAL_EMPL")->AsFloat(), 12.5);
    // Read with the day first: 1 February, not 2 January.
    field("FEC_INGR")->SetAsString(QStringLiteral("01/02/2022"));
    EXPECT_EQ(field("FEC_INGR")->AsDateTime().date(), QDate(2022, 2, 1));
    field("NOM_EMPL")->SetAsString(QString());
    EXPECT_TRUE(field("NOM_EMPL")->IsNull());
    EXPECT_TRUE(cds.Modified());
}

TEST_F(Editing, RequiredFieldsAreCheckedAfterBeforePost) {
    cds.SetAutoApply(false);
    cds.Open();
    // The handler runs before the required fields are checked, so it can still fill one in. It
    // supplies the code only for the name "Auto", which lets the same pending record fail first
    // and pass later.
    cds.BeforePost = [](TDataSet* ds) {
        if (ds->FieldByName(QStringLiteral("NOM_EMPL"))->AsString() == QLatin1String("Auto")) {
            ds->FieldByName(QStringLiteral("COD_EMPL"))->SetAsInteger(77);
        }
    };
    cds.Append();
    field("NOM_EMPL")->SetAsString(QStringLiteral("Sin código"));
    // The name is not "Auto", so the handler leaves COD_EMPL empty and the check throws.
    EXPECT_THROW(cds.Post(), zb::EDatabaseError);
    EXPECT_EQ(cds.State(), TDataSetState::dsInsert); // the user's input stays
    field("NOM_EMPL")->SetAsString(QStringLiteral("Auto"));
    // Posts the same record again without a new Append. The handler now writes 77 before the
    // check, so the required field is filled.
    cds.Post();
    EXPECT_EQ(field("COD_EMPL")->AsInteger(), 77);
}

TEST_F(Editing, ValidateSeesTheNewValueAndCanRefuseItChangeFollows) {
    cds.SetAutoApply(false);
    cds.Open();
    QStringList changes;
    // The tag is carried only to show up in the change log, where it proves which field the
    // handler received.
    field("IND_ACTI")->SetTag(1000);
    // During validation the field already reads as the new value, so the handler can test it
    // through AsString. Throwing refuses the write and brings back the old value.
    field("IND_ACTI")->OnValidate = [](TField* f) {
        if (f->AsString() == QLatin1String("X")) {
            throw zb::Exception(QStringLiteral("Estado no válido"));
        }
    };
    field("IND_ACTI")->OnChange = [&changes](TField* f) {
        changes << f->AsString() + QString::number(f->Tag());
    };
    cds.Edit();
    EXPECT_THROW(field("IND_ACTI")->SetAsString(QStringLiteral("X")), zb::Exception);
    EXPECT_EQ(field("IND_ACTI")->AsString(), QStringLiteral("A"));
    field("IND_ACTI")->SetAsString(QStringLiteral("I"));
    // One entry only: the refused "X" never reached OnChange, and "I" joined to the tag 1000 gives
    // "I1000".
    EXPECT_EQ(changes, QStringList{QStringLiteral("I1000")});
}

TEST_F(Editing, DeletingTheLastRecordLeavesTheCursorOnTheNewLast) {
    cds.SetAutoApply(false);
    cds.Open();
    cds.Last();
    // The cursor is on record 5 of 5, and no record follows to take its place, so it steps back to
    // 4.
    cds.Delete();
    EXPECT_EQ(cds.RecordCount(), 4);
    EXPECT_EQ(cds.RecNo(), 4);
    EXPECT_EQ(field("NOM_EMPL")->AsString(), QStringLiteral("Dario"));
}

using PersistentFields = EmployeesTest;

TEST_F(PersistentFields, LabelsVisibilityCalculatedAndLookupFields) {
    // A dataset with no server behind it: its columns are declared by hand, and CreateDataSet
    // leaves it ready for Append. It holds the rows that the lookup field searches.
    SClientDataSet states;
    states.SetName(QStringLiteral("CdsEstados"));
    states.AddFieldDef(QStringLiteral("COD_ESTA"), rpc::FieldType::String, 1);
    states.AddFieldDef(QStringLiteral("NOM_ESTA"), rpc::FieldType::String, 20);
    states.CreateDataSet();
    states.SetAutoApply(false);
    for (const auto& [code, name] : {std::pair{"A", "Activos"}, {"I", "Inactivos"}}) {
        states.Append();
        states.FieldByName(QStringLiteral("COD_ESTA"))->SetAsString(QLatin1String(code));
        states.FieldByName(QStringLiteral("NOM_ESTA"))->SetAsString(QLatin1String(name));
        states.Post();
    }

    // Fields created before Open replace the automatic ones, so the dataset will show these and no
    // others, even where the server sends more columns.
    TField* cod = cds.CreateField(QStringLiteral("COD_EMPL"), rpc::FieldType::Integer);
    cod->SetDisplayLabel(QStringLiteral("Identificación"));
    TField* nom = cds.CreateField(QStringLiteral("NOM_EMPL"), rpc::FieldType::String, 25);
    nom->SetVisible(false);
    // Declared because the lookup below takes its key from this field.
    cds.CreateField(QStringLiteral("IND_ACTI"), rpc::FieldType::String, 1);
    TField* calc =
        cds.CreateField(QStringLiteral("DtfNombre"), rpc::FieldType::String, 40, TFieldKind::fkCalculated);
    TField* look =
        cds.CreateField(QStringLiteral("DtfEstado"), rpc::FieldType::String, 20, TFieldKind::fkLookup);
    // For each record, the lookup takes IND_ACTI, finds the row of states whose COD_ESTA is equal
    // and gives its NOM_ESTA. So "A" on Ana's record reads as "Activos".
    look->SetLookupDataSet(&states);
    look->SetKeyFields(QStringLiteral("IND_ACTI"));
    look->SetLookupKeyFields(QStringLiteral("COD_ESTA"));
    look->SetLookupResultField(QStringLiteral("NOM_ESTA"));
    int calcCalls = 0;
    // Writes the calculated field although the dataset may only be browsing. That is allowed
    // inside this handler. Outside it the same write throws, even during an edit.
    cds.OnCalcFields = [&](TDataSet* ds) {
        ++calcCalls;
        ds->FieldByName(QStringLiteral("DtfNombre"))
            ->SetAsString(ds->FieldByName(QStringLiteral("NOM_EMPL"))->AsString().toUpper() +
                          QStringLiteral("!"));
    };
    cds.SetAutoApply(false);
    cds.Open();

    // Three data fields, one calculated and one lookup. The server's table also has five columns,
    // so the missing SAL_EMPL below is what shows that they were not added.
    EXPECT_EQ(cds.FieldCount(), 5); // only the declared fields
    EXPECT_EQ(cds.FindField(QStringLiteral("SAL_EMPL")), nullptr);
    EXPECT_EQ(cod->DisplayLabel(), QStringLiteral("Identificación"));
    // With no label set, the field's name serves as its label.
    EXPECT_EQ(nom->DisplayLabel(), QStringLiteral("NOM_EMPL"));
    EXPECT_FALSE(nom->Visible());
    EXPECT_EQ(calc->AsString(), QStringLiteral("ANA!"));
    EXPECT_EQ(look->AsString(), QStringLiteral("Activos"));
    cds.Next();
    EXPECT_EQ(calc->AsString(), QStringLiteral("BRUNO!"));
    EXPECT_EQ(look->AsString(), QStringLiteral("Inactivos"));
    cds.Next();
    cds.Next(); // "P" is not in the lookup dataset
    EXPECT_TRUE(look->IsNull());

    cds.Edit();
    nom->SetAsString(QStringLiteral("Dora"));
    EXPECT_EQ(calc->AsString(), QStringLiteral("DORA!")); // recalculated while editing
    EXPECT_THROW(calc->SetAsString(QStringLiteral("x")), zb::EDatabaseError);
    cds.Post();
    EXPECT_EQ(calc->AsString(), QStringLiteral("DORA!"));
    // A lower bound, because the number of recalculations is not fixed; it only has to happen
    // again on moves and edits.
    EXPECT_GT(calcCalls, 5);

    cds.Close();
    EXPECT_EQ(cds.FieldCount(), 5); // persistent fields stay
    // The pointers kept by the test stay good after Close, since the declared fields are not
    // rebuilt.
    EXPECT_EQ(cds.FieldByName(QStringLiteral("DtfNombre")), calc);
}

TEST_F(PersistentFields, AFieldThePacketLacksLeavesTheDatasetClosed) {
    // The server's table has no such column. Open must find that out and fail as a whole, not stay
    // open with a field that has no data.
    cds.CreateField(QStringLiteral("NO_EXISTE"), rpc::FieldType::String, 5);
    EXPECT_THROW(cds.Open(), zb::EDatabaseError);
    EXPECT_FALSE(cds.Active());
}

using Searching = EmployeesTest;

// A search and its outcome. Several fields are joined by semicolons and then take a list of values
// in the same order. recNo counts only when found is true; a miss is expected to leave the cursor
// where it was.
struct LocateCase {
    const char* fields;
    QVariant values;
    TLocateOptions options;
    bool found;
    int recNo;
};

TEST_F(Searching, LocateMovesToTheFirstMatch) {
    cds.Open();
    // The first option ignores letter case, so "carla" finds Carla, and the second accepts a
    // beginning, so "El" finds Elena. Values are converted to the field's type: the text "2"
    // matches the integer 2, and "01/06/2019" matches a date. A null value matches a null field,
    // here the salary in record 3.
    const LocateCase cases[] = {
        {"COD_EMPL", 4, {}, true, 4},
        {"cod_empl", QStringLiteral("2"), {}, true, 2},
        {"NOM_EMPL", QStringLiteral("carla"), {}, false, 0},
        {"NOM_EMPL", QStringLiteral("carla"), {true, false}, true, 3},
        {"NOM_EMPL", QStringLiteral("El"), {false, true}, true, 5},
        {"IND_ACTI;COD_EMPL", QVariantList{QStringLiteral("A"), 3}, {}, true, 3},
        {"IND_ACTI;COD_EMPL", QVariantList{QStringLiteral("I"), 3}, {}, false, 0},
        {"SAL_EMPL", zb::VarNull(), {}, true, 3},
        {"FEC_INGR", QDate(2018, 11, 30), {}, true, 5},
        {"FEC_INGR", QStringLiteral("01/06/2019"), {}, true, 2},
        {"COD_EMPL", QStringLiteral("tres"), {}, false, 0}, // can be no integer: nothing matches
        {"COD_EMPL", QStringLiteral("4"), {false, true}, true, 4},
    };
    for (const LocateCase& c : cases) {
        // Starts each case from record 1, so a miss can be told by the cursor still being there.
        cds.First();
        EXPECT_EQ(cds.Locate(QLatin1String(c.fields), c.values, c.options), c.found) << c.fields;
        EXPECT_EQ(cds.RecNo(), c.found ? c.recNo : 1) << c.fields;
    }
    // Two fields with a single value is a wrong call and throws, unlike a search that finds
    // nothing.
    EXPECT_THROW(cds.Locate(QStringLiteral("IND_ACTI;COD_EMPL"), QStringLiteral("A")), zb::EDatabaseError);
    cds.First();
    EXPECT_EQ(cds.Lookup(QStringLiteral("COD_EMPL"), 2, QStringLiteral("NOM_EMPL")),
              QVariant(QStringLiteral("Bruno")));
    EXPECT_EQ(cds.RecNo(), 1); // Lookup does not move
    // A failed Lookup gives null instead of throwing.
    EXPECT_TRUE(zb::VarIsNull(cds.Lookup(QStringLiteral("COD_EMPL"), 99, QStringLiteral("NOM_EMPL"))));
}

TEST_F(Searching, BookmarksSurviveInsertsAndDieWithTheirRecord) {
    cds.SetAutoApply(false);
    cds.Open();
    cds.SetRecNo(4);
    // The bookmark names the record, not its position: Dario is fourth now and fifth once a record
    // is inserted before the first one.
    const TBookmark dario = cds.GetBookmark();
    cds.First();
    cds.Insert();
    field("COD_EMPL")->SetAsInteger(20);
    cds.Post();
    ASSERT_TRUE(cds.BookmarkValid(dario));
    cds.GotoBookmark(dario);
    EXPECT_EQ(field("NOM_EMPL")->AsString(), QStringLiteral("Dario"));
    EXPECT_EQ(cds.RecNo(), 5);
    cds.SetRecNo(2);
    // Bookmarks compare by the place of their records, so the one on record 2 comes before Dario's
    // on record 5 and the result is negative.
    EXPECT_LT(cds.CompareBookmarks(cds.GetBookmark(), dario), 0);
    cds.GotoBookmark(dario);
    cds.Delete();
    // Once the record is gone, going to its bookmark throws, so code that may have lost the record
    // asks BookmarkValid first, as names() does.
    EXPECT_FALSE(cds.BookmarkValid(dario));
    EXPECT_THROW(cds.GotoBookmark(dario), zb::EDatabaseError);
}

using Filtering = EmployeesTest;

struct FilterCase {
    const char* filter;
    QStringList names;
};

TEST_F(Filtering, TheFilteredSwitchShowsOnlyMatchingRows) {
    cds.Open();
    // Comparing a null gives neither true nor false. Carla has no salary, so she is missing both
    // from "SAL_EMPL >= 2000" and from its negation, and only IS NULL finds her. Dates in a filter
    // are written as dd/MM/yyyy text, and 'C%' matches names that begin with C.
    const FilterCase cases[] = {
        {"IND_ACTI = 'A'", {"Ana", "Carla", "Elena"}},
        {"COD_EMPL > 2 AND IND_ACTI = 'A'", {"Carla", "Elena"}},
        {"COD_EMPL <= 2 OR IND_ACTI = 'P'", {"Ana", "Bruno", "Dario"}},
        {"NOT (IND_ACTI = 'A')", {"Bruno", "Dario"}},
        {"SAL_EMPL IS NULL", {"Carla"}},
        {"SAL_EMPL >= 2000", {"Bruno", "Elena"}},   // a null salary is never >= anything
        {"NOT SAL_EMPL >= 2000", {"Ana", "Dario"}}, // nor its negation
        {"FEC_INGR < '01/01/2020'", {"Bruno", "Elena"}},
        {"NOM_EMPL LIKE 'C%'", {"Carla"}},
        {"IND_ACTI IN ('I', 'P')", {"Bruno", "Dario"}},
        {"UPPER(NOM_EMPL) = 'ANA'", {"Ana"}},
        {"", {"Ana", "Bruno", "Carla", "Dario", "Elena"}},
    };
    // Switched on before the loop, so each SetFilter takes effect at once without reopening the
    // dataset.
    cds.SetFiltered(true);
    for (const FilterCase& c : cases) {
        cds.SetFilter(QLatin1String(c.filter));
        EXPECT_EQ(names(), c.names) << c.filter;
        // RecordCount counts the rows that pass the filter, not the rows held.
        EXPECT_EQ(cds.RecordCount(), c.names.size()) << c.filter;
    }
    cds.SetFilter(QStringLiteral("IND_ACTI = 'A'"));
    // The filter text is still set, but without the switch it hides nothing.
    cds.SetFiltered(false);
    EXPECT_EQ(cds.RecordCount(), 5);
}

TEST_F(Filtering, MalformedExpressionsAreRefused) {
    cds.Open();
    // With the switch on, the text is checked as soon as it is set, so SetFilter itself throws.
    cds.SetFiltered(true);
    for (const char* bad :
         {"IND_ACTI = 'A", "IND_ACTI =", "= 'A'", "(IND_ACTI = 'A'", "IND_ACTI = 'A')", "IND_ACTI = 'A' AND",
          "IND_ACTI ; 'A'", "SAL_EMPL IS 5", "IND_ACTI IN ('A'", "NO_EXISTE = 1", "[IND_ACTI = 'A'"}) {
        EXPECT_THROW(cds.SetFilter(QLatin1String(bad)), zb::EDatabaseError) << bad;
        // A refused expression leaves the rows as they were: no filter was in force, so all 5 stay
        // visible.
        EXPECT_EQ(cds.RecordCount(), 5) << bad;
    }
}

TEST_F(Filtering, ABadFilterFailsAndChangesNothing) {
    cds.Open();
    // With the switch off the unfinished text is accepted; the error comes only when filtering is
    // turned on.
    cds.SetFilter(QStringLiteral("IND_ACTI = "));
    EXPECT_THROW(cds.SetFiltered(true), zb::EDatabaseError);
    EXPECT_FALSE(cds.Filtered());
    EXPECT_EQ(cds.RecordCount(), 5);
    cds.SetFilter(QStringLiteral("IND_ACTI = 'A'"));
    cds.SetFiltered(true);
    // Now the switch is on, so the new text is tried at once. When it fails, the old text and its
    // 3 rows both stay in force.
    EXPECT_THROW(cds.SetFilter(QStringLiteral("NO_EXISTE = 1")), zb::EDatabaseError);
    EXPECT_EQ(cds.Filter(), QStringLiteral("IND_ACTI = 'A'"));
    EXPECT_EQ(cds.RecordCount(), 3);
}

TEST_F(Filtering, TheFilterAppliesOnOpenAndToPostedRecords) {
    cds.SetAutoApply(false);
    // Set while the dataset is closed, so the first rows seen after Open are already filtered.
    cds.SetFilter(QStringLiteral("IND_ACTI = 'A'"));
    cds.SetFiltered(true);
    cds.Open();
    EXPECT_EQ(cds.RecordCount(), 3);
    // The cursor is on Ana, the first row that passes. Changing her state to "I" takes her out of
    // view when the record is posted.
    cds.Edit();
    field("IND_ACTI")->SetAsString(QStringLiteral("I"));
    cds.Post(); // no longer passes
    EXPECT_EQ(names(), (QStringList{"Carla", "Elena"}));
    cds.Append();
    field("COD_EMPL")->SetAsInteger(30);
    field("NOM_EMPL")->SetAsString(QStringLiteral("Fabio"));
    field("IND_ACTI")->SetAsString(QStringLiteral("A"));
    cds.Post();
    EXPECT_EQ(names(), (QStringList{"Carla", "Elena", "Fabio"}));
    cds.SetFiltered(false);
    // The five rows from the server and Fabio. Ana was only hidden by the filter, so she counts
    // again.
    EXPECT_EQ(cds.RecordCount(), 6);
}

// Counts the notices that reach a link, which hears the dataset through the data source it is
// attached to. The hooks are protected in this class, so the tests read the counters instead.
class CountingLink : public TDataLink {
public:
    int changes = 0;
    int states = 0;

protected:
    void DataSetChanged() override { ++changes; }
    void EditingChanged() override { ++states; }
};

// Disabling controls holds back ordinary notices, but a close cannot wait for EnableControls:
// until then the link would point to a field that no longer exists.
TEST_F(Navigation, ClosingReachesDisabledControlsAtOnce) {
    TDataSource source;
    source.SetDataSet(&cds);
    TFieldDataLink link;
    link.SetDataSource(&source);
    link.SetFieldName(QStringLiteral("NOM_EMPL"));
    cds.Open();
    ASSERT_NE(link.Field(), nullptr);
    cds.DisableControls();
    cds.Close(); // the dataset's own fields go: the link must not keep one
    EXPECT_EQ(link.Field(), nullptr);
    cds.EnableControls();
    cds.Open();
    // Opening again builds new fields, and the link finds its own by the name it was given.
    EXPECT_EQ(link.Field(), field("NOM_EMPL"));
}

TEST_F(Navigation, DisabledControlsHearOneChangeWhenEnabledAgain) {
    TDataSource source;
    source.SetDataSet(&cds);
    CountingLink link;
    link.SetDataSource(&source);
    cds.Open();
    // Opening sends notices of its own, so the count starts again from here.
    link.changes = 0;
    cds.DisableControls();
    // The calls nest, so two are needed here to show that a single EnableControls is not enough.
    cds.DisableControls();
    // Four moves go from record 1 to record 5 without trying to pass the end.
    for (int i = 0; i < 4; ++i) {
        cds.Next();
    }
    cds.EnableControls();
    EXPECT_EQ(link.changes, 0);
    cds.EnableControls();
    // The four held moves arrive as a single change when the last EnableControls ends the nesting.
    EXPECT_EQ(link.changes, 1);
    cds.Next();
    EXPECT_EQ(link.changes, 1); // at the end: no move, no event
    cds.Prior();
    EXPECT_EQ(link.changes, 2);
}

} // namespace
