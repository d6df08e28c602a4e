// Parameters named in a statement, their declared types and how they travel.
#include "data/Params.h"
#include "platform/core/Errors.h"
#include "platform/core/Variants.h"
#include <QDateTime>
#include <gtest/gtest.h>

namespace {

// The expected names are in the order of their first appearance in the statement.
struct NamesCase {
    const char* statement;
    QStringList names;
};

TEST(Params, NamesComeFromTheStatementOnly) {
    // Between them the cases show that a repeated name is listed once, without regard to case and
    // in its first spelling, and that quoted text, comments and the double colon of a cast yield
    // no name.
    const NamesCase cases[] = {
        {"SELECT * FROM GN_EMPRE WHERE COD_EMPR = :CODEMPR", {"CODEMPR"}},
        {"WHERE A = :PST_A AND B = :PSM_B OR A = :pst_a", {"PST_A", "PSM_B"}},
        {"WHERE A = ':NO' AND B = \":TAMPOCO\" AND C = :SI", {"SI"}},
        {"SELECT X::text, '10:30' FROM T -- :COMENTARIO\n WHERE Y = :Y /* :OTRO */", {"Y"}},
        {"SELECT 1", {}},
    };
    for (const NamesCase& c : cases) {
        EXPECT_EQ(TParams::ParseNames(QLatin1String(c.statement)), c.names) << c.statement;
    }
}

TEST(Params, SyncKeepsKnownParametersAndTypesNewOnesByPrefix) {
    TParams params;
    // Four names carry a prefix that declares a type. The name E has none, so its type stays
    // undeclared.
    params.SyncWithStatement(
        QStringLiteral("WHERE A = :PST_A AND B = :PSM_B AND C = :PIN_C AND D = :PDT_D AND E = :E"));
    ASSERT_EQ(params.Count(), 5);
    EXPECT_EQ(params.ParamByName(QStringLiteral("PST_A"))->DataType(), rpc::FieldType::String);
    EXPECT_EQ(params.ParamByName(QStringLiteral("PSM_B"))->DataType(), rpc::FieldType::SmallInt);
    EXPECT_EQ(params.ParamByName(QStringLiteral("PIN_C"))->DataType(), rpc::FieldType::Integer);
    EXPECT_EQ(params.ParamByName(QStringLiteral("PDT_D"))->DataType(), rpc::FieldType::DateTime);
    EXPECT_FALSE(params.ParamByName(QStringLiteral("E"))->TypeDeclared());
    TParam* a = params.ParamByName(QStringLiteral("pst_a"));
    a->SetAsString(QStringLiteral("x"));
    // The new statement sets both membership and order: Z comes first, PST_A moves to index 1, and
    // the names no longer mentioned are removed.
    params.SyncWithStatement(QStringLiteral("WHERE Z = :Z AND A = :PST_A"));
    EXPECT_EQ(params.Count(), 2);
    EXPECT_EQ(params.Items(1), a); // the same object, value kept
    EXPECT_EQ(a->AsString(), QStringLiteral("x"));
    EXPECT_THROW(params.ParamByName(QStringLiteral("PSM_B")), zb::EDatabaseError);
}

TEST(Params, UndeclaredTypesFollowTheValueAndNullsTravelAsNull) {
    TParams params;
    params.SyncWithStatement(QStringLiteral(":A :B :C :D"));
    // Nothing in these names declares a type, so ToWire takes it from the value: 7 travels as
    // Integer and the date-time as DateTime.
    params.Items(0)->SetAsVariant(7);
    params.Items(1)->SetAsVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4)));
    params.Items(2)->SetAsVariant(zb::VarEmpty());
    // The typed setter fixes SmallInt, whereas a plain integer variant such as the 7 above gives
    // Integer.
    params.Items(3)->SetAsSmallInt(3);
    const rpc::ParamList wire = params.ToWire();
    EXPECT_EQ(wire[0].type, rpc::FieldType::Integer);
    EXPECT_EQ(wire[1].type, rpc::FieldType::DateTime);
    EXPECT_TRUE(zb::VarIsNull(wire[2].value));
    EXPECT_EQ(wire[3].type, rpc::FieldType::SmallInt);
    // A parameter can also be added without a statement; it is found without regard to case and is
    // null until a value is set.
    TParam* created = params.CreateParam(rpc::FieldType::Float, QStringLiteral("F"));
    EXPECT_EQ(params.FindParam(QStringLiteral("f")), created);
    EXPECT_TRUE(created->IsNull());
}

} // namespace
