/*
 * Edits of the SQL lines and of the command text call into each other until both hold one text,
 * and a post or delete ends in ApplyPending, which forwards pending changes while FAutoApply is
 * on. A failure leaves it as an exception prefixed with the dataset's name. The default reconcile
 * handler is copied at construction, so setting it later does not reach existing datasets.
 */
#include "data/USClientDataSet.h"

namespace {

TClientDataSet::TReconcileErrorEvent& defaultReconcileError() {
    static TClientDataSet::TReconcileErrorEvent handler;
    return handler;
}

} // namespace

void SClientDataSet::SetDefaultReconcileError(TReconcileErrorEvent handler) {
    defaultReconcileError() = std::move(handler);
}

SClientDataSet::SClientDataSet() {
    FAutoApply = true;
    OnReconcileError = defaultReconcileError();
    FSQL.OnChange = [this] { SQLChanged(); };
}

SClientDataSet::~SClientDataSet() {
    // The hook captures this, so it is cleared before the members are torn down.
    FSQL.OnChange = nullptr;
}

void SClientDataSet::SQLChanged() {
    SetCommandText(FSQL.Text());
}

// The two texts are one value: whichever is written, the other follows, and the next open runs the new text.
void SClientDataSet::SetCommandText(const QString& text) {
    TClientDataSet::SetCommandText(text);
    Close();
    // SetText raises OnChange, which re-enters here with the list's own text; the two are then
    // equal and the recursion stops.
    if (FSQL.Text() != text) {
        FSQL.SetText(text);
    }
}

void SClientDataSet::SetSQL(const QStringList& lines) {
    // Joining the new lines through a list of the same type makes the texts comparable; equal
    // lines leave the dataset open.
    TNotifyStringList given;
    given.Assign(lines);
    if (given.Text() == FSQL.Text()) {
        return;
    }
    Close();
    FSQL.BeginUpdate();
    FSQL.Assign(lines);
    FSQL.EndUpdate();
    if (CommandText() != FSQL.Text()) {
        SetCommandText(FSQL.Text());
    }
}

void SClientDataSet::Loaded() {
    if (!CommandText().isEmpty() && CommandText() != FSQL.Text()) {
        FSQL.SetText(CommandText());
    }
}

void SClientDataSet::Post() {
    TClientDataSet::Post();
    ApplyPending();
}

void SClientDataSet::InternalDelete() {
    TClientDataSet::InternalDelete();
    ApplyPending();
}

void SClientDataSet::ApplyPending() {
    if (!FAutoApply || ChangeCount() <= 0) {
        return;
    }
    try {
        ApplyUpdates(-1);
    } catch (const zb::Exception& e) {
        // The changes stay pending; the caller learns which dataset failed.
        throw zb::Exception(Name() + QStringLiteral(": ") + e.message());
    }
}

void SClientDataSet::ZelvarReconcileError(TClientDataSet* DataSet, EReconcileError& E, TUpdateKind UpdateKind,
                                          TReconcileAction& Action) {
    Q_UNUSED(DataSet);
    Q_UNUSED(UpdateKind);
    Q_UNUSED(Action);
    throw zb::EDatabaseError(E.message());
}
