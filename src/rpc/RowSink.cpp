/*
 * Carries cells between QVariant and a tagged WireValue, and rows through a RowSink. feedRow
 * replays a stored row into a sink, and RowCollector does the reverse, rebuilding rows in its
 * packet. In a WireValue only the members that kind selects have meaning; the rest may hold
 * leftovers of an earlier cell.
 */
#include "rpc/RowSink.h"

#include <limits>

namespace rpc {

QVariant WireValue::toVariant() const {
    switch (kind) {
    case Kind::Null:
        return zb::VarNull();
    case Kind::Integer:
        // The size of the number decides, not the type set() was given: 2147483647 comes back as
        // int, 2147483648 as qlonglong.
        if (integer >= std::numeric_limits<int>::min() && integer <= std::numeric_limits<int>::max())
            return int(integer);
        return qlonglong(integer);
    case Kind::Real:
        return real;
    case Kind::Boolean:
        return integer != 0;
    case Kind::Text:
        return QString::fromUtf8(text, size);
    case Kind::WallClock:
        return QDateTime(date, time);
    case Kind::DateTime:
        return dateTime;
    case Kind::Other:
        break;
    }
    return other;
}

void WireValue::set(const QVariant& v, QByteArray* utf8) {
    other = QVariant();
    if (zb::VarIsEmpty(v)) {
        kind = Kind::Other;
        other = v;
        return;
    }
    switch (v.metaType().id()) {
    case QMetaType::Nullptr:
        kind = Kind::Null;
        return;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
        kind = Kind::Integer;
        integer = v.toLongLong();
        return;
    case QMetaType::Double:
        kind = Kind::Real;
        real = v.toDouble();
        return;
    case QMetaType::Bool:
        kind = Kind::Boolean;
        integer = v.toBool() ? 1 : 0;
        return;
    case QMetaType::QString:
        kind = Kind::Text;
        *utf8 = v.toString().toUtf8();
        // Points into the caller's buffer without a copy, so utf8 must stay alive and unchanged
        // while the value is read.
        text = utf8->constData();
        size = utf8->size();
        return;
    case QMetaType::QDateTime:
        kind = Kind::DateTime;
        dateTime = v.toDateTime();
        return;
    default:
        kind = Kind::Other;
        other = v;
        return;
    }
}

void feedRow(RowSink& sink, const Row& row) {
    // One value and one buffer serve the whole row, so a sink must copy a text before value()
    // returns.
    WireValue value;
    QByteArray utf8;
    for (int i = 0; i < row.size(); ++i) {
        value.set(row.at(i), &utf8);
        sink.value(i, value);
    }
    sink.endRow();
}

void RowCollector::fields(const QVector<FieldDef>& fields) {
    m_packet->fields = fields;
}

void RowCollector::value(int column, const WireValue& value) {
    // Cells are appended as they come, so they must arrive in column order without gaps.
    Q_UNUSED(column);
    m_row.append(value.toVariant());
}

void RowCollector::endRow() {
    m_packet->rows.append(std::move(m_row));
    m_row = Row();
}

} // namespace rpc
