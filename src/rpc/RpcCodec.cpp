/*
 * Converts between QVariant values and CBOR bytes. CborWriter appends items to a growing buffer,
 * either one by one or by walking a whole variant recursively, and take hands the bytes over.
 * Decoder moves a cursor through its input; a failed read leaves its text in an error field and
 * returns false up the chain. Messages with rows are read in two stages: decodeFrame builds the
 * other entries but leaves the rows as a view of the raw bytes, and decodeRows then streams them
 * into a RowSink. The buffer given to decodeFrame must therefore outlive the work on the rows.
 */
#include "rpc/RpcCodec.h"

#include "platform/core/Variants.h"
#include "rpc/RowSink.h"
#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTime>
#include <cmath>
#include <cstring>
#include <limits>

namespace rpc {

namespace {

// The top three bits of an item's first byte. The low five, called info below, hold a small value
// or tell how the length or number follows: 0x83 is 100 00011, an array of 3 items.
enum Major { Unsigned = 0, Negative = 1, Bytes = 2, Text = 3, Array = 4, Map = 5, Tag = 6, Simple = 7 };
// Complete first bytes, with major type 7 in the top bits: 0xf4 is info 20 and 0xfb is info 27,
// the numbers readSimple and readWire test for.
constexpr char kFalse = char(0xf4), kTrue = char(0xf5), kNull = char(0xf6), kUndefined = char(0xf7);
constexpr char kDouble = char(0xfb), kBreak = char(0xff);
constexpr int kIndefinite = 31;

// Shared by the writer and the reader, so that both agree on the form of a time.
constexpr auto kTimeFormat = "HH:mm:ss.zzz";

// Fills from the right and pads with zeros: 7 in width 2 gives "07". The value must not be
// negative, and digits beyond the width are dropped. Returns the position after the field, so that
// calls can be chained.
char* putDigits(char* p, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        p[i] = char('0' + value % 10);
        value /= 10;
    }
    return p + width;
}

// "yyyy-MM-ddTHH:mm:ss.zzz", then "Z" or "+hh:mm" unless the date-time is local; false for a year outside
// 0..9999. Written by hand because it runs for every date-time of every row a provider sends.
qsizetype formatDateTime(const QDateTime& dt, char* buf) {
    const QDate d = dt.date();
    const QTime t = dt.time();
    if (d.year() < 0 || d.year() > 9999)
        return 0;
    // The longest result is 23 characters plus 6 for an offset, 29 in all; buf must have room for
    // that. No terminator is written, and the caller goes by the returned length.
    char* p = putDigits(buf, d.year(), 4);
    *p++ = '-';
    p = putDigits(p, d.month(), 2);
    *p++ = '-';
    p = putDigits(p, d.day(), 2);
    *p++ = 'T';
    p = putDigits(p, t.hour(), 2);
    *p++ = ':';
    p = putDigits(p, t.minute(), 2);
    *p++ = ':';
    p = putDigits(p, t.second(), 2);
    *p++ = '.';
    p = putDigits(p, t.msec(), 3);
    if (dt.timeSpec() == Qt::UTC) {
        *p++ = 'Z';
    } else if (dt.timeSpec() != Qt::LocalTime) {
        // In whole minutes. An offset of -12600 seconds gives -210: the sign is written first and
        // dropped, since a negative remainder would not give digits, and 210 then splits into 03
        // and 30 for "-03:30".
        int offset = dt.offsetFromUtc() / 60;
        *p++ = offset < 0 ? '-' : '+';
        offset = offset < 0 ? -offset : offset;
        p = putDigits(p, offset / 60, 2);
        *p++ = ':';
        p = putDigits(p, offset % 60, 2);
    }
    return p - buf;
}

// 2000 and 2024 are leap years, 1900 is not.
bool isLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The Julian day of a proleptic Gregorian date of a year from 1 on, as QDate counts them.
qint64 julianDay(int y, int m, int d) {
    // Counts years from March, so that the leap day falls at the end: a is 1 for January and
    // February, which then belong to the year before. For 2000-01-01, a is 1, yy 6799 and mm 10,
    // and the sum comes to 2451545.
    const int a = (14 - m) / 12;
    const qint64 yy = qint64(y) + 4800 - a;
    const int mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// The parts of "yyyy-MM-ddTHH:mm:ss.zzz" at the start of text; false when it is not that shape or not a real
// date and time. Every date-time of a fetched row passes here (twice: the packet's check, then the value), so
// the date is checked and counted by hand rather than through QDate's calendar.
template <class Char> bool parseIsoParts(const Char* s, qsizetype n, QDate* date, QTime* time) {
    // The length is tested first, as the fixed positions are read without further checks. Longer
    // text passes here; callers look at what follows the 23 characters.
    if (n < 23 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != '.')
        return false;
    bool ok = true;
    // A character that is not a digit clears ok instead of stopping, so the numbers mean something
    // only if ok is still true after all seven are read.
    auto num = [&](int at, int width) {
        int v = 0;
        for (int i = 0; i < width; ++i) {
            const auto c = s[at + i];
            ok = ok && c >= '0' && c <= '9';
            v = v * 10 + int(c - '0');
        }
        return v;
    };
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), sec = num(17, 2),
              ms = num(20, 3);
    // The month must be checked before it indexes kDays. 2023-02-29 fails because 29 > 28, while
    // 2024-02-29 passes with the extra day. Three digits cannot exceed 999, so the milliseconds
    // need no check.
    if (!ok || y < 1 || mo < 1 || mo > 12 || d < 1 ||
        d > kDays[mo - 1] + (mo == 2 && isLeapYear(y) ? 1 : 0) || h > 23 || mi > 59 || sec > 59)
        return false;
    *date = QDate::fromJulianDay(julianDay(y, mo, d));
    *time = QTime::fromMSecsSinceStartOfDay(((h * 60 + mi) * 60 + sec) * 1000 + ms);
    // The outputs are written just before this, after every check, so a false result leaves them
    // as they were.
    return true;
}

// The two common shapes, 23 characters of local time and 24 ending in Z, are built from the parts.
// Others, such as one ending in "+02:00", go to Qt's parser, which returns an invalid date-time
// when it cannot read them.
QDateTime parseDateTime(const char* s, qsizetype n) {
    QDate date;
    QTime time;
    if (parseIsoParts(s, n, &date, &time)) {
        if (n == 23)
            return QDateTime(date, time);
        if (n == 24 && s[23] == 'Z')
            return QDateTime(date, time, Qt::UTC);
    }
    return QDateTime::fromString(QString::fromUtf8(s, n), Qt::ISODateWithMs);
}

} // namespace

