/*
 * Keeps a dataset's rows in a column store and shows them through fields, a cursor and an edit
 * buffer. A row is known by its number in the store; m_order lists the numbers shown, m_view those
 * that also pass the filter, and the cursor is a position in the list, not a row number. Opening
 * lets the subclass load rows, then binds fields, calculates and filters. Edits stay in the buffer
 * until Post writes them to the store and tells the subclass through the Record methods. Data
 * sources hear of changes through DataEvent, which holds them back while controls are disabled.
 */
#include "data/DataSet.h"
#include "data/DataSource.h"
#include "data/FilterExpression.h"
#include "platform/core/Errors.h"
#include "platform/core/Variants.h"
#include <algorithm>

namespace {

[[noreturn]] void dbError(const QString& message) {
    throw zb::EDatabaseError(message);
}

// Splits a field list such as "ID; NAME;" into "ID" and "NAME"; blanks around names and empty
// parts are dropped.
QStringList splitNames(const QString& names) {
    QStringList list;
    for (const QString& part : names.split(QLatin1Char(';'))) {
        if (!part.trimmed().isEmpty()) {
            list << part.trimmed();
        }
    }
    return list;
}

// Restores a flag on every path out of a scope.
class FlagGuard {
public:
    // Remembers the earlier value instead of assuming false, so a nested guard does not clear the
    // flag for the outer one.
    explicit FlagGuard(bool& flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~FlagGuard() { m_flag = m_old; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& m_flag;
    bool m_old;
};

} // namespace

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
    // Works on a copy, so that a source detaching itself during the call does not disturb the
    // loop.
    const auto sources = m_dataSources;
    for (TDataSource* source : sources) {
        source->DataSetDestroyed();
    }
}

// ---- fields ----

TField* TDataSet::CreateField(const QString& name, rpc::FieldType type, int size, TFieldKind kind) {
    // Fields made here are persistent: they outlive Close and decide which columns BindFields
    // exposes. Names are compared without case, so "Id" and "ID" collide.
    CheckInactive();
    if (FindField(name)) {
        dbError(QStringLiteral("Nombre de campo duplicado: '%1'").arg(name));
    }
    m_fields.push_back(std::make_unique<TField>(this, name, type, size, kind));
    TField* field = m_fields.back().get();
    field->m_persistent = true;
    m_fieldsByName.insert(name.toUpper(), field);
    return field;
}

void TDataSet::DeleteField(TField* field) {
    CheckInactive();
    // The map entry goes first, while the field still exists to give its name. The field is
    // destroyed by the erase, so the caller's pointer is dead afterwards.
    m_fieldsByName.remove(field->FieldName().toUpper());
    m_fields.erase(
        std::remove_if(m_fields.begin(), m_fields.end(), [&](const auto& f) { return f.get() == field; }),
        m_fields.end());
}

// Ignores case and surrounding blanks and returns null for an unknown name; FieldByName throws
// instead.
TField* TDataSet::FindField(const QString& name) const {
    return m_fieldsByName.value(name.trimmed().toUpper(), nullptr);
}

TField* TDataSet::FieldByName(const QString& name) const {
    TField* field = FindField(name);
    if (!field) {
        dbError(QStringLiteral("%1: No se encontró el campo '%2'").arg(m_name, name));
    }
    return field;
}

QStringList TDataSet::FieldNames() const {
    QStringList names;
    for (const auto& f : m_fields) {
        names << f->FieldName();
    }
    return names;
}

void TDataSet::SetFieldDefs(const QVector<rpc::FieldDef>& defs) {
    // InternalOpen runs with m_loading set and may replace the definitions; other callers need a
    // closed dataset.
    if (!m_loading) {
        CheckInactive();
    }
    m_fieldDefs = defs;
}

void TDataSet::AddFieldDef(const QString& name, rpc::FieldType type, int size, bool required) {
    CheckInactive();
    m_fieldDefs.push_back(rpc::FieldDef{name, type, size, required});
}

// Lays out an empty store: the data columns in the order of the definitions, then one column for
// each persistent calculated field. With three definitions and two calculated fields, the latter
// get columns 3 and 4. The definitions must be set before this, and any rows held are dropped.
void TDataSet::PrepareStore() {
    QVector<rpc::FieldType> types;
    for (const rpc::FieldDef& def : m_fieldDefs) {
        types << def.type;
    }
    m_hasCalcFields = false;
    for (const auto& f : m_fields) {
        if (f->m_persistent && f->Calculated()) {
            f->m_column = static_cast<int>(types.size());
            types << f->DataType();
            m_hasCalcFields = true;
        }
    }
    m_store.Reset(types);
    m_order.clear();
    m_view.clear();
}

// Ties fields to store columns. With persistent fields present, only those are bound and columns
// without a field stay invisible; with none, a dynamic field is created for each column.
void TDataSet::BindFields() {
    const bool anyPersistent =
        std::any_of(m_fields.begin(), m_fields.end(), [](const auto& f) { return f->m_persistent; });
    for (int col = 0; col < m_fieldDefs.size(); ++col) {
        const rpc::FieldDef& def = m_fieldDefs.at(col);
        TField* field = FindField(def.name);
        if (field && field->FieldKind() == TFieldKind::fkData) {
            field->m_column = col;
            // A field is required if either its own setting or the server's definition says so.
            // Its own size wins over the definition's unless it is 0.
            field->m_required = field->m_required || def.required;
            if (field->m_size == 0) {
                field->m_size = def.size;
            }
        } else if (!anyPersistent && !field) {
            m_fields.push_back(
                std::make_unique<TField>(this, def.name, def.type, def.size, TFieldKind::fkData));
            TField* dynamic = m_fields.back().get();
            dynamic->m_column = col;
            dynamic->m_required = def.required;
            m_fieldsByName.insert(def.name.toUpper(), dynamic);
        }
    }
    // A persistent data field that found no column makes the open fail here. This works because
    // DestroyDynamicFields puts data columns back to -1 when the dataset closes.
    for (const auto& f : m_fields) {
        if (f->FieldKind() == TFieldKind::fkData && f->m_column < 0) {
            dbError(QStringLiteral("%1: No se encontró el campo '%2'").arg(m_name, f->FieldName()));
        }
        if (f->Lookup()) {
            f->m_column = -1;
        }
    }
}

void TDataSet::DestroyDynamicFields() {
    m_fields.erase(
        std::remove_if(m_fields.begin(), m_fields.end(), [](const auto& f) { return !f->m_persistent; }),
        m_fields.end());
    // The map still holds pointers to the fields just destroyed, so it is rebuilt from those that
    // remain.
    m_fieldsByName.clear();
    for (const auto& f : m_fields) {
        m_fieldsByName.insert(f->FieldName().toUpper(), f.get());
        if (f->FieldKind() == TFieldKind::fkData) {
            f->m_column = -1;
        }
    }
}

// ---- values ----

QVariant TDataSet::ValueAt(const TField* field, qint32 row, const rpc::Row* buffer) const {
    // Reads a value from the buffer when one is given, otherwise from the stored row. A lookup
    // field has no stored value: its keys are read from the same row or buffer and searched for in
    // the other dataset, so it follows unposted changes too. A closed lookup dataset or a null key
    // gives null.
    if (field->Lookup()) {
        TDataSet* other = field->LookupDataSet();
        if (!other || !other->Active()) {
            return zb::VarNull();
        }
        QVariantList keys;
        for (const QString& name : splitNames(field->KeyFields())) {
            const TField* key = FieldByName(name);
            const QVariant v = ValueAt(key, row, buffer);
            if (zb::VarIsEmptyOrNull(v)) {
                return zb::VarNull();
            }
            keys << v;
        }
        // A single key is passed as a plain value and several as a list, the two forms ResolveKeys
        // accepts.
        return other->Lookup(field->LookupKeyFields(), keys.size() == 1 ? keys.first() : QVariant(keys),
                             field->LookupResultField());
    }
    // A field not bound to a column reads as null.
    if (field->m_column < 0) {
        return zb::VarNull();
    }
    if (buffer) {
        return field->m_column < buffer->size() ? buffer->at(field->m_column) : zb::VarNull();
    }
    return row < 0 ? zb::VarNull() : m_store.Value(row, field->m_column);
}

// Where a field reads from depends on the moment: the proposed value inside its own OnValidate,
// the row being calculated inside OnCalcFields, the edit buffer while editing or inserting, and
// otherwise the stored current row. The order of the tests matters, because validation and
// calculation both happen in the middle of an edit.
QVariant TDataSet::GetFieldValue(const TField* field) const {
    if (m_validating == field) {
        return m_validatingValue;
    }
    if (m_calcBuffer) {
        return ValueAt(field, -1, m_calcBuffer);
    }
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert) {
        return ValueAt(field, -1, &m_editBuffer);
    }
    return ValueAt(field, CurrentRow(), nullptr);
}

