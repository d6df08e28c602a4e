// The column store gives back every value as it was stored, whether it fits its column's type or not.
#include "data/RecordStore.h"
#include "platform/core/Variants.h"
#include <gtest/gtest.h>

namespace {

struct StoreCase {
    const char* name;
    rpc::FieldType type;
    QVariant value;
};

class RecordStoreTest : public ::testing::TestWithParam<StoreCase> {};

TEST_P(RecordStoreTest, AValueComesBackAsItWasStoredAppendedOrSet) {
    const StoreCase& c = GetParam();
    TRecordStore store;
    store.Reset({c.type, rpc::FieldType::String});
    const qsizetype row = store.AppendRow({c.value, QStringLiteral("después")});
    store.AppendRow({zb::VarNull()});
    EXPECT_EQ(store.Value(row, 0), c.value);
    EXPECT_EQ(store.Value(row, 0).typeId(), c.value.typeId());
    EXPECT_EQ(store.Value(row, 1), QVariant(QStringLiteral("después")));
    EXPECT_TRUE(zb::VarIsNull(store.Value(1, 0)));
    EXPECT_TRUE(zb::VarIsNull(store.Value(1, 1))); // a short row is null to the end
    store.SetValue(1, 0, c.value);
    EXPECT_EQ(store.Value(1, 0), c.value);
    store.SetValue(row, 0, zb::VarNull());
    EXPECT_TRUE(zb::VarIsNull(store.Value(row, 0)));
    EXPECT_EQ(store.Value(row, 1), QVariant(QStringLiteral("después")));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RecordStoreTest,
    ::testing::Values(StoreCase{"text", rpc::FieldType::String, QStringLiteral("Señor Ñandú 日本")},
                      StoreCase{"emptyText", rpc::FieldType::String, QString(QLatin1String(""))},
                      StoreCase{"memo", rpc::FieldType::Memo, QStringLiteral("a\nb")},
                      StoreCase{"smallint", rpc::FieldType::SmallInt, QVariant(-5)},
                      StoreCase{"integer", rpc::FieldType::Integer, QVariant(2147483647)},
                      StoreCase{"largeint", rpc::FieldType::LargeInt, QVariant(Q_INT64_C(-9007199254740993))},
                      StoreCase{"float", rpc::FieldType::Float, QVariant(0.1)},
                      StoreCase{"boolean", rpc::FieldType::Boolean, QVariant(true)},
                      StoreCase{"date", rpc::FieldType::Date, QVariant(QDate(1899, 12, 30))},
                      StoreCase{"time", rpc::FieldType::Time, QVariant(QTime(23, 59, 59, 999))},
                      StoreCase{"datetime", rpc::FieldType::DateTime,
                                QVariant(QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3, 4), Qt::UTC))},
                      StoreCase{"blob", rpc::FieldType::Blob, QVariant(QByteArray("\x00\xff", 2))},
                      // values that do not fit their column are kept as they came
                      StoreCase{"wordInInteger", rpc::FieldType::Integer, QVariant(QStringLiteral("doce"))},
                      StoreCase{"bigInInteger", rpc::FieldType::Integer, QVariant(Q_INT64_C(5000000000))},
                      StoreCase{"doubleInInteger", rpc::FieldType::Integer, QVariant(1.5)},
                      StoreCase{"numberInText", rpc::FieldType::String, QVariant(42)},
                      StoreCase{"intInBoolean", rpc::FieldType::Boolean, QVariant(1)},
                      StoreCase{"textInDate", rpc::FieldType::Date, QVariant(QStringLiteral("mañana"))}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

TEST(RecordStore, EditedTextsDoNotDisturbTheirNeighbours) {
    TRecordStore store;
    store.Reset({rpc::FieldType::String});
    for (int i = 0; i < 100; ++i) {
        store.AppendRow({QStringLiteral("fila %1").arg(i)});
    }
    store.SetValue(50, 0, QStringLiteral("una fila mucho más larga que antes"));
    store.SetValue(51, 0, QStringLiteral(""));
    EXPECT_EQ(store.Value(49, 0), QVariant(QStringLiteral("fila 49")));
    EXPECT_EQ(store.Value(50, 0), QVariant(QStringLiteral("una fila mucho más larga que antes")));
    EXPECT_EQ(store.Value(51, 0), QVariant(QString(QLatin1String(""))));
    EXPECT_EQ(store.Value(52, 0), QVariant(QStringLiteral("fila 52")));
    store.Clear();
    EXPECT_EQ(store.RowCount(), 0);
    store.AppendRow({QStringLiteral("otra vez")});
    EXPECT_EQ(store.Value(0, 0), QVariant(QStringLiteral("otra vez")));
}

} // namespace
