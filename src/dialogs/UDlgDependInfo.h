#pragma once
// The dialog "Librerías Vinculadas": the shared libraries of the suite and of its platform that the running
// process has loaded, each with the folder it was loaded from, its version and its file date, so that support
// staff see at once which builds a workstation uses.
#include "data/ClientDataSet.h"
#include "data/DataSource.h"
#include <QDialog>
#include <QStringList>
#include <memory>

class QTableView;
class TDataSetTableModel;

struct TDependInfo {
    QString FileName; // the name asked for
    QString Ruta;     // folder of the loaded file, ending with "/"
    QString Version;
    QString Fecha;
};

class TDlgDependInfo : public QDialog {
    Q_OBJECT
public:
    explicit TDlgDependInfo(QWidget* parent = nullptr);
    ~TDlgDependInfo() override;

    // The libraries looked for, in the order they are listed: file names without the version suffix.
    static const QStringList& Librerias();
    // The loaded library of that name (libname.so, with or without a version suffix) among the process's
    // loaded libraries; empty fields when it is not loaded. Loads nothing.
    static TDependInfo getLibraryInfo(const QString& pStFileName);
    // One row per library that is loaded, in list order.
    void MostrarInfoDependencias();

    TClientDataSet cdsMain;
    TDataSource DtsMain;
    QTableView* DbgMain;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void AgregarFila(const QString& pStFileName);

    TDataSetTableModel* FModel;
};
