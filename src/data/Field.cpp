/*
 * Reads, formats, converts and writes the value of a single field, while the value itself stays in
 * the dataset. Reading as text tries two shortcuts into the dataset's storage before falling back
 * to FormatValue; the typed getters convert the variant from Value() and answer null with zero,
 * false or an invalid date. The setters all end in SetValue, which has Normalize turn the value
 * into the field's type, by way of ConvertText for texts, before the dataset receives it. Failed
 * conversions raise EConvertError. The date format and its parsed pattern are cached per thread,
 * so no lock is needed for them.
 */
#include "data/Field.h"
#include "data/DataSet.h"
#include "platform/core/Application.h"
#include "platform/core/Errors.h"
#include "platform/core/Variants.h"
#include <QLocale>
#include <QVarLengthArray>
#include <cmath>
#include <limits>

namespace {

bool isIntegerType(rpc::FieldType t) {
    return t == rpc::FieldType::SmallInt || t == rpc::FieldType::Integer || t == rpc::FieldType::LargeInt;
}

bool isFloatType(rpc::FieldType t) {
    return t == rpc::FieldType::Float || t == rpc::FieldType::Number;
}

// Fills the digits from the right with leading zeros, so 7 in width 2 gives 07, and returns the
// position after them. Digits beyond the width are dropped.
QChar* putDigits(QChar* out, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = QChar(u'0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// A short date pattern of yyyy, MM and dd in any order and separators (dd/MM/yyyy, yyyy/MM/dd...), taken
// apart once: each of those runs stands as its letter, every other character as itself. byHand is false for
// any other pattern (month names, quotes, two-digit years...), which Qt writes.
struct DatePattern {
    static constexpr qsizetype kMax = 16;
    bool byHand = false;
    QVarLengthArray<QChar, kMax> parts;

    explicit DatePattern(const QString& format) {
        const qsizetype n = format.size();
        // The limit also sizes the buffer in formatDate: each run is written with as many
        // characters as it had in the format, so the date is never longer than its pattern.
        if (n > kMax) {
            return;
        }
        for (qsizetype i = 0; i < n;) {
            const QChar c = format.at(i);
            qsizetype run = 1;
            while (i + run < n && format.at(i + run) == c) {
                ++run;
            }
            // Only these exact runs are written by hand. In dd/MM/yyyy they leave the five parts
            // d, /, M, / and y, while d/M/yyyy stops at its first letter and goes to Qt.
            if ((c == u'y' && run == 4) || (c == u'M' && run == 2) || (c == u'd' && run == 2)) {
                parts.append(c);
            } else if (c.isLetter() || c == u'\'') {
                // The parts gathered so far stay behind, but byHand is still false and formatDate
                // then ignores them.
                return;
            } else {
                for (qsizetype k = 0; k < run; ++k) {
                    parts.append(c);
                }
            }
            i += run;
        }
        byHand = true;
    }
};

// The pattern of the format, taken apart when the format is not the one met last on this thread: dates are
// formatted for every row of a walk, nearly always with the same short date.
const DatePattern& PatternOf(const QString& format) {
    thread_local QString known;
    thread_local DatePattern pattern{known};
    // Comparing addresses first spares comparing the text. It is sound because known shares the
    // buffer it was assigned from, and a shared QString buffer is copied before it is changed.
    if (format.constData() != known.constData() && format != known) {
        known = format;
        pattern = DatePattern(format);
    }
    // The reference holds only until the next call on this thread with another format, which
    // overwrites the pattern.
    return pattern;
}

// A short date written by hand when its pattern allows (see DatePattern), then tail.
QString formatDate(const QDate& date, const QString& format, QStringView tail) {
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    const DatePattern& pattern = PatternOf(format);
    // putDigits writes exactly four digits for the year, so 10000 would come out as 0000; such
    // years go to Qt instead.
    if (!pattern.byHand || year < 1000 || year > 9999) {
        return date.toString(format).append(tail);
    }
    // Room for the longest pattern plus the nine characters of a time such as " 14:05:09".
    QChar text[DatePattern::kMax + 9];
    QChar* out = text;
    for (const QChar part : pattern.parts) {
        if (part == u'y') {
            out = putDigits(out, year, 4);
        } else if (part == u'M') {
            out = putDigits(out, month, 2);
        } else if (part == u'd') {
            out = putDigits(out, day, 2);
        } else {
            *out++ = part;
        }
    }
    out = std::copy(tail.begin(), tail.end(), out);
    return QString(text, out - text);
}

// A date, or a date and time as a field of the given type shows it: the short date, and the time of day
// unless the field holds dates or the time is midnight (or not given).
QString formatMoment(const QDate& date, const QTime& time, rpc::FieldType type) {
    if (!date.isValid()) {
        return QString();
    }
    const bool withTime = type != rpc::FieldType::Date && time.isValid() && time != QTime(0, 0);
    // The separators stand at 0, 3 and 6, leaving pairs of places at 1, 4 and 7 for the hour,
    // minute and second.
    QChar clock[9] = {QChar(u' '), QChar(), QChar(), QChar(u':'), QChar(), QChar(), QChar(u':')};
    if (withTime) {
        putDigits(clock + 1, time.hour(), 2);
        putDigits(clock + 4, time.minute(), 2);
        putDigits(clock + 7, time.second(), 2);
    }
    return formatDate(date, TField::ShortDateFormat(), QStringView(clock, withTime ? 9 : 0));
}

[[noreturn]] void convertError(const QString& text, const char* what) {
    // Both arguments go into one arg call so that a %2 typed by the user is not taken for a
    // placeholder. The description is decoded as UTF-8 because of its accents.
    throw zb::EConvertError(QStringLiteral("'%1' no es %2").arg(text, QString::fromUtf8(what)));
}

QDateTime parseDateTime(const QString& text, bool* ok) {
    const QString s = text.trimmed();
    const QString date = TField::ShortDateFormat();
    // The application's own format comes before the ISO forms, so with dd/MM/yyyy the text
    // 05/03/2024 is 5 March. A pattern without a time gives midnight.
    const QStringList formats = {
        date + QStringLiteral(" HH:mm:ss.zzz"),    date + QStringLiteral(" HH:mm:ss"),
        date + QStringLiteral(" HH:mm"),           date,
        QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"), QStringLiteral("yyyy-MM-ddTHH:mm:ss"),
        QStringLiteral("yyyy-MM-dd HH:mm:ss"),     QStringLiteral("yyyy-MM-dd")};
    for (const QString& format : formats) {
        const QDateTime dt = QDateTime::fromString(s, format);
        if (dt.isValid()) {
            *ok = true;
            return dt;
        }
    }
    *ok = false;
    return QDateTime();
}

QTime parseTime(const QString& text, bool* ok) {
    // The last pattern takes an hour without its leading zero, as in 9:30. Parts that are not
    // given count as zero.
    for (const char* format : {"HH:mm:ss.zzz", "HH:mm:ss", "HH:mm", "H:mm"}) {
        const QTime t = QTime::fromString(text.trimmed(), QLatin1String(format));
        if (t.isValid()) {
            *ok = true;
            return t;
        }
    }
    *ok = false;
    return QTime();
}

} // namespace

TField::TField(TDataSet* dataSet, const QString& fieldName, rpc::FieldType type, int size, TFieldKind kind)
    : m_dataSet(dataSet), m_fieldName(fieldName), m_type(type), m_size(size), m_kind(kind) {}

int TField::Index() const {
    for (int i = 0; i < m_dataSet->FieldCount(); ++i) {
        if (m_dataSet->Fields(i) == this) {
            return i;
        }
    }
    return -1;
}

int TField::DisplayWidth() const {
    // A width set by the user wins. Otherwise dates get the 10 characters of 31/12/2024 and
    // date-times 9 more for the time, while the remaining types make room for their label.
    if (m_displayWidth > 0) {
        return m_displayWidth;
    }
    switch (m_type) {
    case rpc::FieldType::String:
        return qMax(m_size, DisplayLabel().size());
    case rpc::FieldType::Date:
        return 10;
    case rpc::FieldType::DateTime:
        return 19;
    default:
        return qMax(10, static_cast<int>(DisplayLabel().size()));
    }
}

bool TField::CanModify() const {
    // Calculated and lookup fields can never be modified, whatever the dataset allows.
    return !m_readOnly && m_kind == TFieldKind::fkData && m_dataSet->CanModify();
}

QVariant TField::Value() const {
    return m_dataSet->GetFieldValue(this);
}

bool TField::IsNull() const {
    return m_dataSet->FieldIsNull(this);
}

QString TField::AsString() const {
    QString text;
    // When the dataset can give the stored text or date directly, Value() is not called at all.
    if (m_dataSet->StoredText(this, &text)) {
        return text;
    }
    QDate date;
    QTime time;
    if (m_dataSet->StoredMoment(this, &date, &time)) {
        return formatMoment(date, time, m_type);
    }
    return FormatValue(Value(), m_type);
}

QString TField::FormatValue(const QVariant& v, rpc::FieldType type) {
    if (zb::VarIsEmptyOrNull(v)) {
        return QString();
    }
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (TRecordStore::ShownWhole(d)) {
            return QString::number(
                static_cast<qint64>(d)); // identification numbers and amounts without cents
        }
        // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 shows as 0.3 and not as
        // 0.30000000000000004.
        return QString::number(d, 'g', 15);
    }
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate:
        // The invalid time makes formatMoment leave out the time of day.
        return formatMoment(v.toDate(), QTime(), type);
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return formatMoment(dt.date(), dt.time(), type);
    }
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

int TField::AsInteger() const {
    const qint64 v = AsLargeInt();
    // The value is read in 64 bits first so that one such as 3000000000 raises an error here and
    // is not cut down to a wrong int.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        convertError(AsString(), "un valor entero válido");
    }
    return static_cast<int>(v);
}

