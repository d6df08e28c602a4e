// Variants through CBOR and back: every kind the protocol carries comes back as the same value and kind,
// empty and null stay apart, and bad input is refused with a message instead of a wrong value.
#include "rpc/RpcCodec.h"
#include "rpc/RpcMessages.h"
#include <QCborArray>
#include <QCborMap>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QDateTime>
#include <QSize>
#include <gtest/gtest.h>

namespace {

// One row of the round-trip table. The name becomes the end of the test's name through the lambda
// given to INSTANTIATE_TEST_SUITE_P, so it must be unique in the table and hold only letters,
// digits or underscores.
struct RoundTrip {
    const char* name;
    QVariant value;
    int expectedType; // QMetaType id after the trip
};

class CodecRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// The kind is compared before the value because QVariant equality converts between numeric types:
// an int 2 equals a double 2.0, so comparing values alone would miss a changed kind. Empty and
// null have no value to compare, and for them the type id is the whole check.
TEST_P(CodecRoundTrip, KeepsValueAndKind) {
    const RoundTrip& c = GetParam();
    auto bytes = rpc::encodeCbor(c.value);
    ASSERT_TRUE(bytes.ok()) << bytes.error().toStdString();
    auto back = rpc::decodeCbor(bytes.value());
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    EXPECT_EQ(back->metaType().id(), c.expectedType);
    // QDateTime equality compares the instant, not how it is expressed. A UTC time that came back
    // as the local time of the same instant would pass the first check, so the time spec is
    // compared too.
    if (c.expectedType == QMetaType::QDateTime) {
        EXPECT_EQ(back->toDateTime(), c.value.toDateTime());
        EXPECT_EQ(back->toDateTime().timeSpec(), c.value.toDateTime().timeSpec());
    } else if (c.expectedType != QMetaType::UnknownType && c.expectedType != QMetaType::Nullptr) {
        EXPECT_EQ(back.value(), c.value);
    }
}

// Without a spec the constructor gives local time. The milliseconds are not zero, so a codec that
// cut the time to whole seconds would fail here.
const QDateTime kLocal(QDate(2025, 3, 31), QTime(23, 59, 58, 123));
const QDateTime kUtc(QDate(2025, 3, 31), QTime(1, 2, 3, 4), Qt::UTC);

// The table sits on the edges between kinds. 1 << 40 does not fit 32 bits and must return as
// LongLong, while the smallest int still returns as Int. The byte array is built with its length,
// 3, because it starts with a zero byte that would otherwise end it at once. The empty text must
// return as a QString and not as an empty variant.
INSTANTIATE_TEST_SUITE_P(
    Variants, CodecRoundTrip,
    ::testing::Values(RoundTrip{"empty", QVariant(), QMetaType::UnknownType},
                      RoundTrip{"null", QVariant::fromValue(nullptr), QMetaType::Nullptr},
                      RoundTrip{"boolTrue", true, QMetaType::Bool},
                      RoundTrip{"boolFalse", false, QMetaType::Bool}, RoundTrip{"zero", 0, QMetaType::Int},
                      RoundTrip{"negative", -123456, QMetaType::Int},
                      RoundTrip{"intMin", std::numeric_limits<int>::min(), QMetaType::Int},
                      RoundTrip{"int64", qlonglong(1) << 40, QMetaType::LongLong},
                      RoundTrip{"int64Min", std::numeric_limits<qlonglong>::min(), QMetaType::LongLong},
                      RoundTrip{"double", 3.25, QMetaType::Double},
                      RoundTrip{"doubleTiny", 1e-300, QMetaType::Double},
                      RoundTrip{"text", QStringLiteral("Cierre de Evaluación ñ"), QMetaType::QString},
                      RoundTrip{"emptyText", QString(""), QMetaType::QString},
                      RoundTrip{"bytes", QByteArray("\x00\x01\xff", 3), QMetaType::QByteArray},
                      RoundTrip{"localDateTime", kLocal, QMetaType::QDateTime},
                      RoundTrip{"utcDateTime", kUtc, QMetaType::QDateTime},
                      RoundTrip{"date", QDate(1899, 12, 30), QMetaType::QDate},
                      RoundTrip{"time", QTime(7, 8, 9, 10), QMetaType::QTime},
                      RoundTrip{"emptyArray", QVariantList(), QMetaType::QVariantList},
                      RoundTrip{"nestedArray",
                                QVariantList{1, QVariant(), QVariant::fromValue(nullptr),
                                             QVariantList{QStringLiteral("x"), 2.5}},
                                QMetaType::QVariantList}),
    [](const auto& info) { return std::string(info.param.name); });

// Inside arrays the difference between an unfilled element and a null one must survive.
TEST(Codec, ArrayKeepsEmptyAndNullApart) {
    // Empty stands on both sides of null, so a decoder that turned one into the other, or dropped
    // elements, would show at a known position.
    const QVariantList in{QVariant(), QVariant::fromValue(nullptr), QVariant()};
    auto back = rpc::decodeCbor(rpc::encodeCbor(in).value());
    ASSERT_TRUE(back.ok());
    const QVariantList out = back->toList();
    ASSERT_EQ(out.size(), 3);
    EXPECT_TRUE(zb::VarIsEmpty(out[0]));
    EXPECT_TRUE(zb::VarIsNull(out[1]));
    EXPECT_TRUE(zb::VarIsEmpty(out[2]));
}

// The width of an integer does not travel: a qint16 of -7 goes out as an integer and returns as
// Int, the kind chosen for values that fit 32 bits.
TEST(Codec, SmallIntegerKindsTravelAsIntegers) {
    auto back = rpc::decodeCbor(rpc::encodeCbor(QVariant::fromValue<qint16>(-7)).value());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->metaType().id(), QMetaType::Int);
    EXPECT_EQ(back->toInt(), -7);
}

