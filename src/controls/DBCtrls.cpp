/*
 * Binds Qt input widgets to single dataset fields through TFieldDataLink callbacks. Data flows in
 * when the link fires OnDataChange, which redraws the widget from the field, and flows out when it
 * fires OnUpdateData, which copies the widget's value to the field. A user action first calls
 * BeginChange, then alters the widget, then marks the link modified; WriteOnExit pushes the value,
 * at focus loss for text and at once for clicks and choices. That order matters because entering
 * edit state can redraw the widget from the field. The lookup combo has a second link that refills
 * its rows from a list dataset.
 */
#include "controls/DBCtrls.h"
#include "controls/ControlErrors.h"
#include "platform/core/Variants.h"
#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QMimeData>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Puts the dataset into edit state for a change the user is making; false when the change must not happen.
bool BeginChange(TFieldDataLink& link) {
    // Tested before Edit so that a read-only field turns the change down silently, while an
    // exception from Edit is shown to the user.
    if (!link.CanModify()) {
        return false;
    }
    try {
        return link.Edit();
    } catch (const zb::Exception& e) {
        ShowControlError(e);
        return false;
    }
}

// Tells keys that alter text from those that only move or copy, so that arrows or Ctrl+C do not
// start an edit. Ctrl+C carries the control character 0x03 as its text, which is not printable, so
// it gives false; "a" gives true.
bool IsEditingKey(const QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
        event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        return true;
    }
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return true;
    default:
        return !event->text().isEmpty() && event->text().at(0).isPrint();
    }
}

// Writes what the user typed; a refusal keeps the focus in the control and is reported.
bool WriteOnExit(TFieldDataLink& link, QWidget* control) {
    try {
        link.UpdateRecordNow();
        return true;
    } catch (const zb::Exception& e) {
        // Focus goes back before the error is shown, and the caller gets false so that it can add
        // its own reaction, such as selecting the text.
        control->setFocus();
        ShowControlError(e);
        return false;
    }
}

} // namespace

// ---- TDBEdit ----

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
    FDataLink.OnDataChange = [this] { DataChange(); };
    FDataLink.OnUpdateData = [this] { UpdateData(); };
    // An edit with no field follows the ReadOnly flag alone; once a field is bound, the field must
    // also be modifiable for typing to be allowed.
    FDataLink.OnActiveChange = [this] {
        setReadOnly(FDataLink.ReadOnly() || (FDataLink.Field() && !FDataLink.CanModify()));
    };
    // textEdited fires for the user's edits but not for setText, so showing a field value in
    // DataChange does not mark the link modified.
    connect(this, &QLineEdit::textEdited, this, [this] { FDataLink.SetModified(); });
}

void TDBEdit::SetReadOnly(bool value) {
    FDataLink.SetReadOnly(value);
    setReadOnly(value);
}

void TDBEdit::DataChange() {
    TField* field = FDataLink.Field();
    if (!field) {
        clear();
        return;
    }
    if (field->DataType() == rpc::FieldType::String && field->Size() > 0) {
        setMaxLength(field->Size());
    }
    // The unformatted text appears only while the user is in this edit and the dataset is being
    // edited; otherwise the display format applies.
    const QString shown = hasFocus() && FDataLink.Editing() ? field->Text() : field->DisplayText();
    if (shown != text()) { // the same text again would lose the user's selection
        setText(shown);
    }
}