bool TDataSet::FieldIsNull(const TField* field) const {
    // Only a plain browse of a bound column can ask the store directly; in the other cases the
    // value may come from a buffer.
    if (m_validating || m_calcBuffer || m_state != TDataSetState::dsBrowse || field->m_column < 0) {
        return zb::VarIsEmptyOrNull(GetFieldValue(field));
    }
    const qint32 row = CurrentRow();
    return row < 0 || m_store.IsNull(row, field->m_column);
}

bool TDataSet::StoredText(const TField* field, QString* text) const {
    // Returns false whenever the value might not come from the store, or when there is no current
    // row. The caller then has to take the value by way of GetFieldValue.
    if (m_validating || m_calcBuffer || m_state != TDataSetState::dsBrowse || field->m_column < 0 ||
        field->Lookup()) {
        return false;
    }
    const qint32 row = CurrentRow();
    return row >= 0 && m_store.Text(row, field->m_column, text);
}

bool TDataSet::StoredMoment(const TField* field, QDate* date, QTime* time) const {
    if (m_validating || m_calcBuffer || m_state != TDataSetState::dsBrowse || field->m_column < 0 ||
        field->Lookup()) {
        return false;
    }
    const qint32 row = CurrentRow();
    return row >= 0 && m_store.Moment(row, field->m_column, date, time);
}

void TDataSet::SetFieldValue(TField* field, const QVariant& value) {
    // Inside OnCalcFields only calculated fields may be written. They go straight to the buffer
    // being calculated, without validation, change events or the modified mark.
    if (m_state == TDataSetState::dsCalcFields && m_calcBuffer) {
        if (!field->Calculated()) {
            dbError(QStringLiteral("El campo '%1' no se puede modificar").arg(field->DisplayLabel()));
        }
        (*m_calcBuffer)[field->m_column] = value;
        return;
    }
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert) {
        dbError(
            QStringLiteral("%1: El conjunto de datos no está en modo de edición o inserción").arg(m_name));
    }
    if (field->ReadOnly() || field->FieldKind() != TFieldKind::fkData) {
        dbError(QStringLiteral("El campo '%1' no se puede modificar").arg(field->DisplayLabel()));
    }
    // The handler runs before the buffer changes, and reading the field inside it gives the new
    // value. If it throws, the buffer keeps the old one.
    if (field->OnValidate) {
        m_validating = field;
        m_validatingValue = value;
        try {
            field->OnValidate(field);
        } catch (...) {
            // Without this, the field would go on reading as the rejected value.
            m_validating = nullptr;
            throw;
        }
        m_validating = nullptr;
    }
    m_editBuffer[field->m_column] = value;
    m_modified = true;
    if (field->OnChange) {
        field->OnChange(field);
    }
    // Calculated fields are brought up to date before the controls are told, so that they redraw
    // with matching values.
    if (m_hasCalcFields) {
        CalculateRow(m_editBuffer);
    }
    DataEvent(TDataEvent::deFieldChange, reinterpret_cast<qintptr>(field));
}

