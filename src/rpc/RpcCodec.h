#pragma once
// Variants to CBOR and back, without loss (docs/protocol.md, "Variants"). Shared by the server and the
// client. Empty and null stay apart; date-times keep their local or UTC meaning; an unsupported variant type
// is an error, never a silently changed value.
#include "platform/core/Result.h"
#include <QByteArray>
#include <QCborStreamWriter>
#include <QVariant>
#include <memory>

namespace rpc {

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

    void startMap(qsizetype count = -1); // -1: indefinite length, closed by endMap
    void endMap();
    void startArray(qsizetype count = -1);
    void endArray();
    void key(QLatin1StringView name);
    void text(const QString& value);
    void integer(qint64 value);
    void boolean(bool value);
    // False, with *error set, for a variant type that has no CBOR form.
    bool value(const QVariant& v, QString* error);

    qsizetype size() const { return m_bytes.size(); }
    QByteArray take(); // the bytes written so far; the writer starts again empty

private:
    bool writeValue(const QVariant& v, QString* error, int depth);
    QByteArray m_bytes;
    std::unique_ptr<QCborStreamWriter> m_writer;
};

// One whole CBOR item as a variant; maps become QVariantMap (text keys only).
zb::Result<QVariant> decodeCbor(const QByteArray& bytes);
// A whole item from one variant.
zb::Result<QByteArray> encodeCbor(const QVariant& v);

} // namespace rpc