qint64 TField::AsLargeInt() const {
    const QVariant v = Value();
    if (zb::VarIsEmptyOrNull(v)) {
        return 0;
    }
    bool ok = false;
    if (v.typeId() == QMetaType::Double) {
        // Rounds to the nearest whole number with halves away from zero, so 2.5 gives 3 and -2.5
        // gives -3.
        return static_cast<qint64>(std::llround(v.toDouble()));
    }
    const qint64 x =
        v.typeId() == QMetaType::QString ? v.toString().trimmed().toLongLong(&ok) : v.toLongLong(&ok);
    if (!ok) {
        convertError(AsString(), "un valor entero válido");
    }
    return x;
}

double TField::AsFloat() const {
    const QVariant v = Value();
    if (zb::VarIsEmptyOrNull(v)) {
        return 0.0;
    }
    if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate) {
        // The platform's date-time number: days since 30/12/1899 with the time as the fraction.
        const QDateTime dt = v.typeId() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
        const QDateTime base(QDate(1899, 12, 30), QTime(0, 0), dt.timeSpec());
        // Milliseconds since the base day divided by those in a day: in UTC, 1 January 1900 at
        // 06:00 gives 2.25.
        return static_cast<double>(base.msecsTo(dt)) / 86400000.0;
    }
    bool ok = false;
    // Texts go through ConvertText so that a float field reads a decimal comma the same way as
    // when it is written.
    const double x =
        v.typeId() == QMetaType::QString ? ConvertText(v.toString()).toDouble(&ok) : v.toDouble(&ok);
    if (!ok) {
        convertError(AsString(), "un valor de punto flotante válido");
    }
    return x;
}

