// The column store gives back every value as it was stored, whether it fits its column's type or not.
#include "data/Field.h"
#include "data/RecordStore.h"
#include "platform/core/Variants.h"
#include "rpc/RpcCodec.h"
#include <QFile>
#include <gtest/gtest.h>
#include <limits>
#include <time.h>

namespace {

// The name becomes part of the test's name, so it has to be unique within its list and hold only
// characters that GoogleTest accepts there.
struct StoreCase {
    const char* name;
    rpc::FieldType type;
    QVariant value;
};

class RecordStoreTest : public ::testing::TestWithParam<StoreCase> {};

// Covers both ways into a cell, appending a row and setting a value, including the passage from
// null to a value and back.
TEST_P(RecordStoreTest, AValueComesBackAsItWasStoredAppendedOrSet) {
    const StoreCase& c = GetParam();
    TRecordStore store;
    store.Reset({c.type, rpc::FieldType::String});
    const qsizetype row = store.AppendRow({c.value, QStringLiteral("después")});
    // One value for two columns makes row 1 a short row, which the later checks expect to be null
    // throughout.
    store.AppendRow({zb::VarNull()});
    EXPECT_EQ(store.Value(row, 0), c.value);
    // Equality alone is not enough, since Qt can treat variants of different numeric types as
    // equal, such as an integer 3 and a double 3.0.
    EXPECT_EQ(store.Value(row, 0).typeId(), c.value.typeId());
    EXPECT_EQ(store.Value(row, 1), QVariant(QStringLiteral("después")));
    EXPECT_TRUE(zb::VarIsNull(store.Value(1, 0)));
    EXPECT_TRUE(zb::VarIsNull(store.Value(1, 1))); // a short row is null to the end
    store.SetValue(1, 0, c.value);
    EXPECT_EQ(store.Value(1, 0), c.value);
    // Clearing one cell must leave the other column of the row untouched.
    store.SetValue(row, 0, zb::VarNull());
    EXPECT_TRUE(zb::VarIsNull(store.Value(row, 0)));
    EXPECT_EQ(store.Value(row, 1), QVariant(QStringLiteral("después")));
}

// Appends the rows it is given to a store, as a dataset does while it opens.
class StoreSink : public rpc::RowSink {
public:
    // Only a reference is kept, so the store has to outlive the sink.
    explicit StoreSink(TRecordStore& store) : m_store(store) {}
    // Ignored because the tests give the store its column types through Reset before decoding
    // starts.
    void fields(const QVector<rpc::FieldDef>&) override {}
    void value(int column, const rpc::WireValue& value) override { m_store.AppendValue(column, value); }
    void endRow() override { m_store.EndRow(); }

private:
    TRecordStore& m_store;
};

class RecordStoreWireTest : public RecordStoreTest {};

TEST_P(RecordStoreWireTest, AValueFromTheWireIsStoredAsTheSameVariantAndText) {
    const StoreCase& c = GetParam();
    TRecordStore store;
    // The third column repeats the type under test but receives no value in any row, so it shows
    // what a column left out on the wire becomes.
    store.Reset({c.type, rpc::FieldType::String, c.type});
    // Row 0 is the reference: the decoded row is compared with what the store returns for this
    // one, so values the store converts can be tested too.
    store.AppendRow({c.value, QStringLiteral("después")});
    rpc::CborWriter w;
    w.startArray(2);
    // The message is an outer array of two rows, each an array of two values. The first row holds
    // the case's value and a text, the second two nulls.
    w.startArray(2); // the last column left out: null
    QString error;
    ASSERT_TRUE(w.value(c.value, &error)) << error.toStdString();
    w.text(QStringLiteral("después"));
    w.startArray(2);
    w.null();
    w.null();
    StoreSink sink(store);
    auto rows = rpc::decodeRows(w.take(), 2, sink);
    ASSERT_TRUE(rows.ok()) << rows.error().toStdString();
    ASSERT_EQ(store.RowCount(), 3);
    for (int column = 0; column < 3; ++column) {
        for (qsizetype row = 1; row < 3; ++row) {
            // Row 1 must match the appended row 0 column by column, and row 2 must be null in
            // every column.
            const QVariant expected = row == 1 ? store.Value(0, column) : zb::VarNull();
            const QVariant got = store.Value(row, column);
            EXPECT_EQ(got.typeId(), expected.typeId()) << "row " << row << " column " << column;
            EXPECT_EQ(got, expected) << "row " << row << " column " << column;
            QString text;
            // Text may decline a cell by returning false, and then only the variant is checked.
            // When it does give a text, that must match what the field would format from the
            // variant.
            if (store.Text(row, column, &text)) {
                EXPECT_EQ(text, TField::FormatValue(got, column == 1 ? rpc::FieldType::String : c.type));
            }
        }
    }
    // Row 0 was given no third value either, so the loop compares two omitted cells with each
    // other; this states outright that the result is null.
    EXPECT_TRUE(zb::VarIsNull(store.Value(1, 2)));
}

// These run through both tests and must keep value and type. The large negative integer is one
// beyond 2^53 in magnitude, so a detour through a double would change it. The blob begins with a
// zero byte, which is why its length is given explicitly.
const StoreCase kKeptCases[] = {
    StoreCase{"text", rpc::FieldType::String, QStringLiteral("Señor Ñandú 日本")},
    StoreCase{"emptyText", rpc::FieldType::String, QString(QLatin1String(""))},
    StoreCase{"memo", rpc::FieldType::Memo, QStringLiteral("a\nb")},
    StoreCase{"smallint", rpc::FieldType::SmallInt, QVariant(-5)},
    StoreCase{"integer", rpc::FieldType::Integer, QVariant(2147483647)},
    StoreCase{"largeint", rpc::FieldType::LargeInt, QVariant(Q_INT64_C(-9007199254740993))},
    StoreCase{"largeintLowest", rpc::FieldType::LargeInt, QVariant(std::numeric_limits<qint64>::min())},
    StoreCase{"zero", rpc::FieldType::Integer, QVariant(0)},
    StoreCase{"float", rpc::FieldType::Float, QVariant(0.1)},
    StoreCase{"boolean", rpc::FieldType::Boolean, QVariant(true)},
    StoreCase{"date", rpc::FieldType::Date, QVariant(QDate(1899, 12, 30))},
    StoreCase{"time", rpc::FieldType::Time, QVariant(QTime(23, 59, 59, 999))},
    StoreCase{"datetime", rpc::FieldType::DateTime,
              QVariant(QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3, 4), Qt::UTC))},
    StoreCase{"localDatetime", rpc::FieldType::DateTime,
              QVariant(QDateTime(QDate(1899, 12, 30), QTime(23, 59, 59, 999)))},
    StoreCase{"blob", rpc::FieldType::Blob, QVariant(QByteArray("\x00\xff", 2))},
    // values that do not fit their column are kept as they came
    StoreCase{"wordInInteger", rpc::FieldType::Integer, QVariant(QStringLiteral("doce"))},
    StoreCase{"bigInInteger", rpc::FieldType::Integer, QVariant(Q_INT64_C(5000000000))},
    StoreCase{"doubleInInteger", rpc::FieldType::Integer, QVariant(1.5)},
    StoreCase{"numberInText", rpc::FieldType::String, QVariant(42)},
    StoreCase{"intInBoolean", rpc::FieldType::Boolean, QVariant(1)},
    StoreCase{"textInDate", rpc::FieldType::Date, QVariant(QStringLiteral("mañana"))}};