// Recomputes the calculated columns of one buffer. They are set to null first, so that a field the
// handler skips does not keep a value from an earlier calculation.
void TDataSet::CalculateRow(rpc::Row& buffer) {
    for (const auto& f : m_fields) {
        if (f->Calculated() && f->m_column >= 0 && f->m_column < buffer.size()) {
            buffer[f->m_column] = zb::VarNull();
        }
    }
    if (!OnCalcFields) {
        return;
    }
    // The calculation can interrupt an edit, so buffer and state are put back afterwards, also
    // when the handler throws. The state is assigned directly because SetState would clear
    // m_modified and notify the controls.
    rpc::Row* previousBuffer = m_calcBuffer;
    const TDataSetState previousState = m_state;
    m_calcBuffer = &buffer;
    m_state = TDataSetState::dsCalcFields;
    try {
        OnCalcFields(this);
    } catch (...) {
        m_calcBuffer = previousBuffer;
        m_state = previousState;
        throw;
    }
    m_calcBuffer = previousBuffer;
    m_state = previousState;
}

void TDataSet::CalculateStoredRows() {
    if (!m_hasCalcFields || !OnCalcFields) {
        return;
    }
    // Each row is calculated in a copy, and only the calculated columns are written back.
    for (qsizetype row = 0; row < m_store.RowCount(); ++row) {
        rpc::Row buffer = m_store.Row(row);
        CalculateRow(buffer);
        for (const auto& f : m_fields) {
            if (f->Calculated() && f->m_column >= 0) {
                m_store.SetValue(row, f->m_column, buffer.at(f->m_column));
            }
        }
    }
}

// ---- rows for subclasses ----

qint32 TDataSet::AppendRow(const rpc::Row& values) {
    // The number of the new row is its position in the store and stays the same while the dataset
    // is open. The filtered view is not touched; Open or Resync rebuilds it.
    const qint32 row = static_cast<qint32>(m_store.AppendRow(values));
    m_order.push_back(row);
    return row;
}

// Builds a row one value at a time; EndRow completes it and makes it part of the order. Columns
// beyond the data columns are ignored, since those belong to calculated fields.
void TDataSet::AppendValue(int column, const rpc::WireValue& value) {
    if (column < DataColumnCount()) {
        m_store.AppendValue(column, value);
    }
}

qint32 TDataSet::EndRow() {
    const qint32 row = static_cast<qint32>(m_store.EndRow());
    m_order.push_back(row);
    return row;
}

// Takes the rows of an open dataset and closes it. This one must be closed or in the middle of
// InternalOpen, as SetFieldDefs demands.
void TDataSet::TakeRows(TDataSet& source) {
    source.CheckActive();
    SetFieldDefs(source.m_fieldDefs);
    PrepareStore();
    // The whole store can be moved only when both layouts are equal. If either side has calculated
    // columns, for example six columns there against five data columns here, the shown rows are
    // copied one by one and get new numbers.
    if (!m_hasCalcFields && source.m_store.ColumnCount() == DataColumnCount()) {
        m_store = std::move(source.m_store);
        m_order = std::move(source.m_order);
    } else {
        for (const qint32 row : std::as_const(source.m_order))
            AppendRow(source.DataRow(row));
    }
    source.Close();
}

// Returns the data columns only; calculated ones are left out, so the result has the shape of a
// server row.
rpc::Row TDataSet::DataRow(qint32 row) const {
    rpc::Row values;
    values.reserve(DataColumnCount());
    for (int col = 0; col < DataColumnCount(); ++col) {
        values << m_store.Value(row, col);
    }
    return values;
}

void TDataSet::SetDataRow(qint32 row, const rpc::Row& values) {
    for (int col = 0; col < DataColumnCount(); ++col) {
        // A row shorter than the columns is filled up with null: two values for three columns
        // leave the third null.
        m_store.SetValue(row, col, col < values.size() ? values.at(col) : zb::VarNull());
    }
    // The calculated columns depend on the data just written, so they are recomputed at once.
    // Nothing is logged and no control is notified here.
    if (m_hasCalcFields && OnCalcFields) {
        rpc::Row buffer = m_store.Row(row);
        CalculateRow(buffer);
        for (const auto& f : m_fields) {
            if (f->Calculated() && f->m_column >= 0) {
                m_store.SetValue(row, f->m_column, buffer.at(f->m_column));
            }
        }
    }
}

// Puts a row into the order ahead of another one, or at the end when "before" is negative or not
// shown. A row already shown stays where it is.
void TDataSet::ShowRow(qint32 row, qint32 before) {
    if (RowShown(row)) {
        return;
    }
    const qsizetype at = before < 0 ? -1 : m_order.indexOf(before);
    if (at < 0) {
        m_order.push_back(row);
    } else {
        m_order.insert(at, row);
    }
}

void TDataSet::ShowRowInOrder(qint32 row) {
    if (RowShown(row)) {
        return;
    }
    // Places the row ahead of the first one with a higher number: with 0, 1, 3 and 4 shown, row 2
    // goes between 1 and 3.
    const auto at = std::find_if(m_order.begin(), m_order.end(), [&](qint32 r) { return r > row; });
    m_order.insert(at, row);
}

// The values stay in the store, so the row can be shown again later and no other row changes its
// number.
void TDataSet::HideRow(qint32 row) {
    m_order.removeOne(row);
    m_view.removeOne(row);
}

bool TDataSet::RowShown(qint32 row) const {
    return m_order.contains(row);
}

void TDataSet::ClearRows() {
    m_store.Clear();
    m_order.clear();
    m_view.clear();
    m_cursor = 0;
}

// To be called after rows were changed directly. The view is rebuilt first, because the cursor's
// limit comes from the new record count.
void TDataSet::Resync() {
    RebuildView();
    m_cursor = std::clamp(m_cursor, 0, qMax(0, RecordCount() - 1));
    m_bof = IsEmpty();
    m_eof = IsEmpty();
    DataEvent(TDataEvent::deDataSetChange);
}