bool TField::AsBoolean() const {
    const QVariant v = Value();
    if (zb::VarIsEmptyOrNull(v)) {
        return false;
    }
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toUpper();
        return s == QLatin1String("TRUE") || s == QLatin1String("T") || s == QLatin1String("S") ||
               s == QLatin1String("1");
    }
    return v.toBool();
}

QDateTime TField::AsDateTime() const {
    const QVariant v = Value();
    if (zb::VarIsEmptyOrNull(v)) {
        return QDateTime();
    }
    if (v.typeId() == QMetaType::QDateTime) {
        return v.toDateTime();
    }
    if (v.typeId() == QMetaType::QDate) {
        return v.toDate().startOfDay();
    }
    if (v.typeId() == QMetaType::QTime) {
        // A time alone is placed on 30/12/1899, the day AsFloat counts as zero.
        return QDateTime(QDate(1899, 12, 30), v.toTime());
    }
    bool ok = false;
    const QDateTime dt = parseDateTime(v.toString(), &ok);
    if (!ok) {
        convertError(v.toString(), "una fecha válida");
    }
    return dt;
}

QString TField::Text() const {
    QString text = AsString();
    if (OnGetText) {
        // The handler receives the plain text by reference and may replace it; false tells it that
        // the text is for editing. The cast is needed because the event takes a non-const sender.
        OnGetText(const_cast<TField*>(this), text, false);
    }
    return text;
}

