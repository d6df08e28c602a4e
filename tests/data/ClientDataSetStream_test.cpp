// A client dataset filled from an open's answer as a stand-in server scripts it, every message cut into
// WebSocket frames of a few bytes: the rows of every packet reach the store with every field type and NULL
// as they were sent, and an answer that breaks the protocol fails the open with a clear message and leaves
// the dataset closed and empty.
#include "DataSetTestSupport.h"
#include "data/USDCOMConnection.h"
#include "platform/core/Errors.h"
#include "rpc/RpcCodec.h"
#include "rpc/RpcMessages.h"
#include "support/StandInServer.h"
#include <functional>

namespace {

using rpc::FieldType;

// The order matters: rows carry their values by position, and expectRow() pairs column i here with
// value i of a row in kRows. A column added here needs a value in each full row there.
const QVector<rpc::FieldDef> kFields{{QStringLiteral("TEXTO"), FieldType::String, 10, true},
                                     {QStringLiteral("MEMO"), FieldType::Memo, 0, false},
                                     {QStringLiteral("CORTO"), FieldType::SmallInt, 0, false},
                                     {QStringLiteral("ENTERO"), FieldType::Integer, 0, false},
                                     {QStringLiteral("LARGO"), FieldType::LargeInt, 0, false},
                                     {QStringLiteral("REAL"), FieldType::Float, 0, false},
                                     {QStringLiteral("NUMERO"), FieldType::Number, 0, false},
                                     {QStringLiteral("LOGICO"), FieldType::Boolean, 0, false},
                                     {QStringLiteral("FECHA"), FieldType::Date, 0, false},
                                     {QStringLiteral("HORA"), FieldType::Time, 0, false},
                                     {QStringLiteral("MOMENTO"), FieldType::DateTime, 0, false},
                                     {QStringLiteral("BYTES"), FieldType::Blob, 0, false}};

// The first row holds values that are easily damaged: its text is 8 characters but 14 bytes in
// UTF-8, so a limit of 10 counted in bytes would cut it, and -5000000000 doesn't fit in 32 bits.
// The second row is NULL throughout. The third has the lowest 16-bit integer, zeros and a
// date-time in UTC.
const QVector<rpc::Row> kRows{
    {QStringLiteral("Ñandú 日本"), QStringLiteral("a\nb"), 7, 2147483647, qlonglong(-5000000000), 0.25,
     1234.5, true, QDate(2024, 2, 29), QTime(23, 59, 59, 999),
     QDateTime(QDate(2024, 2, 29), QTime(1, 2, 3, 4)), QByteArray("\x00\xff", 2)},
    rpc::Row(kFields.size(), zb::VarNull()),
    {QString(QLatin1String("")), QString(QLatin1String("")), -32768, 0, qlonglong(0), -0.0, 0.0, false,
     QDate(1899, 12, 30), QTime(0, 0), QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC), QByteArray()}};

QByteArray fieldsFrame(qint64 id) {
    return rpc::encodeCbor(QVariantMap{{QStringLiteral("id"), id},
                                       {QStringLiteral("fields"), rpc::fieldsToWire(kFields)}})
        .value();
}

// A packet as the server writes it: the rows array of indefinite length, each row counted.
QByteArray rowsFrame(qint64 id, int seq, const QVector<rpc::Row>& rows) {
    rpc::CborWriter w;
    w.startMap();
    w.key(QLatin1StringView("id"));
    w.integer(id);
    w.key(QLatin1StringView("seq"));
    w.integer(seq);
    w.key(QLatin1StringView("rows"));
    // Without a count this opens an array of indefinite length, which endArray() has to close. The
    // arrays inside carry their count and need no closing call.
    w.startArray();
    for (const rpc::Row& row : rows) {
        // The count comes from the row itself and not from kFields, which lets a case send a row
        // of the wrong length.
        w.startArray(row.size());
        QString error;
        for (const QVariant& v : row)
            EXPECT_TRUE(w.value(v, &error)) << error.toStdString();
    }
    w.endArray();
    w.endMap();
    return w.take();
}

// count is the total over all packets of the answer. Each case passes it by hand, so it can
// disagree with the rows sent.
QByteArray endFrame(qint64 id, qint64 count) {
    return rpc::encodeCbor(QVariantMap{{QStringLiteral("id"), id},
                                       {QStringLiteral("end"), true},
                                       {QStringLiteral("count"), count}})
        .value();
}

using Script = std::function<QList<QByteArray>(qint64 id)>;

// Answers the hello, and an open with the frames of its script.
class ScriptedServer : public zbtest::StandInServer {
public:
    // Has to be assigned before the first open, because calling an empty std::function throws.
    // SetUp() does this.
    Script script;

protected:
    void answer(QWebSocket* socket, const QVariantMap& request) override {
        // Longer messages are split into frames of at most 7 bytes: one of 20 bytes travels as 7,
        // 7 and 6, and the client has to join them again.
        socket->setOutgoingFrameSize(7);
        const qint64 id = request.value(QStringLiteral("id")).toLongLong();
        // The greeting gets a fixed reply, and any other operation is answered with the script.
        // Both replies carry the request's id.
        if (request.value(QStringLiteral("op")) == QLatin1String("hello")) {
            send(socket, {{QStringLiteral("id"), id},
                          {QStringLiteral("version"), rpc::kProtocolVersion},
                          {QStringLiteral("server"), QStringLiteral("stand-in")}});
            return;
        }
        for (const QByteArray& frame : script(id))
            socket->sendBinaryMessage(frame);
    }
};

// message is read only when rows is negative, so the cases that succeed leave it empty.
struct StreamCase {
    const char* name;
    Script script;
    int rows;            // rows the dataset shows; -1 when the open must fail
    const char* message; // part of the open's error
};