// Turns the cursor position into a store row number, or -1 when the dataset is closed or shows
// nothing.
qint32 TDataSet::CurrentRow() const {
    const QVector<qint32>& rows = Rows();
    if (m_state == TDataSetState::dsInactive || rows.isEmpty()) {
        return -1;
    }
    return rows.at(std::clamp(m_cursor, 0, static_cast<int>(rows.size()) - 1));
}

// ---- open and close ----

void TDataSet::SetActive(bool active) {
    if (active) {
        Open();
    } else {
        Close();
    }
}

void TDataSet::Open() {
    if (Active()) {
        return;
    }
    if (BeforeOpen) {
        BeforeOpen(this);
    }
    // The steps depend on each other: fields need the loaded columns, calculation needs bound
    // fields, and the filter needs both, since it finds fields by index and may test calculated
    // values.
    try {
        {
            FlagGuard loading(m_loading);
            InternalOpen();
        }
        BindFields();
        CalculateStoredRows();
        m_filterExpression = m_filtered ? CompileFilter(m_filter) : nullptr;
        RebuildView();
    } catch (...) {
        // Whatever step failed, the dataset ends up closed and empty, and the caller gets the
        // original error. AfterOpen does not run.
        InternalClose();
        CloseCleanup();
        throw;
    }
    m_cursor = 0;
    m_bof = true;
    // A freshly opened dataset is at its beginning, and at its end as well only when it has no
    // records.
    m_eof = IsEmpty();
    SetState(TDataSetState::dsBrowse);
    if (AfterOpen) {
        AfterOpen(this);
    }
    if (AfterScroll) {
        AfterScroll(this);
    }
}

void TDataSet::Close() {
    if (!Active()) {
        return;
    }
    if (BeforeClose) {
        BeforeClose(this);
    }
    InternalClose();
    // The state has to be inactive before the event is sent, since that is how DataEvent
    // recognises a closing and delivers it even with controls disabled.
    m_state = TDataSetState::dsInactive;
    m_modified = false;
    DataEvent(TDataEvent::deUpdateState); // controls let go of the fields before they go
    CloseCleanup();
    if (AfterClose) {
        AfterClose(this);
    }
}

// Shared by Close and a failed Open. The compiled filter goes because it refers to fields by
// index; the filter text is kept and compiled again on the next open.
void TDataSet::CloseCleanup() {
    m_state = TDataSetState::dsInactive;
    m_store.Reset({});
    m_order.clear();
    m_view.clear();
    m_viewActive = false;
    m_filterExpression.reset();
    m_editBuffer.clear();
    m_cursor = 0;
    m_bof = true;
    m_eof = true;
    DestroyDynamicFields();
}

void TDataSet::CheckActive() const {
    if (!Active()) {
        dbError(QStringLiteral("%1: No se puede realizar esta operación en un conjunto de datos cerrado")
                    .arg(m_name));
    }
}

void TDataSet::CheckInactive() const {
    if (Active()) {
        dbError(QStringLiteral("%1: No se puede realizar esta operación en un conjunto de datos abierto")
                    .arg(m_name));
    }
}

// ---- navigation ----

int TDataSet::RecordCount() const {
    return static_cast<int>(Rows().size());
}

// Counts from 1. During an insert it is the place the new record will take, and 0 means there are
// no records.
int TDataSet::RecNo() const {
    if (m_state == TDataSetState::dsInsert) {
        return m_insertIndex + 1;
    }
    return IsEmpty() ? 0 : m_cursor + 1;
}

void TDataSet::SetRecNo(int recNo) {
    // Posting may add or drop records, so the pending edit is settled before the target is worked
    // out.
    CheckBrowseMode();
    // Out-of-range numbers are brought to the nearest record: 10 in a dataset of four goes to the
    // fourth.
    const int target = std::clamp(recNo - 1, 0, qMax(0, RecordCount() - 1));
    if (BeforeScroll) {
        BeforeScroll(this);
    }
    const int distance = target - m_cursor;
    m_cursor = target;
    m_bof = IsEmpty();
    m_eof = IsEmpty();
    AfterMove(distance != 0);
}

// AfterScroll runs even when the cursor stayed in place; the controls are told only of a real
// move.
void TDataSet::AfterMove(bool scrolled) {
    if (scrolled) {
        DataEvent(TDataEvent::deDataSetScroll);
    }
    if (AfterScroll) {
        AfterScroll(this);
    }
}

void TDataSet::First() {
    CheckActive();
    CheckBrowseMode();
    if (BeforeScroll) {
        BeforeScroll(this);
    }
    const bool moved = m_cursor != 0;
    m_cursor = 0;
    // Going to the first record through First sets the beginning mark, which SetRecNo(1) does not
    // do.
    m_bof = true;
    m_eof = IsEmpty();
    AfterMove(moved);
}

void TDataSet::Last() {
    CheckActive();
    CheckBrowseMode();
    if (BeforeScroll) {
        BeforeScroll(this);
    }
    const int last = qMax(0, RecordCount() - 1);
    const bool moved = m_cursor != last;
    m_cursor = last;
    m_eof = true;
    m_bof = IsEmpty();
    AfterMove(moved);
}

void TDataSet::Next() {
    MoveBy(1);
}

void TDataSet::Prior() {
    MoveBy(-1);
}

