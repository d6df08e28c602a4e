#pragma once
// TZsFecha: a small button that opens the calendar (TZelvarDate) on the current date and keeps the date
// chosen: in a date field of a dataset when a data source is set, and always in Fecha. Its OnClick runs
// after the date has been stored.
#include "data/DataSource.h"
#include <QToolButton>
#include <functional>

class TZsFecha : public QToolButton {
    Q_OBJECT
public:
    explicit TZsFecha(QWidget* parent = nullptr);
    ~TZsFecha() override;

    const QString& Fecha() const { return FFecha; }
    void SetFecha(const QString& fecha) { FFecha = fecha; }
    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* source) { FDataLink.SetDataSource(source); }
    const QString& DatField() const { return FDataLink.FieldName(); }
    void SetDatField(const QString& name) { FDataLink.SetFieldName(name); }

    // The owner's handler, after the date is stored.
    std::function<void()> OnClick;

    // Opens the calendar and stores the result; a field that refuses the text raises its error.
    void Click();

private:
    QString FFecha;
    TFieldDataLink FDataLink;
};
