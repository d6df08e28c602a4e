#pragma once
// Where the rows of an open go as they are decoded: value by value, straight from the frame's bytes, so that
// a large result never exists twice (once as frames or variants, once in the dataset).
#include "rpc/RpcTypes.h"
#include <QDateTime>
#include <QVariant>

namespace rpc {

// One value of a fetched row as the decoder finds it. A text points into the frame being decoded and lives
// only for the call that receives it.
struct WireValue {
    // WallClock: a date and time of day without a zone (the server's local times), kept as its parts so that
    // no local-time conversion runs per value; DateTime: one with a zone or offset.
    enum class Kind { Null, Integer, Real, Boolean, Text, WallClock, DateTime, Other };
    Kind kind = Kind::Null;
    qint64 integer = 0; // Integer; Boolean as 0 or 1
    double real = 0;
    const char* text = nullptr; // Text: UTF-8, not terminated
    qsizetype size = 0;
    QDate date; // WallClock
    QTime time; // WallClock
    QDateTime dateTime;
    QVariant other; // what has no plain form here: dates, times, bytes

    // The value as the variant decoder gives it (docs/protocol.md, "Variants").
    QVariant toVariant() const;
    // The kind and parts of a variant, the reverse of toVariant; a text is kept in *utf8, which must outlive
    // the value.
    void set(const QVariant& v, QByteArray* utf8);
};

class RowSink {
public:
    virtual ~RowSink() = default;
    // Once, before the first row.
    virtual void fields(const QVector<FieldDef>& fields) = 0;
    // The values of a row in column order, then endRow. A receiver that throws ends the open with its
    // message.
    virtual void value(int column, const WireValue& value) = 0;
    virtual void endRow() = 0;
    // A packet of rows is complete.
    virtual void endPacket() {}
};

// Gives each value of a row to the sink, then ends the row.
void feedRow(RowSink& sink, const Row& row);

// Keeps the rows as variants.
class RowCollector : public RowSink {
public:
    explicit RowCollector(DataPacket* packet) : m_packet(packet) {}
    void fields(const QVector<FieldDef>& fields) override;
    void value(int column, const WireValue& value) override;
    void endRow() override;

private:
    DataPacket* m_packet;
    Row m_row;
};

} // namespace rpc
