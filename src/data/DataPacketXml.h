#pragma once
// Reading and writing a dataset as an XML data packet: the column definitions, the rows in order and the
// pending changes (see docs/datapacket.md).
#include "platform/core/Result.h"
#include "rpc/RpcTypes.h"
#include <QString>
#include <QVector>

struct TDataPacketRow {
    enum class State { Unchanged, Inserted, Modified, Deleted };
    State state = State::Unchanged;
    rpc::Row values;   // current values (the original ones for a deleted row)
    rpc::Row original; // a modified row's values before the change
};

struct TDataPacketContent {
    QVector<rpc::FieldDef> fields;
    QVector<TDataPacketRow> rows;
};

namespace DataPacketXml {

QByteArray Write(const TDataPacketContent& content);
zb::Result<TDataPacketContent> Read(const QByteArray& xml);

zb::Result<void> SaveToFile(const TDataPacketContent& content, const QString& fileName);
zb::Result<TDataPacketContent> LoadFromFile(const QString& fileName);

} // namespace DataPacketXml