// Moves the cursor and returns the signed distance really covered, which is shorter than asked for
// at either end.
int TDataSet::MoveBy(int distance) {
    CheckActive();
    CheckBrowseMode();
    if (BeforeScroll) {
        BeforeScroll(this);
    }
    // Already past the end in that direction, so nothing moves. BeforeScroll has run by now, but
    // AfterScroll does not follow.
    if ((distance > 0 && m_eof) || (distance < 0 && m_bof) || distance == 0) {
        return 0;
    }
    const int count = RecordCount();
    // Added in 64 bits, so that a very large distance cannot overflow before it is clamped.
    const qint64 wanted = static_cast<qint64>(m_cursor) + distance;
    const int target = static_cast<int>(std::clamp<qint64>(wanted, 0, qMax(0, count - 1)));
    // The marks are set only by trying to go past an end. With five records, moving from position
    // 3 to 4 leaves m_eof false; one more step wants 5, stays on 4, sets m_eof and returns 0.
    // Loops that run until the end rely on this to handle the last record too.
    m_bof = distance < 0 && wanted < 0;
    m_eof = distance > 0 && wanted > count - 1;
    const int moved = target - m_cursor;
    m_cursor = target;
    AfterMove(moved != 0);
    return moved;
}

// A bookmark is the store row number, so inserts, deletes and filter changes do not alter it.
// Closing empties the store, and the number then means nothing.
TBookmark TDataSet::GetBookmark() const {
    return CurrentRow();
}

// Searches the shown rows one after another; -1 means the row is hidden, filtered out or not a
// row.
int TDataSet::FindDisplayIndex(qint32 row) const {
    return row < 0 ? -1 : static_cast<int>(Rows().indexOf(row));
}

void TDataSet::GotoBookmark(TBookmark bookmark) {
    CheckActive();
    CheckBrowseMode(); // a pending post may move records
    const int index = FindDisplayIndex(static_cast<qint32>(bookmark));
    if (index < 0) {
        dbError(QStringLiteral("%1: Registro no encontrado").arg(m_name));
    }
    SetRecNo(index + 1);
}

bool TDataSet::BookmarkValid(TBookmark bookmark) const {
    return Active() && FindDisplayIndex(static_cast<qint32>(bookmark)) >= 0;
}

int TDataSet::CompareBookmarks(TBookmark a, TBookmark b) const {
    if (a == b) {
        return 0;
    }
    // Negative bookmarks sort first. The others compare by where they are shown, not by number:
    // with rows shown as 0, 7, 1, bookmark 7 comes before 1.
    if (a < 0 || b < 0) {
        return a < 0 ? -1 : 1;
    }
    return FindDisplayIndex(static_cast<qint32>(a)) < FindDisplayIndex(static_cast<qint32>(b)) ? -1 : 1;
}

void TDataSet::ResolveKeys(const QString& keyFields, const QVariant& keyValues, QVector<TField*>* fields,
                           QVariantList* values) const {
    for (const QString& name : splitNames(keyFields)) {
        fields->push_back(FieldByName(name));
    }
    // With one key field the value is taken as it is; with several it must be a list of the same
    // length, so "ID;LINE" needs two values and anything else throws.
    if (fields->size() == 1) {
        *values = {keyValues};
    } else {
        *values = keyValues.toList();
    }
    if (values->size() != fields->size()) {
        dbError(QStringLiteral("%1: La cantidad de valores no corresponde a los campos '%2'")
                    .arg(m_name, keyFields));
    }
}

namespace {

bool keyMatches(const QVariant& fieldValue, const QVariant& wanted, rpc::FieldType type,
                TLocateOptions options) {
    const bool fieldNull = zb::VarIsEmptyOrNull(fieldValue);
    // Null is a value that can be searched for, and it matches null only.
    if (zb::VarIsEmptyOrNull(wanted)) {
        return fieldNull;
    }
    if (fieldNull) {
        return false;
    }
    // Text is compared in the format the field type gives both sides. A partial key forces this
    // for every type, so "Mar" finds "Martes" and "20" finds the number 2015.
    if (type == rpc::FieldType::String || type == rpc::FieldType::Memo || options.loPartialKey ||
        fieldValue.typeId() == QMetaType::QString) {
        const QString a = TField::FormatValue(fieldValue, type);
        const QString b = TField::FormatValue(wanted, type);
        const Qt::CaseSensitivity cs = options.loCaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
        return options.loPartialKey ? a.startsWith(b, cs) : a.compare(b, cs) == 0;
    }
    // Both sides become date-times, so a plain date equals midnight of that day.
    if (fieldValue.typeId() == QMetaType::QDate || fieldValue.typeId() == QMetaType::QDateTime) {
        return fieldValue.toDateTime() == wanted.toDateTime();
    }
    // Numeric types are mixed freely here: an integer 2 equals a double 2.0.
    bool okA = false;
    bool okB = false;
    const double a = fieldValue.toDouble(&okA);
    const double b = wanted.toDouble(&okB);
    if (okA && okB) {
        return a == b;
    }
    return fieldValue == wanted;
}

} // namespace

// Key values in the fields' own types, so that "15/01/2020" finds a date and "2" an integer; false when a
// value cannot be one (no record can match it).
bool TDataSet::NormalizeKeys(const QVector<TField*>& fields, QVariantList& values,
                             TLocateOptions options) const {
    if (options.loPartialKey) {
        return true; // compared as text
    }
    for (int k = 0; k < fields.size(); ++k) {
        if (fields[k]->FieldKind() == TFieldKind::fkLookup || zb::VarIsEmptyOrNull(values[k])) {
            continue;
        }
        try {
            values[k] = fields[k]->Normalize(values[k]);
        } catch (const zb::EConvertError&) {
            // A value the field cannot take is reported as no match instead of as an error.
            return false;
        }
    }
    return true;
}

// Returns the position of the first match among the shown rows, not its store number. It checks
// each record in turn and stops comparing at the first key that differs, so its cost grows with
// the number of records.
int TDataSet::FindRow(const QVector<TField*>& fields, const QVariantList& values,
                      TLocateOptions options) const {
    const QVector<qint32>& rows = Rows();
    for (int i = 0; i < rows.size(); ++i) {
        bool all = true;
        for (int k = 0; k < fields.size() && all; ++k) {
            all = keyMatches(ValueAt(fields[k], rows[i], nullptr), values[k], fields[k]->DataType(), options);
        }
        if (all) {
            return i;
        }
    }
    return -1;
}