void TDBEdit::UpdateData() {
    if (TField* field = FDataLink.Field()) {
        field->SetText(text());
    }
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
    // Escape is consumed only when there is typing to drop; otherwise it goes on to QLineEdit like
    // other keys.
    if (event->key() == Qt::Key_Escape && FDataLink.Modified()) {
        FDataLink.Reset();
        selectAll();
        event->accept();
        return;
    }
    if (FDataLink.Field() && IsEditingKey(event)) {
        const QString text = event->text();
        // Shortcuts such as Ctrl+V carry no printable text, so they skip this character test but
        // still need edit state below.
        if (!text.isEmpty() && text.at(0).isPrint() && !FDataLink.Field()->IsValidChar(text.at(0))) {
            QApplication::beep();
            event->accept();
            return;
        }
        // Must come before the base class inserts the character: entering edit state can reload
        // the field's text, which would wipe out a key already applied.
        if (!BeginChange(FDataLink)) {
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (!WriteOnExit(FDataLink, this)) {
        selectAll();
    }
}

// ---- TDBMemo ----

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent) {
    FDataLink.OnDataChange = [this] { DataChange(); };
    FDataLink.OnUpdateData = [this] {
        if (TField* field = FDataLink.Field()) {
            field->SetText(toPlainText());
        }
    };
    // Unlike textEdited, contentsChanged also fires for setPlainText, so FShowing has to filter
    // out the loads made by DataChange.
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (!FShowing && FDataLink.Field()) {
            FDataLink.SetModified();
        }
    });
}

void TDBMemo::DataChange() {
    const TField* field = FDataLink.Field();
    const QString shown = field ? field->AsString() : QString();
    // Setting identical text again would reset the cursor and the undo history, so it is skipped.
    if (shown != toPlainText()) {
        FShowing = true;
        setPlainText(shown);
        FShowing = false;
    }
}

void TDBMemo::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && FDataLink.Modified()) {
        FDataLink.Reset();
        selectAll();
        event->accept();
        return;
    }
    // Return, Enter and Tab insert characters in a memo, but their text is not printable, so
    // IsEditingKey does not report them.
    if (FDataLink.Field() && (IsEditingKey(event) || event->key() == Qt::Key_Return ||
                              event->key() == Qt::Key_Enter || event->key() == Qt::Key_Tab)) {
        if (!BeginChange(FDataLink)) {
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Drops and context menu pastes arrive here without a key press, so edit state has to be requested
// here too.
void TDBMemo::insertFromMimeData(const QMimeData* source) {
    if (FDataLink.Field() && !BeginChange(FDataLink)) {
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    WriteOnExit(FDataLink, this);
}

// ---- TDBCheckBox ----

TDBCheckBox::TDBCheckBox(QWidget* parent) : QCheckBox(parent) {
    FDataLink.OnDataChange = [this] { DataChange(); };
    FDataLink.OnUpdateData = [this] {
        if (TField* field = FDataLink.Field()) {
            field->SetAsString(isChecked() ? FValueChecked : FValueUnchecked);
        }
    };
}

void TDBCheckBox::SetValueChecked(const QString& value) {
    FValueChecked = value;
    DataChange();
}

void TDBCheckBox::SetValueUnchecked(const QString& value) {
    FValueUnchecked = value;
    DataChange();
}

void TDBCheckBox::DataChange() {
    const QSignalBlocker blocker(this);
    const TField* field = FDataLink.Field();
    // Case is ignored, so "s" checks a box whose FValueChecked is "S". Any other value, or no
    // field at all, shows as unchecked.
    setChecked(field && field->AsString().compare(FValueChecked, Qt::CaseInsensitive) == 0);
}

// A click writes at once: the box has no typing to finish, and the field's change event should follow it.
void TDBCheckBox::nextCheckState() {
    // Edit state comes before the toggle; in the reverse order, a redraw from the field could undo
    // the click before it is written.
    if (FDataLink.Field() && !BeginChange(FDataLink)) {
        return;
    }
    QCheckBox::nextCheckState();
    if (FDataLink.Field()) {
        FDataLink.SetModified();
        WriteOnExit(FDataLink, this);
    }
}

// ---- TDBRadioGroup ----

TDBRadioGroup::TDBRadioGroup(QWidget* parent)
    : QGroupBox(parent), FGroup(new QButtonGroup(this)), FLayout(new QVBoxLayout(this)) {
    FGroup->setExclusive(true);
    FDataLink.OnDataChange = [this] { DataChange(); };
    FDataLink.OnUpdateData = [this] {
        if (TField* field = FDataLink.Field()) {
            field->SetAsString(ValueOf(ItemIndex()));
        }
    };
    connect(FGroup, &QButtonGroup::idClicked, this, &TDBRadioGroup::Clicked);
}

void TDBRadioGroup::SetItems(const QStringList& items) {
    for (QRadioButton* b : FButtons) {
        FGroup->removeButton(b);
        delete b;
    }
    FButtons.clear();
    FItems = items;
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), this);
        // The button's id is its item index, which is what ItemIndex returns and Clicked receives.
        FGroup->addButton(button, i);
        FLayout->addWidget(button);
        FButtons.push_back(button);
    }
    DataChange();
}

