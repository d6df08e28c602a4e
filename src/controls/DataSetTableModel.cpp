#include "controls/DataSetTableModel.h"
#include "platform/core/Errors.h"
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QScopeGuard>
#include <utility>

class TDataSetTableModel::Link : public TDataLink {
public:
    explicit Link(TDataSetTableModel* model) : m_model(model) {}

protected:
    void ActiveChanged() override { m_model->Reset(); }
    void DataSetChanged() override { m_model->RowsChanged(false); }
    void LayoutChanged() override { m_model->Reset(); }
    void DataSetScrolled(int) override { m_model->Scrolled(); }
    void RecordChanged(TField*) override { m_model->RowChanged(); }
    void EditingChanged() override { m_model->RowsChanged(true); }

private:
    TDataSetTableModel* m_model;
};

TDataSetTableModel::TDataSetTableModel(QObject* parent)
    : QAbstractTableModel(parent), m_link(std::make_unique<Link>(this)) {}

TDataSetTableModel::~TDataSetTableModel() = default;

TDataSource* TDataSetTableModel::DataSource() const {
    return m_link->DataSource();
}

void TDataSetTableModel::SetDataSource(TDataSource* source) {
    m_link->SetDataSource(source);
    Reset();
}

void TDataSetTableModel::SetColumns(const QStringList& fieldNames) {
    m_columnNames = fieldNames;
    Reset();
}

TDataSet* TDataSetTableModel::DataSet() const {
    return m_link->Active() ? m_link->DataSet() : nullptr;
}

TField* TDataSetTableModel::FieldOfColumn(int column) const {
    return DataSet() && column >= 0 && column < m_columns.size() ? m_columns.at(column) : nullptr;
}

int TDataSetTableModel::ColumnOfField(const QString& fieldName) const {
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i)->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

void TDataSetTableModel::Reset() {
    beginResetModel();
    m_columns.clear();
    if (TDataSet* ds = DataSet()) {
        if (m_columnNames.isEmpty()) {
            for (int i = 0; i < ds->FieldCount(); ++i) {
                if (ds->Fields(i)->Visible()) {
                    m_columns << ds->Fields(i);
                }
            }
        }
        for (const QString& name : std::as_const(m_columnNames)) {
            TField* field = ds->FindField(name);
            if (field && field->Visible()) {
                m_columns << field;
            }
        }
    }
    m_rows = DataSet() ? DataSet()->DisplayRecordCount() : 0;
    endResetModel();
    m_current = -1;
    Scrolled();
}

// The dataset tells that its rows changed, not how; the count it shows now against the one the views know
// says it. One row more is the record being inserted or appended (at the current row), one row fewer the
// record that was current (deleted, or an insert cancelled). Editing changes only the current row; any other
// change of the same count repaints the rows without resetting the views.
void TDataSetTableModel::RowsChanged(bool editing) {
    TDataSet* ds = DataSet();
    const int now = ds ? ds->DisplayRecordCount() : 0;
    // The dataset has changed already; until the views hear of it they see the rows as they were.
    if (now == m_rows + 1) {
        const int row = qBound(0, ds->ActiveDisplayIndex(), m_rows);
        m_oldRows = {row, +1};
        beginInsertRows(QModelIndex(), row, row);
        m_rows = now;
        m_oldRows = {};
        endInsertRows();
    } else if (now == m_rows - 1) {
        const int row = qBound(0, m_current, m_rows - 1);
        m_oldRows = {row, -1};
        beginRemoveRows(QModelIndex(), row, row);
        m_rows = now;
        m_current = -1;
        m_oldRows = {};
        endRemoveRows();
    } else if (now != m_rows) {
        Reset();
        return;
    } else if (now > 0 && !m_columns.isEmpty()) {
        const int current = CurrentRow();
        const int last = static_cast<int>(m_columns.size()) - 1;
        if (editing && current >= 0)
            emit dataChanged(index(current, 0), index(current, last));
        else
            emit dataChanged(index(0, 0), index(now - 1, last));
    }
    if (editing) {
        const int current = CurrentRow();
        if (current >= 0)
            emit headerDataChanged(Qt::Vertical, current, current);
    }
    Scrolled();
}

void TDataSetTableModel::Scrolled() {
    const int row = CurrentRow();
    if (row == m_current) {
        return;
    }
    const int old = m_current;
    m_current = row;
    if (old >= 0 && old < rowCount()) {
        emit headerDataChanged(Qt::Vertical, old, old);
    }
    if (row >= 0) {
        emit headerDataChanged(Qt::Vertical, row, row);
    }
    emit currentRowChanged(row);
}

void TDataSetTableModel::RowChanged() {
    const int row = CurrentRow();
    if (row >= 0 && !m_columns.isEmpty()) {
        emit dataChanged(index(row, 0), index(row, static_cast<int>(m_columns.size()) - 1));
    }
}

int TDataSetTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int TDataSetTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

int TDataSetTableModel::DisplayRow(int row) const {
    if (m_oldRows.shift == 0 || row < m_oldRows.from)
        return row;
    if (m_oldRows.shift < 0)
        return row == m_oldRows.from ? -1 : row - 1; // the removed record is gone
    return row + 1;
}

QVariant TDataSetTableModel::data(const QModelIndex& modelIndex, int role) const {
    const TDataSet* ds = DataSet();
    const TField* field = FieldOfColumn(modelIndex.column());
    const int row = DisplayRow(modelIndex.row());
    if (!ds || !field || modelIndex.row() >= m_rows || row < 0 || row >= ds->DisplayRecordCount()) {
        return QVariant();
    }
    switch (role) {
    case Qt::DisplayRole:
        return ds->DisplayText(row, field);
    case Qt::EditRole:
        return TField::FormatValue(ds->DisplayValue(row, field), field->DataType());
    case Qt::TextAlignmentRole:
        switch (field->DataType()) {
        case rpc::FieldType::SmallInt:
        case rpc::FieldType::Integer:
        case rpc::FieldType::LargeInt:
        case rpc::FieldType::Float:
        case rpc::FieldType::Number:
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        }
    default:
        return QVariant();
    }
}

bool TDataSetTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    TDataSet* ds = DataSet();
    TField* field = FieldOfColumn(index.column());
    if (role != Qt::EditRole || !ds || !field || !field->CanModify()) {
        return false;
    }
    try {
        SetCurrentRow(index.row());
        ds->Edit();
        field->SetText(value.toString());
    } catch (const zb::Exception& e) {
        m_lastError = e.message();
        emit editRefused(m_lastError);
        return false;
    }
    return true;
}

QVariant TDataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return QVariant();
    }
    if (orientation == Qt::Horizontal) {
        const TField* field = FieldOfColumn(section);
        return field ? QVariant(field->DisplayLabel()) : QVariant();
    }
    // The indicator column: the current record, and whether it is being edited or inserted.
    const TDataSet* ds = DataSet();
    if (!ds || section != CurrentRow()) {
        return QString();
    }
    switch (ds->State()) {
    case TDataSetState::dsEdit:
        return QStringLiteral("I");
    case TDataSetState::dsInsert:
        return QStringLiteral("*");
    default:
        return QStringLiteral("▶");
    }
}

Qt::ItemFlags TDataSetTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    const TField* field = FieldOfColumn(index.column());
    if (field && field->CanModify()) {
        f |= Qt::ItemIsEditable;
    }
    return f;
}

int TDataSetTableModel::CurrentRow() const {
    const TDataSet* ds = DataSet();
    return ds ? ds->ActiveDisplayIndex() : -1;
}

void TDataSetTableModel::SetCurrentRow(int row) {
    TDataSet* ds = DataSet();
    if (!ds || row < 0 || row == CurrentRow()) {
        return;
    }
    m_moving = true;
    try {
        ds->GotoDisplayIndex(row);
    } catch (...) {
        m_moving = false;
        throw;
    }
    m_moving = false;
}

// The dataset's cursor is the truth. While the model sets the view's current row, or acts on a move of the
// view, the view's current changes that come back are not acted on: a refused move puts the view back, and
// an editor committed on the way (which may move the dataset itself) must not start another move, or model
// and view would chase each other without end. Once a move is dealt with, the view is set once more to
// where the dataset is.
void TDataSetTableModel::AttachView(QAbstractItemView* view) {
    m_view = view;
    view->setModel(this);
    const auto follow = [this](int row) {
        if (!m_view || row < 0 || m_moving) {
            return;
        }
        const QModelIndex current = m_view->currentIndex();
        if (current.row() != row) {
            const bool syncing = std::exchange(m_syncing, true);
            const auto restore = qScopeGuard([this, syncing] { m_syncing = syncing; });
            m_view->setCurrentIndex(index(row, qMax(0, current.column())));
        }
    };
    connect(this, &TDataSetTableModel::currentRowChanged, view, follow);
    connect(this, &QAbstractItemModel::modelReset, view, [this, follow] { follow(CurrentRow()); });
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, follow](const QModelIndex& current) {
                if (m_syncing || !current.isValid() || current.row() == CurrentRow()) {
                    return;
                }
                {
                    const bool syncing = std::exchange(m_syncing, true);
                    const auto restore = qScopeGuard([this, syncing] { m_syncing = syncing; });
                    try {
                        SetCurrentRow(current.row());
                    } catch (const zb::Exception& e) {
                        m_lastError = e.message();
                        emit editRefused(m_lastError);
                        emit currentRowChanged(CurrentRow());
                    }
                }
                if (!m_syncing) {
                    follow(CurrentRow());
                }
            });
    follow(CurrentRow());
}
