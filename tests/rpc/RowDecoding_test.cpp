// Rows decoded from a frame's bytes straight into a sink: every kind of value comes out as the variant
// decoder reads it, a rows array cut anywhere or of the wrong shape is refused with only whole rows before
// the fault heard, and the rest of the frame is read as before.
#include "rpc/RowSink.h"
#include "rpc/RpcCodec.h"
#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Every value a row of an open may carry, in the forms the wire allows.
const QVariantList kValues{QVariant(7),
                           QVariant(Q_INT64_C(-5000000000)),
                           QVariant(-1),
                           QVariant(0.1),
                           QVariant(true),
                           QVariant(false),
                           zb::VarNull(),
                           zb::VarEmpty(),
                           QVariant(QStringLiteral("Señor Ñandú 日本")),
                           QVariant(QString(QLatin1String(""))),
                           QVariant(QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3, 4))),
                           QVariant(QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3, 4), Qt::UTC)),
                           QVariant(QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3), QTimeZone(-5 * 3600))),
                           QVariant(QDate(1899, 12, 30)),
                           QVariant(QTime(23, 59, 59, 999)),
                           QVariant(QByteArray("\x00\xff", 2))};

// Keeps what it hears, and how many rows it was given.
class Recorder : public rpc::RowSink {
public:
    QVector<rpc::Row> rows;
    rpc::Row current;
    void fields(const QVector<rpc::FieldDef>&) override {}
    void value(int column, const rpc::WireValue& value) override {
        EXPECT_EQ(column, current.size());
        current.append(value.toVariant());
    }
    void endRow() override {
        rows.append(current);
        current.clear();
    }
};

// The rows array as the server writes it (indefinite), or with every count given and texts in chunks.
QByteArray rowsArray(const QVector<rpc::Row>& rows, bool counted) {
    rpc::CborWriter w;
    w.startArray(counted ? rows.size() : -1);
    for (const rpc::Row& row : rows) {
        w.startArray(counted ? row.size() : -1);
        for (const QVariant& v : row) {
            QString error;
            EXPECT_TRUE(w.value(v, &error)) << error.toStdString();
        }
        if (!counted)
            w.endArray();
    }
    if (!counted)
        w.endArray();
    return w.take();
}

void expectSameValues(const QVector<rpc::Row>& got, const QVector<rpc::Row>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (qsizetype r = 0; r < got.size(); ++r) {
        ASSERT_EQ(got[r].size(), expected[r].size());
        for (qsizetype c = 0; c < got[r].size(); ++c) {
            const QVariant& a = got[r][c];
            const QVariant& b = expected[r][c];
            EXPECT_EQ(a.metaType().id(), b.metaType().id()) << "row " << r << " column " << c;
            if (a.metaType().id() == QMetaType::QDateTime) {
                EXPECT_EQ(a.toDateTime(), b.toDateTime());
                EXPECT_EQ(a.toDateTime().offsetFromUtc(), b.toDateTime().offsetFromUtc());
            } else if (!zb::VarIsEmptyOrNull(b)) {
                EXPECT_EQ(a, b) << "row " << r << " column " << c;
            }
        }
    }
}

QVector<rpc::Row> sampleRows() {
    QVector<rpc::Row> rows;
    rows << rpc::Row(kValues.begin(), kValues.end());
    rpc::Row reversed(kValues.rbegin(), kValues.rend());
    rows << reversed;
    rows << rpc::Row(kValues.size(), zb::VarNull());
    return rows;
}

TEST(RowDecoding, EveryValueComesOutAsTheVariantDecoderReadsIt) {
    const QVector<rpc::Row> rows = sampleRows();
    for (const bool counted : {false, true}) {
        const QByteArray bytes = rowsArray(rows, counted);
        auto variants = rpc::decodeCbor(bytes);
        ASSERT_TRUE(variants.ok()) << variants.error().toStdString();
        QVector<rpc::Row> expected;
        for (const QVariant& row : variants->toList())
            expected << row.toList();
        Recorder sink;
        auto count = rpc::decodeRows(bytes, int(kValues.size()), sink);
        ASSERT_TRUE(count.ok()) << count.error().toStdString();
        EXPECT_EQ(count.value(), rows.size());
        expectSameValues(sink.rows, expected);
    }
}

TEST(RowDecoding, TextInChunksIsJoined) {
    // [["ab" "c" as chunks, 5]]
    const QByteArray bytes("\x81\x82\x7f\x62"
                           "ab"
                           "\x61"
                           "c"
                           "\xff\x05",
                           10);
    Recorder sink;
    auto count = rpc::decodeRows(bytes, 2, sink);
    ASSERT_TRUE(count.ok()) << count.error().toStdString();
    ASSERT_EQ(sink.rows.size(), 1);
    EXPECT_EQ(sink.rows[0][0], QVariant(QStringLiteral("abc")));
    EXPECT_EQ(sink.rows[0][1], QVariant(5));
}