void TDBRadioGroup::SetValues(const QStringList& values) {
    FValues = values;
    DataChange();
}

// With items A, B, C and values 1, 2, index 0 gives "1" and index 2 falls back to the caption "C".
// Index -1, no button checked, gives a null string.
QString TDBRadioGroup::ValueOf(int index) const {
    if (index < 0) {
        return QString();
    }
    return index < FValues.size() ? FValues.at(index) : FItems.value(index);
}

int TDBRadioGroup::ItemIndex() const {
    return FGroup->checkedId();
}

void TDBRadioGroup::SetItemIndex(int index) {
    // An exclusive group will not let its checked button be unchecked, so index -1 could not clear
    // the selection. setChecked does not emit idClicked, so Clicked is not entered again.
    FGroup->setExclusive(false);
    for (size_t i = 0; i < FButtons.size(); ++i) {
        FButtons[i]->setChecked(static_cast<int>(i) == index);
    }
    FGroup->setExclusive(true);
}

QRadioButton* TDBRadioGroup::Button(int index) const {
    return index >= 0 && index < static_cast<int>(FButtons.size()) ? FButtons[static_cast<size_t>(index)]
                                                                   : nullptr;
}

void TDBRadioGroup::DataChange() {
    const TField* field = FDataLink.Field();
    int index = -1;
    if (field && !field->IsNull()) {
        const QString value = field->AsString();
        // The first matching item wins when values repeat; a null or unlisted value leaves no
        // button checked.
        for (int i = 0; i < FItems.size() && index < 0; ++i) {
            if (ValueOf(i) == value) {
                index = i;
            }
        }
    }
    SetItemIndex(index);
}

void TDBRadioGroup::Clicked(int index) {
    if (!FDataLink.Field()) {
        return;
    }
    if (!BeginChange(FDataLink)) {
        DataChange(); // the dataset cannot change: show its value again
        return;
    }
    // Entering edit state may have put the field's old value back on the buttons, so the clicked
    // one is selected again before it is written.
    SetItemIndex(index);
    FDataLink.SetModified();
    WriteOnExit(FDataLink, this);
}

// ---- TDBLookupComboBox ----

class TDBLookupComboBox::ListLink : public TDataLink {
public:
    explicit ListLink(TDBLookupComboBox* box) : m_box(box) {}

protected:
    void ActiveChanged() override { m_box->FillList(); }
    void DataSetChanged() override { m_box->FillList(); }
    // A cursor move in the list dataset changes none of its rows, so the list is not refilled.
    void DataSetScrolled(int) override {}
    void RecordChanged(TField*) override { m_box->FillList(); }

private:
    TDBLookupComboBox* m_box;
};

TDBLookupComboBox::TDBLookupComboBox(QWidget* parent)
    : QComboBox(parent), FListLink(std::make_unique<ListLink>(this)) {
    FDataLink.OnDataChange = [this] { DataChange(); };
    FDataLink.OnUpdateData = [this] {
        if (TField* field = FDataLink.Field()) {
            field->SetValue(KeyValue());
        }
    };
    // activated reports choices by the user, not setCurrentIndex calls, so redrawing the box does
    // not write to the field.
    connect(this, qOverload<int>(&QComboBox::activated), this, &TDBLookupComboBox::Chosen);
}

