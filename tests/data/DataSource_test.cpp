// Data sources and field data links: what controls hear of the dataset, and when they may edit it.
#include "DataSetTestSupport.h"
#include "data/USDataSource.h"

namespace {

// The link's callbacks append to the three lists, so a test compares whole sequences of
// notifications instead of only the last one. They are set after the link is attached to a source
// and field, while the dataset is still closed.
class DataSourceTest : public EmployeesTest {
protected:
    DataSourceTest() {
        source.SetDataSet(&cds);
        link.SetDataSource(&source);
        link.SetFieldName(QStringLiteral("NOM_EMPL"));
        // A link without a field is recorded as a dash, which makes a close visible in the list
        // and avoids reading a null field.
        link.OnDataChange = [this] {
            shown << (link.Field() ? link.Field()->AsString() : QStringLiteral("-"));
        };
        link.OnEditingChange = [this] { editing << link.Editing(); };
        source.OnStateChange = [this](TDataSource* s) { states << s->State(); };
    }
    SDataSource source;
    TFieldDataLink link;
    QStringList shown;
    QList<bool> editing;
    QList<TDataSetState> states;
};

TEST_F(DataSourceTest, LinksHearOpenScrollEditAndClose) {
    // With automatic apply off, Post keeps the change in the dataset, so the expected sequence
    // covers the local steps alone.
    cds.SetAutoApply(false);
    cds.Open();
    ASSERT_NE(link.Field(), nullptr);
    cds.Next();
    cds.Edit();
    link.Field()->SetAsString(QStringLiteral("Bruna"));
    cds.Post();
    cds.Close();
    // The entries follow the six calls: Open shows Ana, Next moves to Bruno, Edit repeats Bruno,
    // the assignment gives Bruna, Post repeats it and Close leaves no field.
    EXPECT_EQ(shown, (QStringList{"Ana", "Bruno", "Bruno", "Bruna", "Bruna", "-"}));
    EXPECT_EQ(editing, (QList<bool>{true, false}));
    EXPECT_EQ(states, (QList<TDataSetState>{TDataSetState::dsBrowse, TDataSetState::dsEdit,
                                            TDataSetState::dsBrowse, TDataSetState::dsInactive}));
    EXPECT_EQ(link.Field(), nullptr);
}

TEST_F(DataSourceTest, AutoEditAndReadOnlyDecideWhetherALinkMayEdit) {
    cds.Open();
    source.SetAutoEdit(false);
    EXPECT_FALSE(link.Edit());
    EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
    source.SetAutoEdit(true);
    // AutoEdit is on again here, so the refusal can only come from the link's own read-only flag.
    link.SetReadOnly(true);
    EXPECT_FALSE(link.CanModify());
    EXPECT_FALSE(link.Edit());
    link.SetReadOnly(false);
    EXPECT_TRUE(link.Edit());
    EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
}

TEST_F(DataSourceTest, WhatTheControlHoldsIsWrittenWhenTheRecordIsWritten) {
    cds.SetAutoApply(false);
    cds.Open();
    QString typed;
    // The text is captured by reference and read when the dataset asks for pending control data
    // during Post, so it must be set before Post.
    link.OnUpdateData = [&] { link.Field()->SetAsString(typed); };
    ASSERT_TRUE(link.Edit());
    typed = QStringLiteral("Anita");
    link.SetModified();
    cds.Post();
    EXPECT_EQ(field("NOM_EMPL")->AsString(), QStringLiteral("Anita"));
    // A value the field refuses stays in the control, still to be written.
    field("NOM_EMPL")->OnValidate = [](TField*) { throw zb::Exception(QStringLiteral("No")); };
    ASSERT_TRUE(link.Edit());
    typed = QStringLiteral("Otra");
    link.SetModified();
    EXPECT_THROW(cds.Post(), zb::Exception);
    EXPECT_TRUE(link.Modified());
    EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
}

TEST_F(DataSourceTest, ADisabledSourceOrAFreedDatasetLeavesLinksInactive) {
    cds.Open();
    source.SetEnabled(false);
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(link.Field(), nullptr);
    source.SetEnabled(true);
    EXPECT_TRUE(link.Active());
    auto other = std::make_unique<SClientDataSet>();
    other->AddFieldDef(QStringLiteral("NOM_EMPL"), rpc::FieldType::String, 10);
    other->CreateDataSet();
    source.SetDataSet(other.get());
    EXPECT_EQ(link.Field(), other->FieldByName(QStringLiteral("NOM_EMPL")));
    // The dataset is destroyed while the source still refers to it; the source has to drop its
    // pointer and the link its field.
    other.reset();
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(link.Field(), nullptr);
    source.SetSNavigator(nullptr);
    source.UpdateComponentRequiredColor(); // nothing to do in this module
}

} // namespace
