#pragma once
// Named parameters of a dataset's statement (":PSM_COD_EMPR"), with a declared type and a value.
#include "rpc/RpcTypes.h"
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

enum class TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput };

class TParam {
public:
    TParam(const QString& name, rpc::FieldType type, bool typeDeclared,
           TParamType paramType = TParamType::ptInput);

    const QString& Name() const { return m_name; }
    rpc::FieldType DataType() const { return m_type; }
    bool TypeDeclared() const { return m_typeDeclared; }
    void SetDataType(rpc::FieldType type);
    TParamType ParamType() const { return m_paramType; }

    const QVariant& Value() const { return m_value; }
    bool IsNull() const;
    QString AsString() const;
    int AsInteger() const;
    double AsFloat() const;
    QDateTime AsDateTime() const;

    // Each setter also declares the type, as the platform's typed setters do.
    void SetAsVariant(const QVariant& value);
    void SetAsString(const QString& value);
    void SetAsSmallInt(int value);
    void SetAsInteger(int value);
    void SetAsFloat(double value);
    void SetAsDate(const QDate& value);
    void SetAsDateTime(const QDateTime& value);
    void Clear();

    // The parameter as it travels to the server; an undeclared type is taken from the value.
    rpc::Param ToWire() const;

private:
    QString m_name;
    rpc::FieldType m_type;
    bool m_typeDeclared;
    TParamType m_paramType;
    QVariant m_value;
};

class TParams {
public:
    int Count() const { return static_cast<int>(m_items.size()); }
    TParam* Items(int i) const { return m_items.at(static_cast<size_t>(i)).get(); }
    TParam* CreateParam(rpc::FieldType type, const QString& name, TParamType paramType = TParamType::ptInput);
    TParam* FindParam(const QString& name) const;   // case-insensitive; null when absent
    TParam* ParamByName(const QString& name) const; // raises EDatabaseError when absent
    void Clear() { m_items.clear(); }

    // Makes the list hold exactly the parameters named in the statement, in their order of first
    // appearance; parameters already present keep their type and value.
    void SyncWithStatement(const QString& statement);

    rpc::ParamList ToWire() const;

    // Parameter names (without colon) in a statement; quoted texts, quoted names, comments and "::" casts
    // are skipped.
    static QStringList ParseNames(const QString& statement);

private:
    std::vector<std::unique_ptr<TParam>> m_items;
};
