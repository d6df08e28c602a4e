/*
 * Keeps a dataset's rows in memory together with a log of the changes made to them. Opening fills
 * the store from another dataset, from local content or from the remote provider. The Record
 * methods then note edits by row number, with the values needed to undo them. ApplyUpdates sends
 * the log as a delta, drops the entries the server accepted and passes the refused ones to
 * Reconcile, while CancelUpdates undoes the entries. Content and OpenFromContent carry rows and
 * log together to a file and back, so pending changes survive saving.
 */
#include "data/ClientDataSet.h"
#include "platform/core/Variants.h"
#include <algorithm>
#include <utility>

namespace {

[[noreturn]] void dbError(const QString& message) {
    throw zb::EDatabaseError(message);
}

} // namespace

TClientDataSet::TClientDataSet() = default;

TClientDataSet::~TClientDataSet() = default;

void TClientDataSet::SetRemoteServer(IProviderServer* server) {
    // Setting the same server again leaves the dataset open; a different one closes it first,
    // since its rows came from the old one.
    if (server != m_remoteServer) {
        Close();
        m_remoteServer = server;
    }
}

void TClientDataSet::SetProviderName(const QString& name) {
    if (name != m_providerName) {
        Close();
        m_providerName = name;
    }
}

void TClientDataSet::SetCommandText(const QString& text) {
    // Unlike a new provider name, a new text does not close the dataset; it is used by the next
    // request to the server.
    m_commandText = text;
    m_params.SyncWithStatement(text);
}

// ---- open ----

void TClientDataSet::InternalOpen() {
    // The log refers to row numbers of the store, so old entries must not outlive the rows they
    // describe.
    m_changes.clear();
    if (m_rowsOf) {
        TakeRows(*std::exchange(m_rowsOf, nullptr));
        return;
    }
    if (m_localContent) {
        const TDataPacketContent content = std::move(*m_localContent);
        // Local content serves a single open. Once it is consumed, a later Open goes to the
        // provider.
        m_localContent.reset();
        OpenFromContent(content);
        return;
    }
    FetchFromProvider();
}

// Puts the rows into the store as they are decoded: no packet of them is ever kept.
class TClientDataSet::Loader : public rpc::RowSink {
public:
    explicit Loader(TClientDataSet* dataSet) : m_dataSet(dataSet) {}
    // Must come before the first value: the store needs its columns before AppendValue can fill
    // them.
    void fields(const QVector<rpc::FieldDef>& fields) override {
        m_dataSet->SetFieldDefs(fields);
        m_dataSet->PrepareStore();
        m_ready = true;
    }
    void value(int column, const rpc::WireValue& value) override { m_dataSet->AppendValue(column, value); }
    void endRow() override { m_dataSet->EndRow(); }
    bool Ready() const { return m_ready; }

private:
    TClientDataSet* m_dataSet;
    bool m_ready = false;
};

void TClientDataSet::FetchFromProvider() {
    if (!m_remoteServer) {
        dbError(QStringLiteral("%1: Falta el proveedor de datos o el paquete de datos").arg(Name()));
    }
    if (m_providerName.trimmed().isEmpty()) {
        dbError(QStringLiteral("%1: Falta el nombre del proveedor").arg(Name()));
    }
    Loader loader(this);
    const zb::Result<rpc::DataPacket> result =
        m_remoteServer->ProviderOpen(m_providerName, m_commandText, m_params.ToWire(), &loader);
    if (!result) {
        dbError(result.error());
    }
    // If the provider never announced fields through the loader, the definitions in its answer are
    // used, so the dataset still opens with its columns.
    if (!loader.Ready()) {
        SetFieldDefs(result->fields);
        PrepareStore();
    }
}

void TClientDataSet::OpenFromContent(const TDataPacketContent& content) {
    SetFieldDefs(content.fields);
    PrepareStore();
    for (const TDataPacketRow& r : content.rows) {
        const qint32 row = AppendRow(r.values);
        switch (r.state) {
        case TDataPacketRow::State::Unchanged:
            break;
        case TDataPacketRow::State::Inserted:
            m_changes.push_back({row, rpc::UpdateKind::Insert, {}});
            break;
        case TDataPacketRow::State::Modified:
            // The row's values are the edited ones; the original ones go to the log for undoing
            // and for the delta.
            m_changes.push_back({row, rpc::UpdateKind::Modify, r.original});
            break;
        case TDataPacketRow::State::Deleted:
            // A deleted row is stored too, but hidden: its log entry needs a row number that
            // UndoChange can show again.
            HideRow(row);
            m_changes.push_back({row, rpc::UpdateKind::Delete, r.values});
            break;
        }
    }
}

