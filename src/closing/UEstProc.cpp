/*
 * Polls the server for the progress of a running process and paints it on labels and a gauge that
 * the caller owns. InicEstadistica creates the single poller on first use and resets the display
 * and counters for a run. RefrescarEstadistica must come after it, since it returns at once
 * without a poller; it hands over the connection, company and session that ActEstado queries. From
 * then on each timer tick repeats the same poll until LiberarEstadistica destroys the poller.
 */
#include "closing/UEstProc.h"

#include "data/USDCOMConnection.h"
#include "library/UGnLibre.h"
#include "platform/core/Clock.h"
#include "platform/core/Platform.h"
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>

TEstTimer* gEstTimer = nullptr;

namespace {

std::unique_ptr<TEstTimer> g_poller;

QString textoEstadistica(qint32 procesados, qint32 total) {
    return QStringLiteral("%1 de %2").arg(procesados).arg(total);
}

} // namespace

TEstTimer::TEstTimer() : FTimer(new QTimer(this)) {
    FTimer->setInterval(kIntervalo);
    connect(FTimer, &QTimer::timeout, this, &TEstTimer::TimerActualizar);
}

TEstTimer::~TEstTimer() {
    FTimer->stop();
}

void TEstTimer::TimerActualizar() {
    // A tick that comes while the connection waits for another answer would nest a call inside it.
    if (!FDComCnction || FDComCnction->Busy())
        return;
    ActEstado();
}

// Reopens the dataset for the current company and session, then copies its row to whichever
// widgets still exist. The widgets and the connection are held by QPointer, so one destroyed
// between polls reads as null and is skipped.
void TEstTimer::ActEstado() {
    if (!FCdsGnRgpro || !FDComCnction)
        return;
    SClientDataSet& cds = *FCdsGnRgpro;
    cds.Close();
    cds.SetRemoteServer(FDComCnction.data());
    cds.SetProviderName(QStringLiteral("DtsPGnRgpro"));
    // The dataset is kept between polls of a run, so the parameters are created once and later
    // polls only set their values.
    if (cds.Params().Count() == 0) {
        cds.Params().CreateParam(rpc::FieldType::SmallInt, QStringLiteral("PSM_COD_EMPR"));
        cds.Params().CreateParam(rpc::FieldType::Integer, QStringLiteral("PIN_RMT_IPRO"));
        cds.Params().CreateParam(rpc::FieldType::String, QStringLiteral("PST_COD_PROG"));
        cds.Params().CreateParam(rpc::FieldType::String, QStringLiteral("PST_COD_USUA"));
    }
    cds.ParamByName(QStringLiteral("PSM_COD_EMPR"))->SetAsSmallInt(FCodEmpr);
    cds.ParamByName(QStringLiteral("PIN_RMT_IPRO"))->SetAsInteger(FInSessionID);
    cds.Open();
    const double empleado = cds.FieldByName(QStringLiteral("COD_EMPL"))->AsFloat();
    // A zero employee code ends the poll before any widget changes, leaving the last values on
    // display.
    if (empleado == 0)
        return;
    if (FLblInfo)
        FLblInfo->setText(cds.FieldByName(QStringLiteral("COD_EMPL"))->AsString() + QStringLiteral(" ") +
                          cds.FieldByName(QStringLiteral("NOM_EMPL"))->AsString().trimmed());
    if (FLblTiempo && DtmGnLibre)
        FLblTiempo->setText(DtmGnLibre->TimeEllapsed(FDtHorInic, zb::Platform::get<zb::Clock>().now()));
    const qint32 total = cds.FieldByName(QStringLiteral("NUM_RGPR"))->AsInteger();
    // A positive total from the server replaces the one given at the start; zero keeps the known
    // total.
    if (total > 0 && total != FCantRegis) {
        FCantRegis = total;
        if (FBarra)
            FBarra->setMaximum(total);
    }
    const QString paso = cds.FieldByName(QStringLiteral("DES_RGPR"))->AsString().trimmed();
    if (FLblDesProc && !paso.isEmpty())
        FLblDesProc->setText(paso);
    const qint32 procesados = cds.FieldByName(QStringLiteral("NRO_REGI"))->AsInteger();
    if (FLblItemActual)
        FLblItemActual->setText(textoEstadistica(procesados, FCantRegis));
    // The cast avoids integer division, which would give 0 until the last record: 30 of 120 gives
    // 0.25, so red rises; 90 of 120 gives 0.75, so green falls. The colour moves one step per
    // poll, however many records went by.
    const double avance = FCantRegis > 0 ? double(procesados) / FCantRegis : 0;
    if (avance > 0.5)
        FColorVerde = std::max(0.0, FColorVerde - FPasosDeColor);
    else
        FColorRojo = std::min(255.0, FColorRojo + FPasosDeColor);
    if (FBarra) {
        // QProgressBar ignores a value above its maximum, so a count past the total is capped to
        // show a full bar.
        FBarra->setValue(std::min(procesados, FBarra->maximum()));
        PintarBarra();
        FBarra->repaint();
    }
    FCodEmpl = empleado;
}