// Two reasons for a refusal: QSize is a kind the codec does not carry, and the largest quint64,
// 18446744073709551615, is above the largest qlonglong, 9223372036854775807, so it could only
// return as a wrong number.
TEST(Codec, RefusesTypesWithoutWireForm) {
    auto bytes = rpc::encodeCbor(QVariant::fromValue(QSize(1, 2)));
    EXPECT_FALSE(bytes.ok());
    auto tooBig = rpc::encodeCbor(QVariant::fromValue(std::numeric_limits<quint64>::max()));
    EXPECT_FALSE(tooBig.ok());
}

// One input the decoder must refuse; as in the table above, the name ends up in the test's name.
struct BadInput {
    const char* name;
    QByteArray bytes;
};

class CodecRefuses : public ::testing::TestWithParam<BadInput> {};

TEST_P(CodecRefuses, MalformedInput) {
    auto back = rpc::decodeCbor(GetParam().bytes);
    EXPECT_FALSE(back.ok());
    // The message is read only after a failure, since a successful result has no error to ask for.
    if (!back.ok()) {
        EXPECT_FALSE(back.error().isEmpty());
    }
}

// Lengths are given because some of these inputs hold bytes that are not text. In truncatedArray
// the first byte announces three elements and one follows; in trailingBytes a complete item is
// followed by another. lyingLength announces about two thousand million elements with nothing
// behind them, so the decoder must not reserve room on the strength of the count. tooDeep puts 100
// arrays inside each other, which a recursive decoder has to stop by a limit of its own.
INSTANTIATE_TEST_SUITE_P(
    Frames, CodecRefuses,
    ::testing::Values(BadInput{"empty", QByteArray()}, BadInput{"truncatedArray", QByteArray("\x83\x01", 2)},
                      BadInput{"truncatedText", QByteArray("\x65\x61\x62", 3)},
                      BadInput{"trailingBytes", QByteArray("\x01\x02", 2)},
                      BadInput{"lyingLength", QByteArray("\x9a\x7f\xff\xff\xff", 5)},
                      BadInput{"unknownTag", QByteArray("\xd8\x20\x61\x61", 4)},
                      BadInput{"badDateTime", QByteArray("\xc0\x63\x61\x62\x63", 5)},
                      BadInput{"nonTextKey", QByteArray("\xa1\x01\x02", 3)},
                      BadInput{"tooDeep", QByteArray(100, '\x81') + QByteArray(1, '\x01')},
                      BadInput{"hugeUnsigned", QByteArray("\x1b\xff\xff\xff\xff\xff\xff\xff\xff", 9)}),
    [](const auto& info) { return std::string(info.param.name); });