// Moves to the first matching record, or returns false with the cursor where it was. A pending
// edit is posted or cancelled first in either case.
bool TDataSet::Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options) {
    CheckActive();
    CheckBrowseMode();
    QVector<TField*> fields;
    QVariantList values;
    ResolveKeys(keyFields, keyValues, &fields, &values);
    const int index = NormalizeKeys(fields, values, options) ? FindRow(fields, values, options) : -1;
    if (index < 0) {
        return false;
    }
    SetRecNo(index + 1);
    return true;
}

// Finds values without moving the cursor, posting edits or raising events, which lets ValueAt call
// it while another dataset is being drawn. One result field gives a plain value, several give a
// list, and no match or a closed dataset gives null.
QVariant TDataSet::Lookup(const QString& keyFields, const QVariant& keyValues,
                          const QString& resultFields) const {
    if (!Active()) {
        return zb::VarNull();
    }
    QVector<TField*> fields;
    QVariantList values;
    ResolveKeys(keyFields, keyValues, &fields, &values);
    QVector<TField*> results;
    for (const QString& name : splitNames(resultFields)) {
        results << FieldByName(name);
    }
    const int index = NormalizeKeys(fields, values, {}) ? FindRow(fields, values, {}) : -1;
    if (index < 0) {
        return zb::VarNull();
    }
    const qint32 row = Rows().at(index);
    if (results.size() == 1) {
        return ValueAt(results.first(), row, nullptr);
    }
    QVariantList list;
    for (const TField* r : results) {
        list << ValueAt(r, row, nullptr);
    }
    return list;
}

// ---- filter ----

std::unique_ptr<TFilterExpression> TDataSet::CompileFilter(const QString& text) const {
    // A blank filter compiles to null, which RowMatchesFilter takes as accepting each row. Names
    // become field indexes here, and case sensitivity is fixed at this point too, so a change of
    // either needs a new compilation.
    if (text.trimmed().isEmpty()) {
        return nullptr;
    }
    return std::make_unique<TFilterExpression>(
        text,
        [this](const QString& name) {
            const TField* f = FindField(name);
            return f ? f->Index() : -1;
        },
        m_filterCaseInsensitive);
}

bool TDataSet::RowMatchesFilter(qint32 row, const rpc::Row* buffer) const {
    if (!m_filterExpression) {
        return true;
    }
    return m_filterExpression->Matches([&](int index) { return ValueAt(Fields(index), row, buffer); });
}

void TDataSet::RebuildView() {
    m_view.clear();
    // Tells "no filter" apart from "a filter that no row passes", as m_view is empty in both
    // cases.
    m_viewActive = m_filtered && m_filterExpression != nullptr;
    if (!m_viewActive) {
        return;
    }
    // Follows m_order, so filtered records keep their relative order.
    for (const qint32 row : m_order) {
        if (RowMatchesFilter(row, nullptr)) {
            m_view.push_back(row);
        }
    }
}

void TDataSet::SetFilter(const QString& filter) {
    if (Active() && m_filtered) {
        CheckBrowseMode();
        // Compiled before the text is stored: if the new filter has an error, the old one stays in
        // force. On a closed or unfiltered dataset only the text is kept, and an error shows up
        // when the filter is put to use.
        m_filterExpression = CompileFilter(filter);
        m_filter = filter;
        RebuildView();
        First();
        DataEvent(TDataEvent::deDataSetChange);
        return;
    }
    m_filter = filter;
}

void TDataSet::SetFiltered(bool filtered) {
    if (filtered == m_filtered) {
        return;
    }
    if (Active()) {
        CheckBrowseMode();
        // m_filtered changes only after a successful compilation, so a bad filter leaves the
        // dataset as it was.
        m_filterExpression = filtered ? CompileFilter(m_filter) : nullptr;
        m_filtered = filtered;
        RebuildView();
        First();
        DataEvent(TDataEvent::deDataSetChange);
        return;
    }
    m_filtered = filtered;
}

void TDataSet::SetFilterCaseInsensitive(bool value) {
    m_filterCaseInsensitive = value;
    if (Active() && m_filtered) {
        // Setting the same text again compiles it with the new case rule and rebuilds the view.
        SetFilter(m_filter);
    }
}

// ---- controls ----

void TDataSet::DisableControls() {
    // Calls nest, and each one needs its own EnableControls.
    ++m_disableCount;
}

void TDataSet::EnableControls() {
    // Only the call that brings the count to 0 goes on; a surplus call does nothing.
    if (m_disableCount == 0 || --m_disableCount > 0) {
        return;
    }
    // However many events were held back, the controls get at most one of each kind. The flags are
    // cleared before sending, so events raised by the handlers start afresh.
    const bool state = std::exchange(m_pendingState, false);
    const bool change = std::exchange(m_pendingChange, false);
    if (state) {
        DataEvent(TDataEvent::deUpdateState);
    }
    if (change || state) {
        DataEvent(TDataEvent::deDataSetChange);
    }
}

void TDataSet::DataEvent(TDataEvent event, qintptr info) {
    // Closing is always told at once, disabled controls or not: they must let go of fields about to go.
    const bool closing = event == TDataEvent::deUpdateState && m_state == TDataSetState::dsInactive;
    if (m_disableCount > 0 && !closing) {
        if (event == TDataEvent::deUpdateState) {
            m_pendingState = true;
        } else if (event != TDataEvent::deUpdateRecord && event != TDataEvent::deCheckBrowseMode) {
            m_pendingChange = true;
        }
        return;
    }
    // A handler may attach or detach sources. The copy keeps the loop valid, and the search in the
    // live list skips a source that has gone in the meantime.
    const auto sources = m_dataSources;
    for (TDataSource* source : sources) {
        if (std::find(m_dataSources.begin(), m_dataSources.end(), source) != m_dataSources.end()) {
            source->DataEvent(event, info);
        }
    }
}

void TDataSet::AttachDataSource(TDataSource* source) {
    m_dataSources.push_back(source);
}