// The sink hears only whole rows before the fault, each as it was sent.
TEST(RowDecoding, ARowsArrayCutAnywhereIsRefused) {
    const QVector<rpc::Row> rows = sampleRows();
    for (const bool counted : {false, true}) {
        const QByteArray bytes = rowsArray(rows, counted);
        auto variants = rpc::decodeCbor(bytes);
        ASSERT_TRUE(variants.ok());
        QVector<rpc::Row> expected;
        for (const QVariant& row : variants->toList())
            expected << row.toList();
        for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
            Recorder sink;
            auto count = rpc::decodeRows(QByteArrayView(bytes).first(cut), int(kValues.size()), sink);
            EXPECT_FALSE(count.ok()) << "cut at " << cut;
            ASSERT_LE(sink.rows.size(), expected.size()) << "cut at " << cut;
            expectSameValues(sink.rows, expected.first(sink.rows.size()));
        }
    }
}

struct BadRows {
    const char* name;
    QByteArray bytes; // after a good first row [1, "a"]
    const char* message;
};

// A row of a local date-time given as its text, then an integer.
QByteArray localDateTimeValue(const char* text) {
    return QByteArray("\x82\xc0\x77", 3) + QByteArray(text) + QByteArray("\x01", 1);
}

class RowDecodingRefuses : public ::testing::TestWithParam<BadRows> {};