CborWriter::CborWriter() = default;
CborWriter::~CborWriter() = default;

// Makes room for n bytes and returns the place to write them; the caller must then advance m_size
// itself. The size of m_bytes is the room available and m_size the part in use. The pointer holds
// until the next call, which may move the buffer. Growth at least doubles the room, and an empty
// buffer starts with no less than m_lastSize.
char* CborWriter::reserve(qsizetype n) {
    if (m_size + n > m_bytes.size())
        m_bytes.resize(qMax<qsizetype>(m_bytes.size() * 2, qMax<qsizetype>(m_size + n, m_lastSize)));
    return m_bytes.data() + m_size;
}

// Writes the shortest form that holds the value, with the number in big-endian order. It reserves
// 9 bytes, the longest form, and advances by what it used. A text of 300 bytes gets 0x79 0x01
// 0x2c: major type 3 with info 25, then 300 in two bytes.
void CborWriter::head(int major, quint64 value) {
    char* p = reserve(9);
    const char m = char(major << 5);
    if (value < 24) {
        p[0] = char(m | char(value));
        m_size += 1;
    } else if (value <= 0xff) {
        p[0] = char(m | 24);
        p[1] = char(value);
        m_size += 2;
    } else if (value <= 0xffff) {
        p[0] = char(m | 25);
        p[1] = char(value >> 8);
        p[2] = char(value);
        m_size += 3;
    } else if (value <= 0xffffffffu) {
        p[0] = char(m | 26);
        for (int i = 0; i < 4; ++i)
            p[1 + i] = char(value >> (24 - 8 * i));
        m_size += 5;
    } else {
        p[0] = char(m | 27);
        for (int i = 0; i < 8; ++i)
            p[1 + i] = char(value >> (56 - 8 * i));
        m_size += 9;
    }
}

void CborWriter::putText(const char* utf8, qsizetype n) {
    head(Text, quint64(n));
    std::memcpy(reserve(n), utf8, size_t(n));
    m_size += n;
}

// The length in the head counts UTF-8 bytes, not UTF-16 units: "año" has 3 units but 4 bytes. Pure
// ASCII has as many of one as of the other, so it is narrowed straight into the buffer; anything
// else is converted first.
void CborWriter::putString(QStringView s) {
    const qsizetype n = s.size();
    const char16_t* u = s.utf16();
    qsizetype i = 0;
    while (i < n && u[i] < 0x80)
        ++i;
    if (i < n) {
        const QByteArray utf8 = s.toUtf8();
        putText(utf8.constData(), utf8.size());
        return;
    }
    head(Text, quint64(n));
    char* p = reserve(n);
    for (qsizetype k = 0; k < n; ++k)
        p[k] = char(u[k]);
    m_size += n;
}

void CborWriter::putDateTime(const QDateTime& dt) {
    head(Tag, kTagDateTime);
    char buf[40];
    const qsizetype n = dt.isValid() ? formatDateTime(dt, buf) : 0;
    // n is 0 in two cases. An invalid date-time goes out as a tagged empty text, which the decoder
    // turns back into an invalid one; a year the formatter does not take is left to Qt's own text.
    if (n > 0 || !dt.isValid()) {
        putText(buf, n);
        return;
    }
    putString(dt.toString(Qt::ISODateWithMs));
}

// A negative count opens a map of unknown length, which endMap must close. With a count, exactly
// that many pairs of key and value must follow, and endMap must not be called, since its break
// byte would be out of place. The writer does not keep track of this.
void CborWriter::startMap(qsizetype count) {
    if (count < 0)
        putByte(char((Map << 5) | kIndefinite));
    else
        head(Map, quint64(count));
}
void CborWriter::endMap() {
    putByte(kBreak);
}
// The same rule as for startMap, with single items in place of pairs.
void CborWriter::startArray(qsizetype count) {
    if (count < 0)
        putByte(char((Array << 5) | kIndefinite));
    else
        head(Array, quint64(count));
}
void CborWriter::endArray() {
    putByte(kBreak);
}
// The Latin-1 bytes are written as UTF-8 without conversion, so the name must be plain ASCII.
void CborWriter::key(QLatin1StringView name) {
    putText(name.data(), name.size());
}
void CborWriter::text(const QString& value) {
    putString(value);
}
// A negative number is stored as its distance below -1: -1 becomes 0 and -500 becomes 499. This
// also holds the lowest qint64 without overflow.
void CborWriter::integer(qint64 value) {
    if (value >= 0)
        head(Unsigned, quint64(value));
    else
        head(Negative, quint64(-1 - value));
}
void CborWriter::boolean(bool value) {
    putByte(value ? kTrue : kFalse);
}
void CborWriter::null() {
    putByte(kNull);
}
// Sends the exact bits, highest byte first, so infinities and NaN pass unchanged: 1.0 becomes 0xfb
// 0x3f 0xf0 and six zero bytes.
void CborWriter::real(double value) {
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    char* p = reserve(9);
    p[0] = kDouble;
    for (int i = 0; i < 8; ++i)
        p[1 + i] = char(bits >> (56 - 8 * i));
    m_size += 9;
}