QString TField::DisplayText() const {
    QString text = AsString();
    if (OnGetText) {
        OnGetText(const_cast<TField*>(this), text, true);
    }
    return text;
}

QVariant TField::ConvertText(const QString& text) const {
    // Only a text with no characters becomes null. One of blanks is kept by text fields, but
    // raises an error in numeric, logical and date fields because nothing is left after trimming.
    if (text.isEmpty()) {
        return zb::VarNull();
    }
    bool ok = false;
    const QString t = text.trimmed();
    switch (m_type) {
    case rpc::FieldType::String:
    case rpc::FieldType::Memo:
        return text;
    case rpc::FieldType::SmallInt:
    case rpc::FieldType::Integer: {
        const int x = t.toInt(&ok);
        // toInt checks only the range of int, so a SmallInt needs its own limits: 40000 is refused
        // here.
        if (!ok || (m_type == rpc::FieldType::SmallInt && (x < -32768 || x > 32767))) {
            convertError(text, "un valor entero válido");
        }
        return x;
    }
    case rpc::FieldType::LargeInt: {
        const qlonglong x = t.toLongLong(&ok);
        if (!ok) {
            convertError(text, "un valor entero válido");
        }
        return x;
    }
    case rpc::FieldType::Float:
    case rpc::FieldType::Number: {
        double x = QLocale::c().toDouble(t, &ok);
        // A decimal comma is accepted when the text has no dot: 12,5 fails the first reading and
        // is read again as 12.5, while 1.234,5 raises an error.
        if (!ok && !t.contains(QLatin1Char('.'))) {
            x = QLocale::c().toDouble(QString(t).replace(QLatin1Char(','), QLatin1Char('.')), &ok);
        }
        if (!ok || !std::isfinite(x)) {
            convertError(text, "un valor de punto flotante válido");
        }
        return x;
    }
    case rpc::FieldType::Boolean: {
        const QString u = t.toUpper();
        if (u == QLatin1String("TRUE") || u == QLatin1String("T") || u == QLatin1String("S") ||
            u == QLatin1String("SI") || u == QLatin1String("1")) {
            return true;
        }
        if (u == QLatin1String("FALSE") || u == QLatin1String("F") || u == QLatin1String("N") ||
            u == QLatin1String("NO") || u == QLatin1String("0")) {
            return false;
        }
        // convertError does not return, which is what keeps this case from running on into the one
        // for dates.
        convertError(text, "un valor lógico válido");
    }
    case rpc::FieldType::Date: {
        const QDateTime dt = parseDateTime(t, &ok);
        if (!ok) {
            convertError(text, "una fecha válida");
        }
        // A time in the text is accepted and then dropped.
        return dt.date();
    }
    case rpc::FieldType::Time: {
        const QTime tm = parseTime(t, &ok);
        if (!ok) {
            convertError(text, "una hora válida");
        }
        return tm;
    }
    case rpc::FieldType::DateTime: {
        const QDateTime dt = parseDateTime(t, &ok);
        if (!ok) {
            convertError(text, "una fecha válida");
        }
        return dt;
    }
    case rpc::FieldType::Blob:
        return text.toUtf8();
    }
    return text;
}

