/*
 * Stores rows by column: each column has one typed container for its kind, a null flag per row and
 * a side table, odd, for values the container cannot take. Rows are added whole with AppendRow, or
 * value by value with AppendValue and closed by EndRow. Each row takes one null flag and one typed
 * entry, a placeholder if need be, so the row number indexes both. Readers look at the null flag
 * first, then at odd, then at the typed entry, and SetValue keeps the three in step.
 */
#include "data/RecordStore.h"
#include "platform/core/Errors.h"
#include "platform/core/Variants.h"
#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// A local date-time is kept as its wall-clock reading (day and time of day), which is what the server sends
// and what a field shows; the QDateTime, with its time zone lookup, is only made when a variant is asked for.
constexpr qint64 kMsPerDay = 86400000;
constexpr qint64 kNoWallClock = std::numeric_limits<qint64>::min(); // an invalid date-time
// The day taken off leaves room to add the time of day to the product without overflow.
constexpr qint64 kMaxWallClockDay = std::numeric_limits<qint64>::max() / kMsPerDay - 1; // a reading that fits

// Counts milliseconds from Julian day 0: day 2460000 at 01:00 gives 2460000 * 86400000 + 3600000 =
// 212544003600000.
qint64 WallClockOf(const QDate& date, const QTime& time) {
    return date.toJulianDay() * kMsPerDay + time.msecsSinceStartOfDay();
}

qint64 WallClockOf(const QDateTime& dt) {
    return dt.isValid() ? WallClockOf(dt.date(), dt.time()) : kNoWallClock;
}

// A date-time that its wall-clock reading gives back exactly: local time (an invalid one as well) away from a
// change of the clocks, where a reading may happen twice and the reading alone cannot tell which is meant,
// and within the days a reading can count.
bool IsWallClock(const QVariant& v) {
    if (v.typeId() != QMetaType::QDateTime) {
        return false;
    }
    const QDateTime dt = v.toDateTime();
    if (dt.timeSpec() != Qt::LocalTime) {
        return false;
    }
    if (!dt.isValid()) {
        return true;
    }
    // The offset must be the same three hours before and after. When the clocks go back from 03:00
    // to 02:00, 02:30 occurs twice with different offsets; such a value fails here and a DateTime
    // column keeps it as a variant in odd.
    constexpr int kNear = 3 * 3600;
    const int offset = dt.offsetFromUtc();
    return std::abs(dt.date().toJulianDay()) < kMaxWallClockDay &&
           dt.addSecs(-kNear).offsetFromUtc() == offset && dt.addSecs(kNear).offsetFromUtc() == offset;
}

void SplitWallClock(qint64 ms, QDate* date, QTime* time) {
    qint64 day = ms / kMsPerDay;
    qint64 rest = ms % kMsPerDay;
    // Division truncates toward zero, so a reading before day 0 needs correcting: -1 gives day 0
    // and rest -1, which become day -1 and 86399999, the last millisecond of that day.
    if (rest < 0) {
        rest += kMsPerDay;
        --day;
    }
    *date = QDate::fromJulianDay(day);
    *time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(rest));
}

// An integer in decimal, as QString::number writes it: a walk writes one per integer value read, and Qt's
// general number formatting costs several times the digits themselves.
QString IntegerText(qint64 value) {
    // Twenty digits hold any quint64. They are written from the end backwards: -42 leaves 42 in
    // the last two places, and the text gets a length of 3.
    char16_t digits[20];
    char16_t* end = digits + 20;
    char16_t* p = end;
    // Negating as unsigned also works for the smallest qint64, whose positive counterpart does not
    // fit in the signed type.
    quint64 magnitude = value < 0 ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    do {
        *--p = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    QString text(static_cast<qsizetype>(end - p) + (value < 0 ? 1 : 0), Qt::Uninitialized);
    QChar* out = text.data();
    if (value < 0) {
        *out++ = QLatin1Char('-');
    }
    std::copy(p, end, reinterpret_cast<char16_t*>(out));
    return text;
}

QDateTime DateTimeOf(qint64 ms) {
    if (ms == kNoWallClock) {
        return QDateTime();
    }
    QDate date;
    QTime time;
    SplitWallClock(ms, &date, &time);
    return QDateTime(date, time);
}

} // namespace