void TDataSet::DetachDataSource(TDataSource* source) {
    m_dataSources.erase(std::remove(m_dataSources.begin(), m_dataSources.end(), source), m_dataSources.end());
}

// ---- editing ----

void TDataSet::SetState(TDataSetState state) {
    if (state != m_state) {
        m_state = state;
        // Each new state starts unmodified, so m_modified speaks only of the current edit.
        m_modified = false;
        DataEvent(TDataEvent::deUpdateState);
    }
}

// Ends a pending edit before anything that moves or reorders records. The controls first hand over
// what was typed, which may set m_modified; a changed record is then posted and an untouched one
// cancelled. An error while posting reaches the caller, which then does not move.
void TDataSet::CheckBrowseMode() {
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert) {
        UpdateRecord();
        if (m_modified) {
            Post();
        } else {
            Cancel();
        }
    }
}

void TDataSet::UpdateRecord() {
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert) {
        dbError(
            QStringLiteral("%1: El conjunto de datos no está en modo de edición o inserción").arg(m_name));
    }
    DataEvent(TDataEvent::deUpdateRecord);
}

void TDataSet::Insert() {
    BeginInsertAppend(false);
}

void TDataSet::Append() {
    BeginInsertAppend(true);
}

void TDataSet::BeginInsertAppend(bool append) {
    CheckActive();
    CheckBrowseMode();
    if (!CanModify()) {
        dbError(QStringLiteral("%1: No se puede modificar un conjunto de datos de solo lectura").arg(m_name));
    }
    if (BeforeInsert) {
        BeforeInsert(this);
    }
    if (BeforeScroll) {
        BeforeScroll(this);
    }
    // Insert takes the cursor's position and Append the end: on position 2 of five records that is
    // 2 or 5. The cursor itself does not move, so Cancel can return to it.
    m_insertIndex = append || IsEmpty() ? RecordCount() : m_cursor;
    // As wide as the store, so that calculated columns have room as well.
    m_editBuffer = rpc::Row(m_store.ColumnCount(), zb::VarNull());
    SetState(TDataSetState::dsInsert);
    try {
        if (OnNewRecord) {
            OnNewRecord(this);
        }
        if (m_hasCalcFields) {
            CalculateRow(m_editBuffer);
        }
    } catch (...) {
        // When a handler fails, the new record is dropped and the dataset returns to browsing.
        m_editBuffer.clear();
        SetState(TDataSetState::dsBrowse);
        DataEvent(TDataEvent::deDataSetChange);
        throw;
    }
    // Defaults set by OnNewRecord do not count as changes, so leaving a new record without
    // touching it discards it.
    m_modified = false;
    m_bof = false;
    m_eof = false;
    DataEvent(TDataEvent::deDataSetChange);
    if (AfterInsert) {
        AfterInsert(this);
    }
    if (AfterScroll) {
        AfterScroll(this);
    }
}

void TDataSet::Edit() {
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert) {
        return;
    }
    CheckActive();
    // With no record to edit, editing starts a new one instead.
    if (IsEmpty()) {
        Insert();
        return;
    }
    if (!CanModify()) {
        dbError(QStringLiteral("%1: No se puede modificar un conjunto de datos de solo lectura").arg(m_name));
    }
    if (BeforeEdit) {
        BeforeEdit(this);
    }
    // The store is not altered until Post. The buffer is filled before the state changes, because
    // controls read from it as soon as they hear of the edit state.
    m_editBuffer = m_store.Row(CurrentRow());
    SetState(TDataSetState::dsEdit);
    DataEvent(TDataEvent::deRecordChange);
    if (AfterEdit) {
        AfterEdit(this);
    }
}

void TDataSet::CheckRequiredFields() {
    for (const auto& f : m_fields) {
        // Read-only fields are passed over, since SetFieldValue would not let anyone fill them.
        if (f->Required() && !f->ReadOnly() && f->FieldKind() == TFieldKind::fkData &&
            zb::VarIsEmptyOrNull(m_editBuffer.value(f->m_column))) {
            dbError(QStringLiteral("El campo '%1' debe tener un valor").arg(f->DisplayLabel()));
        }
    }
}

void TDataSet::Post() {
    UpdateRecord();
    // The controls answering UpdateRecord can end the edit themselves, so the state is checked
    // again.
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert) {
        return;
    }
    DataEvent(TDataEvent::deCheckBrowseMode);
    if (BeforePost) {
        BeforePost(this);
    }
    // Checked after BeforePost, which gives the handler a chance to fill in missing values. If
    // either one throws, the buffer and the edit state remain.
    CheckRequiredFields();
    InternalPost();
    m_editBuffer.clear();
    SetState(TDataSetState::dsBrowse);
    m_bof = false;
    m_eof = false;
    DataEvent(TDataEvent::deDataSetChange);
    if (AfterPost) {
        AfterPost(this);
    }
}

void TDataSet::InternalPost() {
    if (m_state == TDataSetState::dsEdit) {
        const qint32 row = CurrentRow();
        // Copied before the store is overwritten; the subclass needs the old values for
        // RecordModified.
        const rpc::Row oldValues = DataRow(row);
        for (int col = 0; col < m_store.ColumnCount(); ++col) {
            m_store.SetValue(row, col, m_editBuffer.value(col, zb::VarNull()));
        }
        RecordModified(row, oldValues);
        // An edited record that no longer passes the filter disappears, and the one after it takes
        // its position under the cursor.
        if (m_viewActive && !RowMatchesFilter(row, nullptr)) {
            m_view.removeOne(row);
            m_cursor = std::clamp(m_cursor, 0, qMax(0, RecordCount() - 1));
        }
        return;
    }
    const QVector<qint32>& rows = Rows();
    // The row now at the insert position serves as the anchor in m_order, whose positions differ
    // from those of a filtered view. If the view shows rows 4 and 7 and the insert position is 1,
    // the new row goes directly ahead of 7 in both lists.
    const qint32 before = m_insertIndex < rows.size() ? rows.at(m_insertIndex) : -1;
    const qint32 row = static_cast<qint32>(m_store.AppendRow(m_editBuffer));
    ShowRow(row, before);
    if (m_viewActive) {
        if (RowMatchesFilter(row, nullptr)) {
            m_view.insert(m_insertIndex, row);
            m_cursor = m_insertIndex;
        } else {
            // The new record is stored and reported to the subclass even if the filter hides it;
            // the cursor then rests on a neighbour.
            m_cursor = std::clamp(m_insertIndex, 0, qMax(0, RecordCount() - 1));
        }
    } else {
        m_cursor = m_insertIndex;
    }
    RecordInserted(row);
}

