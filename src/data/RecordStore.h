#pragma once
// The rows of a dataset, stored by column so that a large result costs little more than its values:
// integers, doubles and dates in plain arrays, texts once per distinct text or as UTF-8 (TTextColumn), a bit
// per null. A value that cannot be held in its column's representation (a word in a number column, an edited
// text) is kept as it came in a small side table, so nothing is lost. Rows are addressed by a stable physical
// index; they are only ever appended.
#include "data/TextColumn.h"
#include "rpc/RowSink.h"
#include "rpc/RpcTypes.h"
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTime>
#include <QVariant>
#include <cmath>
#include <vector>

class TRecordStore {
public:
    void Reset(const QVector<rpc::FieldType>& columnTypes);
    void Clear(); // drops the rows, keeps the columns

    int ColumnCount() const { return static_cast<int>(m_columns.size()); }
    qsizetype RowCount() const { return m_rowCount; }

    qsizetype AppendRow(const rpc::Row& values); // missing trailing values are null
    // A row value by value, as a packet is decoded: AppendValue for the columns in order, then EndRow, which
    // makes the values not given null. A value past the last column is left out.
    void AppendValue(int column, const rpc::WireValue& value);
    qsizetype EndRow();
    QVariant Value(qsizetype row, int column) const;
    bool IsNull(qsizetype row, int column) const {
        return m_columns[static_cast<size_t>(column)].nulls[static_cast<size_t>(row)];
    }
    // A text, integer or whole-number value as text (empty for null), without a variant; false for any other
    // value.
    bool Text(qsizetype row, int column, QString* text) const;
    // A stored date or local date-time as its parts (*time invalid for a date), without a variant; false for
    // any other value, null included, and for a date-time on a day when the local clock changes (read it as a
    // variant, which applies the time zone's rules).
    bool Moment(qsizetype row, int column, QDate* date, QTime* time) const;
    // Whether a double is written as the whole number it holds (identification numbers, amounts without
    // cents), as a field and Text write it.
    static bool ShownWhole(double d) { return d == std::trunc(d) && std::fabs(d) < 1e15; }
    void SetValue(qsizetype row, int column, const QVariant& value);
    rpc::Row Row(qsizetype row) const;
    void SetRow(qsizetype row, const rpc::Row& values);

private:
    enum class Kind { Int32, Int64, Double, Bool, Date, Time, DateTime, Text, Variant };
    struct Column {
        Kind kind = Kind::Variant;
        std::vector<bool> nulls;
        std::vector<qint32> i32;
        std::vector<qint64> i64;
        std::vector<double> dbl;
        std::vector<QDate> dates;
        std::vector<QTime> times;
        std::vector<qint64> wallClocks; // local date-times as milliseconds since the start of day 0
        TTextColumn texts;
        std::vector<QVariant> variants;
        QHash<qsizetype, QVariant> odd; // values kept as they came (see above)
    };

    static Kind KindOf(rpc::FieldType type);
    static void AppendValue(Column& c, const QVariant& v);
    static void AppendTyped(Column& c, const QVariant& v, bool* fits);
    static void AppendPlaceholder(Column& c);
    static void AppendNull(Column& c);
    static bool AppendPlain(Column& c, const rpc::WireValue& v);
    static bool StoreTyped(Column& c, qsizetype row, const QVariant& v);

    std::vector<Column> m_columns;
    bool ClockChangesOn(qint64 julianDay) const;

    qsizetype m_rowCount = 0;
    mutable QHash<qint64, bool> m_clockChanges; // by Julian day, filled as Moment meets the days
    int m_filled = 0;                           // columns given a value of the row being appended
};
