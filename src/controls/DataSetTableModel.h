#pragma once
// A dataset as a table model: one row per record (plus the record being inserted), one column per visible
// field, headers from the display labels. It reads values by position, so showing a large dataset copies
// nothing; it follows the dataset's cursor and edits go through the dataset (edit state, field conversion,
// validation). The data grids build on it. Changes of rows reach the views as inserted, removed or changed
// rows; only opening, closing and a change of the fields reset them.
#include "data/DataSource.h"
#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>
#include <QVector>
#include <memory>

class QAbstractItemView;

class TDataSetTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataSetTableModel(QObject* parent = nullptr);
    ~TDataSetTableModel() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const;
    // The fields shown, by name and in this order (a name may come twice; one the dataset lacks or hides
    // is left out). Empty: every visible field in field order.
    void SetColumns(const QStringList& fieldNames);
    TField* FieldOfColumn(int column) const;
    int ColumnOfField(const QString& fieldName) const; // -1 when not shown

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The row of the dataset's current record, -1 when there is none.
    int CurrentRow() const;
    // Moves the dataset to a row (posting a pending edit first, as moving does).
    void SetCurrentRow(int row);
    // Keeps a view's current row and the dataset's cursor together, both ways.
    void AttachView(QAbstractItemView* view);
    // The text of the last edit the dataset refused.
    const QString& LastError() const { return m_lastError; }

signals:
    void currentRowChanged(int row);
    void editRefused(const QString& message);

private:
    class Link;
    void Reset();
    void RowsChanged(bool editing);
    int DisplayRow(int row) const; // the dataset's row for a row of the views; -1 for one that is gone
    void Scrolled();
    void RowChanged();

    std::unique_ptr<Link> m_link;
    QStringList m_columnNames;
    QVector<TField*> m_columns;
    int m_rows = 0; // the row count the views know
    // While a row insertion or removal is being announced: from which row the views' rows are shifted.
    struct {
        int from = 0;
        int shift = 0;
    } m_oldRows;
    int m_current = -1;
    bool m_moving = false;
    bool m_syncing = false; // the view's current row is being set to the dataset's, or a move of it handled
    QString m_lastError;
    QPointer<QAbstractItemView> m_view;
};
