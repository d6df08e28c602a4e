#pragma once
// The closing data module: the evaluation selection and the statements that build it. One instance lives
// while the module is loaded (created first by the load, freed last by the unload).
#include "data/USClientDataSet.h"
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class TDtmBrunal : public QObject {
    Q_OBJECT
public:
    explicit TDtmBrunal(QObject* parent = nullptr);
    ~TDtmBrunal() override;

    // The selected evaluations, on provider "DtsPEdEstdl" of the form's connection, with their persistent
    // fields and labels.
    SClientDataSet* QryEdEstdl() const { return m_qryEdEstdl.get(); }

    // Rebuilds the selection for an option family: "E" the closing kinds (only evaluations not yet fully
    // rated, agreed or projected), "A" the table adjustments (every evaluation). Closes the selection.
    void AsignarSql(const QString& pStOPcion);
    // The text AsignarSql gives the selection.
    static QString SqlSeleccion(const QString& pStOPcion);
    // The grid's columns, in the order it shows them.
    static QStringList ColumnasGrilla();
    // The closing history of a company, newest run first, and a run's evaluations with their values before
    // and after (the numbers written as numerals, as the reason lookup writes its company).
    static QString SqlHistorial(qint16 pSmEmpresa);
    static QString SqlDetalleHistorial(qint16 pSmEmpresa, qint32 pInProceso);

private:
    std::unique_ptr<SClientDataSet> m_qryEdEstdl;
};

extern TDtmBrunal* DtmBrunal;
