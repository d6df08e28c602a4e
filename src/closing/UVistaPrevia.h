#pragma once
// The preview of a closing on the closing form: the worker that asks the server what the run would do to
// each selected evaluation, and the dialog that shows the answer with its totals and a tick per row. What
// is ticked when the user accepts is the key list the run then closes.
#include "closing/UBrunal.h"
#include "rpc/RpcTypes.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QThread>
#include <QVector>

class QLabel;
class QPushButton;
class QTableView;

// Opens the preview on a connection of its own (a worker login of the form's session), so that the form
// never waits on the network; the rows are read once the thread has finished.
class TThVistaPrevia : public QThread {
    Q_OBJECT
public:
    TThVistaPrevia(TConfigConexion pConexion, zb::VarArray pArLogin, QObject* parent = nullptr);
    ~TThVistaPrevia() override;

    // [company, session id, selection statement, option, reason], as Procesar takes it; set before start.
    void SetDataIn(const zb::VarArray& Value) { FArEntrada = Value; }
    const rpc::DataPacket& Filas() const { return FFilas; }

signals:
    // Emitted from the worker as its last act: success, or the error text.
    void Terminado(bool pBoExito, const QString& pStMensaje);

protected:
    void run() override;

private:
    TConfigConexion FConexion;
    zb::VarArray FArLogin;
    zb::VarArray FArEntrada;
    rpc::DataPacket FFilas;
};

// The preview's rows with their ticks: the first column is the tick, the others what the server said.
class TMdlVistaPrevia : public QAbstractTableModel {
    Q_OBJECT
public:
    TMdlVistaPrevia(rpc::DataPacket pFilas, bool pBoCierra, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    void MarcarTodas(bool pBoMarcar);
    bool Marcada(int pInFila) const { return FMarcas.value(pInFila); }
    bool Procesable(int pInFila) const; // the run would close (or recompute) it
    int Marcadas() const { return FInMarcadas; }
    int Procesables() const { return FInProcesables; }
    // [RMT_EVAL, RMT_CALI, state] of every ticked row, in the preview's order.
    zb::VarArray ClavesMarcadas() const;

signals:
    void MarcasCambiadas();

private:
    // Where each of the preview's fields is in its rows.
    struct Campos {
        int eval = 0, cali = 1, empl = 2, nombre = 3, proc = 4, resultado = 5, error = 6, estado = 7;
    };

    rpc::DataPacket FFilas;
    Campos FCampos;
    QVector<bool> FMarcas;
    bool FBoCierra;
    int FInMarcadas = 0;
    int FInProcesables = 0;
};

class TFrmVistaPrevia : public QDialog {
    Q_OBJECT
public:
    // pBoCierra: a closing kind (R, N, G), whose rows "se cerrarán"; otherwise an adjustment.
    TFrmVistaPrevia(rpc::DataPacket pFilas, bool pBoCierra, QWidget* parent = nullptr);

    TMdlVistaPrevia* Modelo() const { return FModelo; }
    QTableView* GrdVista;
    QLabel* LblTotales;
    QPushButton* BitBtnMarcar;
    QPushButton* BitBtnDesmarcar;
    QPushButton* BitBtnAceptar;
    QPushButton* BitBtnCancelar;

private:
    void MostrarTotales();

    TMdlVistaPrevia* FModelo;
};
