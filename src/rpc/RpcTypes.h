#pragma once
// The values that travel between the module and the application server (see docs/protocol.md).
// Plain data, shared by the server, the module's data-access layer and the tests.
#include "platform/core/Variants.h"
#include <QString>
#include <QVariant>
#include <QVector>

namespace rpc {

// Column and parameter types. A text column's size is its width in characters.
enum class FieldType {
    String,   // text (fixed or variable width)
    Memo,     // long text
    SmallInt, // 16-bit signed
    Integer,  // 32-bit signed
    LargeInt, // 64-bit signed
    Float,    // double
    Number,   // exact decimal, carried as double or text by the driver
    Boolean,
    Date,
    Time,
    DateTime,
    Blob, // bytes
};

QString fieldTypeName(FieldType type); // "string", "smallint", ... as written on the wire
bool fieldTypeFromName(const QString& name, FieldType* type);

struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0;
    bool required = false;
};

struct Param {
    QString name; // without the leading colon: "PSM_COD_EMPR"
    FieldType type = FieldType::String;
    QVariant value; // zb::VarNull() for a null parameter
};
using ParamList = QVector<Param>;

using Row = QVector<QVariant>; // one value per field, zb::VarNull() for SQL NULL

struct DataPacket {
    QVector<FieldDef> fields;
    QVector<Row> rows;
};

// One changed row of a client dataset. For an insert only newValues is set, for a delete only oldValues;
// a modification carries both (old values locate the row and detect a concurrent change).
enum class UpdateKind { Insert, Modify, Delete };
struct DeltaRow {
    UpdateKind kind = UpdateKind::Modify;
    Row oldValues;
    Row newValues;
};
struct Delta {
    QVector<FieldDef> fields; // the order of the values in every row
    QVector<DeltaRow> rows;
};

// Why one row of a delta was not applied.
enum class ApplyErrorKind { KeyViolation, RowChanged, RowMissing, Refused, Other };
struct ApplyError {
    int rowIndex = 0; // index into Delta::rows
    ApplyErrorKind kind = ApplyErrorKind::Other;
    QString message;
    Row currentValues; // the row as it stands on the server now, when it exists
};
struct ApplyResult {
    int appliedCount = 0;
    QVector<ApplyError> errors;
};

// The answer to a late-bound method call: the method's integer (or other) result and every argument after
// the call, so that output arguments come back in place.
struct InvokeResult {
    QVariant result;
    zb::VarArray args;
};

} // namespace rpc