// Tags text that already has the wire form of a local date-time, without building a QDateTime. The
// check comes before the first byte is written, so after false the buffer is unchanged and the
// caller can send the value in another way. A length of exactly 23 excludes a zone.
bool CborWriter::localDateTimeText(QStringView text) {
    QDate date;
    QTime time;
    if (text.size() != 23 || !parseIsoParts(text.utf16(), text.size(), &date, &time))
        return false;
    head(Tag, kTagDateTime);
    putString(text);
    return true;
}

// The same for UTF-8 bytes, copied without a detour through QString.
bool CborWriter::localDateTimeText(const char* text, qsizetype size) {
    QDate date;
    QTime time;
    if (size != 23 || !parseIsoParts(text, size, &date, &time))
        return false;
    head(Tag, kTagDateTime);
    putText(text, size);
    return true;
}

// The bytes are not checked, so the caller must supply valid UTF-8.
void CborWriter::utf8Text(const char* utf8, qsizetype size) {
    putText(utf8, size);
}

// The error pointer must not be null. After false, the buffer may hold the start of the value that
// failed, so the output is not usable.
bool CborWriter::value(const QVariant& v, QString* error) {
    return writeValue(v, error, 0);
}

// Cuts the spare room off and leaves the writer empty for another message. The size, but at least
// 256, is remembered, so that the next message of similar length needs few reallocations.
QByteArray CborWriter::take() {
    m_bytes.truncate(m_size);
    m_lastSize = qMax<qsizetype>(m_size, 256);
    QByteArray out = std::move(m_bytes);
    m_bytes = QByteArray();
    m_size = 0;
    return out;
}

bool CborWriter::writeValue(const QVariant& v, QString* error, int depth) {
    // The outermost value has depth 0 and each list or map adds one. Decoder stops at the same
    // limit, and the check also bounds the recursion.
    if (depth > kMaxNestingDepth) {
        *error = QStringLiteral("Valor demasiado anidado para enviarlo.");
        return false;
    }
    // An empty variant is sent as undefined, apart from null, so that the reader can give back
    // VarEmpty for one and VarNull for the other.
    if (zb::VarIsEmpty(v)) {
        putByte(kUndefined);
        return true;
    }
    switch (v.metaType().id()) {
    case QMetaType::Nullptr:
        putByte(kNull);
        return true;
    case QMetaType::Bool:
        boolean(v.toBool());
        return true;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
    case QMetaType::Long:
    case QMetaType::LongLong:
        integer(v.toLongLong());
        return true;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const quint64 u = v.toULongLong();
        // Decoder takes integers up to the qint64 maximum, so 9223372036854775808 is the first
        // value refused here rather than at the other end.
        if (u > quint64(std::numeric_limits<qint64>::max())) {
            *error = QStringLiteral("Entero sin signo fuera del rango de 64 bits con signo.");
            return false;
        }
        head(Unsigned, u);
        return true;
    }
    // A float widens to double without loss, but the reader gets a double back.
    case QMetaType::Double:
    case QMetaType::Float:
        real(v.toDouble());
        return true;
    case QMetaType::QString:
        // The type id has just been matched, so constData points to a QString and the cast avoids
        // a copy. The other casts in this switch rest on the same rule.
        putString(*static_cast<const QString*>(v.constData()));
        return true;
    case QMetaType::QChar:
        putString(QString(v.toChar()));
        return true;
    case QMetaType::QByteArray: {
        const QByteArray& b = *static_cast<const QByteArray*>(v.constData());
        head(Bytes, quint64(b.size()));
        std::memcpy(reserve(b.size()), b.constData(), size_t(b.size()));
        m_size += b.size();
        return true;
    }
    case QMetaType::QDateTime:
        putDateTime(*static_cast<const QDateTime*>(v.constData()));
        return true;
    // An invalid date has an empty text, which readTagged accepts and returns as an invalid date.
    // Times work alike.
    case QMetaType::QDate:
        head(Tag, kTagDate);
        putString(v.toDate().toString(Qt::ISODate));
        return true;
    case QMetaType::QTime:
        head(Tag, kTagTime);
        putString(v.toTime().toString(QLatin1String(kTimeFormat)));
        return true;
    // Goes out as an ordinary array of texts, so the reader gives back a QVariantList.
    case QMetaType::QStringList: {
        const QStringList list = v.toStringList();
        head(Array, quint64(list.size()));
        for (const QString& s : list)
            putString(s);
        return true;
    }
    case QMetaType::QVariantList: {
        const QVariantList& list = *static_cast<const QVariantList*>(v.constData());
        head(Array, quint64(list.size()));
        for (const QVariant& item : list) {
            if (!writeValue(item, error, depth + 1))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap& map = *static_cast<const QVariantMap*>(v.constData());
        head(Map, quint64(map.size()));
        // QVariantMap iterates in key order, so equal maps give the same sequence of keys.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            putString(it.key());
            if (!writeValue(it.value(), error, depth + 1))
                return false;
        }
        return true;
    }
    // A type without a case fails the whole value rather than being sent as some text; the message
    // names the type.
    default:
        *error = QStringLiteral("Tipo de valor no admitido en la comunicación: %1.")
                     .arg(QString::fromLatin1(v.metaType().name()));
        return false;
    }
}

