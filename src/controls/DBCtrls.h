#pragma once
// Data-aware controls, each bound to one field through a field data link: an edit, a memo, a check box that
// writes two values ("S"/"N" by default), a radio group whose buttons stand for values, and a lookup combo
// that shows a field of a second dataset and writes its key.
//
// Typing or clicking puts the dataset into edit state (when the data source allows it); what the user typed
// is written to the field when the record is written (post, or leaving the control). Escape shows the
// field's value again. A value the field refuses keeps the focus in the control and is reported.
#include "data/DataSource.h"
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <memory>
#include <vector>

class QButtonGroup;
class QRadioButton;
class QVBoxLayout;

class TDBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDBEdit(QWidget* parent = nullptr);

    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* source) { FDataLink.SetDataSource(source); }
    const QString& DataField() const { return FDataLink.FieldName(); }
    void SetDataField(const QString& name) { FDataLink.SetFieldName(name); }
    TField* Field() const { return FDataLink.Field(); }
    bool ReadOnly() const { return FDataLink.ReadOnly(); }
    void SetReadOnly(bool value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void DataChange();
    void UpdateData();

    TFieldDataLink FDataLink;
};

class TDBMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TDBMemo(QWidget* parent = nullptr);

    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* source) { FDataLink.SetDataSource(source); }
    const QString& DataField() const { return FDataLink.FieldName(); }
    void SetDataField(const QString& name) { FDataLink.SetFieldName(name); }
    TField* Field() const { return FDataLink.Field(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void DataChange();

    TFieldDataLink FDataLink;
    bool FShowing = false; // the text is the field's, not the user's
};

class TDBCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TDBCheckBox(QWidget* parent = nullptr);

    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* source) { FDataLink.SetDataSource(source); }
    const QString& DataField() const { return FDataLink.FieldName(); }
    void SetDataField(const QString& name) { FDataLink.SetFieldName(name); }
    TField* Field() const { return FDataLink.Field(); }
    const QString& ValueChecked() const { return FValueChecked; }
    void SetValueChecked(const QString& value);
    const QString& ValueUnchecked() const { return FValueUnchecked; }
    void SetValueUnchecked(const QString& value);

protected:
    void nextCheckState() override;

private:
    void DataChange();

    TFieldDataLink FDataLink;
    QString FValueChecked = QStringLiteral("S");
    QString FValueUnchecked = QStringLiteral("N");
};

class TDBRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TDBRadioGroup(QWidget* parent = nullptr);

    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* source) { FDataLink.SetDataSource(source); }
    const QString& DataField() const { return FDataLink.FieldName(); }
    void SetDataField(const QString& name) { FDataLink.SetFieldName(name); }
    TField* Field() const { return FDataLink.Field(); }
    // One button per item; Values[i] is what button i writes (the item's caption when Values is shorter).
    const QStringList& Items() const { return FItems; }
    void SetItems(const QStringList& items);
    const QStringList& Values() const { return FValues; }
    void SetValues(const QStringList& values);
    int ItemIndex() const;
    void SetItemIndex(int index);
    QRadioButton* Button(int index) const;

private:
    void DataChange();
    void Clicked(int index);
    QString ValueOf(int index) const;

    TFieldDataLink FDataLink;
    QStringList FItems;
    QStringList FValues;
    QButtonGroup* FGroup;
    QVBoxLayout* FLayout;
    std::vector<QRadioButton*> FButtons;
};

// Shows ListField of the rows of ListSource's dataset and writes the chosen row's KeyField into DataField.
class TDBLookupComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TDBLookupComboBox(QWidget* parent = nullptr);
    ~TDBLookupComboBox() override;

    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* source) { FDataLink.SetDataSource(source); }
    const QString& DataField() const { return FDataLink.FieldName(); }
    void SetDataField(const QString& name) { FDataLink.SetFieldName(name); }
    TField* Field() const { return FDataLink.Field(); }
    TDataSource* ListSource() const;
    void SetListSource(TDataSource* source);
    const QString& KeyField() const { return FKeyField; }
    void SetKeyField(const QString& name);
    // Field names separated by ';'; the first is shown in the box, all in the list.
    const QString& ListField() const { return FListField; }
    void SetListField(const QString& name);
    QVariant KeyValue() const; // the key of the selected row, null when none

    void FillList();           // reads the list dataset again (it follows it by itself)
    void showPopup() override; // opening the list edits the record

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    class ListLink;
    void DataChange();
    void Chosen(int index);

    TFieldDataLink FDataLink;
    std::unique_ptr<ListLink> FListLink;
    QString FKeyField;
    QString FListField;
    QVariantList FKeys;
    bool FFilling = false;
};
