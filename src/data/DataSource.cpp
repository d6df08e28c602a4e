/*
 * Carries a dataset's events to the controls that show it. A data source takes each event from its
 * dataset, hands it to its links and then calls its own handlers. A link turns state updates into
 * its active and editing flags and lets the other events through to its virtual hooks only while
 * active. The field link uses those hooks to find its field by name and to tell its control when
 * to redraw or write back. The pointers between source and link own nothing, so whichever side
 * dies first has to let the other know.
 */
#include "data/DataSource.h"
#include <algorithm>

TDataSource::~TDataSource() {
    // Whoever handled the events may be gone already: a source being destroyed tells nobody but its links.
    OnStateChange = nullptr;
    OnDataChange = nullptr;
    OnUpdateData = nullptr;
    // Detaching while the links are still registered lets them go inactive and drop their fields
    // before the source itself is taken from them below.
    SetDataSet(nullptr);
    const auto links = m_links;
    for (TDataLink* link : links) {
        link->DataSourceDestroyed();
    }
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == m_dataSet) {
        return;
    }
    if (m_dataSet) {
        // Links let go of the old dataset first, even when the new one is just as open.
        m_dataSet->DetachDataSource(this);
        // Cleared before the event so that State() answers dsInactive. With a single event after a
        // swap between two open datasets, UpdateState would see no change and field links would
        // keep pointers into the old one.
        m_dataSet = nullptr;
        DataEvent(TDataEvent::deUpdateState, 0);
    }
    m_dataSet = dataSet;
    if (m_dataSet) {
        m_dataSet->AttachDataSource(this);
        DataEvent(TDataEvent::deUpdateState, 0);
    }
}

void TDataSource::SetEnabled(bool value) {
    if (value != m_enabled) {
        m_enabled = value;
        DataEvent(TDataEvent::deUpdateState, 0);
    }
}

TDataSetState TDataSource::State() const {
    // A disabled source reports dsInactive even over an open dataset, which is how disabling it
    // makes its links inactive.
    return m_dataSet && m_enabled ? m_dataSet->State() : TDataSetState::dsInactive;
}

void TDataSource::Edit() {
    // Only a browsing dataset is switched; one already editing or inserting is left as it is.
    if (m_autoEdit && m_dataSet && m_dataSet->State() == TDataSetState::dsBrowse) {
        m_dataSet->Edit();
    }
}