namespace {

// A cursor over bytes it does not own, which must outlive it. Each object serves one run, because
// the cursor does not go back to the start. A reading method that returns false has set m_error,
// and its callers just pass the false on.
class Decoder {
public:
    explicit Decoder(QByteArrayView bytes)
        : m_p(reinterpret_cast<const uchar*>(bytes.data())), m_end(m_p + bytes.size()) {}

    zb::Result<QVariant> run() {
        QVariant v;
        if (!read(&v, 0))
            return zb::Error{m_error};
        // The input must be exactly one item; bytes after it are an error, not a second message.
        if (m_p != m_end)
            return zb::Error{QStringLiteral("Mensaje CBOR con datos sobrantes.")};
        return v;
    }

    zb::Result<Frame> runFrame() {
        Frame frame;
        if (!readFrame(&frame))
            return zb::Error{m_error};
        if (m_p != m_end)
            return zb::Error{QStringLiteral("Mensaje CBOR con datos sobrantes.")};
        return frame;
    }

    // walkRows checks the structure while the lambda reads each value into m_wire and passes it
    // on. m_wire is reused, so a sink must copy what it wants to keep. Values already delivered
    // are not taken back when a later one fails.
    zb::Result<qsizetype> runRows(int columns, RowSink& sink) {
        qsizetype count = 0;
        const bool read = walkRows(
            columns, &count,
            [&](int column, int depth) {
                if (!readWire(depth))
                    return false;
                sink.value(column, m_wire);
                return true;
            },
            &sink);
        if (!read)
            return zb::Error{m_error};
        if (m_p != m_end)
            return zb::Error{QStringLiteral("Mensaje CBOR con datos sobrantes.")};
        return count;
    }

private:
    bool fail(const QString& message) {
        m_error = message;
        return false;
    }

    bool readFrame(Frame* frame) {
        if (left() < 1)
            return truncated();
        const int ib = *m_p++;
        if ((ib >> 5) != Map)
            return fail(QStringLiteral("no es un mapa"));
        quint64 n = 0;
        bool indefinite;
        if (!argument(ib & 31, &n, &indefinite))
            return false;
        // An entry takes at least a byte, so a greater count cannot be true and is refused before
        // the loop starts.
        if (!indefinite && n > quint64(left()))
            return fail(QStringLiteral("Mapa CBOR más largo que el mensaje."));
        // Here and in the other loops of this form, atBreak consumes the end mark of an open
        // container. It answers false at the end of the input, and the next read then reports the
        // message as incomplete.
        for (quint64 i = 0; indefinite ? !atBreak() : i < n; ++i) {
            QString key;
            if (!readText(&key))
                return false;
            // An entry of this name that is not an array is read like any other and goes into the
            // head.
            if (key == QLatin1String("rows") && left() > 0 && (*m_p >> 5) == Array) {
                if (!takeRows(indefinite, i + 1 == n, frame))
                    return false;
                continue;
            }
            QVariant item;
            // Depth 1, because the frame's own map is level 0.
            if (!read(&item, 1))
                return false;
            frame->head.insert(key, std::move(item));
        }
        return true;
    }

    // The rows of a packet are its last entry: they run to the end of the map and are left for decodeRows,
    // which checks them as it reads them, rather than walked here once more. Only rows followed by further
    // entries of a counted map are passed over to find their end.
    bool takeRows(bool indefiniteMap, bool lastEntry, Frame* frame) {
        const uchar* start = m_p;
        if (indefiniteMap) {
            // The last byte of the message must be the break that closes the map. The cursor is
            // put on it, so that atBreak in readFrame ends the loop, and the view stops before it.
            // If another entry followed the rows, it would be inside the view and decodeRows would
            // report leftover data.
            if (m_end[-1] != uchar(kBreak))
                return truncated();
            m_p = m_end - 1;
        } else if (lastEntry) {
            // In a counted map with no entries after this one, the rest of the message belongs to
            // the rows.
            m_p = m_end;
        } else if (!skip(1)) {
            return false;
        }
        frame->rows = QByteArrayView(reinterpret_cast<const char*>(start), m_p - start);
        frame->hasRows = true;
        return true;
    }

    // An array head; *indefinite for one that a break ends.
    bool arrayHead(const QString& notArray, quint64* n, bool* indefinite) {
        if (left() < 1)
            return truncated();
        const int ib = *m_p++;
        if ((ib >> 5) != Array)
            return fail(notArray);
        if (!argument(ib & 31, n, indefinite))
            return false;
        if (!*indefinite && *n > quint64(left()))
            return fail(QStringLiteral("Arreglo CBOR más largo que el mensaje."));
        return true;
    }

