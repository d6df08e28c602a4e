#pragma once
// The worker that opens the closing form's selection off the user-interface thread. A selection may hold
// a whole company's evaluations: their fetch and decode would stall the form. The worker has its own
// connection, logged in as a worker of the form's session, and fetches the rows into a dataset of its own;
// the form takes them from there (TClientDataSet::OpenWithRowsOf) once Terminado has arrived.
#include "closing/UBrunal.h"
#include "data/ClientDataSet.h"
#include <QThread>

class TThSeleccion : public QThread {
    Q_OBJECT
public:
    // pArLogin: the form's eight-element login input; the worker adds the ninth element "N". The provider,
    // statement and parameters are copied from pOrigen, whose rows are wanted.
    TThSeleccion(TConfigConexion pConexion, zb::VarArray pArLogin, const TClientDataSet& pOrigen,
                 QObject* parent = nullptr);
    ~TThSeleccion() override; // waits for the thread

    // Read only after the thread finished: the fetched rows (open when the fetch succeeded) and the
    // statement they answer.
    TClientDataSet& Datos() { return FDatos; }
    const QString& CommandText() const { return FDatos.CommandText(); }

signals:
    // Emitted from the worker as its last act: empty when the rows are there, else why not.
    void Terminado(const QString& pStError);

protected:
    void run() override;

private:
    TConfigConexion FConexion;
    zb::VarArray FArLogin;
    TClientDataSet FDatos;
};