void TClientDataSet::InternalClose() {
    m_changes.clear();
    m_editAfterReconcile = -1;
}

void TClientDataSet::CreateDataSet() {
    CheckInactive();
    if (FieldDefs().isEmpty()) {
        QVector<rpc::FieldDef> defs;
        for (int i = 0; i < FieldCount(); ++i) {
            const TField* f = Fields(i);
            // Only data fields become columns of the store; fields of other kinds are left out of
            // the definitions.
            if (f->FieldKind() == TFieldKind::fkData) {
                defs.push_back(rpc::FieldDef{f->FieldName(), f->DataType(), f->Size(), f->Required()});
            }
        }
        if (defs.isEmpty()) {
            dbError(QStringLiteral("%1: No hay definiciones de campos").arg(Name()));
        }
        SetFieldDefs(defs);
    }
    TDataPacketContent content;
    content.fields = FieldDefs();
    // An empty local content makes InternalOpen skip the provider, so no server is needed.
    m_localContent = content;
    Open();
}

void TClientDataSet::EmptyDataSet() {
    CheckActive();
    if (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert) {
        Cancel();
    }
    ClearRows();
    // The log goes with the rows, so emptying the dataset records no deletions and sends none to
    // the server.
    m_changes.clear();
    Resync();
}

// ---- files ----

TDataPacketContent TClientDataSet::Content() const {
    CheckActive();
    TDataPacketContent content;
    content.fields = FieldDefs();
    auto* self = const_cast<TClientDataSet*>(this);
    // Every shown row in order, whatever the filter; then the deleted ones.
    for (const qint32 row : ShownRows()) {
        TDataPacketRow r;
        r.values = DataRow(row);
        // Deleted rows are not among the shown ones, so an entry found here is an insertion or a
        // modification.
        if (const Change* change = self->FindChange(row)) {
            r.state = change->kind == rpc::UpdateKind::Insert ? TDataPacketRow::State::Inserted
                                                              : TDataPacketRow::State::Modified;
            r.original = change->original;
        }
        content.rows << r;
    }
    for (const Change& change : m_changes) {
        if (change.kind == rpc::UpdateKind::Delete) {
            // Saves the values from before the first logged change, not edits made just before the
            // deletion. OpenFromContent takes them back as the original.
            content.rows << TDataPacketRow{TDataPacketRow::State::Deleted, change.original, {}};
        }
    }
    return content;
}

void TClientDataSet::SaveToFile(const QString& fileName) const {
    const zb::Result<void> saved = DataPacketXml::SaveToFile(Content(), fileName);
    if (!saved) {
        dbError(saved.error());
    }
}

void TClientDataSet::OpenWithRowsOf(TClientDataSet& fetched) {
    CheckInactive();
    fetched.CheckActive();
    m_rowsOf = &fetched;
    try {
        Open();
    } catch (...) {
        // Open may fail before InternalOpen has taken the pointer; left set, it would make a later
        // Open read from a dataset that may be gone.
        m_rowsOf = nullptr;
        throw;
    }
    m_rowsOf = nullptr;
}

void TClientDataSet::LoadFromFile(const QString& fileName) {
    zb::Result<TDataPacketContent> loaded = DataPacketXml::LoadFromFile(fileName);
    if (!loaded) {
        dbError(loaded.error());
    }
    // The file has been read completely by now, so a file that fails to load leaves the open
    // dataset as it was.
    Close();
    m_localContent = std::move(loaded.value());
    Open();
}

// ---- change log ----

TClientDataSet::Change* TClientDataSet::FindChange(qint32 row) {
    const auto it =
        std::find_if(m_changes.begin(), m_changes.end(), [&](const Change& c) { return c.row == row; });
    return it == m_changes.end() ? nullptr : &*it;
}

void TClientDataSet::RecordInserted(qint32 row) {
    if (m_logChanges) {
        m_changes.push_back({row, rpc::UpdateKind::Insert, {}});
    }
}

void TClientDataSet::RecordModified(qint32 row, const rpc::Row& oldValues) {
    // Only the first change of a row is logged: for a value going from 5 to 7 to 9 the original
    // stays 5. An inserted row that is edited remains an insertion.
    if (m_logChanges && !FindChange(row)) {
        m_changes.push_back({row, rpc::UpdateKind::Modify, oldValues});
    }
}