// The delta goes through real CBOR bytes and not just through its map, so deltaFromWire is tried
// with the variant kinds the decoder produces.
TEST(Messages, DeltaRoundTrip) {
    rpc::Delta delta;
    delta.fields = {{QStringLiteral("FOR_NOTA"), rpc::FieldType::String, 20, true},
                    {QStringLiteral("RMT_NOTA"), rpc::FieldType::Integer, 0, true}};
    // Each kind of row fills its own lists: an insert has only new values, a delete only old ones,
    // a modification both. A list that is filled has one value for each field, here two.
    delta.rows = {{rpc::UpdateKind::Insert, {}, {QStringLiteral("F"), 1}},
                  {rpc::UpdateKind::Modify, {QStringLiteral("F"), 1}, {QVariant(), 2}},
                  {rpc::UpdateKind::Delete, {QStringLiteral("F"), 2}, {}}};
    auto wire = rpc::decodeCbor(rpc::encodeCbor(rpc::deltaToWire(delta)).value());
    ASSERT_TRUE(wire.ok());
    auto back = rpc::deltaFromWire(wire.value());
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    ASSERT_EQ(back->rows.size(), 3);
    EXPECT_EQ(back->fields[0].size, 20);
    EXPECT_EQ(back->rows[1].kind, rpc::UpdateKind::Modify);
    // The empty new value must not arrive as null or as a text, for the two are different values
    // in a delta.
    EXPECT_TRUE(zb::VarIsEmpty(back->rows[1].newValues[0]));
    EXPECT_EQ(back->rows[1].newValues[1].toInt(), 2);
    EXPECT_EQ(back->rows[2].oldValues[1].toInt(), 2);
}

// Starts from a valid wire form and spoils one thing, so the refusal can only come from the count:
// one field is declared and the row brings two new values.
TEST(Messages, DeltaRowWithWrongValueCountIsRefused) {
    QVariantMap wire = rpc::deltaToWire(rpc::Delta{{{QStringLiteral("A"), rpc::FieldType::Integer, 0, false}},
                                                   {{rpc::UpdateKind::Insert, {}, {1}}}});
    // toList and toMap return copies. The changed row has to be put back into the list and the
    // list into the map, or wire would stay valid.
    QVariantList rows = wire[QStringLiteral("rows")].toList();
    QVariantMap row = rows[0].toMap();
    row[QStringLiteral("new")] = QVariantList{1, 2};
    rows[0] = row;
    wire[QStringLiteral("rows")] = rows;
    EXPECT_FALSE(rpc::deltaFromWire(wire).ok());
}

} // namespace

namespace {
// CBOR stores a negative v as -1 - v, so the limits are where an overflow would show. -2147483649
// is the first value below the int range. toLongLong reads the result whichever integer kind the
// decoder chose.
TEST(Codec, NegativeIntegersKeepTheirValue) {
    for (qint64 v : {qint64(-1), qint64(-123456), qint64(std::numeric_limits<int>::min()) - 1,
                     std::numeric_limits<qint64>::min()}) {
        auto back = rpc::decodeCbor(rpc::encodeCbor(QVariant::fromValue(v)).value());
        ASSERT_TRUE(back.ok()) << v;
        EXPECT_EQ(back->toLongLong(), v);
    }
}
} // namespace