// Defined here because unique_ptr needs the complete ListLink type to delete it, and the header
// only declares that class.
TDBLookupComboBox::~TDBLookupComboBox() = default;

TDataSource* TDBLookupComboBox::ListSource() const {
    return FListLink->DataSource();
}

void TDBLookupComboBox::SetListSource(TDataSource* source) {
    FListLink->SetDataSource(source);
    FillList();
}

void TDBLookupComboBox::SetKeyField(const QString& name) {
    FKeyField = name;
    FillList();
}

void TDBLookupComboBox::SetListField(const QString& name) {
    FListField = name;
    FillList();
}

// FKeys runs parallel to the combo's items, so the current index picks the key directly.
QVariant TDBLookupComboBox::KeyValue() const {
    const int index = currentIndex();
    return index >= 0 && index < FKeys.size() ? FKeys.at(index) : zb::VarNull();
}

// The rows are read by position, so the list dataset's cursor does not move.
void TDBLookupComboBox::FillList() {
    // Holds back DataChange while items and keys are only partly loaded; the call at the end then
    // selects the field's row. That call is also needed because adding the first item to an empty
    // combo makes it current.
    FFilling = true;
    const QSignalBlocker blocker(this);
    clear();
    FKeys.clear();
    TDataSet* list = FListLink->DataSet();
    const TField* key = list && list->Active() ? list->FindField(FKeyField) : nullptr;
    QVector<const TField*> shown;
    if (key) {
        for (const QString& name : FListField.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (const TField* f = list->FindField(name.trimmed())) {
                shown << f;
            }
        }
        // When ListField names no field that is found, the key itself is shown. Without a key
        // field, the list stays empty.
        if (shown.isEmpty()) {
            shown << key;
        }
        const int inserting = list->State() == TDataSetState::dsInsert ? list->ActiveDisplayIndex() : -1;
        for (int row = 0; row < list->DisplayRecordCount(); ++row) {
            if (row == inserting) {
                continue; // not a row of the list until it is posted
            }
            QStringList texts;
            for (const TField* f : shown) {
                texts << list->DisplayText(row, f);
            }
            // Text and key are added together for each row, and a skipped row adds neither, which
            // keeps FKeys aligned. Fields displayed as "7" and "Ann" give "7 - Ann".
            addItem(texts.join(QStringLiteral(" - ")));
            FKeys << list->DisplayValue(row, key);
        }
    }
    FFilling = false;
    DataChange();
}

void TDBLookupComboBox::DataChange() {
    if (FFilling) {
        return;
    }
    const QSignalBlocker blocker(this);
    const TField* field = FDataLink.Field();
    int index = -1;
    if (field && !field->IsNull()) {
        const QString value = field->AsString();
        for (int i = 0; i < FKeys.size() && index < 0; ++i) {
            // The key is formatted with the bound field's type so that both sides compare as text,
            // even if the two datasets store the key in different types.
            if (TField::FormatValue(FKeys.at(i), field->DataType()) == value) {
                index = i;
            }
        }
    }
    setCurrentIndex(index);
}

void TDBLookupComboBox::Chosen(int index) {
    if (!FDataLink.Field()) {
        return;
    }
    if (!BeginChange(FDataLink)) {
        DataChange();
        return;
    }
    {
        const QSignalBlocker blocker(this);
        setCurrentIndex(index); // entering edit state showed the field's value again
    }
    FDataLink.SetModified();
    WriteOnExit(FDataLink, this);
}

void TDBLookupComboBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        FDataLink.Reset();
        event->accept();
        return;
    }
    // These keys would step to another row directly, so they are swallowed when the field cannot
    // be modified.
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && FDataLink.Field() &&
        !FDataLink.CanModify()) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void TDBLookupComboBox::showPopup() {
    // A refused change keeps the list closed; a combo with no field bound opens freely.
    if (FDataLink.Field() && !BeginChange(FDataLink)) {
        return;
    }
    QComboBox::showPopup();
}
