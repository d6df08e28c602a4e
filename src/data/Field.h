#pragma once
// One field of a dataset: a column of the rows, a value the calculated-fields event computes, or a value
// looked up in a second dataset. Persistent fields are declared before the dataset opens and carry their
// display label, visibility, tag and events; without them the dataset makes one field per column.
#include "rpc/RpcTypes.h"
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>

class TDataSet;

enum class TFieldKind { fkData, fkCalculated, fkLookup };

class TField {
public:
    using TFieldNotifyEvent = std::function<void(TField* Sender)>;
    using TFieldGetTextEvent = std::function<void(TField* Sender, QString& Text, bool DisplayText)>;

    TField(TDataSet* dataSet, const QString& fieldName, rpc::FieldType type, int size, TFieldKind kind);
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    TDataSet* DataSet() const { return m_dataSet; }
    const QString& FieldName() const { return m_fieldName; }
    rpc::FieldType DataType() const { return m_type; }
    int Size() const { return m_size; }
    TFieldKind FieldKind() const { return m_kind; }
    bool Calculated() const { return m_kind == TFieldKind::fkCalculated; }
    bool Lookup() const { return m_kind == TFieldKind::fkLookup; }
    int Index() const; // position among the dataset's fields

    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    void SetDisplayLabel(const QString& label) { m_displayLabel = label; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    int DisplayWidth() const;
    void SetDisplayWidth(int width) { m_displayWidth = width; }
    bool Required() const { return m_required; }
    void SetRequired(bool required) { m_required = required; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }
    bool CanModify() const;

    // Lookup fields: the value of LookupResultField of the LookupDataSet row whose LookupKeyFields equal
    // this dataset's KeyFields (names separated by ';').
    TDataSet* LookupDataSet() const { return m_lookupDataSet; }
    void SetLookupDataSet(TDataSet* dataSet) { m_lookupDataSet = dataSet; }
    const QString& KeyFields() const { return m_keyFields; }
    void SetKeyFields(const QString& names) { m_keyFields = names; }
    const QString& LookupKeyFields() const { return m_lookupKeyFields; }
    void SetLookupKeyFields(const QString& names) { m_lookupKeyFields = names; }
    const QString& LookupResultField() const { return m_lookupResultField; }
    void SetLookupResultField(const QString& name) { m_lookupResultField = name; }

    TFieldNotifyEvent OnValidate; // sees the new value; raising rejects it
    TFieldNotifyEvent OnChange;
    TFieldGetTextEvent OnGetText;

    QVariant Value() const; // null when the field has no value
    QVariant AsVariant() const { return Value(); }
    bool IsNull() const;
    QString AsString() const;
    int AsInteger() const;
    qint64 AsLargeInt() const;
    double AsFloat() const;
    bool AsBoolean() const;
    QDateTime AsDateTime() const;
    QString Text() const;        // the text for editing
    QString DisplayText() const; // the text for display

    // Each setter converts to the field's type; a text that does not convert raises EConvertError, and an
    // empty text clears the field.
    void SetValue(const QVariant& value);
    void SetAsVariant(const QVariant& value) { SetValue(value); }
    void SetAsString(const QString& value);
    void SetAsInteger(int value);
    void SetAsFloat(double value);
    void SetAsBoolean(bool value);
    void SetAsDateTime(const QDateTime& value);
    void SetText(const QString& value) { SetAsString(value); }
    void Clear();

    // Whether a control may let the user type this character into the field.
    bool IsValidChar(QChar c) const;

    // The value converted to this field's type (what the field would store), for the dataset.
    QVariant Normalize(const QVariant& value) const;
    static QString FormatValue(const QVariant& value, rpc::FieldType type);

    // The date pattern of texts read and written by fields: the application's short date format.
    static QString ShortDateFormat();

private:
    friend class TDataSet;
    QVariant ConvertText(const QString& text) const;

    TDataSet* m_dataSet;
    QString m_fieldName;
    rpc::FieldType m_type;
    int m_size;
    TFieldKind m_kind;
    QString m_displayLabel;
    bool m_visible = true;
    int m_displayWidth = 0;
    bool m_required = false;
    bool m_readOnly = false;
    int m_tag = 0;
    TDataSet* m_lookupDataSet = nullptr;
    QString m_keyFields;
    QString m_lookupKeyFields;
    QString m_lookupResultField;

    // Set by the dataset.
    int m_column = -1;         // column in the record store; -1 for lookup fields
    bool m_persistent = false; // declared by the user, kept across close and open
};