TEST_P(RowDecodingRefuses, TheWholeArrayWithAClearMessage) {
    const BadRows& c = GetParam();
    Recorder sink;
    auto count = rpc::decodeRows(QByteArray("\x9f\x82\x01\x61"
                                            "a",
                                            5) +
                                     c.bytes + QByteArray(1, '\xff'),
                                 2, sink);
    ASSERT_FALSE(count.ok());
    EXPECT_TRUE(count.error().contains(QString::fromUtf8(c.message))) << count.error().toStdString();
    EXPECT_EQ(sink.rows.size(), 1); // the good row only
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RowDecodingRefuses,
    ::testing::Values(
        BadRows{"rowNotAnArray", QByteArray("\x01", 1), "no es un arreglo"},
        BadRows{"fewerValues", QByteArray("\x81\x01", 2), "1 valores para 2 campos"},
        BadRows{"moreValues", QByteArray("\x83\x01\x02\x03", 4), "más valores que campos"},
        BadRows{"badDateTime", QByteArray("\x82\xc0\x63xyz\x01", 7), "Fecha y hora no válida"},
        BadRows{"badDate", QByteArray("\x82\xd9\x03\xec\x62xy\x01", 8), "Fecha no válida"},
        BadRows{"february29OfACommonYear", localDateTimeValue("2023-02-29T00:00:00.000"),
                "Fecha y hora no válida"},
        BadRows{"february29Of1900", localDateTimeValue("1900-02-29T00:00:00.000"), "Fecha y hora no válida"},
        BadRows{"april31", localDateTimeValue("2024-04-31T00:00:00.000"), "Fecha y hora no válida"},
        BadRows{"month13", localDateTimeValue("2024-13-01T00:00:00.000"), "Fecha y hora no válida"},
        BadRows{"year0", localDateTimeValue("0000-01-01T00:00:00.000"), "Fecha y hora no válida"},
        BadRows{"minute60", localDateTimeValue("2024-01-01T23:60:00.000"), "Fecha y hora no válida"},
        BadRows{"unknownTag", QByteArray("\x82\xd8\x20\x61x\x01", 6), "Etiqueta CBOR no admitida"},
        BadRows{"reservedSimple", QByteArray("\x82\xf8\x20\x01", 4), "no admitido"},
        BadRows{"stray break", QByteArray("\x82\xff\x01", 3), "fin de contenedor"},
        BadRows{"integerPast64Bits", QByteArray("\x82\x1b\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11),
                "fuera del rango"},
        BadRows{"indefiniteInteger", QByteArray("\x82\x1f\x01", 3), "fuera del rango"},
        BadRows{"dateTimeTagOnANumber", QByteArray("\x82\xc0\x01\x01", 4), "sin texto"},
        BadRows{"cutDouble", QByteArray("\x82\xfb\x00\x00", 4), "incompleto"},
        BadRows{"indefiniteTag", localDateTimeValue("2024-01-01T00:00:00.000").replace(1, 1, "\xdf"),
                "etiqueta sin número"}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::erase(name, ' ');
        return name;
    });

// Local date-times are read by hand: every day of four centuries around the calendar reform (and the first
// and last day a four-digit year can write), at a time with every field set, comes out as Qt reads it.
TEST(RowDecoding, LocalDateTimesOfEveryDayComeOutAsQtReadsThem) {
    QVector<rpc::Row> rows;
    for (QDate day(1599, 1, 1); day <= QDate(2001, 12, 31); day = day.addDays(1))
        rows.append({QDateTime(day, QTime(23, 59, 58, 999))});
    rows.append({QDateTime(QDate(1, 1, 1), QTime(0, 0))});
    rows.append({QDateTime(QDate(9999, 12, 31), QTime(12, 0, 0, 1))});
    Recorder sink;
    auto count = rpc::decodeRows(rowsArray(rows, false), 1, sink);
    ASSERT_TRUE(count.ok()) << count.error().toStdString();
    ASSERT_EQ(sink.rows.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QDateTime want = rows[i][0].toDateTime();
        const QDateTime got = sink.rows[i][0].toDateTime();
        ASSERT_EQ(got.date(), want.date()) << want.toString(Qt::ISODateWithMs).toStdString();
        ASSERT_EQ(got.time(), want.time()) << want.toString(Qt::ISODateWithMs).toStdString();
    }
}

// A packet {"id":8, "seq":3, "rows":[...]} with its rows last (as the server writes it) or between the other
// entries, in a counted or an indefinite map.
QByteArray packet(const QByteArray& rows, bool counted, bool rowsLast) {
    rpc::CborWriter w;
    w.startMap(counted ? 3 : -1);
    w.key(QLatin1StringView("id"));
    w.integer(8);
    if (rowsLast) {
        w.key(QLatin1StringView("seq"));
        w.integer(3);
    }
    w.key(QLatin1StringView("rows"));
    w.startArray(0);
    if (!rowsLast) {
        w.key(QLatin1StringView("seq"));
        w.integer(3);
    }
    if (!counted)
        w.endMap();
    QByteArray frame = w.take();
    frame.replace(frame.indexOf("\x64rows\x80") + 5, 1, rows);
    return frame;
}

struct FrameShape {
    const char* name;
    bool counted;
    bool rowsLast;
    bool readable; // else the rows are refused when read, with the entries after them
};

class RowDecodingFrame : public ::testing::TestWithParam<FrameShape> {};

TEST_P(RowDecodingFrame, KeepsItsRowsInPlaceAndTheRestAsVariants) {
    const FrameShape& c = GetParam();
    const QByteArray rows = rowsArray(sampleRows(), false);
    const QByteArray frame = packet(rows, c.counted, c.rowsLast); // the rows stay in its bytes
    auto decoded = rpc::decodeFrame(frame);
    ASSERT_TRUE(decoded.ok()) << decoded.error().toStdString();
    EXPECT_EQ(decoded->head.value(QStringLiteral("id")), QVariant(8));
    EXPECT_FALSE(decoded->head.contains(QStringLiteral("rows")));
    ASSERT_TRUE(decoded->hasRows);
    Recorder sink;
    auto count = rpc::decodeRows(decoded->rows, int(kValues.size()), sink);
    if (!c.readable) {
        ASSERT_FALSE(count.ok());
        EXPECT_TRUE(count.error().contains(QStringLiteral("sobrantes"))) << count.error().toStdString();
        return;
    }
    EXPECT_EQ(decoded->head.value(QStringLiteral("seq")), QVariant(3));
    EXPECT_EQ(decoded->rows, QByteArrayView(rows));
    ASSERT_TRUE(count.ok()) << count.error().toStdString();
    EXPECT_EQ(sink.rows.size(), sampleRows().size());
}

INSTANTIATE_TEST_SUITE_P(Shapes, RowDecodingFrame,
                         ::testing::Values(FrameShape{"indefiniteRowsLast", false, true, true},
                                           FrameShape{"countedRowsLast", true, true, true},
                                           FrameShape{"countedRowsBetween", true, false, true},
                                           FrameShape{"indefiniteRowsBetween", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A packet cut anywhere is refused, by the frame's decoder or by the rows' one; a frame without rows has
// none.
TEST(RowDecoding, APacketCutAnywhereIsRefused) {
    const QByteArray frame = packet(rowsArray(sampleRows(), false), false, true);
    for (qsizetype cut = 0; cut < frame.size(); ++cut) {
        const QByteArray cutFrame = frame.left(cut); // the rows stay in its bytes
        auto decoded = rpc::decodeFrame(cutFrame);
        if (!decoded.ok())
            continue;
        Recorder sink;
        ASSERT_TRUE(decoded->hasRows) << "cut at " << cut;
        EXPECT_FALSE(rpc::decodeRows(decoded->rows, int(kValues.size()), sink).ok()) << "cut at " << cut;
    }
    const QByteArray plainFrame = rpc::encodeCbor(QVariantMap{{QStringLiteral("id"), 1}}).value();
    auto plain = rpc::decodeFrame(plainFrame);
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain->hasRows);
    const QByteArray notAMap = rpc::encodeCbor(QVariantList{1}).value();
    EXPECT_FALSE(rpc::decodeFrame(notAMap).ok());
}

} // namespace
