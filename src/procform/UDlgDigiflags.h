#pragma once
// The dialog "Digiflags asociados al proceso": the digiflags attached to the program, with the values that
// apply to the current company (rows of the company, of every company, of its country and of every country).
#include "data/USClientDataSet.h"
#include "data/USDataSource.h"
#include <QDialog>
#include <QPointer>
#include <QStringList>

class QTableView;
#include "data/USDCOMConnection.h"
class TDataSetTableModel;

class TDlgDigiflags : public QDialog {
    Q_OBJECT
public:
    TDlgDigiflags(QWidget* AOwner, SDCOMConnection* pConexionDcom, const QStringList& pSlCodDigi);
    ~TDlgDigiflags() override;

    // The statement of the digiflag rows for the codes, each quoted with inner quotes doubled.
    static QString SentenciaDigiflags(const QStringList& pSlCodVari);

    SClientDataSet QryGnDigif;
    SClientDataSet QryTemporal;
    SDataSource DtsGnDigif;
    QTableView* DbgGnDigif;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    qint16 fSmPaiEmpr = 1;
    QStringList fArCodVari;
    QPointer<SDCOMConnection> fDcomConnection;
    TDataSetTableModel* FModel;
};
