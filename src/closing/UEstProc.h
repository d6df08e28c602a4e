#pragma once
// The progress statistics of a closing run: a poller of the server's progress row for the run's company and
// process session (provider "DtsPGnRgpro"), on demand and then every 19,980 ms, driving a gauge, the last
// employee, the elapsed time and the processed counter.
//
// Polls run on the user-interface thread and never sleep there. A tick that finds the connection in the
// middle of another call is skipped (the next one comes); the timer stops and the poller goes at unload.
#include "data/USClientDataSet.h"
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <memory>

class QLabel;
class QProgressBar;
class QTimer;
class SDCOMConnection;

class TEstTimer : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalo = 19980;

    TEstTimer();
    ~TEstTimer() override;

    void TimerActualizar();
    // One poll; raises the provider's error.
    void ActEstado();

    QTimer* Timer() const { return FTimer; }
    SClientDataSet* CdsGnRgpro() const { return FCdsGnRgpro.get(); }
    double ColorRojo() const { return FColorRojo; }
    double ColorVerde() const { return FColorVerde; }
    double PasosDeColor() const { return FPasosDeColor; }

private:
    friend void InicEstadistica(QProgressBar*, qint32, QLabel*, QLabel*, QLabel*, QLabel*, bool);
    friend void RefrescarEstadistica(SDCOMConnection*, qint16, qint32, QLabel*, const QDateTime&, QLabel*,
                                     QLabel*, QLabel*, QProgressBar*);
    void PintarBarra();

    QPointer<SDCOMConnection> FDComCnction;
    QTimer* FTimer; // a child: stops and goes with the poller
    qint16 FCodEmpr = 0;
    qint32 FCantRegis = 0;
    qint32 FInSessionID = 0;
    QPointer<QProgressBar> FBarra;
    QPointer<QLabel> FLblDesProc;
    QPointer<QLabel> FLblInfo;
    QPointer<QLabel> FLblTiempo;
    QPointer<QLabel> FLblItemActual;
    std::unique_ptr<SClientDataSet> FCdsGnRgpro;
    QDateTime FDtHorInic;
    double FCodEmpl = 0;
    double FColorRojo = 0;
    double FColorVerde = 255;
    double FPasosDeColor = 0;
    bool FBoLocal = false;
};

// The module's poller, created by the first InicEstadistica; null before.
extern TEstTimer* gEstTimer;

// Prepares the display of a new run; does not start the timer. LblDesProc may be null.
void InicEstadistica(QProgressBar* Gauge, qint32 Total, QLabel* LblInfo, QLabel* LblTiempo,
                     QLabel* LblItemActual, QLabel* LblDesProc, bool BoLocal);
// Takes the run's context, polls once and leaves the timer running. A null LblDesProc keeps the one the
// poller has.
void RefrescarEstadistica(SDCOMConnection* Connection, qint16 CodEmpr, qint32 SessionID, QLabel* LblDesProc,
                          const QDateTime& DtHorInic, QLabel* LblItemActual, QLabel* LblTiempo,
                          QLabel* LblInfo, QProgressBar* Gauge);
// Stops the timer and frees the poller (the unload does it before it frees the form).
void LiberarEstadistica();