TRecordStore::Kind TRecordStore::KindOf(rpc::FieldType type) {
    switch (type) {
    case rpc::FieldType::String:
    case rpc::FieldType::Memo:
        return Kind::Text;
    case rpc::FieldType::SmallInt:
    case rpc::FieldType::Integer:
        return Kind::Int32;
    case rpc::FieldType::LargeInt:
        return Kind::Int64;
    case rpc::FieldType::Float:
    case rpc::FieldType::Number:
        return Kind::Double;
    case rpc::FieldType::Boolean:
        return Kind::Bool;
    case rpc::FieldType::Date:
        return Kind::Date;
    case rpc::FieldType::Time:
        return Kind::Time;
    case rpc::FieldType::DateTime:
        return Kind::DateTime;
    case rpc::FieldType::Blob:
        break;
    }
    // A blob has no typed container and is kept as a variant.
    return Kind::Variant;
}

void TRecordStore::Reset(const QVector<rpc::FieldType>& columnTypes) {
    m_columns.clear();
    m_columns.resize(static_cast<size_t>(columnTypes.size()));
    for (qsizetype i = 0; i < columnTypes.size(); ++i) {
        m_columns[static_cast<size_t>(i)].kind = KindOf(columnTypes.at(i));
    }
    m_rowCount = 0;
    m_filled = 0;
}

void TRecordStore::Clear() {
    // The columns keep their kinds, so rows can be appended again without Reset. The cache of
    // clock changes stays as well, as it does not depend on the rows.
    for (Column& c : m_columns) {
        const Kind kind = c.kind;
        c = Column();
        c.kind = kind;
    }
    m_rowCount = 0;
    m_filled = 0;
}

// A short row is filled up with nulls and surplus values are ignored. It must not be called while
// a row begun with AppendValue is open, as that row's first columns are already one entry ahead.
qsizetype TRecordStore::AppendRow(const rpc::Row& values) {
    const qsizetype row = m_rowCount;
    for (size_t col = 0; col < m_columns.size(); ++col) {
        const qsizetype i = static_cast<qsizetype>(col);
        AppendValue(m_columns[col], i < values.size() ? values.at(i) : zb::VarNull());
    }
    ++m_rowCount;
    return row;
}

// Adds one value to the open row. Columns must come in ascending order, each at most once;
// m_filled counts the columns that already have their entry, and skipped ones get nulls. With
// values for columns 1 and 3 of five, 0 and 2 become null here and 4 in EndRow. A column beyond
// the last is ignored, and the row is not counted before EndRow.
void TRecordStore::AppendValue(int column, const rpc::WireValue& value) {
    if (column >= ColumnCount()) {
        return;
    }
    while (m_filled < column) {
        AppendNull(m_columns[static_cast<size_t>(m_filled++)]);
    }
    Column& c = m_columns[static_cast<size_t>(column)];
    if (!AppendPlain(c, value)) {
        AppendValue(c, value.toVariant());
    }
    m_filled = column + 1;
}

qsizetype TRecordStore::EndRow() {
    while (m_filled < ColumnCount()) {
        AppendNull(m_columns[static_cast<size_t>(m_filled++)]);
    }
    m_filled = 0;
    return m_rowCount++;
}