namespace {

// The codec writes CBOR by hand: Qt's own CBOR classes must read what it writes and the other way round,
// including the forms it never writes itself (indefinite lengths, half and single floats).
TEST(CodecInterop, QtReadsWhatTheCodecWrites) {
    // One value of each form the codec writes, with a map inside the array so that nesting is read
    // by Qt as well.
    const QVariantList value{1,
                             -300000,
                             qlonglong(1) << 40,
                             2.5,
                             QStringLiteral("ñandú"),
                             QByteArray("ab"),
                             QVariant::fromValue(nullptr),
                             true,
                             QVariantMap{{QStringLiteral("k"), QVariantList{1, 2}}}};
    const QCborValue qt = QCborValue::fromCbor(rpc::encodeCbor(value).value());
    ASSERT_TRUE(qt.isArray());
    const QCborArray a = qt.toArray();
    ASSERT_EQ(a.size(), value.size());
    EXPECT_EQ(a[1].toInteger(), -300000);
    EXPECT_EQ(a[2].toInteger(), qlonglong(1) << 40);
    EXPECT_EQ(a[3].toDouble(), 2.5);
    EXPECT_EQ(a[4].toString(), QStringLiteral("ñandú"));
    EXPECT_EQ(a[5].toByteArray(), QByteArray("ab"));
    EXPECT_TRUE(a[6].isNull());
    EXPECT_TRUE(a[7].isTrue());
    EXPECT_EQ(a[8].toMap().value(QStringLiteral("k")).toArray().size(), 2);
    // Qt gives a valid QDateTime only for an item tagged as a date, so this also shows that the
    // codec writes the tag and not just a text. 29 February exists only because 2024 is a leap
    // year.
    const QCborValue when =
        QCborValue::fromCbor(rpc::encodeCbor(QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3), Qt::UTC)).value());
    EXPECT_EQ(when.toDateTime(), QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3), Qt::UTC));
}

// The array and the map are opened without a length, so the decoder must go by the break byte that
// endArray and endMap write. 1.5 and 0.25 are exact in half and single precision, which is why the
// doubles can be compared without a tolerance.
TEST(CodecInterop, CodecReadsWhatQtWrites) {
    QByteArray bytes;
    QCborStreamWriter w(&bytes);
    w.startArray(); // indefinite
    w.append(QStringLiteral("texto"));
    w.append(qfloat16(1.5));
    w.append(0.25f);
    // Undefined is the simple value that has to come back as an empty variant; null has its own.
    w.append(QCborSimpleType::Undefined);
    w.startMap();
    w.append(QStringLiteral("a"));
    w.append(-1);
    w.endMap();
    w.endArray();
    auto back = rpc::decodeCbor(bytes);
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    const QVariantList list = back->toList();
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list[0].toString(), QStringLiteral("texto"));
    EXPECT_EQ(list[1].toDouble(), 1.5);
    EXPECT_EQ(list[2].toDouble(), 0.25);
    EXPECT_TRUE(zb::VarIsEmpty(list[3]));
    EXPECT_EQ(list[4].toMap().value(QStringLiteral("a")).toInt(), -1);
}

// The literal is cut into pieces because a hex escape takes every hex digit after it, and a, b and
// c are hex digits. The length is 1 for the start, 3 and 2 for the chunks with their headers, and
// 1 for the break: 7.
TEST(CodecInterop, IndefiniteTextChunksAreJoined) {
    // 0x7f "ab" "c" break
    auto back = rpc::decodeCbor(QByteArray("\x7f\x62"
                                           "ab"
                                           "\x61"
                                           "c"
                                           "\xff",
                                           7));
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    EXPECT_EQ(back->toString(), QStringLiteral("abc"));
}

// The second text names a day that February does not have, the third has a blank in place of the T
// and no milliseconds.
TEST(CodecWriter, DateTimeTextIsTakenOnlyWhenItIsOne) {
    rpc::CborWriter w;
    EXPECT_TRUE(w.localDateTimeText(u"2025-02-28T23:59:59.999"));
    EXPECT_FALSE(w.localDateTimeText(u"2025-02-30T00:00:00.000"));
    EXPECT_FALSE(w.localDateTimeText(u"2025-02-28 23:59:59"));
    // The decoder refuses trailing bytes, so this also proves that the two refused texts wrote
    // nothing into the buffer.
    auto back = rpc::decodeCbor(w.take());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->toDateTime(), QDateTime(QDate(2025, 2, 28), QTime(23, 59, 59, 999)));
}

} // namespace
