#pragma once
// A parameterised SQL statement on an SDatabase. Named parameters are written ":NAME" in the text (outside
// quoted literals and comments; "::" is a cast, not a parameter) and bound by position, so no driver sees
// the names. Opening fetches every row, so First, Next and Eof never go back to the database.
//
// With CachedUpdates on, Append and Post collect inserted rows in memory; ApplyUpdates sends them to the
// table of the statement's FROM clause and CommitUpdates forgets them. Fields the database fills itself
// (read-only) are left out of the insert unless they are made writable.
#include "data/NotifyStringList.h"
#include "rpc/RpcTypes.h"
#include "sql/SqlLexer.h"
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

class SDatabase;
class SQuery;

class SQueryParam {
public:
    explicit SQueryParam(QString pStName) : FName(std::move(pStName)) {}
    const QString& Name() const { return FName; }
    rpc::FieldType DataType() const { return FDataType; }
    // Whether a typed setter gave the type (a parameter of a fresh statement has none yet).
    bool TypeDeclared() const { return FTypeDeclared; }

    void SetAsString(const QString& Value) { Set(rpc::FieldType::String, Value); }
    void SetAsSmallInt(qint16 Value) { Set(rpc::FieldType::SmallInt, int(Value)); }
    void SetAsInteger(qint32 Value) { Set(rpc::FieldType::Integer, Value); }
    void SetAsDateTime(const QDateTime& Value) { Set(rpc::FieldType::DateTime, Value); }
    void SetAsFloat(double Value) { Set(rpc::FieldType::Float, Value); }
    void SetAsDate(const QDate& Value) { Set(rpc::FieldType::Date, Value); }
    // A null or empty variant makes the parameter null (keeping its type).
    void SetValue(const QVariant& Value);
    void Clear() { FValue = QVariant(); }
    bool IsNull() const;
    const QVariant& Value() const { return FValue; }
    QVariant BindValue() const; // the value as the driver receives it (a typed null when null)

private:
    void Set(rpc::FieldType type, const QVariant& value);

    QString FName;
    rpc::FieldType FDataType = rpc::FieldType::String;
    bool FTypeDeclared = false;
    QVariant FValue;
};

class SQueryField {
public:
    SQueryField(SQuery* query, int index, QString name, bool readOnly)
        : FQuery(query), FIndex(index), FFieldName(std::move(name)), FReadOnly(readOnly) {}
    const QString& FieldName() const { return FFieldName; }
    int Index() const { return FIndex; }
    // Database-generated columns start read-only; clearing the flag lets the cached insert send them.
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }

    QVariant Value() const; // zb::VarNull() for SQL NULL
    bool IsNull() const;
    QString AsString() const;
    qint32 AsInteger() const;
    double AsFloat() const;
    QDateTime AsDateTime() const;
    // Only in a row being appended (CachedUpdates), and only when the field is not read-only.
    void SetValue(const QVariant& Value);

private:
    SQuery* FQuery;
    int FIndex;
    QString FFieldName;
    bool FReadOnly;
};

class SQuery : public QObject {
    Q_OBJECT
public:
    explicit SQuery(QObject* parent = nullptr);
    ~SQuery() override;

    QString Name() const { return objectName(); }
    void SetName(const QString& Value) { setObjectName(Value); }

    // Every change of the lines closes the query and renews its parameters.
    TNotifyStringList& SQL() { return FSQL; }
    const TNotifyStringList& SQL() const { return FSQL; }

    // Replacing the connection closes the query.
    SDatabase* Connection() const { return FConnection; }
    void SetConnection(SDatabase* Value);

    int ParamCount() const { return int(FParams.size()); }
    SQueryParam& Params(int i) { return *FParams.at(i); }
    SQueryParam* FindParam(const QString& pStName);
    SQueryParam& ParamByName(const QString& pStName); // raises zb::EDatabaseError when missing

    bool Active() const { return FActive; }
    void SetActive(bool Value);
    void Open();  // raises zb::EDatabaseError with the database's message
    void Close(); // discards rows being appended and pending inserts
    void ExecSQL();
    int RowsAffected() const { return FRowsAffected; }

    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const;
    bool Bof() const;
    bool IsEmpty() const { return FRows.isEmpty(); }
    int RecordCount() const { return int(FRows.size()); }
    int RecNo() const { return FCursor + 1; }

    int FieldCount() const { return int(FFields.size()); }
    SQueryField& Fields(int i) { return *FFields.at(i); }
    SQueryField* FindField(const QString& pStName);
    SQueryField& FieldByName(const QString& pStName); // raises zb::EDatabaseError when missing

    bool CachedUpdates() const { return FCachedUpdates; }
    void SetCachedUpdates(bool Value);
    void Append(); // a new empty row, current until Post or Cancel
    void Post();
    void Cancel();
    bool Appending() const { return FAppending; }
    int ChangeCount() const { return int(FPending.size()); }
    // Inserts every pending row, each on its own; the rows that succeed leave the pending set at once, so a
    // second call never inserts them twice. Stops after more than pMaxErrors failures (-1: no limit).
    // Returns the number of failed rows.
    int ApplyUpdates(int pMaxErrors = -1);
    // The database's message for the first row the last ApplyUpdates could not insert; empty when none.
    const QString& FirstApplyError() const { return FFirstApplyError; }
    void CommitUpdates(); // forgets the pending rows
    QString UpdateTableName() const;

    // Stored, read by nothing.
    QString SMainTable;
    int Company = 0;
    QString Criteria;
    QString SortCriteria;
    bool DebugMode = false;
    QString SProgramName;
    QString SUser;
    QString OriginalSQL;
    QString SIPcliente;
    QString SMaquinaCliente;
    bool SLogSQL = false;
    QString SFiltrarUsuarioLog;
    QString SFiltrarProgramaLog;
    QString STiempoLog;
    QString SHostNameLog;
    QString SDataBaseLog;
    QString SUserDataBaseLog;
    QString SPasswordDataBaseLog;

private:
    friend class SQueryField;
    void SQLChanged();
    void CheckConnection() const;
    void CheckActive() const;
    QString ErrorPrefix() const;
    // The statement ready for the driver: escapes expanded, ":NAME" turned into "?", values in order.
    QString PreparedText(QVector<QVariant>* values) const;
    zb::SqlEngine Engine() const;
    const rpc::Row* CurrentRow() const;
    bool InsertRow(const rpc::Row& row, QString* error);

    TNotifyStringList FSQL;
    QPointer<SDatabase> FConnection;
    std::vector<std::unique_ptr<SQueryParam>> FParams;
    std::vector<std::unique_ptr<SQueryField>> FFields;
    QVector<rpc::Row> FRows;
    int FCursor = 0;
    bool FActive = false;
    int FRowsAffected = 0;
    bool FCachedUpdates = false;
    bool FAppending = false;
    rpc::Row FAppendRow;
    QVector<rpc::Row> FPending;
    QString FFirstApplyError;
};