void TClientDataSet::RecordDeleted(qint32 row, const rpc::Row& oldValues) {
    if (!m_logChanges) {
        return;
    }
    // A row inserted and deleted here drops out of the log, so the server never hears of it. A
    // modified row turns into a deletion that keeps its first original, the values the server
    // knows.
    Change* change = FindChange(row);
    if (!change) {
        m_changes.push_back({row, rpc::UpdateKind::Delete, oldValues});
    } else if (change->kind == rpc::UpdateKind::Insert) {
        m_changes.erase(m_changes.begin() + (change - m_changes.data()));
    } else {
        change->kind = rpc::UpdateKind::Delete;
    }
}

void TClientDataSet::UndoChange(const Change& change) {
    switch (change.kind) {
    case rpc::UpdateKind::Insert:
        HideRow(change.row);
        break;
    case rpc::UpdateKind::Modify:
        SetDataRow(change.row, change.original);
        break;
    case rpc::UpdateKind::Delete: {
        // The row may have been modified before it was deleted, so its original values are
        // restored before it is shown.
        SetDataRow(change.row, change.original);
        ShowRowInOrder(change.row);
        break;
    }
    }
}

void TClientDataSet::CancelUpdates() {
    CheckActive();
    if (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert) {
        Cancel();
    }
    // Undoes the newest change first, so the rows go back through their states in reverse order.
    for (auto it = m_changes.rbegin(); it != m_changes.rend(); ++it) {
        UndoChange(*it);
    }
    m_changes.clear();
    Resync();
}

void TClientDataSet::MergeChangeLog() {
    // The rows stay as they are and become the new base: earlier changes can no longer be
    // cancelled or applied.
    m_changes.clear();
}

// ---- apply ----

int TClientDataSet::ApplyUpdates(int maxErrors) {
    CheckActive();
    CheckBrowseMode();
    if (m_changes.empty()) {
        return 0;
    }
    if (!m_remoteServer) {
        dbError(QStringLiteral("%1: Falta la conexión remota para aplicar los cambios").arg(Name()));
    }
    rpc::Delta delta;
    delta.fields = FieldDefs();
    // The server's errors name positions in the delta. This copy keeps those positions valid while
    // entries leave m_changes below.
    const std::vector<Change> sent = m_changes;
    for (const Change& c : sent) {
        rpc::DeltaRow d;
        d.kind = c.kind;
        // An insertion carries only new values, a deletion only old ones, a modification both.
        if (c.kind != rpc::UpdateKind::Insert) {
            d.oldValues = c.original;
        }
        if (c.kind != rpc::UpdateKind::Delete) {
            d.newValues = DataRow(c.row);
        }
        delta.rows << d;
    }
    const zb::Result<rpc::ApplyResult> result =
        m_remoteServer->ProviderApply(m_providerName, m_commandText, delta, maxErrors);
    if (!result) {
        dbError(result.error());
    }
    const QVector<rpc::ApplyError>& errors = result->errors;
    // Past the error limit the server keeps nothing; otherwise every record it did not refuse is applied.
    const bool rolledBack = maxErrors >= 0 && errors.size() > maxErrors;
    if (!rolledBack) {
        // Drops each entry whose position in the sent delta has no error: of four sent with an
        // error at position 2, entries 0, 1 and 3 leave the log.
        m_changes.erase(std::remove_if(m_changes.begin(), m_changes.end(),
                                       [&](const Change& c) {
                                           const auto at =
                                               std::find_if(sent.begin(), sent.end(),
                                                            [&](const Change& s) { return s.row == c.row; });
                                           const int index = static_cast<int>(at - sent.begin());
                                           return std::none_of(
                                               errors.begin(), errors.end(),
                                               [&](const rpc::ApplyError& e) { return e.rowIndex == index; });
                                       }),
                        m_changes.end());
    }
    m_editAfterReconcile = -1;
    bool abort = false;
    try {
        for (const rpc::ApplyError& error : errors) {
            if (abort) {
                break;
            }
            // An error outside the delta belongs to no record that could be reconciled, so its
            // message is raised.
            if (error.rowIndex < 0 || error.rowIndex >= static_cast<int>(sent.size())) {
                dbError(QStringLiteral("%1: %2").arg(Name(), error.message));
            }
            Reconcile(error, sent[static_cast<size_t>(error.rowIndex)], &abort);
        }
    } catch (...) {
        // Accepted entries and earlier reconciliations have already changed the state, so the view
        // is refreshed even when an error goes on to the caller.
        Resync();
        throw;
    }
    Resync();
    const TBookmark editRow = std::exchange(m_editAfterReconcile, -1);
    // Reconciling may have hidden the row to be edited, hence the check of the bookmark.
    if (editRow >= 0 && BookmarkValid(editRow)) {
        GotoBookmark(editRow);
        Edit();
    }
    // Counts every error reported, including those the handler has just resolved.
    return static_cast<int>(errors.size());
}