    // The rows array, each row an array of exactly columns values handed to onValue(column, depth); the
    // sink, when given, hears of the end of every row.
    template <class OnValue>
    bool walkRows(int columns, qsizetype* count, OnValue onValue, RowSink* sink = nullptr) {
        // Rows and the array around them may each be counted or open. An error inside a row comes
        // after its earlier values were delivered and before endRow, so a sink should take a row
        // as whole at endRow.
        quint64 n;
        bool indefinite;
        if (!arrayHead(QStringLiteral("Las filas de la respuesta no son un arreglo."), &n, &indefinite))
            return false;
        *count = 0;
        for (quint64 i = 0; indefinite ? !atBreak() : i < n; ++i) {
            quint64 values;
            bool open;
            if (!arrayHead(QStringLiteral("Una fila de la respuesta no es un arreglo."), &values, &open))
                return false;
            int column = 0;
            for (quint64 k = 0; open ? !atBreak() : k < values; ++k) {
                // Tested before the value is read, so onValue is not handed a column outside 0 to
                // columns - 1.
                if (column >= columns)
                    return fail(QStringLiteral("Una fila de la respuesta tiene más valores que campos (%1).")
                                    .arg(columns));
                if (!onValue(column, 2))
                    return false;
                ++column;
            }
            // Short rows fail too: with 3 fields, a row of 2 values is refused.
            if (column != columns)
                return fail(QStringLiteral("Una fila de la respuesta tiene %1 valores para %2 campos.")
                                .arg(column)
                                .arg(columns));
            if (sink)
                sink->endRow();
            // Counts complete rows; RpcClient::open compares the total with the count in the end
            // frame.
            ++*count;
        }
        return true;
    }

    // Passes over one item, checking it as read() would, without building it.
    bool skip(int depth) {
        if (depth > kMaxNestingDepth)
            return fail(QStringLiteral("Mensaje CBOR demasiado anidado."));
        if (left() < 1)
            return truncated();
        const int ib = *m_p++;
        const int major = ib >> 5;
        const int info = ib & 31;
        quint64 n;
        bool indefinite;
        switch (major) {
        case Unsigned:
        case Negative:
            if (!argument(info, &n, &indefinite))
                return false;
            if (indefinite || n > quint64(std::numeric_limits<qint64>::max()))
                return fail(QStringLiteral("Entero fuera del rango de 64 bits con signo."));
            return true;
        case Bytes:
        case Text: {
            const char* data;
            qsizetype size;
            return stringBytes(major, info, &data, &size, &m_joined);
        }
        case Array:
        case Map: {
            if (!argument(info, &n, &indefinite))
                return false;
            // A map entry is two items in a row, key and value, while an array element is one.
            const int per = major == Map ? 2 : 1;
            if (!indefinite && n > quint64(left()))
                return fail(QStringLiteral("Arreglo CBOR más largo que el mensaje."));
            for (quint64 i = 0; indefinite ? !atBreak() : i < n; ++i) {
                if (left() < 1)
                    return truncated();
                for (int k = 0; k < per; ++k) {
                    if (!skip(depth + 1))
                        return false;
                }
            }
            return true;
        }
        case Tag:
            if (!argument(info, &n, &indefinite))
                return false;
            if (indefinite)
                return fail(QStringLiteral("Mensaje CBOR mal formado: etiqueta sin número."));
            if (n != kTagDateTime && n != kTagDate && n != kTagTime)
                return fail(QStringLiteral("Etiqueta CBOR no admitida: %1.").arg(n));
            if (left() < 1)
                return truncated();
            if ((*m_p >> 5) != Text)
                return fail(QStringLiteral("Etiqueta CBOR %1 sin texto.").arg(n));
            return skipTagged(n);
        default: {
            // atBreak consumes a break where a container may end, so one that arrives here stands
            // where a value should.
            if (ib == uchar(kBreak))
                return fail(QStringLiteral("Mensaje CBOR mal formado: fin de contenedor inesperado."));
            // The bytes that follow a float: 2, 4 or 8 for info 25, 26 and 27. Info 20 to 23 stand
            // for false, true, null and undefined and have none.
            const int width = info == 25 ? 2 : info == 26 ? 4 : info == 27 ? 8 : 0;
            if (width == 0 && (info < 20 || info > 23))
                return fail(QStringLiteral("Valor simple CBOR no admitido."));
            if (left() < width)
                return truncated();
            m_p += width;
            return true;
        }
        }
    }

    // A tagged text, checked as readTagged reads it.
    bool skipTagged(quint64 tag) {
        // The caller has made sure that a byte is left and that it starts a text.
        const int ib = *m_p++;
        const char* s;
        qsizetype n;
        if (!stringBytes(Text, ib & 31, &s, &n, &m_joined))
            return false;
        // An empty text is how the writer sends an invalid date or time, so it passes.
        if (n == 0)
            return true;
        if (tag == kTagDateTime) {
            QDate date;
            QTime time;
            // The same shapes that parseDateTime handles by hand are accepted without building a
            // QDateTime; the rest go through it.
            const bool plain = parseIsoParts(s, n, &date, &time) && (n == 23 || (n == 24 && s[23] == 'Z'));
            if (plain || parseDateTime(s, n).isValid())
                return true;
            return fail(
                QStringLiteral("Fecha y hora no válida en el mensaje: %1.").arg(QString::fromUtf8(s, n)));
        }
        const QString text = QString::fromUtf8(s, n);
        const bool valid = tag == kTagDate ? QDate::fromString(text, Qt::ISODate).isValid()
                                           : QTime::fromString(text, QLatin1String(kTimeFormat)).isValid();
        if (!valid)
            return fail((tag == kTagDate ? QStringLiteral("Fecha no válida en el mensaje: %1.")
                                         : QStringLiteral("Hora no válida en el mensaje: %1."))
                            .arg(text));
        return true;
    }

