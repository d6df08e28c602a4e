/*
 * Keeps the selected item and the linked field's code in step, in both directions. The data link
 * calls DataChange to show the field and UpdateData to collect the box's code. A choice by the
 * user goes through Chosen, which needs the dataset in edit state and then only marks the link as
 * modified. The field itself is written in UpdateData, and focusOutEvent asks the link for that
 * update when the box loses the focus.
 */
#include "controls/Zdbcmcod.h"
#include "controls/ControlErrors.h"
#include "platform/core/Errors.h"
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

TDBCmbCodigoBox::TDBCmbCodigoBox(QWidget* parent) : QComboBox(parent) {
    FDataLink.OnDataChange = [this] { DataChange(); };
    FDataLink.OnUpdateData = [this] { UpdateData(); };
    FDataLink.OnActiveChange = [this] { DataChange(); };
    connect(this, qOverload<int>(&QComboBox::activated), this, &TDBCmbCodigoBox::Chosen);
}

QStringList TDBCmbCodigoBox::Items() const {
    QStringList items;
    for (int i = 0; i < count(); ++i) {
        items << itemText(i);
    }
    return items;
}

void TDBCmbCodigoBox::SetItems(const QStringList& items) {
    {
        const QSignalBlocker blocker(this);
        clear();
        addItems(items);
        // Qt selects the first item when an empty box is filled; this takes that back before
        // DataChange looks up the field's code.
        setCurrentIndex(-1);
    }
    DataChange();
}

void TDBCmbCodigoBox::SetCodigos(const QStringList& codigos) {
    // Items and codes may be set in either order, because both setters end in a new lookup.
    FCodigos = codigos;
    DataChange();
}

void TDBCmbCodigoBox::SetStyle(TComboBoxStyle style) {
    if (style == TComboBoxStyle::csSimple && FDataSourceFixed) {
        throw zb::EDatabaseError(QStringLiteral("Valor no asignado"));
    }
    FStyle = style;
    setEditable(style == TComboBoxStyle::csSimple || style == TComboBoxStyle::csDropDown);
}

QString TDBCmbCodigoBox::SelectedCode() const {
    const int index = currentIndex();
    return index >= 0 && index < FCodigos.size() ? FCodigos.at(index) : QString();
}

// Field to box: the field's text looked up exactly in Codigos; nothing selected when empty or not found.
void TDBCmbCodigoBox::DataChange() {
    const TField* field = FDataLink.Field();
    const QString code = field ? field->Text() : QString();
    const int index = code.isEmpty() ? -1 : static_cast<int>(FCodigos.indexOf(code));
    // Compares codes, not positions: with codes A, A and the second item selected, a field holding
    // A leaves the selection there, although indexOf gives 0.
    if (currentIndex() >= 0 ? SelectedCode() == code && !code.isEmpty() : index < 0) {
        return;
    }
    const QSignalBlocker blocker(this);
    const bool redraw = FStyle != TComboBoxStyle::csSimple;
    if (redraw) {
        setUpdatesEnabled(false);
    }
    setCurrentIndex(index);
    if (redraw) {
        setUpdatesEnabled(true);
    }
}

// Box to field: the code at the selected position, or empty when none is selected.
void TDBCmbCodigoBox::UpdateData() {
    if (TField* field = FDataLink.Field()) {
        field->SetText(SelectedCode());
    }
}

void TDBCmbCodigoBox::Chosen(int index) {
    if (!FDataLink.Field()) {
        return;
    }
    bool editing = false;
    try {
        editing = FDataLink.CanModify() && FDataLink.Edit();
    } catch (const zb::Exception& e) {
        ShowControlError(e);
    }
    if (!editing) {
        // A choice made while the dataset cannot be edited does not stay.
        hidePopup();
        FDataLink.Reset();
        return;
    }
    {
        const QSignalBlocker blocker(this);
        setCurrentIndex(index); // entering edit state showed the field's code again
    }
    FDataLink.SetModified();
}

void TDBCmbCodigoBox::showPopup() {
    if (FDataLink.Field()) {
        try {
            // When the field cannot be modified the list still opens, and Chosen then undoes the
            // choice. Only an error keeps it closed.
            if (FDataLink.CanModify() && FDataLink.Edit()) {
                FDataLink.SetModified();
            }
        } catch (const zb::Exception& e) {
            ShowControlError(e);
            return;
        }
    }
    QComboBox::showPopup();
}

void TDBCmbCodigoBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        FDataLink.Reset();
        if (lineEdit()) {
            lineEdit()->selectAll();
        }
        event->accept();
        return;
    }
    const QString typed = event->text();
    if (isEditable() && FDataLink.Field() && !typed.isEmpty() && typed.at(0).isPrint() &&
        !FDataLink.Field()->IsValidChar(typed.at(0))) {
        QApplication::beep();
        event->accept();
        return;
    }
    // QComboBox moves the selection on Up and Down, so these keys are swallowed unless the field
    // can be modified and its source edits by itself.
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && FDataLink.Field() &&
        !(FDataLink.CanModify() && FDataLink.DataSource() && FDataLink.DataSource()->AutoEdit())) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void TDBCmbCodigoBox::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    try {
        FDataLink.UpdateRecordNow();
    } catch (const zb::Exception& e) {
        if (lineEdit()) {
            lineEdit()->selectAll();
        }
        // The value was refused, so the focus comes back to the box before the error is shown.
        setFocus();
        ShowControlError(e);
    }
}