void TClientDataSet::Reconcile(const rpc::ApplyError& error, const Change& sent, bool* abort) {
    EReconcileError e(error.message, error.kind);
    e.Fields = FieldDefs();
    e.OldValues = sent.original;
    e.NewValues = sent.kind == rpc::UpdateKind::Delete ? rpc::Row() : DataRow(sent.row);
    e.CurValues = error.currentValues;
    e.Bookmark = sent.row;
    TReconcileAction action = TReconcileAction::raSkip;
    if (OnReconcileError) {
        OnReconcileError(this, e, sent.kind, action);
    } else {
        // Without a handler a refused record is never passed over in silence.
        throw zb::EDatabaseError(error.message);
    }
    // Looked up only after the handler has run, because a pointer into the log would not survive a
    // change to it. It may be null.
    Change* change = FindChange(sent.row);
    switch (action) {
    case TReconcileAction::raSkip:
        // The entry stays in the log and goes out again with the next ApplyUpdates.
        break;
    case TReconcileAction::raAbort:
        *abort = true;
        break;
    case TReconcileAction::raMerge:
        // The server's row becomes the base; the fields changed here keep their new values.
        if (change && !e.CurValues.isEmpty()) {
            if (change->kind == rpc::UpdateKind::Modify) {
                rpc::Row merged = DataRow(sent.row);
                for (int i = 0; i < merged.size() && i < e.CurValues.size(); ++i) {
                    // A field equal to its original was not changed here and takes the server's
                    // value. With original (A, 10), local (A, 12) and server (B, 11), the row
                    // becomes (B, 12) and the new original (B, 11).
                    if (i < change->original.size() && merged.at(i) == change->original.at(i)) {
                        merged[i] = e.CurValues.at(i);
                    }
                }
                SetDataRow(sent.row, merged);
            }
            // An insertion has no earlier server row, so its original stays empty.
            if (change->kind != rpc::UpdateKind::Insert) {
                change->original = e.CurValues;
            }
        }
        break;
    case TReconcileAction::raCorrect:
        if (change && change->kind != rpc::UpdateKind::Delete && !e.NewValues.isEmpty()) {
            // Takes the values as the handler left them in NewValues, converted by their fields.
            // The entry stays logged, so the corrected row is sent next time.
            rpc::Row corrected = e.NewValues;
            for (int i = 0; i < corrected.size() && i < e.Fields.size(); ++i) {
                if (const TField* field = FindField(e.Fields.at(i).name)) {
                    corrected[i] = field->Normalize(corrected.at(i));
                }
            }
            SetDataRow(sent.row, corrected);
        }
        break;
    case TReconcileAction::raCancel:
        if (change) {
            // Copied because erasing destroys the entry that change points to.
            const Change undo = *change;
            m_changes.erase(m_changes.begin() + (change - m_changes.data()));
            UndoChange(undo);
        }
        break;
    case TReconcileAction::raRefresh:
        if (change) {
            const Change undo = *change;
            m_changes.erase(m_changes.begin() + (change - m_changes.data()));
            // No current values means there is no server row to show, so the local one is hidden.
            if (e.CurValues.isEmpty()) {
                HideRow(undo.row);
            } else {
                // Undoing first brings a locally deleted row back into view; the server's current
                // values then replace the original ones.
                UndoChange(undo);
                SetDataRow(undo.row, e.CurValues);
            }
        }
        break;
    }
}

// ---- statements ----

int TClientDataSet::Execute() {
    if (!m_remoteServer) {
        dbError(QStringLiteral("%1: Falta la conexión remota").arg(Name()));
    }
    // Sends the statement and its parameters without touching the rows or the log; the result is
    // the number the provider returns.
    const zb::Result<int> result =
        m_remoteServer->ProviderExecute(m_providerName, m_commandText, m_params.ToWire());
    if (!result) {
        dbError(result.error());
    }
    return result.value();
}

void TClientDataSet::Refresh() {
    CheckActive();
    CheckBrowseMode();
    // InternalOpen empties the log, so pending changes must be applied or cancelled before rows
    // are read again. This holds for in-memory datasets too, as the check precedes the one for a
    // server.
    if (ChangeCount() > 0) {
        dbError(QStringLiteral("%1: Debe aplicar los cambios antes de refrescar los datos").arg(Name()));
    }
    if (!m_remoteServer) {
        return; // an in-memory dataset has nothing to read again
    }
    TDataSet::Refresh();
}
