#pragma once
// Variants to CBOR and back, without loss (docs/protocol.md, "Variants"). Shared by the server and the
// client. Empty and null stay apart; date-times keep their local or UTC meaning; an unsupported variant type
// is an error, never a silently changed value.
#include "platform/core/Result.h"
#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <QVariant>

namespace rpc {

class RowSink;

// Tags of the values that CBOR has no plain type for.
constexpr quint64 kTagDateTime = 0;  // ISO 8601 text
constexpr quint64 kTagDate = 1004;   // "YYYY-MM-DD" (RFC 8943)
constexpr quint64 kTagTime = 40001;  // "HH:MM:SS.zzz"
constexpr int kMaxNestingDepth = 32; // deeper input is refused rather than risking the stack

// Builds one CBOR item (normally one frame) piece by piece, so that large row sets are written straight from
// their source without an intermediate tree.
class CborWriter {
public:
    CborWriter();
    ~CborWriter();
    CborWriter(const CborWriter&) = delete;
    CborWriter& operator=(const CborWriter&) = delete;

    // A counted container ends by itself after count items; count -1 opens an indefinite one, which
    // endMap/endArray close.
    void startMap(qsizetype count = -1);
    void endMap();
    void startArray(qsizetype count = -1);
    void endArray();
    void key(QLatin1StringView name);
    void text(const QString& value);
    void integer(qint64 value);
    void boolean(bool value);
    void null();
    void real(double value);
    // A date-time given as the text "yyyy-MM-ddTHH:mm:ss.zzz" (a local date-time); false, writing nothing,
    // when the text is not exactly that.
    bool localDateTimeText(QStringView text);
    bool localDateTimeText(const char* text, qsizetype size); // the same, as ASCII bytes
    void utf8Text(const char* utf8, qsizetype size);          // a text already in UTF-8
    // False, with *error set, for a variant type that has no CBOR form.
    bool value(const QVariant& v, QString* error);

    qsizetype size() const { return m_size; }
    QByteArray take(); // the bytes written so far; the writer starts again empty

private:
    bool writeValue(const QVariant& v, QString* error, int depth);
    void head(int major, quint64 value);
    char* reserve(qsizetype n); // room for n more bytes at the end
    void putByte(char b) {
        *reserve(1) = b;
        ++m_size;
    }
    void putText(const char* utf8, qsizetype n);
    void putString(QStringView s);
    void putDateTime(const QDateTime& dt);

    QByteArray m_bytes;
    qsizetype m_size = 0;
    // The size of the last item taken: the next one (the next packet of rows) starts with that much room
    // instead of growing to it again.
    qsizetype m_lastSize = 256;
};

// One whole CBOR item as a variant; maps become QVariantMap (text keys only).
zb::Result<QVariant> decodeCbor(const QByteArray& bytes);

// A frame (a map) decoded but for its "rows" array, which stays in place in the frame's bytes for decodeRows:
// the last entry of the map, taken unread as the rest of the frame (rows followed by other entries of a
// counted map are passed over to find their end).
struct Frame {
    QVariantMap head; // every other key
    QByteArrayView rows;
    bool hasRows = false;
};
zb::Result<Frame> decodeFrame(const QByteArray& bytes);
zb::Result<Frame> decodeFrame(QByteArray&& bytes) = delete; // the rows would point into freed bytes
// Gives the rows of a frame, each an array of exactly columns values, to sink; the number of rows. The rows
// are checked as they are read: on an error the sink has heard of the rows before the fault, and of the first
// values of the row that holds it without its end; it must drop them, as a failed open does.
zb::Result<qsizetype> decodeRows(QByteArrayView rows, int columns, RowSink& sink);
// A whole item from one variant.
zb::Result<QByteArray> encodeCbor(const QVariant& v);

} // namespace rpc
