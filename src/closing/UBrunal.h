#pragma once
// The module's main form "Cierre de Evaluaciones" and the worker thread of a closing run.
//
// A run's worker has its own connection, logs in again as a worker of the form's session and calls
// Procesar, which may run for many minutes: its connection has no call time limit. It receives copies of
// everything it needs before it starts and hands its result code and error text back through Terminado,
// so that nothing is shared with the user-interface thread while it runs.
#include "platform/USesionModulo.h"
#include "platform/core/Variants.h"
#include "procform/UGnProce.h"
#include <QList>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVariant>

class SDCOMConnection;
class TThSeleccion;

// How a connection reaches the application server, as the form's start-up configures it.
struct TConfigConexion {
    QString Protocolo;
    QString ServidorApp;
    QString ServerGUID;
    QString ServerName;
    QString ServerGUIDNet;
    QString ServerNameNet;
    QString PublicKeyToken;

    static TConfigConexion DeSesion(const TSesionModulo& pSesion);
    void Configurar(SDCOMConnection& pConexion) const;
    // A worker's connection: configured, connected and logged in with pArLogin (the form's login input and
    // the worker's ninth element "N"); raises "Error al iniciar sesión: " + the server's text.
    void Conectar(SDCOMConnection& pConexion, const zb::VarArray& pArLogin) const;
    bool EsDcom() const { return Protocolo == QLatin1String("DCOM"); }
};

class TThGenerador : public QThread {
    Q_OBJECT
public:
    // pArLogin: the form's eight-element login input.
    TThGenerador(TConfigConexion pConexion, zb::VarArray pArLogin, QObject* parent = nullptr);
    ~TThGenerador() override;

    // The Procesar input; set before start.
    void SetDataIn(const QVariant& Value) { FDataIn = Value; }
    // Read only after the thread finished.
    qint32 Resultado() const { return FInResultado; }
    const QString& MensajeHilo() const { return FStMensajeHilo; }

signals:
    // Emitted from the worker as its last act: 0 success, any other value failure, and the error text.
    void Terminado(qint32 pInResultado, const QString& pStMensajeHilo);

protected:
    void run() override;

private:
    TConfigConexion FConexion;
    zb::VarArray FArLogin;
    QVariant FDataIn;
    qint32 FInResultado = 0;
    QString FStMensajeHilo;
};

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class TDataSource;
class TRadioGroup;
class TZPField;
class TZSDBQbe;
class TZelvarDBgrid;
class SClientDataSet;
class TThVistaPrevia;
class TFrmVistaPrevia;

// The closing form: the kind of closing or the table adjustment, the closing reason, the selected
// evaluations, the run and its statistics. From the click on "&Aceptar" until the outcome is shown the
// inputs that could start, change or report on a run are disabled; the handler waits for the worker by
// continuing from its completion, never by spinning.
class TFrmBrunal : public TFrmFormaProcesos {
    Q_OBJECT
public:
    explicit TFrmBrunal(QWidget* parent = nullptr);
    ~TFrmBrunal() override;

    // Components beyond the ancestor's.
    TRadioGroup* rdgOpciones;
    TRadioGroup* rdgOpResev;
    QLabel* LblMotCier;
    QLineEdit* EdtCodCier;
    QLineEdit* EdtDesCier;
    TZPField* ZPFEd3teva; // the closing reasons of the chosen kind
    QTabWidget* PgeProceso;
    QWidget* TbsReservas;
    QWidget* TbsProgreso;
    QLabel* LblNroRegi;
    TZelvarDBgrid* DBGrid1;
    QProgressBar* GgePorProc;
    QLabel* LblNomEmpl;
    QLabel* LblEllapsed;
    QLabel* LblItemActual;
    QPushButton* BitBtnActualizar;
    QPushButton* BitBtnCancelar; // on the statistics page, while a run goes
    QPushButton* BitBtnErrores;
    QPushButton* BitBtnVistaPrevia;
    QPushButton* BitBtnHistorial;