void TEstTimer::PintarBarra() {
    QPalette palette = FBarra->palette();
    palette.setColor(QPalette::Highlight, QColor(int(FColorRojo), int(FColorVerde), 0));
    FBarra->setPalette(palette);
}

void InicEstadistica(QProgressBar* Gauge, qint32 Total, QLabel* LblInfo, QLabel* LblTiempo,
                     QLabel* LblItemActual, QLabel* LblDesProc, bool BoLocal) {
    if (!g_poller) {
        g_poller = std::make_unique<TEstTimer>();
        gEstTimer = g_poller.get();
    }
    TEstTimer& p = *g_poller;
    p.FBoLocal = BoLocal;
    // A fresh dataset drops the previous run's row and parameters.
    if (!BoLocal)
        p.FCdsGnRgpro = std::make_unique<SClientDataSet>(); // the previous one goes here
    p.FCantRegis = Total;
    p.FBarra = Gauge;
    p.FLblInfo = LblInfo;
    p.FLblTiempo = LblTiempo;
    p.FLblItemActual = LblItemActual;
    if (LblDesProc)
        p.FLblDesProc = LblDesProc;
    if (LblInfo)
        LblInfo->setText(QString());
    if (LblTiempo)
        LblTiempo->setText(QStringLiteral("0D:0H:0M:0S"));
    if (LblItemActual)
        LblItemActual->setText(QStringLiteral("0 de %1").arg(Total));
    if (LblDesProc)
        LblDesProc->setText(QStringLiteral("Procesando..."));
    p.FCodEmpl = 0;
    if (Gauge) {
        // A maximum of 0 makes Qt show a busy indicator instead of a percentage.
        Gauge->setMaximum(std::max(Total, 0));
        Gauge->setValue(0);
    }
    p.FColorRojo = 0;
    p.FColorVerde = 255;
    if (Gauge)
        p.PintarBarra();
    // A total of 200 gives steps of 255 / 100 = 2.55.
    p.FPasosDeColor = 255.0 / (double(Total) / 2.0);
}

void RefrescarEstadistica(SDCOMConnection* Connection, qint16 CodEmpr, qint32 SessionID, QLabel* LblDesProc,
                          const QDateTime& DtHorInic, QLabel* LblItemActual, QLabel* LblTiempo,
                          QLabel* LblInfo, QProgressBar* Gauge) {
    if (!g_poller)
        return;
    TEstTimer& p = *g_poller;
    p.FDComCnction = Connection;
    p.FCodEmpr = CodEmpr;
    p.FInSessionID = SessionID;
    p.FBarra = Gauge;
    p.FLblItemActual = LblItemActual;
    p.FLblTiempo = LblTiempo;
    p.FLblInfo = LblInfo;
    if (LblDesProc)
        p.FLblDesProc = LblDesProc;
    p.FDtHorInic = DtHorInic;
    // Stopping first makes the next interval count from the end of this poll. If the poll raises,
    // the timer stays stopped.
    p.FTimer->stop();
    p.ActEstado();
    if (!p.FBoLocal)
        p.FTimer->start();
}

void LiberarEstadistica() {
    // Cleared before the poller goes, so the global never points to a destroyed object.
    gEstTimer = nullptr;
    g_poller.reset();
}
