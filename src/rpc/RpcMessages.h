#pragma once
// The frames of the protocol (docs/protocol.md) as maps, and the conversions between the shared wire types
// and their map form. Both ends use these, so a key is spelled in one place only.
#include "platform/core/Result.h"
#include "rpc/RpcTypes.h"
#include <QVariantMap>

namespace rpc {

constexpr int kProtocolVersion = 1;
constexpr qint64 kMaxMessageBytes = 64 * 1024 * 1024;
constexpr int kRowsPerPacket = 1000;
constexpr qsizetype kPacketBytes = 1024 * 1024;

// Error codes of error answers.
namespace err {
inline const QString malformed = QStringLiteral("malformed");
inline const QString version = QStringLiteral("version");
inline const QString unknownOp = QStringLiteral("unknownOp");
inline const QString notLoggedIn = QStringLiteral("notLoggedIn");
inline const QString unknownMethod = QStringLiteral("unknownMethod");
inline const QString badArguments = QStringLiteral("badArguments");
inline const QString unknownProvider = QStringLiteral("unknownProvider");
inline const QString refused = QStringLiteral("refused");
inline const QString database = QStringLiteral("database");
inline const QString timeout = QStringLiteral("timeout");
inline const QString shutdown = QStringLiteral("shutdown");
} // namespace err

QVariantList fieldsToWire(const QVector<FieldDef>& fields);
zb::Result<QVector<FieldDef>> fieldsFromWire(const QVariant& v);

QVariantList paramsToWire(const ParamList& params);
zb::Result<ParamList> paramsFromWire(const QVariant& v);

QVariantMap deltaToWire(const Delta& delta);
zb::Result<Delta> deltaFromWire(const QVariant& v);

QVariantMap applyResultToWire(qint64 id, const ApplyResult& result);
zb::Result<ApplyResult> applyResultFromWire(const QVariantMap& frame);

QVariantMap errorFrame(qint64 id, const QString& code, const QString& message);
// The error of an error answer, when the frame is one.
bool isErrorFrame(const QVariantMap& frame, QString* code, QString* message);

// Reads a frame's request id; -1 when it has none.
qint64 frameId(const QVariantMap& frame);

} // namespace rpc
