#pragma once
// TDBCmbCodigoBox: a data-aware combo box whose field holds a code while the box shows its description.
// Beside its items it keeps the list Codigos of the same length; item i stands for code i. The field's
// text is looked up in Codigos to select an item, and the selected item's code is what the box writes.
#include "data/DataSource.h"
#include <QComboBox>
#include <QStringList>

enum class TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TDBCmbCodigoBox : public QComboBox {
    Q_OBJECT
public:
    explicit TDBCmbCodigoBox(QWidget* parent = nullptr);

    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* source) { FDataLink.SetDataSource(source); }
    const QString& DataField() const { return FDataLink.FieldName(); }
    void SetDataField(const QString& name) { FDataLink.SetFieldName(name); }
    TField* Field() const { return FDataLink.Field(); }
    bool ReadOnly() const { return FDataLink.ReadOnly(); }
    void SetReadOnly(bool value) { FDataLink.SetReadOnly(value); }

    QStringList Items() const;
    void SetItems(const QStringList& items); // shows the item matching the field's code at once
    const QStringList& Codigos() const { return FCodigos; }
    void SetCodigos(const QStringList& codigos); // copies; shows the item matching the field's code at once

    TComboBoxStyle Style() const { return FStyle; }
    // The simple style cannot be chosen while the box is replicated in a data-control grid (its data
    // source fixed): "Valor no asignado".
    void SetStyle(TComboBoxStyle style);
    bool DataSourceFixed() const { return FDataSourceFixed; }
    void SetDataSourceFixed(bool value) { FDataSourceFixed = value; }

    void showPopup() override; // opening the list edits the record

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void DataChange();
    void UpdateData();
    void Chosen(int index);
    QString SelectedCode() const;

    TFieldDataLink FDataLink;
    QStringList FCodigos;
    TComboBoxStyle FStyle = TComboBoxStyle::csDropDownList;
    bool FDataSourceFixed = false;
};
