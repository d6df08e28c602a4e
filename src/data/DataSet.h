#pragma once
// The dataset: fields over rows held in memory, a cursor, the states browse, edit and insert with their
// events, a row filter, bookmarks and searches, and the data sources that keep controls in step.
// Subclasses fill the rows (TClientDataSet from the application server or a file) and keep the change log.
#include "data/Field.h"
#include "data/RecordStore.h"
#include "platform/core/Errors.h"
#include "rpc/RpcTypes.h"
#include <QHash>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <vector>

class TDataSource;
class TFilterExpression;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields };

enum class TDataEvent {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
};

struct TLocateOptions {
    bool loCaseInsensitive = false;
    bool loPartialKey = false;
};

// Raised by an event handler to abandon an operation without a message (the platform's silent Abort):
// a BeforeDelete that asked the user and got "No". Controls and the navigator drop it silently.
class EAbort : public zb::Exception {
public:
    EAbort() : zb::Exception(QStringLiteral("Operación cancelada")) {}
};

// A bookmark names one record for as long as the dataset stays open; -1 names none.
using TBookmark = qint64;

class TDataSet {
public:
    using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;

    TDataSet();
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    const QString& Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }

    // Fields. Persistent fields are declared while the dataset is closed and are kept when it closes.
    TField* CreateField(const QString& name, rpc::FieldType type, int size = 0,
                        TFieldKind kind = TFieldKind::fkData);
    void DeleteField(TField* field);
    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    TField* Fields(int index) const { return m_fields.at(static_cast<size_t>(index)).get(); }
    TField* FindField(const QString& name) const;   // case-insensitive; null when absent
    TField* FieldByName(const QString& name) const; // raises EDatabaseError when absent
    QStringList FieldNames() const;

    // Column definitions of the rows (from the server's packet, a file, or set for CreateDataSet).
    const QVector<rpc::FieldDef>& FieldDefs() const { return m_fieldDefs; }
    void SetFieldDefs(const QVector<rpc::FieldDef>& defs);
    void AddFieldDef(const QString& name, rpc::FieldType type, int size = 0, bool required = false);

    bool Active() const { return m_state != TDataSetState::dsInactive; }
    void SetActive(bool active);
    void Open();
    void Close();
    TDataSetState State() const { return m_state; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    virtual bool CanModify() const { return Active() && !m_readOnly; }
    bool Modified() const { return m_modified; }

    // Navigation.
    bool IsEmpty() const { return RecordCount() == 0; }
    int RecordCount() const;
    int RecNo() const; // from 1; 0 when there is no record
    void SetRecNo(int recNo);
    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);

    TBookmark GetBookmark() const;
    void GotoBookmark(TBookmark bookmark); // raises EDatabaseError for a record that no longer shows
    bool BookmarkValid(TBookmark bookmark) const;
    void FreeBookmark(TBookmark) {}
    int CompareBookmarks(TBookmark a, TBookmark b) const;

    // keyFields: names separated by ';'; keyValues: one value, or a list with one value per name.
    bool Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options = {});
    QVariant Lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields) const;

    const QString& Filter() const { return m_filter; }
    void SetFilter(const QString& filter);
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool filtered);
    bool FilterCaseInsensitive() const { return m_filterCaseInsensitive; }
    void SetFilterCaseInsensitive(bool value);

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // Editing.
    void Insert();
    void Append();
    void Edit();
    virtual void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode(); // posts or cancels a pending edit
    void UpdateRecord();    // asks the controls to write what the user typed
    virtual void Refresh();

    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;

    // What grids show: the records in order, plus the record being inserted at its place.
    int DisplayRecordCount() const;
    int ActiveDisplayIndex() const; // -1 when there is no current record
    QVariant DisplayValue(int displayIndex, const TField* field) const;
    QString DisplayText(int displayIndex, const TField* field) const;
    void GotoDisplayIndex(int displayIndex);

    // Used by fields and data sources.
    QVariant GetFieldValue(const TField* field) const;
    bool FieldIsNull(const TField* field) const; // without reading the value
    // A stored text or integer as AsString gives it, read without a variant; false when it is not one.
    bool StoredText(const TField* field, QString* text) const;
    // A stored date or local date-time as its parts (*time invalid for a date); false when it is not one.
    bool StoredMoment(const TField* field, QDate* date, QTime* time) const;
    void SetFieldValue(TField* field, const QVariant& value);
    void AttachDataSource(TDataSource* source);
    void DetachDataSource(TDataSource* source);

