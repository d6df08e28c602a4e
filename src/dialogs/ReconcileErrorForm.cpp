/*
 * Runs a modal form over one refused record, where the user edits its new values and picks an
 * action, and hands both back to the dataset. QuillonReconcileError calls HandleReconcileError,
 * which reads the action and the corrected row once the form has closed. The form works on its own
 * copies, m_error for the comparison and m_corrected for the edits, so the caller's error stays
 * untouched until then. FillGrid rebuilds the table from these copies, and cell edits travel back
 * through SetCorrectedValue.
 */
#include "dialogs/ReconcileErrorForm.h"
#include "data/Field.h"
#include "platform/Dialogs.h"
#include "platform/core/Platform.h"
#include "platform/core/Variants.h"
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

struct ActionName {
    TReconcileAction action;
    const char* text;
};

// The order here is the order of the radio buttons. SetAction finds its button by the action's
// number, so an action passed to it needs an entry in this table.
const ActionName kActions[] = {
    {TReconcileAction::raSkip, "Omitir"},     {TReconcileAction::raAbort, "Abortar"},
    {TReconcileAction::raMerge, "Combinar"},  {TReconcileAction::raCorrect, "Corregir"},
    {TReconcileAction::raCancel, "Cancelar"}, {TReconcileAction::raRefresh, "Refrescar"},
};

QString cellText(const rpc::Row& values, int i, rpc::FieldType type) {
    // A row can be shorter than the field list, as an empty CurValues is. Its cells then stay
    // blank, which keeps "no value supplied" apart from a null that was supplied and shows as
    // "<Nulo>".
    if (i >= values.size()) {
        return QString();
    }
    return zb::VarIsEmptyOrNull(values.at(i)) ? QStringLiteral("<Nulo>")
                                              : TField::FormatValue(values.at(i), type);
}

} // namespace

TReconcileErrorForm::TReconcileErrorForm(const EReconcileError& error, TUpdateKind updateKind,
                                         QWidget* parent)
    : QDialog(parent), m_error(error), m_updateKind(updateKind), m_actions(new QButtonGroup(this)),
      m_conflictsOnly(new QCheckBox(QStringLiteral("Mostrar solo campos en conflicto"), this)),
      m_changedOnly(new QCheckBox(QStringLiteral("Mostrar solo campos modificados"), this)),
      m_grid(new QTableWidget(this)), m_corrected(error.NewValues) {
    setWindowTitle(QStringLiteral("Error de Actualización"));
    setObjectName(QStringLiteral("ReconcileErrorForm"));
    m_updateTypeText = UpdateKindText(updateKind);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Tipo de actualización: %1").arg(m_updateTypeText), this));
    layout->addWidget(new QLabel(QStringLiteral("Mensaje de error:"), this));
    // A plain-text widget shows the message literally, even if it contains markup characters, and
    // scrolls when it is longer than the fixed height.
    auto* message = new QPlainTextEdit(error.message(), this);
    message->setReadOnly(true);
    message->setMaximumHeight(60);
    layout->addWidget(message);

    m_grid->setColumnCount(4);
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Campo"), QStringLiteral("Valor modificado"),
                                       QStringLiteral("Valor en conflicto"),
                                       QStringLiteral("Valor original")});
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->verticalHeader()->hide();
    layout->addWidget(m_grid, 1);

    auto* options = new QHBoxLayout;
    options->addWidget(m_conflictsOnly);
    options->addWidget(m_changedOnly);
    layout->addLayout(options);

    auto* actionBox = new QGroupBox(QStringLiteral("Acción de conciliación"), this);
    auto* actionLayout = new QHBoxLayout(actionBox);
    for (const ActionName& a : kActions) {
        auto* button = new QRadioButton(QString::fromUtf8(a.text), actionBox);
        // The enum value serves as the button's id, so Action and SetAction convert between the
        // two with a plain cast.
        m_actions->addButton(button, static_cast<int>(a.action));
        actionLayout->addWidget(button);
    }
    layout->addWidget(actionBox);
    // One button is checked from the start, so Action has a valid id to read even when the user
    // chooses nothing; with none checked, checkedId would give -1.
    SetAction(TReconcileAction::raSkip);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
    // This button rejects the dialog, which ends as raAbort. The radio button with the same
    // caption means raCancel and counts only after "Aceptar".
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(m_conflictsOnly, &QCheckBox::toggled, this, &TReconcileErrorForm::FillGrid);
    connect(m_changedOnly, &QCheckBox::toggled, this, &TReconcileErrorForm::FillGrid);
    // Only column 1 holds editable values. The field index comes from the name cell of the same
    // row, because with a filter on, the row number no longer equals the field number.
    connect(m_grid, &QTableWidget::cellChanged, this, [this](int row, int column) {
        if (column == 1) {
            SetCorrectedValue(m_grid->item(row, 0)->data(Qt::UserRole).toInt(), m_grid->item(row, 1)->text());
        }
    });
    FillGrid();
    resize(640, 420);
}