// The store was never touched, so dropping the buffer undoes the edit. The scroll handlers run
// only for an insert, because only then does the current record change.
void TDataSet::Cancel() {
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert) {
        return;
    }
    if (BeforeCancel) {
        BeforeCancel(this);
    }
    const bool wasInsert = m_state == TDataSetState::dsInsert;
    if (wasInsert && BeforeScroll) {
        BeforeScroll(this);
    }
    m_editBuffer.clear();
    SetState(TDataSetState::dsBrowse);
    m_cursor = std::clamp(m_cursor, 0, qMax(0, RecordCount() - 1));
    m_bof = IsEmpty();
    m_eof = IsEmpty();
    DataEvent(TDataEvent::deDataSetChange);
    if (AfterCancel) {
        AfterCancel(this);
    }
    if (wasInsert && AfterScroll) {
        AfterScroll(this);
    }
}

void TDataSet::Delete() {
    CheckActive();
    // A new record is not in the store yet, so deleting it means cancelling it.
    if (m_state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (IsEmpty()) {
        dbError(QStringLiteral("%1: No se puede realizar esta operación en un conjunto de datos vacío")
                    .arg(m_name));
    }
    if (!CanModify()) {
        dbError(QStringLiteral("%1: No se puede modificar un conjunto de datos de solo lectura").arg(m_name));
    }
    DataEvent(TDataEvent::deCheckBrowseMode);
    if (BeforeDelete) {
        BeforeDelete(this);
    }
    if (BeforeScroll) {
        BeforeScroll(this);
    }
    // Read after the handlers above, since they may have ended the edit.
    const bool wasEditing = m_state == TDataSetState::dsEdit;
    if (wasEditing) {
        // The record goes: what was typed into it goes with it.
        m_editBuffer.clear();
        // Assigned directly to keep the controls quiet until the row is gone; the state event
        // follows further down.
        m_state = TDataSetState::dsBrowse;
        m_modified = false;
    }
    try {
        InternalDelete();
    } catch (...) {
        // The record may be gone here even though what came after failed (a failed automatic apply):
        // the controls must show what the dataset now holds.
        DataEvent(TDataEvent::deDataSetChange);
        throw;
    }
    if (wasEditing) {
        DataEvent(TDataEvent::deUpdateState);
    }
    DataEvent(TDataEvent::deDataSetChange);
    if (AfterDelete) {
        AfterDelete(this);
    }
    if (AfterScroll) {
        AfterScroll(this);
    }
}

// Hides the row instead of erasing it and passes its values on. The cursor keeps its position, so
// the next record becomes current; after deleting the last of four, it drops from 3 to 2.
// RecordDeleted comes last, when the dataset is already consistent.
void TDataSet::InternalDelete() {
    const qint32 row = CurrentRow();
    const rpc::Row oldValues = DataRow(row);
    HideRow(row);
    m_cursor = std::clamp(m_cursor, 0, qMax(0, RecordCount() - 1));
    m_bof = IsEmpty();
    m_eof = IsEmpty();
    RecordDeleted(row, oldValues);
}

void TDataSet::Refresh() {
    CheckActive();
    CheckBrowseMode();
    // The position is restored by number, not by key, so another record may be current if the rows
    // changed. SetRecNo limits it when fewer rows come back: 8 becomes 5 in a dataset of five.
    const int recNo = RecNo();
    Close();
    Open();
    if (recNo > 1) {
        SetRecNo(recNo);
    }
}

// ---- what grids show ----

int TDataSet::DisplayRecordCount() const {
    // A record being inserted takes up a line of its own before it is posted.
    return RecordCount() + (m_state == TDataSetState::dsInsert ? 1 : 0);
}

int TDataSet::ActiveDisplayIndex() const {
    if (m_state == TDataSetState::dsInsert) {
        return m_insertIndex;
    }
    return IsEmpty() || !Active() ? -1 : m_cursor;
}

QVariant TDataSet::DisplayValue(int displayIndex, const TField* field) const {
    if (m_state == TDataSetState::dsInsert) {
        if (displayIndex == m_insertIndex) {
            return ValueAt(field, -1, &m_editBuffer);
        }
        if (displayIndex > m_insertIndex) {
            --displayIndex;
        }
    } else if (m_state == TDataSetState::dsEdit && displayIndex == m_cursor) {
        return ValueAt(field, -1, &m_editBuffer);
    }
    const QVector<qint32>& rows = Rows();
    if (displayIndex < 0 || displayIndex >= rows.size()) {
        return zb::VarNull();
    }
    return ValueAt(field, rows.at(displayIndex), nullptr);
}

QString TDataSet::DisplayText(int displayIndex, const TField* field) const {
    QString text = TField::FormatValue(DisplayValue(displayIndex, field), field->DataType());
    // The handler gets the formatted text and may replace it.
    if (field->OnGetText) {
        field->OnGetText(const_cast<TField*>(field), text, true);
    }
    return text;
}

void TDataSet::GotoDisplayIndex(int displayIndex) {
    // Tested before anything is posted, so choosing the line already active does not end its edit.
    if (displayIndex == ActiveDisplayIndex()) {
        return;
    }
    CheckBrowseMode();
    SetRecNo(displayIndex + 1);
}