    // One value of a row into m_wire: the common kinds without a variant, the rest through read().
    bool readWire(int depth) {
        if (left() < 1)
            return truncated();
        // Remembered so that a value without a short path here can be read again from its first
        // byte. Just the members that belong to the new kind are set; the others may still hold
        // parts of earlier values.
        const uchar* start = m_p;
        const int ib = *m_p++;
        const int major = ib >> 5;
        const int info = ib & 31;
        quint64 n = 0;
        bool indefinite = false;
        WireValue& w = m_wire;
        switch (major) {
        case Unsigned:
        case Negative:
            if (!argument(info, &n, &indefinite))
                return false;
            if (indefinite || n > quint64(std::numeric_limits<qint64>::max()))
                return fail(QStringLiteral("Entero fuera del rango de 64 bits con signo."));
            w.kind = WireValue::Kind::Integer;
            // The reverse of CborWriter::integer: a negative item with 499 gives -500. The limit
            // on n keeps both forms within qint64.
            w.integer = major == Unsigned ? qint64(n) : -1 - qint64(n);
            return true;
        case Text:
            w.kind = WireValue::Kind::Text;
            // The text points into the input, or into m_joined when it came in chunks, and the
            // next chunked string overwrites that.
            return stringBytes(Text, info, &w.text, &w.size, &m_joined);
        case Tag:
            if (!argument(info, &n, &indefinite))
                return false;
            if (indefinite)
                return fail(QStringLiteral("Mensaje CBOR mal formado: etiqueta sin número."));
            // Dates and times of day leave the switch here and are read as variants.
            if (n == kTagDateTime)
                return readWireDateTime();
            break;
        case Simple:
            if (info == 22) {
                w.kind = WireValue::Kind::Null;
                return true;
            }
            if (info == 20 || info == 21) {
                w.kind = WireValue::Kind::Boolean;
                w.integer = info == 21 ? 1 : 0;
                return true;
            }
            // With fewer than 8 bytes left, this falls through to read, which reports the
            // incomplete message.
            if (info == 27 && left() >= 8) {
                quint64 bits = 0;
                for (int i = 0; i < 8; ++i)
                    bits = (bits << 8) | m_p[i];
                m_p += 8;
                w.kind = WireValue::Kind::Real;
                std::memcpy(&w.real, &bits, sizeof w.real);
                return true;
            }
            break;
        default:
            break;
        }
        m_p = start;
        if (!read(&w.other, depth))
            return false;
        // Half and single floats reach this point through read and come back as double, so they
        // are passed on as Real like the 8-byte form. Dates, times, bytes, undefined, lists and
        // maps become Other.
        w.kind =
            w.other.metaType().id() == QMetaType::Double ? WireValue::Kind::Real : WireValue::Kind::Other;
        w.real = w.kind == WireValue::Kind::Real ? w.other.toDouble() : 0.0;
        return true;
    }

    bool readWireDateTime() {
        if (left() < 1)
            return truncated();
        if ((*m_p >> 5) != Text)
            return fail(QStringLiteral("Etiqueta CBOR %1 sin texto.").arg(kTagDateTime));
        const int ib = *m_p++;
        const char* s;
        qsizetype n;
        if (!stringBytes(Text, ib & 31, &s, &n, &m_joined))
            return false;
        // Exactly 23 characters means no zone, so the parts are kept without building a QDateTime.
        // Text of that length with another shape goes on to the general parser below.
        if (n == 23 && parseIsoParts(s, n, &m_wire.date, &m_wire.time)) {
            m_wire.kind = WireValue::Kind::WallClock;
            return true;
        }
        m_wire.kind = WireValue::Kind::DateTime;
        // An empty text gives an invalid date-time without an error; any other text that cannot be
        // read fails the rows.
        m_wire.dateTime = n == 0 ? QDateTime() : parseDateTime(s, n);
        if (n > 0 && !m_wire.dateTime.isValid())
            return fail(
                QStringLiteral("Fecha y hora no válida en el mensaje: %1.").arg(QString::fromUtf8(s, n)));
        return true;
    }
    bool truncated() { return fail(QStringLiteral("Mensaje CBOR incompleto.")); }
    qsizetype left() const { return m_end - m_p; }

    // The argument of an item head; *indefinite for the indefinite-length form.
    bool argument(int info, quint64* value, bool* indefinite) {
        *indefinite = false;
        // Values up to 23 sit in the first byte itself.
        if (info < 24) {
            *value = quint64(info);
            return true;
        }
        // The value is left unset in this case, so callers must look at indefinite before they use
        // it.
        if (info == kIndefinite) {
            *indefinite = true;
            return true;
        }
        if (info > 27)
            return fail(QStringLiteral("Mensaje CBOR mal formado: cabecera reservada."));
        // Info 24 to 27 announce 1, 2, 4 or 8 bytes, highest first: info 25 followed by 0x01 0x2c
        // gives 300.
        const int n = 1 << (info - 24);
        if (left() < n)
            return truncated();
        quint64 v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | m_p[i];
        m_p += n;
        *value = v;
        return true;
    }