QString TReconcileErrorForm::UpdateKindText(TUpdateKind kind) {
    switch (kind) {
    case TUpdateKind::Insert:
        return QStringLiteral("Insertado");
    case TUpdateKind::Delete:
        return QStringLiteral("Borrado");
    case TUpdateKind::Modify:
        break;
    }
    return QStringLiteral("Modificado");
}

void TReconcileErrorForm::FillGrid() {
    // Filling cells makes the table emit cellChanged. Unblocked, that would write the formatted
    // display text over the values in m_corrected and switch the action to raCorrect without any
    // edit by the user.
    const QSignalBlocker blocker(m_grid);
    m_grid->setRowCount(0);
    for (int i = 0; i < m_error.Fields.size(); ++i) {
        const rpc::FieldDef& def = m_error.Fields.at(i);
        const QVariant original = m_error.OldValues.value(i);
        const QVariant modified = m_corrected.value(i);
        const QVariant current = m_error.CurValues.value(i);
        // An insert counts every field as changed and a delete none, so "modificados" leaves the
        // grid empty for a delete. The comparison uses m_corrected, so a user's correction counts
        // as a change at the next fill.
        const bool changed = m_updateKind == TUpdateKind::Insert ||
                             (m_updateKind == TUpdateKind::Modify && modified != original);
        // Without current values there is nothing to compare, so no field is in conflict. With
        // original 5, modified 7 and current 6 a field is both changed and in conflict; with
        // current 5 it is only changed.
        const bool conflict = !m_error.CurValues.isEmpty() && current != original;
        if ((m_changedOnly->isChecked() && !changed) || (m_conflictsOnly->isChecked() && !conflict)) {
            continue;
        }
        const int row = m_grid->rowCount();
        m_grid->insertRow(row);
        auto* name = new QTableWidgetItem(def.name);
        // Keeps the field index for the edit handler: if fields 0 and 2 pass the filters, field 2
        // sits in row 1 but still carries 2.
        name->setData(Qt::UserRole, i);
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        m_grid->setItem(row, 0, name);
        auto* modifiedItem = new QTableWidgetItem(
            m_updateKind == TUpdateKind::Delete ? QString() : cellText(m_corrected, i, def.type));
        // A deleted record has no new values to correct, so the column is blank and locked.
        if (m_updateKind == TUpdateKind::Delete) {
            modifiedItem->setFlags(modifiedItem->flags() & ~Qt::ItemIsEditable);
        }
        m_grid->setItem(row, 1, modifiedItem);
        for (int col = 2; col < 4; ++col) {
            auto* item =
                new QTableWidgetItem(cellText(col == 2 ? m_error.CurValues : m_error.OldValues, i, def.type));
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            m_grid->setItem(row, col, item);
        }
    }
}

TReconcileAction TReconcileErrorForm::Action() const {
    return static_cast<TReconcileAction>(m_actions->checkedId());
}

void TReconcileErrorForm::SetAction(TReconcileAction action) {
    m_actions->button(static_cast<int>(action))->setChecked(true);
}

rpc::Row TReconcileErrorForm::CorrectedValues() const {
    return m_corrected;
}

void TReconcileErrorForm::SetCorrectedValue(int fieldIndex, const QString& text) {
    if (fieldIndex < 0 || fieldIndex >= m_corrected.size()) {
        return;
    }
    // Clearing a cell and leaving "<Nulo>" in it both store null, so an empty string cannot be
    // entered. Other text is stored as a string, whatever the field's type: "12" typed for a
    // number stays the text "12" here.
    m_corrected[fieldIndex] =
        text.isEmpty() || text == QLatin1String("<Nulo>") ? zb::VarNull() : QVariant(text);
    // HandleReconcileError copies the corrected row only under raCorrect, so an edit selects it.
    // The user can still pick another action afterwards, and the edits are then dropped.
    SetAction(TReconcileAction::raCorrect);
}

QString TReconcileErrorForm::UpdateTypeText() const {
    return m_updateTypeText;
}

QString TReconcileErrorForm::ErrorText() const {
    return m_error.message();
}

TReconcileAction TReconcileErrorForm::HandleReconcileError(EReconcileError& error, TUpdateKind updateKind) {
    TReconcileErrorForm form(error, updateKind);
    if (zb::Platform::get<zb::Dialogs>().execModal(form) != QDialog::Accepted) {
        return TReconcileAction::raAbort;
    }
    const TReconcileAction action = form.Action();
    if (action == TReconcileAction::raCorrect) {
        // The caller's error is written only here, after acceptance, so every other outcome leaves
        // NewValues as it came.
        error.NewValues = form.CorrectedValues();
    }
    return action;
}

void TReconcileErrorForm::QuillonReconcileError(TClientDataSet* DataSet, EReconcileError& E,
                                                TUpdateKind UpdateKind, TReconcileAction& Action) {
    Action = HandleReconcileError(E, UpdateKind);
    // Every action except raCancel, raAbort included, puts the record back in edit; the bookmark
    // tells the dataset which record it is.
    if (Action != TReconcileAction::raCancel) {
        DataSet->EditAfterReconcile(E.Bookmark);
    }
}