QVariant TField::Normalize(const QVariant& v) const {
    if (zb::VarIsEmptyOrNull(v)) {
        return zb::VarNull();
    }
    // From here on, a text reaches the switch below only when the field itself holds text.
    if (v.typeId() == QMetaType::QString && m_type != rpc::FieldType::String &&
        m_type != rpc::FieldType::Memo) {
        return ConvertText(v.toString());
    }
    bool ok = true;
    QVariant out;
    switch (m_type) {
    case rpc::FieldType::String:
    case rpc::FieldType::Memo:
        // Numbers, dates and logical values are stored in a text field as FormatValue would show
        // them, so True and not 1.
        return FormatValue(v, m_type);
    case rpc::FieldType::SmallInt:
    case rpc::FieldType::Integer: {
        // Going through double lets 12.6 be stored as 13. The range is tested before the cast, so
        // 3000000000 is refused and not converted to an undefined int.
        const double d = v.toDouble(&ok);
        ok = ok && std::isfinite(d) && d >= std::numeric_limits<int>::min() &&
             d <= std::numeric_limits<int>::max();
        out = ok ? QVariant(static_cast<int>(std::llround(d))) : QVariant();
        break;
    }
    case rpc::FieldType::LargeInt:
        // Only doubles are rounded. Whole numbers skip the detour through double, which cannot
        // hold every integer above 2^53: 9007199254740993 would lose its last unit.
        out = v.typeId() == QMetaType::Double ? QVariant(static_cast<qlonglong>(std::llround(v.toDouble())))
                                              : QVariant(v.toLongLong(&ok));
        break;
    case rpc::FieldType::Float:
    case rpc::FieldType::Number:
        out = v.toDouble(&ok);
        break;
    case rpc::FieldType::Boolean:
        out = v.toBool();
        break;
    case rpc::FieldType::Date:
        // A date with a time is accepted and loses the time; a number is refused and not taken for
        // a count of days.
        ok = v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime;
        out = v.toDate();
        break;
    case rpc::FieldType::Time:
        ok = v.typeId() == QMetaType::QTime || v.typeId() == QMetaType::QDateTime;
        out = v.toTime();
        break;
    case rpc::FieldType::DateTime:
        // A plain date is accepted and becomes the start of that day.
        ok = v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate;
        out = v.toDateTime();
        break;
    case rpc::FieldType::Blob:
        out = v.toByteArray();
        break;
    }
    if (!ok) {
        throw zb::EConvertError(
            QStringLiteral("El valor '%1' no se puede asignar al campo '%2'").arg(v.toString(), m_fieldName));
    }
    return out;
}

void TField::SetValue(const QVariant& value) {
    // Normalize runs first, so a value that does not convert raises its error before the dataset
    // is asked to store anything.
    m_dataSet->SetFieldValue(this, Normalize(value));
}

void TField::SetAsString(const QString& value) {
    // An empty text means no value even in a String field, the same rule ConvertText follows.
    SetValue(value.isEmpty() ? zb::VarNull() : QVariant(value));
}

void TField::SetAsInteger(int value) {
    SetValue(value);
}

void TField::SetAsFloat(double value) {
    SetValue(value);
}

void TField::SetAsBoolean(bool value) {
    SetValue(value);
}

void TField::SetAsDateTime(const QDateTime& value) {
    // An invalid date-time clears the field, the counterpart of AsDateTime returning an invalid
    // one for null.
    SetValue(value.isValid() ? QVariant(value) : zb::VarNull());
}

void TField::Clear() {
    SetValue(zb::VarNull());
}

bool TField::IsValidChar(QChar c) const {
    // Judges a single character without its position, so 1-2 can still be typed into an integer
    // field and is refused only when ConvertText reads it.
    if (isIntegerType(m_type)) {
        return c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+');
    }
    if (isFloatType(m_type)) {
        // Both decimal signs are allowed because ConvertText accepts either, and the letter e is
        // there for exponents such as 1e3.
        return c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('.') ||
               c == QLatin1Char(',') || c == QLatin1Char('e') || c == QLatin1Char('E');
    }
    return true;
}

QString TField::ShortDateFormat() {
    // The suite writes the month as m or mm; Qt's patterns use M and MM (a short date has no minutes).
    // Converted once per format and thread: dates are formatted for every row of a walk.
    thread_local QString source;
    thread_local QString converted = QStringLiteral("dd/MM/yyyy");
    const QString& current = zb::Application::instance().ShortDateFormat();
    // Compared by content on each call, so a new application format takes effect at the next date.
    // While it stays the same, the returned string shares one buffer, which lets PatternOf
    // recognise it by address.
    if (current != source) {
        source = current;
        // A blank format falls back to dd/MM/yyyy; otherwise dd/mm/yyyy becomes dd/MM/yyyy, since
        // Qt would read mm as minutes.
        converted = current.trimmed().isEmpty()
                        ? QStringLiteral("dd/MM/yyyy")
                        : QString(current.trimmed()).replace(QLatin1Char('m'), QLatin1Char('M'));
    }
    return converted;
}