class DataSetStream : public ::testing::TestWithParam<StreamCase> {
protected:
    void SetUp() override {
        ensureWidgetsApplication();
        server = std::make_unique<ScriptedServer>();
        server->script = GetParam().script;
        connection.SetComputerName(QStringLiteral("127.0.0.1:%1").arg(server->port()));
        cds.SetName(QStringLiteral("CdsFlujo"));
        cds.SetRemoteServer(&connection);
        cds.SetProviderName(QStringLiteral("DtsPTemporal"));
        cds.SetCommandText(QStringLiteral("SELECT * FROM T"));
    }

    // Compares the current record with row r of kRows, so a case that succeeds has to send the
    // rows in that order from the first one on.
    void expectRow(int r) {
        const rpc::Row& expected = kRows.at(r);
        for (int i = 0; i < kFields.size(); ++i) {
            const TField* field = cds.Fields(i);
            const QVariant value = field->Value();
            const QVariant& want = expected.at(i);
            EXPECT_EQ(field->IsNull(), zb::VarIsNull(want))
                << "row " << r << " " << kFields[i].name.toStdString();
            // Two QDateTime values are equal when they mean the same instant, even if one is in
            // UTC and the other in local time. The time spec therefore needs a check of its own.
            if (want.typeId() == QMetaType::QDateTime) {
                EXPECT_EQ(value.toDateTime(), want.toDateTime());
                EXPECT_EQ(value.toDateTime().timeSpec(), want.toDateTime().timeSpec());
            } else if (!zb::VarIsNull(want)) {
                EXPECT_EQ(value, want) << "row " << r << " " << kFields[i].name.toStdString();
            }
            // Done for NULL as well, whose value is not compared above.
            EXPECT_EQ(field->AsString(), TField::FormatValue(want, kFields[i].type))
                << "row " << r << " " << kFields[i].name.toStdString();
        }
    }

    // Created in SetUp(), after the application exists. Its place ahead of the connection makes it
    // the last of the three to be destroyed.
    std::unique_ptr<ScriptedServer> server;
    SDCOMConnection connection;
    SClientDataSet cds;
};

TEST_P(DataSetStream, RowsReachTheStoreOrTheOpenFailsLeavingNothing) {
    const StreamCase& c = GetParam();
    bool opened = false;
    cds.AfterOpen = [&opened](TDataSet*) { opened = true; };
    if (c.rows < 0) {
        try {
            cds.Open();
            FAIL() << "the open succeeded";
        } catch (const zb::EDatabaseError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << e.message().toStdString();
        }
        EXPECT_FALSE(opened);
        EXPECT_FALSE(cds.Active());
        EXPECT_EQ(cds.RecordCount(), 0);
        return;
    }
    cds.Open();
    ASSERT_TRUE(cds.Active());
    EXPECT_EQ(cds.FieldCount(), kFields.size());
    // Stops the test on a wrong count, because the walk below would otherwise index past the end
    // of kRows when too many rows came.
    ASSERT_EQ(cds.RecordCount(), c.rows);
    int r = 0;
    for (cds.First(); !cds.Eof(); cds.Next())
        expectRow(r++);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DataSetStream,
    ::testing::Values(
        StreamCase{"packetsOfEverySize",
                   [](qint64 id) {
                       // Three packets of one, zero and two rows, 3 in all. The empty one in the
                       // middle must neither end the answer nor disturb the sequence numbers.
                       return QList<QByteArray>{fieldsFrame(id), rowsFrame(id, 0, kRows.mid(0, 1)),
                                                rowsFrame(id, 1, {}), rowsFrame(id, 2, kRows.mid(1)),
                                                endFrame(id, 3)};
                   },
                   3, ""},
        StreamCase{"emptyResult",
                   [](qint64 id) {
                       return QList<QByteArray>{fieldsFrame(id), endFrame(id, 0)};
                   },
                   0, ""},
        StreamCase{"aRowOfTheWrongShapeInTheSecondPacket",
                   [](qint64 id) {
                       // The last row has 2 values where 12 are due. The total of 4 is right, so
                       // the shape alone is wrong, and the two rows of the first packet have to be
                       // discarded too.
                       return QList<QByteArray>{fieldsFrame(id), rowsFrame(id, 0, kRows.mid(0, 2)),
                                                rowsFrame(id, 1, {kRows[2], {1, 2}}), endFrame(id, 4)};
                   },
                   -1, "Respuesta no válida al abrir DtsPTemporal: Una fila de la respuesta tiene 2 valores"},
        StreamCase{"fewerRowsThanTheEndCounts",
                   [](qint64 id) {
                       // Three rows are sent and 4 announced, so nothing is amiss until the end
                       // message arrives.
                       return QList<QByteArray>{fieldsFrame(id), rowsFrame(id, 0, kRows), endFrame(id, 4)};
                   },
                   -1, "Respuesta no válida al abrir DtsPTemporal"},
        StreamCase{"rowsBeforeTheFields",
                   [](qint64 id) {
                       // The sequence and the total are right, but the rows come before the
                       // columns they belong to.
                       return QList<QByteArray>{rowsFrame(id, 0, kRows), fieldsFrame(id), endFrame(id, 3)};
                   },
                   -1, "Respuesta no válida al abrir DtsPTemporal"},
        StreamCase{"notCbor",
                   [](qint64 id) {
                       // The second message can't be read at all. The expected text is more
                       // general here and doesn't name the provider.
                       return QList<QByteArray>{fieldsFrame(id), QByteArray("\x9f\x01", 2)};
                   },
                   -1, "respuesta no válida"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
