#pragma once
// The link between a dataset and the controls that show it. A data source forwards the dataset's events to
// its data links; a field data link binds one control to one field.
#include "data/DataSet.h"
#include <QString>
#include <functional>
#include <vector>

class TDataLink;

class TDataSource {
public:
    TDataSource() = default;
    virtual ~TDataSource();
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    const QString& Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }
    TDataSet* DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet* dataSet);
    bool AutoEdit() const { return m_autoEdit; }
    void SetAutoEdit(bool value) { m_autoEdit = value; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value);
    TDataSetState State() const;
    void Edit(); // puts the dataset into edit state when AutoEdit allows it

    std::function<void(TDataSource* Sender)> OnStateChange;
    std::function<void(TDataSource* Sender, TField* Field)> OnDataChange;
    std::function<void(TDataSource* Sender)> OnUpdateData;

    // Called by the dataset.
    void DataEvent(TDataEvent event, qintptr info);
    void DataSetDestroyed();
    // Called by data links.
    void AddLink(TDataLink* link);
    void RemoveLink(TDataLink* link);

private:
    QString m_name;
    TDataSet* m_dataSet = nullptr;
    bool m_autoEdit = true;
    bool m_enabled = true;
    std::vector<TDataLink*> m_links;
};

class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return m_dataSource; }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const;
    bool Active() const; // the data source has an open dataset and is enabled
    bool Editing() const { return m_editing; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool value);
    bool Edit(); // puts the dataset into edit state when the source allows it; true when editing

    // Called by the data source.
    void DataEvent(TDataEvent event, qintptr info);
    void DataSourceDestroyed();

protected:
    virtual void ActiveChanged() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int distance) {
        Q_UNUSED(distance);
        DataSetChanged();
    }
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField* field) { Q_UNUSED(field); }
    virtual void EditingChanged() {}
    virtual void UpdateData() {}
    virtual void CheckBrowseMode() {}

private:
    void UpdateState();

    TDataSource* m_dataSource = nullptr;
    bool m_active = false;
    bool m_editing = false;
    bool m_readOnly = false;
};

// Binds a control to one field: the control shows the field on every data change and writes the user's
// value back when the record is written.
class TFieldDataLink : public TDataLink {
public:
    const QString& FieldName() const { return m_fieldName; }
    void SetFieldName(const QString& name);
    TField* Field() const { return m_field; }
    bool CanModify() const;
    bool Modified() const { return m_modified; }
    void SetModified() { m_modified = true; } // the control's value differs from the field's
    void Reset();                             // shows the field's value again, forgetting the user's
    void UpdateRecordNow();                   // writes the control's value to the field now

    std::function<void()> OnDataChange;
    std::function<void()> OnEditingChange;
    std::function<void()> OnUpdateData;
    std::function<void()> OnActiveChange;

protected:
    void ActiveChanged() override;
    void LayoutChanged() override;
    void RecordChanged(TField* field) override;
    void EditingChanged() override;
    void UpdateData() override;

private:
    void UpdateField();

    QString m_fieldName;
    TField* m_field = nullptr;
    bool m_modified = false;
};