    // The ancestor's company change, then CambioEmpresa.
    void cmbEmpresaChange() override;
    // This form's part of a company change: the digiflag of the table adjustments, the choice groups
    // refilled, the selection closed.
    void CambioEmpresa();
    // Leaving the reason code: its description from the server, or the server's error.
    void ChequearMotivo();
    void RdgOpcionesClick();
    // The reason lookup: its list for the chosen kind, and the pick that fills code and description.
    void ZPFEd3tevaAssignSQL(TZPField* Sender);
    void ZPFEd3tevaClick();
    void RdgOpResevClick();
    // The selection button's own check before its dialog opens: a reason is needed.
    void BitBtnSeleccionClick();
    // The selection button's open: the rows are fetched by a worker while the inputs that would change or
    // use the selection are disabled; SeleccionAbierta tells when they are there (or why not).
    void AbrirSeleccion();
    bool Consultando() const { return FSeleccion != nullptr; }
    void BitBtnAceptaClick();
    // The preview of the run "&Aceptar" would start, on a worker; its dialog then runs the ticked keys.
    void BitBtnVistaPreviaClick();
    void BitBtnErroresClick();
    void BitBtnActualizarClick();
    // Asks the server to stop the run at its next batch; the run's own outcome then says how far it got.
    void BitBtnCancelarClick();
    // The company's closing history, modal; reopening when the user may (permission 3 of the profile).
    void BitBtnHistorialClick();
    bool PuedeReabrir() const;

    // The option code of the choices: "R", "N", "G", "E", "O", or empty.
    QString CodigoOpcion() const;
    bool Corriendo() const { return FHilo != nullptr; }
    // The worker's thread has ended (its end may still wait in the event queue).
    bool HiloAcabado() const { return FHilo && FHilo->isFinished(); }
    // The unload's wait: the worker ends and the run's bookkeeping is done, without asking the user.
    void EsperarCorrida();
    // The company and session of the last run, on which "&Errores" reports.
    qint16 EmpresaCorrida() const { return FSmEmpresaCorrida; }
    // The preview's dialog while it is open.
    TFrmVistaPrevia* VistaPrevia() const;

signals:
    // After the outcome of a run was shown (or the run ended with an error).
    void CorridaTerminada();
    // After the preview's dialog was opened, or its failure shown.
    void VistaPreviaTerminada();
    // After the selection's worker ended and its rows were taken or its error shown.
    void SeleccionAbierta();

protected:
    void FormShow() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CrearComponentes();
    void HabilitarEntradas(bool pBoValor);
    void HiloTerminado(qint32 pInResultado, const QString& pStMensajeHilo);
    void ValidarCorrida() const;
    zb::VarArray EntradaProcesar(const QVariant& pSeleccion) const;
    // Starts the run over pSeleccion: the selection's statement, or the key list of a preview.
    void IniciarCorrida(const QVariant& pSeleccion, qint32 pInTotal);
    void HiloVistaTerminado(bool pBoExito, const QString& pStMensaje);
    void SeleccionTerminada(const QString& pStError);
    void Terminar(bool pBoMostrar);
    void TerminarCuandoLibre();
    void MostrarError(const QString& pStMensaje) const;
    template <class F> void Manejar(F&& pManejador);
    QDateTime FechaServidor();
    void MotivoFijo(bool pBoFijo);

    void InicializarSeleccion();

    QDateTime gDtHorInic;
    QVariant gDataIn;
    QVariant gDataOut;
    QString gStError;
    QString gStMensajeHilo;

    std::unique_ptr<TThGenerador> FHilo;
    std::unique_ptr<TThVistaPrevia> FHiloVista;
    QPointer<TFrmVistaPrevia> FVista;
    std::unique_ptr<TThSeleccion> FSeleccion;
    QList<QPointer<QWidget>> FEntradas; // the inputs a run or a selection disabled
    bool FAvisoCerrado = false;
    bool FHiloTerminado = false;
    qint32 FInResultado = 0;
    qint32 FInTotal = 0;
    qint16 FSmEmpresaCorrida = 0;
    qint32 FInSesionCorrida = 0;
    bool FBoEstadistica = false;  // a run prepared the statistics
    bool FBoErroresVista = false; // "&Errores" when the preview started
    bool FBoCancelado = false;    // the user asked the running closing to stop
};

extern TFrmBrunal* FrmBrunal;
// Whether digiflag Z0000017 (the table adjustments) is on for the current company.
extern bool gBoAjustesTablas;