// A value that its column holds as it is, without a variant; false, appending nothing, for any other.
bool TRecordStore::AppendPlain(Column& c, const rpc::WireValue& v) {
    using K = rpc::WireValue::Kind;
    switch (v.kind) {
    case K::Null:
        // AppendNull writes the flag itself, so this case returns without reaching the push at the
        // end.
        AppendNull(c);
        return true;
    case K::Integer:
        if (c.kind == Kind::Int32 && v.integer >= std::numeric_limits<qint32>::min() &&
            v.integer <= std::numeric_limits<qint32>::max()) {
            c.i32.push_back(static_cast<qint32>(v.integer));
        } else if (c.kind == Kind::Int64) {
            c.i64.push_back(v.integer);
        } else if (c.kind == Kind::Double) {
            c.dbl.push_back(static_cast<double>(v.integer));
        } else {
            // Reached, for example, by 3000000000 in an Int32 column: the caller then goes by way
            // of a variant, and the value ends up in odd. Nothing may be appended before returning
            // false, or the column would get two entries for the row.
            return false;
        }
        break;
    case K::Real:
        if (c.kind != Kind::Double) {
            return false;
        }
        c.dbl.push_back(v.real);
        break;
    case K::Boolean:
        if (c.kind != Kind::Bool) {
            return false;
        }
        c.i32.push_back(v.integer != 0 ? 1 : 0);
        break;
    case K::Text:
        if (c.kind != Kind::Text) {
            return false;
        }
        c.texts.Append(v.text, v.size);
        break;
    case K::WallClock:
        if (c.kind != Kind::DateTime) {
            return false;
        }
        c.wallClocks.push_back(WallClockOf(v.date, v.time));
        break;
    case K::DateTime:
    case K::Other:
        return false;
    }
    c.nulls.push_back(false);
    return true;
}

void TRecordStore::AppendNull(Column& c) {
    c.nulls.push_back(true);
    AppendPlaceholder(c);
}

void TRecordStore::AppendValue(Column& c, const QVariant& v) {
    // Taken before the flag is pushed, while the size is still the index of the new entry.
    const qsizetype row = static_cast<qsizetype>(c.nulls.size());
    if (zb::VarIsEmptyOrNull(v)) {
        AppendNull(c);
        return;
    }
    c.nulls.push_back(false);
    bool fits = true;
    AppendTyped(c, v, &fits);
    if (!fits) {
        c.odd.insert(row, v);
    }
}

// Appends v in the column's own representation; when it does not convert, appends a placeholder and says so.
void TRecordStore::AppendTyped(Column& c, const QVariant& v, bool* fits) {
    bool ok = true;
    switch (c.kind) {
    case Kind::Int32: {
        const qlonglong x = v.toLongLong(&ok);
        // A double is refused because the conversion rounds it: 2.7 would be stored as 3. A text
        // such as '12' does convert and is read back as the integer 12.
        ok = ok && x >= std::numeric_limits<qint32>::min() && x <= std::numeric_limits<qint32>::max() &&
             v.typeId() != QMetaType::Double;
        c.i32.push_back(ok ? static_cast<qint32>(x) : 0);
        break;
    }
    case Kind::Bool:
        ok = v.typeId() == QMetaType::Bool;
        c.i32.push_back(ok && v.toBool() ? 1 : 0);
        break;
    case Kind::Int64: {
        const qlonglong x = v.toLongLong(&ok);
        ok = ok && v.typeId() != QMetaType::Double;
        c.i64.push_back(ok ? x : 0);
        break;
    }
    case Kind::Double: {
        const double x = v.toDouble(&ok);
        c.dbl.push_back(ok ? x : 0.0);
        break;
    }
    case Kind::Date:
        // No conversion is tried: a date-time would lose its time of day, so it goes to odd whole.
        ok = v.typeId() == QMetaType::QDate;
        c.dates.push_back(ok ? v.toDate() : QDate());
        break;
    case Kind::Time:
        ok = v.typeId() == QMetaType::QTime;
        c.times.push_back(ok ? v.toTime() : QTime());
        break;
    case Kind::DateTime:
        ok = IsWallClock(v);
        c.wallClocks.push_back(ok ? WallClockOf(v.toDateTime()) : kNoWallClock);
        break;
    case Kind::Text: {
        ok = v.typeId() == QMetaType::QString;
        if (!ok) {
            AppendPlaceholder(c);
            break;
        }
        const QByteArray utf8 = v.toString().toUtf8();
        c.texts.Append(utf8.constData(), utf8.size());
        break;
    }
    case Kind::Variant:
        c.variants.push_back(v);
        break;
    }
    *fits = ok;
}