    // The bytes of a byte or text string (major type already read), chunks of an indefinite one joined.
    bool stringBytes(int major, int info, const char** data, qsizetype* size, QByteArray* joined) {
        quint64 n;
        bool indefinite;
        if (!argument(info, &n, &indefinite))
            return false;
        if (!indefinite) {
            // Compared as unsigned numbers before the cast and the pointer step, so a huge length
            // cannot wrap round. The result points into the input and nothing is copied.
            if (n > quint64(left()))
                return truncated();
            *data = reinterpret_cast<const char*>(m_p);
            *size = qsizetype(n);
            m_p += n;
            return true;
        }
        joined->clear();
        for (;;) {
            if (left() < 1)
                return truncated();
            if (*m_p == uchar(kBreak)) {
                ++m_p;
                break;
            }
            const int ib = *m_p++;
            // Each chunk must have the same major type and a known length. The recursive call
            // below therefore returns from its counted branch and does not clear the chunks joined
            // so far.
            if ((ib >> 5) != major || (ib & 31) == kIndefinite)
                return fail(QStringLiteral("Mensaje CBOR mal formado: trozo de cadena no válido."));
            const char* chunk;
            qsizetype chunkSize;
            if (!stringBytes(major, ib & 31, &chunk, &chunkSize, joined))
                return false;
            joined->append(chunk, chunkSize);
        }
        *data = joined->constData();
        *size = joined->size();
        return true;
    }

    bool readText(QString* out) {
        if (left() < 1)
            return truncated();
        const int ib = *m_p++;
        if ((ib >> 5) != Text)
            return fail(QStringLiteral("Se esperaba un texto en el mensaje CBOR."));
        const char* data;
        qsizetype size;
        // A local buffer is enough, as the text is copied into a QString before this method
        // returns.
        QByteArray joined;
        if (!stringBytes(Text, ib & 31, &data, &size, &joined))
            return false;
        *out = QString::fromUtf8(data, size);
        return true;
    }

    bool readTagged(quint64 tag, QVariant* out) {
        if (left() < 1)
            return truncated();
        const int ib = *m_p++;
        if ((ib >> 5) != Text)
            return fail(QStringLiteral("Etiqueta CBOR %1 sin texto.").arg(tag));
        const char* s;
        qsizetype n;
        QByteArray joined;
        if (!stringBytes(Text, ib & 31, &s, &n, &joined))
            return false;
        // A date-time is parsed straight from the bytes, so no QString is made for it here.
        const QString text = tag != kTagDateTime ? QString::fromUtf8(s, n) : QString();
        switch (tag) {
        case kTagDateTime:
            *out = n == 0 ? QDateTime() : parseDateTime(s, n);
            if (n > 0 && !out->toDateTime().isValid())
                return fail(
                    QStringLiteral("Fecha y hora no válida en el mensaje: %1.").arg(QString::fromUtf8(s, n)));
            return true;
        // Qt gives an invalid date for an empty text, and that is accepted as the counterpart of
        // what the writer sends. Any other text must be a real date; the time case follows the
        // same rule.
        case kTagDate:
            *out = QDate::fromString(text, Qt::ISODate);
            if (!text.isEmpty() && !out->toDate().isValid())
                return fail(QStringLiteral("Fecha no válida en el mensaje: %1.").arg(text));
            return true;
        case kTagTime:
            *out = QTime::fromString(text, QLatin1String(kTimeFormat));
            if (!text.isEmpty() && !out->toTime().isValid())
                return fail(QStringLiteral("Hora no válida en el mensaje: %1.").arg(text));
            return true;
        default:
            return fail(QStringLiteral("Etiqueta CBOR no admitida: %1.").arg(tag));
        }
    }

    // True when the next byte ends an indefinite container (and consumes it).
    bool atBreak() {
        // At the end of the input this is false and moves nothing.
        if (m_p < m_end && *m_p == uchar(kBreak)) {
            ++m_p;
            return true;
        }
        return false;
    }

    bool readArray(int info, QVariant* out, int depth) {
        quint64 n;
        bool indefinite;
        if (!argument(info, &n, &indefinite))
            return false;
        QVariantList list;
        if (indefinite) {
            while (!atBreak()) {
                if (left() < 1)
                    return truncated();
                QVariant item;
                if (!read(&item, depth + 1))
                    return false;
                list.append(std::move(item));
            }
        } else {
            // Every element takes at least one byte: a longer announced length is a lie.
            if (n > quint64(left()))
                return fail(QStringLiteral("Arreglo CBOR más largo que el mensaje."));
            // Comes after the length check, so the room set aside is bounded by the size of the
            // message and not by whatever number it announces.
            list.reserve(qsizetype(n));
            for (quint64 i = 0; i < n; ++i) {
                QVariant item;
                if (!read(&item, depth + 1))
                    return false;
                list.append(std::move(item));
            }
        }
        *out = std::move(list);
        return true;
    }

    bool readMap(int info, QVariant* out, int depth) {
        quint64 n;
        bool indefinite;
        if (!argument(info, &n, &indefinite))
            return false;
        if (!indefinite && n > quint64(left()))
            return fail(QStringLiteral("Mapa CBOR más largo que el mensaje."));
        QVariantMap map;
        for (quint64 i = 0; indefinite ? !atBreak() : i < n; ++i) {
            QString key;
            // readText reports a wrong type in general words; here that text is replaced by one
            // that names the map key, and other errors are kept.
            if (!readText(&key))
                return fail(m_error == QStringLiteral("Se esperaba un texto en el mensaje CBOR.")
                                ? QStringLiteral("Clave de mapa CBOR que no es texto.")
                                : m_error);
            QVariant item;
            if (!read(&item, depth + 1))
                return false;
            // If a key occurs twice, the later value replaces the earlier one.
            map.insert(key, std::move(item));
        }
        *out = std::move(map);
        return true;
    }

