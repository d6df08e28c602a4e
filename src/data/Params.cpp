/*
 * Holds the named parameters of a statement with their types and values and converts them for the
 * server. SyncWithStatement builds the list from the names in the statement, taking the type from
 * a name's prefix where it has one; callers then set values, and ToWire turns each parameter into
 * its wire form. A type is either declared or open: the first value that is not null fixes an open
 * one, and the typed setters replace it. The list owns its parameters and hands out plain
 * pointers.
 */
#include "data/Params.h"
#include "platform/core/Errors.h"
#include "platform/core/Variants.h"
#include "sql/SqlLexer.h"
#include <QDateTime>
#include <algorithm>

namespace {

// The suite names parameters with their type in the prefix.
bool typeFromPrefix(const QString& name, rpc::FieldType* type) {
    const QString upper = name.toUpper();
    if (upper.startsWith(QLatin1String("PST_"))) {
        *type = rpc::FieldType::String;
    } else if (upper.startsWith(QLatin1String("PSM_"))) {
        *type = rpc::FieldType::SmallInt;
    } else if (upper.startsWith(QLatin1String("PIN_"))) {
        *type = rpc::FieldType::Integer;
    } else if (upper.startsWith(QLatin1String("PDT_"))) {
        *type = rpc::FieldType::DateTime;
    } else {
        // The type is left as it was, so the caller's default stands.
        return false;
    }
    return true;
}

rpc::FieldType typeOfValue(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
        return rpc::FieldType::Integer;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return rpc::FieldType::LargeInt;
    case QMetaType::Double:
    case QMetaType::Float:
        return rpc::FieldType::Float;
    case QMetaType::Bool:
        return rpc::FieldType::Boolean;
    case QMetaType::QDate:
        return rpc::FieldType::Date;
    case QMetaType::QTime:
        return rpc::FieldType::Time;
    case QMetaType::QDateTime:
        return rpc::FieldType::DateTime;
    case QMetaType::QByteArray:
        return rpc::FieldType::Blob;
    default:
        return rpc::FieldType::String;
    }
}

} // namespace

TParam::TParam(const QString& name, rpc::FieldType type, bool typeDeclared, TParamType paramType)
    : m_name(name), m_type(type), m_typeDeclared(typeDeclared), m_paramType(paramType),
      m_value(zb::VarNull()) {}

void TParam::SetDataType(rpc::FieldType type) {
    m_type = type;
    m_typeDeclared = true;
}

bool TParam::IsNull() const {
    return zb::VarIsEmptyOrNull(m_value);
}

QString TParam::AsString() const {
    return IsNull() ? QString() : m_value.toString();
}

int TParam::AsInteger() const {
    // Null reads as 0, so a caller that must tell the two apart asks IsNull first.
    return IsNull() ? 0 : m_value.toInt();
}

double TParam::AsFloat() const {
    return IsNull() ? 0.0 : m_value.toDouble();
}

QDateTime TParam::AsDateTime() const {
    if (IsNull()) {
        return QDateTime();
    }
    return m_value.typeId() == QMetaType::QDate ? m_value.toDate().startOfDay() : m_value.toDateTime();
}

void TParam::SetAsVariant(const QVariant& value) {
    m_value = zb::VarIsEmpty(value) ? zb::VarNull() : value;
    // A null says nothing about the type and leaves it open. The first real value fixes it: after
    // 5 the type is Integer, and a text set later is stored but still travels as Integer.
    if (!m_typeDeclared && !zb::VarIsNull(m_value)) {
        m_type = typeOfValue(m_value);
        m_typeDeclared = true;
    }
}

void TParam::SetAsString(const QString& value) {
    SetDataType(rpc::FieldType::String);
    m_value = value;
}

void TParam::SetAsSmallInt(int value) {
    SetDataType(rpc::FieldType::SmallInt);
    m_value = value;
}

void TParam::SetAsInteger(int value) {
    SetDataType(rpc::FieldType::Integer);
    m_value = value;
}

void TParam::SetAsFloat(double value) {
    SetDataType(rpc::FieldType::Float);
    m_value = value;
}

void TParam::SetAsDate(const QDate& value) {
    SetDataType(rpc::FieldType::Date);
    m_value = value.isValid() ? QVariant(value) : zb::VarNull();
}

void TParam::SetAsDateTime(const QDateTime& value) {
    SetDataType(rpc::FieldType::DateTime);
    m_value = value.isValid() ? QVariant(value) : zb::VarNull();
}

void TParam::Clear() {
    m_value = zb::VarNull();
}

rpc::Param TParam::ToWire() const {
    rpc::Param p;
    p.name = m_name;
    // An open null travels with the type given at construction, since it has no value to derive
    // one from.
    p.type = m_typeDeclared || IsNull() ? m_type : typeOfValue(m_value);
    p.value = IsNull() ? zb::VarNull() : m_value;
    return p;
}

// The returned pointer stays valid while the list grows, until Clear or a SyncWithStatement that
// drops the parameter. Names are not checked for duplicates; FindParam returns the first.
TParam* TParams::CreateParam(rpc::FieldType type, const QString& name, TParamType paramType) {
    m_items.push_back(std::make_unique<TParam>(name, type, true, paramType));
    return m_items.back().get();
}

TParam* TParams::FindParam(const QString& name) const {
    for (const auto& p : m_items) {
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0) {
            return p.get();
        }
    }
    return nullptr;
}

TParam* TParams::ParamByName(const QString& name) const {
    TParam* p = FindParam(name);
    if (!p) {
        throw zb::EDatabaseError(QStringLiteral("No se encontró el parámetro '%1'").arg(name));
    }
    return p;
}

// Builds a new list by moving over the parameters still named, so pointers to those stay valid;
// the others are destroyed with the old list. A new PIN_X starts as a declared Integer, a new X as
// an open String.
void TParams::SyncWithStatement(const QString& statement) {
    std::vector<std::unique_ptr<TParam>> items;
    for (const QString& name : ParseNames(statement)) {
        auto it = std::find_if(m_items.begin(), m_items.end(), [&](const auto& p) {
            // Entries already moved out are null, so p is tested before its name is read.
            return p && p->Name().compare(name, Qt::CaseInsensitive) == 0;
        });
        if (it != m_items.end()) {
            items.push_back(std::move(*it));
            continue;
        }
        rpc::FieldType type = rpc::FieldType::String;
        const bool declared = typeFromPrefix(name, &type);
        items.push_back(std::make_unique<TParam>(name, type, declared));
    }
    m_items = std::move(items);
}

rpc::ParamList TParams::ToWire() const {
    rpc::ParamList list;
    list.reserve(Count());
    for (const auto& p : m_items) {
        list << p->ToWire();
    }
    return list;
}

// Statements of remote datasets run on the application server, which reads the suite's text.
QStringList TParams::ParseNames(const QString& statement) {
    return zb::sqlParameterNames(statement, zb::SqlEngine::Suite);
}