// Appends an entry whose content the null flag or odd hides from readers. It exists to keep the
// entries of later rows at their row number.
void TRecordStore::AppendPlaceholder(Column& c) {
    switch (c.kind) {
    case Kind::Int32:
    case Kind::Bool:
        c.i32.push_back(0);
        break;
    case Kind::Int64:
        c.i64.push_back(0);
        break;
    case Kind::Double:
        c.dbl.push_back(0.0);
        break;
    case Kind::Date:
        c.dates.emplace_back();
        break;
    case Kind::Time:
        c.times.emplace_back();
        break;
    case Kind::DateTime:
        c.wallClocks.push_back(kNoWallClock);
        break;
    case Kind::Text:
        c.texts.Append("", 0);
        break;
    case Kind::Variant:
        c.variants.emplace_back();
        break;
    }
}

QVariant TRecordStore::Value(qsizetype row, int column) const {
    const Column& c = m_columns[static_cast<size_t>(column)];
    const size_t r = static_cast<size_t>(row);
    if (c.nulls[r]) {
        return zb::VarNull();
    }
    // The emptiness test spares the lookup for a column that has no such values.
    if (!c.odd.isEmpty()) {
        const auto it = c.odd.constFind(row);
        if (it != c.odd.constEnd()) {
            return it.value();
        }
    }
    switch (c.kind) {
    case Kind::Int32:
        return QVariant(c.i32[r]);
    case Kind::Bool:
        return QVariant(c.i32[r] != 0);
    case Kind::Int64:
        return QVariant(static_cast<qlonglong>(c.i64[r]));
    case Kind::Double:
        return QVariant(c.dbl[r]);
    case Kind::Date:
        return QVariant(c.dates[r]);
    case Kind::Time:
        return QVariant(c.times[r]);
    case Kind::DateTime:
        return QVariant(DateTimeOf(c.wallClocks[r]));
    case Kind::Text:
        return QVariant(c.texts.Text(row));
    case Kind::Variant:
        return c.variants[r];
    }
    return zb::VarNull();
}

// Gives the text of a value without building a variant. False means the caller has to get the text
// another way; a null is answered with a null text and true.
bool TRecordStore::Text(qsizetype row, int column, QString* text) const {
    const Column& c = m_columns[static_cast<size_t>(column)];
    const size_t r = static_cast<size_t>(row);
    if (c.nulls[r]) {
        *text = QString();
        return true;
    }
    if (!c.odd.isEmpty() && c.odd.contains(row)) {
        return false;
    }
    switch (c.kind) {
    case Kind::Text:
        *text = c.texts.Text(row);
        return true;
    case Kind::Int32:
        *text = IntegerText(c.i32[r]);
        return true;
    case Kind::Int64:
        *text = IntegerText(c.i64[r]);
        return true;
    case Kind::Double: {
        const double d = c.dbl[r];
        if (!TRecordStore::ShownWhole(d)) {
            return false; // written by the field's own formatting
        }
        *text = IntegerText(static_cast<qint64>(d));
        return true;
    }
    default:
        return false;
    }
}

bool TRecordStore::Moment(qsizetype row, int column, QDate* date, QTime* time) const {
    const Column& c = m_columns[static_cast<size_t>(column)];
    const size_t r = static_cast<size_t>(row);
    if (c.nulls[r] || (!c.odd.isEmpty() && c.odd.contains(row))) {
        return false;
    }
    if (c.kind == Kind::Date) {
        *date = c.dates[r];
        *time = QTime();
        return true;
    }
    if (c.kind != Kind::DateTime || c.wallClocks[r] == kNoWallClock) {
        return false;
    }
    SplitWallClock(c.wallClocks[r], date, time);
    // Date and time are already filled in here, yet on a day near a clock change the answer is
    // false and they are not to be used.
    return !ClockChangesOn(date->toJulianDay());
}