    bool readSimple(int info, QVariant* out) {
        switch (info) {
        case 20:
            *out = false;
            return true;
        case 21:
            *out = true;
            return true;
        case 22:
            *out = zb::VarNull();
            return true;
        case 23:
            *out = zb::VarEmpty();
            return true;
        case 25: {
            if (left() < 2)
                return truncated();
            // C++ has no plain 16-bit float type to copy the bits into, so this form is computed
            // from its parts.
            const int half = (m_p[0] << 8) | m_p[1];
            m_p += 2;
            *out = halfToDouble(half);
            return true;
        }
        case 26: {
            if (left() < 4)
                return truncated();
            quint32 bits = 0;
            for (int i = 0; i < 4; ++i)
                bits = (bits << 8) | m_p[i];
            m_p += 4;
            float f;
            std::memcpy(&f, &bits, sizeof f);
            *out = double(f);
            return true;
        }
        case 27: {
            if (left() < 8)
                return truncated();
            quint64 bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = (bits << 8) | m_p[i];
            m_p += 8;
            double d;
            std::memcpy(&d, &bits, sizeof d);
            *out = d;
            return true;
        }
        default:
            return fail(QStringLiteral("Valor simple CBOR no admitido."));
        }
    }

    // One sign bit, five of exponent, ten of mantissa. 0x3c00 has exponent 15 and mantissa 0: 1024
    // times 2 to the power -10 is 1. 0xc000 has exponent 16 and the sign set, giving -2. Exponent
    // 0 holds zero and the smallest numbers, which lack the added 1024; exponent 31 holds infinity
    // and NaN.
    static double halfToDouble(int half) {
        const int exponent = (half >> 10) & 0x1f;
        const int mantissa = half & 0x3ff;
        double value;
        if (exponent == 0)
            value = std::ldexp(mantissa, -24);
        else if (exponent != 31)
            value = std::ldexp(mantissa + 1024, exponent - 25);
        else
            value = mantissa == 0 ? std::numeric_limits<double>::infinity()
                                  : std::numeric_limits<double>::quiet_NaN();
        return (half & 0x8000) ? -value : value;
    }

    // Reads one item of any supported kind into a variant that owns its data, so the result may
    // outlive the input. Lists and maps come back here for each element with depth + 1, and the
    // limit bounds that recursion.
    bool read(QVariant* out, int depth) {
        if (depth > kMaxNestingDepth)
            return fail(QStringLiteral("Mensaje CBOR demasiado anidado."));
        if (left() < 1)
            return truncated();
        const int ib = *m_p++;
        const int major = ib >> 5;
        const int info = ib & 31;
        quint64 n;
        bool indefinite;
        switch (major) {
        case Unsigned:
        case Negative:
            if (!argument(info, &n, &indefinite))
                return false;
            // Keeps n within the qint64 maximum, so that -1 - n reaches the lowest qint64 at most
            // and cannot overflow.
            if (indefinite || n > quint64(std::numeric_limits<qint64>::max()))
                return fail(QStringLiteral("Entero fuera del rango de 64 bits con signo."));
            *out = integerVariant(major == Unsigned ? qint64(n) : -1 - qint64(n));
            return true;
        case Bytes: {
            const char* data;
            qsizetype size;
            QByteArray joined;
            if (!stringBytes(Bytes, info, &data, &size, &joined))
                return false;
            *out = QByteArray(data, size);
            return true;
        }
        case Text: {
            const char* data;
            qsizetype size;
            QByteArray joined;
            if (!stringBytes(Text, info, &data, &size, &joined))
                return false;
            *out = QString::fromUtf8(data, size);
            return true;
        }
        case Array:
            return readArray(info, out, depth);
        case Map:
            return readMap(info, out, depth);
        case Tag:
            if (!argument(info, &n, &indefinite))
                return false;
            if (indefinite)
                return fail(QStringLiteral("Mensaje CBOR mal formado: etiqueta sin número."));
            return readTagged(n, out);
        default:
            if (ib == uchar(kBreak))
                return fail(QStringLiteral("Mensaje CBOR mal formado: fin de contenedor inesperado."));
            return readSimple(info, out);
        }
    }

    // The type depends on the size of the number: 2147483647 comes back as int and 2147483648 as
    // qint64. Code that receives integers should convert them rather than test for one type.
    static QVariant integerVariant(qint64 value) {
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            return int(value);
        return value;
    }

    const uchar* m_p;
    const uchar* m_end;
    QString m_error;
    QByteArray m_joined; // the chunks of an indefinite string of a row, joined
    // One object for all values of a run, so that reading a row does not build a new one for each
    // column.
    WireValue m_wire;
};

} // namespace

// For messages read as a whole; the variant does not refer to bytes afterwards.
zb::Result<QVariant> decodeCbor(const QByteArray& bytes) {
    return Decoder(bytes).run();
}

// The rows in the returned frame are a view of bytes, so bytes must stay alive and unchanged until
// decodeRows has run.
zb::Result<Frame> decodeFrame(const QByteArray& bytes) {
    return Decoder(bytes).runFrame();
}

// rows is the view from a decoded frame and columns the number of fields announced. Returns the
// number of rows delivered; on an error the sink may already have received some.
zb::Result<qsizetype> decodeRows(QByteArrayView rows, int columns, RowSink& sink) {
    return Decoder(rows).runRows(columns, sink);
}

// On an error the partly filled writer is dropped with this function, so the caller gets either
// complete bytes or a text.
zb::Result<QByteArray> encodeCbor(const QVariant& v) {
    CborWriter writer;
    QString error;
    if (!writer.value(v, &error))
        return zb::Error{error};
    return writer.take();
}

} // namespace rpc