protected:
    // Fills the rows: call SetFieldDefs (or keep the declared ones), then AppendRow for each row.
    virtual void InternalOpen() = 0;
    virtual void InternalClose() {}
    virtual void InternalPost();
    virtual void InternalDelete();

    // The change log of a subclass hears of every change to the rows.
    virtual void RecordInserted(qint32 row) { Q_UNUSED(row); }
    virtual void RecordModified(qint32 row, const rpc::Row& oldValues) {
        Q_UNUSED(row);
        Q_UNUSED(oldValues);
    }
    virtual void RecordDeleted(qint32 row, const rpc::Row& oldValues) {
        Q_UNUSED(row);
        Q_UNUSED(oldValues);
    }

    // For subclasses that fill or rework the rows.
    void PrepareStore();                      // columns from the field definitions and calculated fields
    qint32 AppendRow(const rpc::Row& values); // a row of the data columns, shown at the end
    // The same value by value, as rows are decoded: the data columns in order, then EndRow.
    void AppendValue(int column, const rpc::WireValue& value);
    qint32 EndRow();
    // While opening: the field definitions and shown rows of another open dataset, moved here without a
    // copy when the columns allow; the other is closed.
    void TakeRows(TDataSet& source);
    int DataColumnCount() const { return static_cast<int>(m_fieldDefs.size()); }
    rpc::Row DataRow(qint32 row) const; // the data columns of a stored row
    void SetDataRow(qint32 row, const rpc::Row& values);
    void ShowRow(qint32 row,
                 qint32 before);     // puts a stored row back in order, before another (-1: at the end)
    void ShowRowInOrder(qint32 row); // back among the rows stored before and after it
    void HideRow(qint32 row);
    const QVector<qint32>& ShownRows() const { return m_order; }
    bool RowShown(qint32 row) const;
    void ClearRows(); // every row gone; the dataset stays as it is
    void Resync();    // after rows changed behind the cursor: filter again and notify
    void DataEvent(TDataEvent event, qintptr info = 0);
    void CheckActive() const;
    void CheckInactive() const;
    qint32 CurrentRow() const;
    bool m_loading = false; // rows being filled: no calculated fields yet

private:
    const QVector<qint32>& Rows() const { return m_viewActive ? m_view : m_order; }
    void BindFields();
    void DestroyDynamicFields();
    void CalculateRow(rpc::Row& buffer);
    void CalculateStoredRows();
    void RebuildView();
    bool RowMatchesFilter(qint32 row, const rpc::Row* buffer) const;
    QVariant ValueAt(const TField* field, qint32 row, const rpc::Row* buffer) const;
    std::unique_ptr<TFilterExpression> CompileFilter(const QString& text) const;
    void BeginInsertAppend(bool append);
    void SetState(TDataSetState state);
    void AfterMove(bool scrolled);
    void CheckRequiredFields();
    int FindDisplayIndex(qint32 row) const;
    bool NormalizeKeys(const QVector<TField*>& fields, QVariantList& values, TLocateOptions options) const;
    int FindRow(const QVector<TField*>& fields, const QVariantList& values, TLocateOptions options) const;
    void ResolveKeys(const QString& keyFields, const QVariant& keyValues, QVector<TField*>* fields,
                     QVariantList* values) const;
    void CloseCleanup();

    QString m_name;
    std::vector<std::unique_ptr<TField>> m_fields;
    QHash<QString, TField*> m_fieldsByName; // upper-case name
    QVector<rpc::FieldDef> m_fieldDefs;
    TRecordStore m_store;
    QVector<qint32> m_order; // stored rows that are shown, in order
    QVector<qint32> m_view;  // those that pass the filter, when it applies
    bool m_viewActive = false;
    std::unique_ptr<TFilterExpression> m_filterExpression;
    int m_cursor = 0;
    bool m_bof = true;
    bool m_eof = true;
    TDataSetState m_state = TDataSetState::dsInactive;
    bool m_readOnly = false;
    bool m_modified = false;
    rpc::Row m_editBuffer;            // every store column of the record being edited or inserted
    int m_insertIndex = 0;            // where the record being inserted shows
    rpc::Row* m_calcBuffer = nullptr; // the record the calculated-fields event works on
    QString m_filter;
    bool m_filtered = false;
    bool m_filterCaseInsensitive = false;
    int m_disableCount = 0;
    bool m_pendingChange = false;
    bool m_pendingState = false;
    bool m_hasCalcFields = false;
    std::vector<TDataSource*> m_dataSources;
    const TField* m_validating = nullptr;
    QVariant m_validatingValue;
};