void TDataSource::DataEvent(TDataEvent event, qintptr info) {
    const auto links = m_links; // a handler may add or remove links
    for (TDataLink* link : links) {
        // The copy may hold a link that an earlier handler removed and destroyed, so its address
        // is looked up before it is used. A link added during the loop misses this event.
        if (std::find(m_links.begin(), m_links.end(), link) != m_links.end()) {
            link->DataEvent(event, info);
        }
    }
    switch (event) {
    case TDataEvent::deUpdateState:
        if (OnStateChange) {
            OnStateChange(this);
        }
        break;
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
        if (OnDataChange) {
            // Only deFieldChange carries a field in info; for the other events the handler gets
            // null.
            OnDataChange(this,
                         event == TDataEvent::deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
        }
        break;
    case TDataEvent::deUpdateRecord:
        if (OnUpdateData) {
            OnUpdateData(this);
        }
        break;
    case TDataEvent::deCheckBrowseMode:
        break;
    }
}

void TDataSource::DataSetDestroyed() {
    // The dataset is going away, so it is not asked to detach; the pointer is cleared first so
    // that the links find no dataset.
    m_dataSet = nullptr;
    DataEvent(TDataEvent::deUpdateState, 0);
}

void TDataSource::AddLink(TDataLink* link) {
    m_links.push_back(link);
}

void TDataSource::RemoveLink(TDataLink* link) {
    m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}

TDataLink::~TDataLink() {
    if (m_dataSource) {
        m_dataSource->RemoveLink(this);
    }
}

void TDataLink::SetDataSource(TDataSource* source) {
    if (source == m_dataSource) {
        return;
    }
    if (m_dataSource) {
        m_dataSource->RemoveLink(this);
    }
    m_dataSource = source;
    if (m_dataSource) {
        m_dataSource->AddLink(this);
    }
    UpdateState();
}

TDataSet* TDataLink::DataSet() const {
    return m_dataSource ? m_dataSource->DataSet() : nullptr;
}

bool TDataLink::Active() const {
    return m_dataSource && m_dataSource->State() != TDataSetState::dsInactive;
}

void TDataLink::SetReadOnly(bool value) {
    if (value != m_readOnly) {
        m_readOnly = value;
        UpdateState();
    }
}

bool TDataLink::Edit() {
    if (!m_readOnly && m_dataSource) {
        m_dataSource->Edit();
    }
    // This is the flag last set by UpdateState, so it turns true only after the dataset's change
    // of state has come back here as an event.
    return m_editing;
}

void TDataLink::DataSourceDestroyed() {
    m_dataSource = nullptr;
    UpdateState();
}

// Compares the present state with the stored flags and calls a hook only when one differs. Going
// from dsBrowse to dsEdit calls EditingChanged alone. Each flag is stored before its hook runs, so
// a nested call does not report the same change twice.
void TDataLink::UpdateState() {
    const bool active = Active();
    if (active != m_active) {
        m_active = active;
        ActiveChanged();
    }
    // Read after ActiveChanged, whose handlers may have changed the state.
    const TDataSetState state = m_dataSource ? m_dataSource->State() : TDataSetState::dsInactive;
    const bool editing = !m_readOnly && (state == TDataSetState::dsEdit || state == TDataSetState::dsInsert);
    if (editing != m_editing) {
        m_editing = editing;
        EditingChanged();
    }
}

void TDataLink::DataEvent(TDataEvent event, qintptr info) {
    if (event == TDataEvent::deUpdateState) {
        UpdateState();
        return;
    }
    // State updates are handled above this test because they are what makes an inactive link
    // active again.
    if (!m_active) {
        return;
    }
    switch (event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
        RecordChanged(reinterpret_cast<TField*>(info));
        break;
    case TDataEvent::deDataSetChange:
        DataSetChanged();
        break;
    case TDataEvent::deDataSetScroll:
        DataSetScrolled(static_cast<int>(info));
        break;
    case TDataEvent::deLayoutChange:
        LayoutChanged();
        break;
    case TDataEvent::deUpdateRecord:
        UpdateData();
        break;
    case TDataEvent::deCheckBrowseMode:
        CheckBrowseMode();
        break;
    case TDataEvent::deUpdateState:
        break;
    }
}

void TFieldDataLink::SetFieldName(const QString& name) {
    if (name != m_fieldName) {
        m_fieldName = name;
        UpdateField();
    }
}

bool TFieldDataLink::CanModify() const {
    return !ReadOnly() && m_field && m_field->CanModify();
}

void TFieldDataLink::Reset() {
    RecordChanged(nullptr);
}

void TFieldDataLink::UpdateRecordNow() {
    UpdateData();
}

void TFieldDataLink::UpdateField() {
    // Active() is tested first because it guarantees that DataSet() is not null. An inactive link
    // holds no field, so no pointer outlasts the closing of the dataset.
    m_field = Active() && !m_fieldName.isEmpty() ? DataSet()->FindField(m_fieldName) : nullptr;
    m_modified = false;
    if (OnDataChange) {
        OnDataChange();
    }
}

void TFieldDataLink::ActiveChanged() {
    // The field is bound first so that OnActiveChange already sees the new Field().
    UpdateField();
    if (OnActiveChange) {
        OnActiveChange();
    }
}

void TFieldDataLink::LayoutChanged() {
    UpdateField();
}

void TFieldDataLink::RecordChanged(TField* field) {
    // Null stands for the whole record; otherwise only a change of this link's own field matters,
    // and what the user typed survives changes to other fields.
    if (field == nullptr || field == m_field) {
        m_modified = false;
        if (OnDataChange) {
            OnDataChange();
        }
    }
}

void TFieldDataLink::EditingChanged() {
    if (OnEditingChange) {
        OnEditingChange();
    }
}

void TFieldDataLink::UpdateData() {
    // A control that was not touched writes nothing back.
    if (m_modified) {
        // Cleared first: writing the field brings its change event back here.
        m_modified = false;
        try {
            if (OnUpdateData) {
                OnUpdateData();
            }
        } catch (...) {
            m_modified = true; // the control keeps what the user typed
            throw;
        }
    }
}