// Whether the local clock's offset differs between the noons (UTC) either side of the day: two time zone
// lookups per day a walk meets, and a day near a change reads its values through QDateTime like any variant.
bool TRecordStore::ClockChangesOn(qint64 julianDay) const {
    // Answers are kept per day, so a const read such as Moment may still write to this cache.
    const auto known = m_clockChanges.constFind(julianDay);
    if (known != m_clockChanges.constEnd()) {
        return known.value();
    }
    const QDateTime before(QDate::fromJulianDay(julianDay - 1), QTime(12, 0), Qt::UTC);
    const bool changes =
        before.toLocalTime().offsetFromUtc() != before.addDays(2).toLocalTime().offsetFromUtc();
    m_clockChanges.insert(julianDay, changes);
    return changes;
}

// Overwrites the typed entry only when v has a type accepted for the column's kind. Unlike
// AppendTyped it converts no text, so '12' set in an Int32 column stays a text, in odd. On false
// nothing is written, and the old entry remains, hidden by what SetValue puts in odd.
bool TRecordStore::StoreTyped(Column& c, qsizetype row, const QVariant& v) {
    const size_t r = static_cast<size_t>(row);
    bool ok = false;
    switch (c.kind) {
    case Kind::Int32:
        if (v.typeId() == QMetaType::Int) {
            c.i32[r] = v.toInt();
            ok = true;
        }
        break;
    case Kind::Bool:
        if (v.typeId() == QMetaType::Bool) {
            c.i32[r] = v.toBool() ? 1 : 0;
            ok = true;
        }
        break;
    case Kind::Int64:
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
            c.i64[r] = v.toLongLong();
            ok = true;
        }
        break;
    case Kind::Double:
        if (v.typeId() == QMetaType::Double) {
            c.dbl[r] = v.toDouble();
            ok = true;
        }
        break;
    case Kind::Date:
        if (v.typeId() == QMetaType::QDate) {
            c.dates[r] = v.toDate();
            ok = true;
        }
        break;
    case Kind::Time:
        if (v.typeId() == QMetaType::QTime) {
            c.times[r] = v.toTime();
            ok = true;
        }
        break;
    case Kind::DateTime:
        if (IsWallClock(v)) {
            c.wallClocks[r] = WallClockOf(v.toDateTime());
            ok = true;
        }
        break;
    case Kind::Text: // the buffer is append-only: an edited text goes to the side table
        break;
    case Kind::Variant:
        c.variants[r] = v;
        ok = true;
        break;
    }
    return ok;
}

void TRecordStore::SetValue(qsizetype row, int column, const QVariant& value) {
    Column& c = m_columns[static_cast<size_t>(column)];
    const size_t r = static_cast<size_t>(row);
    // Removed first, since readers prefer odd to the typed entry and an old value there would hide
    // the new one.
    c.odd.remove(row);
    if (zb::VarIsEmptyOrNull(value)) {
        // The typed entry keeps its old content, which the flag hides.
        c.nulls[r] = true;
        return;
    }
    c.nulls[r] = false;
    if (!StoreTyped(c, row, value)) {
        c.odd.insert(row, value);
    }
}

rpc::Row TRecordStore::Row(qsizetype row) const {
    rpc::Row values;
    values.reserve(ColumnCount());
    for (int col = 0; col < ColumnCount(); ++col) {
        values << Value(row, col);
    }
    return values;
}

// Replaces the whole row: columns for which values has no entry become null, and surplus values
// are ignored.
void TRecordStore::SetRow(qsizetype row, const rpc::Row& values) {
    for (int col = 0; col < ColumnCount(); ++col) {
        SetValue(row, col, col < values.size() ? values.at(col) : zb::VarNull());
    }
}
