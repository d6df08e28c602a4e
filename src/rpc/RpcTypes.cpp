/*
 * Translates field types to their wire names and back by scanning one table, so the two directions
 * agree as long as each type and each name stands there once.
 */
#include "rpc/RpcTypes.h"

#include <array>
#include <utility>

namespace rpc {

namespace {
// A type without a row here would get an empty name from fieldTypeName.
const std::array<std::pair<FieldType, const char*>, 12> kTypeNames{{
    {FieldType::String, "string"},
    {FieldType::Memo, "memo"},
    {FieldType::SmallInt, "smallint"},
    {FieldType::Integer, "integer"},
    {FieldType::LargeInt, "largeint"},
    {FieldType::Float, "float"},
    {FieldType::Number, "number"},
    {FieldType::Boolean, "boolean"},
    {FieldType::Date, "date"},
    {FieldType::Time, "time"},
    {FieldType::DateTime, "datetime"},
    {FieldType::Blob, "blob"},
}};
} // namespace

QString fieldTypeName(FieldType type) {
    for (const auto& [t, name] : kTypeNames) {
        if (t == type)
            return QString::fromLatin1(name);
    }
    return QString();
}

bool fieldTypeFromName(const QString& name, FieldType* type) {
    for (const auto& [t, n] : kTypeNames) {
        if (name == QLatin1String(n)) {
            *type = t;
            return true;
        }
    }
    // The match is case-sensitive, and *type keeps its old value.
    return false;
}

} // namespace rpc
