#pragma once
// The closing history of the company on the closing form: its runs with who, when, the kind, the reason and
// the counts, a run's evaluations with their values before and after, and the reopening of a run or of
// chosen evaluations for users with the right (permission 3 of the profile). Every call runs on a worker
// with its own connection, so the form's connection and the interface thread stay free.
#include "closing/UBrunal.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QStringList>
#include <QThread>
#include <QVector>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTableView;

// Rows of texts for a view; replaced whole.
class TModeloFilas : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void Asignar(QStringList pTitulos, QVector<QStringList> pFilas);
    const QVector<QStringList>& Filas() const { return FFilas; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList FTitulos;
    QVector<QStringList> FFilas;
};

// One call of the history: reading rows (a provider statement with its parameters) or a method.
class TThHistorial : public QThread {
    Q_OBJECT
public:
    struct Tarea {
        QString Sql;    // rows of this statement on "DtsPTemporal",
        QString Metodo; // or this method with its input
        zb::VarArray Entrada;
    };
    TThHistorial(TConfigConexion pConexion, zb::VarArray pArLogin, Tarea pTarea, QObject* parent = nullptr);
    ~TThHistorial() override;

    // Read once finished.
    qint32 Resultado() const { return FResultado; }
    const QString& Error() const { return FError; }
    const QVector<QStringList>& Filas() const { return FFilas; }
    const QVariant& Salida() const { return FSalida; }

signals:
    void Terminado();

protected:
    void run() override;

private:
    TConfigConexion FConexion;
    zb::VarArray FArLogin;
    Tarea FTarea;
    qint32 FResultado = 0;
    QString FError;
    QVector<QStringList> FFilas;
    QVariant FSalida;
};

class TDlgHistorial : public QDialog {
    Q_OBJECT
public:
    TDlgHistorial(TConfigConexion pConexion, zb::VarArray pArLogin, qint16 pSmEmpresa, qint32 pInSesion,
                  bool pBoReabrir, QWidget* parent = nullptr);
    ~TDlgHistorial() override;

    QTableView* TblProcesos;
    QTableView* TblDetalle;
    QLabel* LblEstado;
    QPushButton* BtnDetalle;
    QPushButton* BtnReabrir;
    QPushButton* BtnReabrirSel;
    QPushButton* BtnCancelar;
    QPushButton* BtnCerrar;

    void CargarProcesos();
    void CargarDetalle();
    void Reabrir(bool pBoSeleccion);
    void CancelarProceso();
    bool Ocupado() const { return FHilo != nullptr; }

signals:
    // A call ended and its outcome is shown.
    void Listo();

private:
    void Iniciar(TThHistorial::Tarea pTarea, const QString& pStEstado, void (TDlgHistorial::*pFin)());
    void FinProcesos();
    void FinDetalle();
    void FinReabrir();
    void FinCancelar();
    void Habilitar();
    // The chosen run: its row of the history, or null.
    const QStringList* ProcesoElegido() const;

    TConfigConexion FConexion;
    zb::VarArray FArLogin;
    qint16 FSmEmpresa;
    qint32 FInSesion;
    bool FBoReabrir;
    TModeloFilas FProcesos;
    TModeloFilas FDetalle;
    qint32 FInProcesoDetalle = 0;
    std::unique_ptr<TThHistorial> FHilo;
    std::function<void()> FFin;
};