// Values that the store converts to its column's type, on every path alike.
const StoreCase kConvertedCases[] = {
    StoreCase{"digitsInInteger", rpc::FieldType::Integer, QVariant(QStringLiteral("12"))},
    StoreCase{"integerInFloat", rpc::FieldType::Float, QVariant(3)},
    StoreCase{"integerInLargeint", rpc::FieldType::LargeInt, QVariant(3)},
    StoreCase{"utcInDatetime", rpc::FieldType::DateTime,
              QVariant(QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3, 4)))},
    StoreCase{"textInDatetime", rpc::FieldType::DateTime, QVariant(QStringLiteral("ayer"))}};

std::string caseName(const ::testing::TestParamInfo<StoreCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecordStoreTest, ::testing::ValuesIn(kKeptCases), caseName);
INSTANTIATE_TEST_SUITE_P(Kinds, RecordStoreWireTest, ::testing::ValuesIn(kKeptCases), caseName);
// These cases run only through the wire test. The other one demands the original value and type
// back, which the text 12 stored in an integer column cannot give.
INSTANTIATE_TEST_SUITE_P(Converted, RecordStoreWireTest, ::testing::ValuesIn(kConvertedCases), caseName);

// Sets the process's time zone for the test's life.
class TimeZoneScope {
public:
    // The flag tells an unset variable from one set to empty, since qgetenv returns an empty array
    // for both. The environment belongs to the whole process, so tests using this must not overlap
    // in time.
    explicit TimeZoneScope(const char* zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        // The C library keeps its own copy of the zone rules, so it has to be told to read the
        // variable again.
        tzset();
    }
    // Runs on early returns too, so a failed assertion does not leave the zone changed for later
    // tests.
    ~TimeZoneScope() {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

// When the clocks go back the same local reading happens twice; both instants come back as they went in.
TEST(RecordStore, BothInstantsOfARepeatedLocalHourComeBackExactly) {
    // Without the zone's data file the setting could not produce the clock change under test, so
    // the test is skipped instead of failing.
    if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Madrid")))
        GTEST_SKIP() << "no time zone data";
    const TimeZoneScope zone("Europe/Madrid");
    const QDateTime utc(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC); // 02:30 summer time, then 02:30 winter
    // The first instant is 00:30 UTC at two hours ahead, the second 01:30 UTC at one hour ahead;
    // both read 02:30.
    const QDateTime instants[] = {utc.toLocalTime(), utc.addSecs(3600).toLocalTime()};
    TRecordStore store;
    store.Reset({rpc::FieldType::DateTime});
    for (const QDateTime& instant : instants) {
        // Confirms that the zone took effect; otherwise the two readings would differ and the test
        // would prove nothing.
        ASSERT_EQ(instant.time(), QTime(2, 30));
        store.AppendRow({instant});
    }
    // Rows 2 and 3 start as null and are filled through SetValue, so each instant is tested both
    // appended and set.
    store.AppendRow({zb::VarNull()});
    store.AppendRow({zb::VarNull()});
    store.SetValue(2, 0, instants[0]);
    store.SetValue(3, 0, instants[1]);
    for (qsizetype row = 0; row < 4; ++row) {
        const QDateTime got = store.Value(row, 0).toDateTime();
        // Instants are compared in milliseconds since the epoch, because their local readings are
        // identical. The remainder pairs rows 0 and 2 with the first instant and rows 1 and 3 with
        // the second.
        EXPECT_EQ(got.toMSecsSinceEpoch(), instants[row % 2].toMSecsSinceEpoch()) << "row " << row;
    }
}

// A reading from the wire is given as its parts only on a day when the clock keeps its offset; on the days it
// changes (a reading that does not exist, one that happens twice) it is read as a variant, so that every way
// of showing it agrees.
TEST(RecordStore, ReadingsOnADayTheClockChangesAreReadThroughTheTimeZone) {
    if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Madrid")))
        GTEST_SKIP() << "no time zone data";
    const TimeZoneScope zone("Europe/Madrid");
    // In March the clock jumps from 02:00 to 03:00, so 02:30 does not exist. In October 02:30
    // happens twice. The June reading falls on an ordinary day.
    const char* readings[] = {"2024-03-31T02:30:00.000", "2024-10-27T02:30:00.000",
                              "2024-06-01T10:15:30.250"};
    rpc::CborWriter w;
    w.startArray(3);
    for (const char* reading : readings) {
        w.startArray(1);
        // Each reading is 23 characters long, milliseconds included.
        ASSERT_TRUE(w.localDateTimeText(reading, 23));
    }
    TRecordStore store;
    store.Reset({rpc::FieldType::DateTime});
    StoreSink sink(store);
    auto rows = rpc::decodeRows(w.take(), 1, sink);
    ASSERT_TRUE(rows.ok()) << rows.error().toStdString();
    QDate date;
    QTime time;
    // A false result means that the caller has to read the cell through Value; date and time are
    // used only after a true result.
    EXPECT_FALSE(store.Moment(0, 0, &date, &time));
    EXPECT_FALSE(store.Moment(1, 0, &date, &time));
    ASSERT_TRUE(store.Moment(2, 0, &date, &time));
    EXPECT_EQ(date, QDate(2024, 6, 1));
    EXPECT_EQ(time, QTime(10, 15, 30, 250));
    // Where the parts are given, they must combine to the same moment as the variant.
    EXPECT_EQ(store.Value(2, 0).toDateTime(), QDateTime(date, time));
    EXPECT_EQ(store.Value(1, 0).toDateTime().time(), QTime(2, 30));
}

TEST(RecordStore, EditedTextsDoNotDisturbTheirNeighbours) {
    TRecordStore store;
    store.Reset({rpc::FieldType::String});
    for (int i = 0; i < 100; ++i) {
        store.AppendRow({QStringLiteral("fila %1").arg(i)});
    }
    // One text grows and the next shrinks to nothing, so the rows on either side, 49 and 52, would
    // show any damage from a change of length.
    store.SetValue(50, 0, QStringLiteral("una fila mucho más larga que antes"));
    store.SetValue(51, 0, QStringLiteral(""));
    EXPECT_EQ(store.Value(49, 0), QVariant(QStringLiteral("fila 49")));
    EXPECT_EQ(store.Value(50, 0), QVariant(QStringLiteral("una fila mucho más larga que antes")));
    EXPECT_EQ(store.Value(51, 0), QVariant(QString(QLatin1String(""))));
    EXPECT_EQ(store.Value(52, 0), QVariant(QStringLiteral("fila 52")));
    store.Clear();
    EXPECT_EQ(store.RowCount(), 0);
    // Clear removes the rows but keeps the column layout, so appending works without another
    // Reset.
    store.AppendRow({QStringLiteral("otra vez")});
    EXPECT_EQ(store.Value(0, 0), QVariant(QStringLiteral("otra vez")));
}

} // namespace
