/*
 * Drives the closing form: the user chooses a closing kind or a table adjustment and a reason,
 * selects evaluations, may preview the result and runs the process. Selection, preview and run
 * each use a worker thread, and a queued signal brings the outcome back to the form. The inputs
 * are disabled while a worker runs and restored by its end handler. A run is completed by
 * Terminar, after the worker has ended and the opening message has been closed. The form's own
 * connection serves the short calls, several of which share gDataIn, gDataOut and gStError.
 */
#include "closing/UBrunal.h"

#include "closing/DBrunal.h"
#include "closing/ThSeleccion.h"
#include "closing/UEstProc.h"
#include "closing/UHistorial.h"
#include "closing/UVistaPrevia.h"
#include "controls/ControlErrors.h"
#include "controls/RadioGroup.h"
#include "controls/UZelvarDBgrid.h"
#include "controls/ZsCmCod.h"
#include "data/DataSource.h"
#include "data/USClientDataSet.h"
#include "data/USDCOMConnection.h"
#include "library/UGnLibre.h"
#include "lookup/DLLUFORM.h"
#include "lookup/ZPField.h"
#include "notes/ZNotas.h"
#include "platform/Dialogs.h"
#include "platform/core/Application.h"
#include "platform/core/Errors.h"
#include "platform/core/Platform.h"
#include "qbe/ZDBQBE.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

TFrmBrunal* FrmBrunal = nullptr;
// Whether the current company offers the table adjustments and the general closing. CambioEmpresa
// clears it before asking the server, so a failed call leaves it false.
bool gBoAjustesTablas = false;

namespace {

const QString kTitulo = QStringLiteral("Cierre de Evaluaciones.");
const QString kSinMotivo = QStringLiteral("Debe seleccionar un Motivo de Cierre.");

// The application's Tag holds the chosen company. The cast to 16 bits means that a code above
// 32767 would not survive.
qint16 empresaActual() {
    return qint16(zb::Application::instance().Tag());
}

const QString kSinRegistros = QStringLiteral("Nro. de Registros Seleccionados: 0");

// The eight-element login input of the form's session.
zb::VarArray entradaLogin(const TSesionModulo& s) {
    // The elements are read by position, so their order must not change. The company goes as an
    // integer; text that is no number becomes 0. TThGenerador and TThSeleccion append their ninth
    // element to their own copy.
    return {s.gStParamLogin,         s.gStCodUsuario,  s.gStCredencial,  s.gStTipoUsuario,
            s.gStCodEmpresa.toInt(), s.gStCodPrograma, s.gStDireccionIP, s.gStProtocolo};
}

// Keeps a widget enabled exactly while another is: the preview leads to a run, so it goes with the run's
// button, which the user's rights enable.
class SigueHabilitado : public QObject {
public:
    // The follower is the parent and so owns this object, which is why callers can create it with
    // a bare new. The state is copied once here because the filter sees only later changes.
    SigueHabilitado(QWidget* pGuia, QWidget* pSeguidor) : QObject(pSeguidor), FSeguidor(pSeguidor) {
        pGuia->installEventFilter(this);
        pSeguidor->setEnabled(pGuia->isEnabled());
    }
    // Qt sends EnabledChange after the state has changed, so isEnabled() already gives the new
    // value. Returning false lets the guide widget handle the event as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange)
            FSeguidor->setEnabled(static_cast<QWidget*>(watched)->isEnabled());
        return false;
    }

private:
    QWidget* FSeguidor;
};

} // namespace

// The values are given by position, so the list must keep the order in which TConfigConexion takes
// them. A worker holds the resulting copy and does not read the session record from its own
// thread.
TConfigConexion TConfigConexion::DeSesion(const TSesionModulo& pSesion) {
    return {pSesion.gStProtocolo,     pSesion.gStServidorApp,   pSesion.gStServerGUID,
            pSesion.gStServerName,    pSesion.gStServerGUIDNet, pSesion.gStServerNameNet,
            pSesion.gStPublicKeyToken};
}

// Leaves the connection closed and set up for one of two cases. DCOM uses the computer, GUID and
// name; any other protocol puts the Net values into both the plain and the Net properties and
// leaves the computer empty, since Conectar passes the application server by a call. The Net
// properties are blanked first, so nothing stays from an earlier setup.
void TConfigConexion::Configurar(SDCOMConnection& pConexion) const {
    pConexion.Close();
    pConexion.SetComputerName(ServidorApp);
    pConexion.SetServerGUID(ServerGUID);
    pConexion.SetServerName(ServerName);
    pConexion.SetServerGUIDNet(QString());
    pConexion.SetServerNameNet(QString());
    pConexion.SetPublicKeyToken(QString());
    if (!EsDcom()) {
        pConexion.SetComputerName(QString());
        pConexion.SetServerGUID(ServerGUIDNet);
        pConexion.SetServerGUIDNet(ServerGUIDNet);
        pConexion.SetServerName(ServerNameNet);
        pConexion.SetServerNameNet(ServerNameNet);
        pConexion.SetPublicKeyToken(PublicKeyToken);
    }
}

// The order is fixed: configure, open, name the application server when the protocol is not DCOM,
// then log in. A login result other than 0 is thrown with the server's text, so a caller that gets
// past this call has a session.
void TConfigConexion::Conectar(SDCOMConnection& pConexion, const zb::VarArray& pArLogin) const {
    Configurar(pConexion);
    pConexion.Open();
    if (!EsDcom())
        pConexion.Invoke(QStringLiteral("Set_Appserver"), {Protocolo, ServidorApp});
    QVariant salida;
    QString error;
    if (pConexion.Invoke(QStringLiteral("ProgramLogin"), pArLogin, salida, error) != 0)
        throw zb::Exception(QStringLiteral("Error al iniciar sesión: ") + error);
}

// SetDataIn must be called before start(), because run() reads the input without a lock.
TThGenerador::TThGenerador(TConfigConexion pConexion, zb::VarArray pArLogin, QObject* parent)
    : QThread(parent), FConexion(std::move(pConexion)), FArLogin(std::move(pArLogin)) {
    FArLogin.append(QStringLiteral("N"));
}

TThGenerador::~TThGenerador() {
    wait();
}

// A result other than 0 from Procesar comes with the server's text; an exception counts as result
// 1. Should Close() throw after a failed Procesar, the server's text survives, because the handler
// writes only into an empty message.
void TThGenerador::run() {
    FStMensajeHilo.clear();
    qint32 resultado = 0;
    try {
        SDCOMConnection conexion;
        conexion.SetName(QStringLiteral("DCOMCnctionHilo"));
        conexion.SetCallTimeout(0); // a closing may run for many minutes
        FConexion.Conectar(conexion, FArLogin);
        QVariant salida;
        QString error;
        resultado = conexion.Invoke(QStringLiteral("Procesar"), FDataIn, salida, error);
        if (resultado != 0)
            FStMensajeHilo = error;
        conexion.Close();
    } catch (const std::exception& e) {
        resultado = 1;
        if (FStMensajeHilo.isEmpty()) {
            const auto* propio = dynamic_cast<const zb::Exception*>(&e);
            FStMensajeHilo = QStringLiteral("Error en la ejecución del hilo: ") +
                             (propio ? propio->message() : QString::fromLocal8Bit(e.what()));
        }
    }
    // Stored before the signal because the outcome is read in two ways: HiloTerminado receives it
    // as arguments, while EsperarCorrida waits for the thread and reads the members.
    FInResultado = resultado;
    emit Terminado(FInResultado, FStMensajeHilo);
}

TFrmBrunal::TFrmBrunal(QWidget* parent) : TFrmFormaProcesos(parent) {
    setObjectName(QStringLiteral("FrmBrunal"));
    setWindowTitle(QStringLiteral("GESTION Y ADMON. DE REC. HUMANOS - Cierre de Evaluaciones"));
    NotasZelvar->SetTituloForma(QStringLiteral("Cierre de Evaluaciones"));
    // Must come before the dataset is wired: the handlers below write into LblNroRegi and DBGrid1.
    CrearComponentes();
    SesionModulo.gStCodPrograma = QStringLiteral("ZBrunal");
    if (DtmGnLibre) {
        DtmGnLibre->gStTituloRpt = QStringLiteral("Reporte de Errores");
        DtmGnLibre->gStRptDefinicion = QString();
    }
    // The dataset belongs to DtmBrunal and outlives the form, yet its handlers capture this form.
    // The destructor therefore has to remove them.
    if (DtmBrunal) {
        SClientDataSet* qry = DtmBrunal->QryEdEstdl();
        qry->SetRemoteServer(DCOMCnction);
        DtsFrm.SetDataSet(qry);
        ZSDBQbe1->SetDataset(qry);
        qry->AfterOpen = [this](TDataSet* ds) {
            LblNroRegi->setText(QStringLiteral("Nro. de Registros Seleccionados: %1").arg(ds->RecordCount()));
            DBGrid1->resizeColumnsToContents(); // whole titles and values, measured on the first rows
        };
        qry->AfterClose = [this](TDataSet*) { LblNroRegi->setText(kSinRegistros); };
    }
}

// The program code is set before the base class shows the form; the user and program codes go to
// DtmGnLibre afterwards, so they reflect whatever the base left in the session.
void TFrmBrunal::FormShow() {
    SesionModulo.gStCodPrograma = QStringLiteral("ZBrunal");
    TFrmFormaProcesos::FormShow();
    if (DtmGnLibre) {
        DtmGnLibre->gStCodUsua = SesionModulo.gStCodUsuario;
        DtmGnLibre->gStCodProg = SesionModulo.gStCodPrograma;
    }
}

TFrmBrunal::~TFrmBrunal() {
    // Closing the window moves the focus away from the reason edit: no check while the form goes.
    disconnect(EdtCodCier, nullptr, this, nullptr);
    // The run comes first, because completing it still uses the form's connection, its widgets and
    // the open selection, all of which are let go further down.
    EsperarCorrida();
    FSeleccion.reset(); // its rows are not wanted any more
    if (DtmBrunal) {
        SClientDataSet* qry = DtmBrunal->QryEdEstdl();
        // Removed before Close(), so that closing runs no handler of a form that is going and none
        // stays behind with a dangling pointer.
        qry->AfterOpen = nullptr;
        qry->AfterClose = nullptr;
        qry->Close();
        qry->SetRemoteServer(nullptr);
    }
    DtsFrm.SetDataSet(nullptr);
}

// Builds the widgets and connects their signals at the end, so that filling in the initial items
// and texts triggers no handler.
void TFrmBrunal::CrearComponentes() {
    auto* raiz = new QVBoxLayout(ScrollBox->widget());
    auto* opciones = new QHBoxLayout;
    rdgOpciones = new TRadioGroup(QStringLiteral("Cierre de Evaluación"), this);
    rdgOpciones->setObjectName(QStringLiteral("rdgOpciones"));
    rdgOpResev = new TRadioGroup(QStringLiteral("Ajustes Datos Tablas"), this);
    rdgOpResev->setObjectName(QStringLiteral("rdgOpResev"));
    rdgOpResev->SetItems({QStringLiteral("Actualizar Resultado Evaluación (Ed_Resev)"),
                          QStringLiteral("Actualizar Consolidado Parciales (Ed_Cobje)")});
    // Stays hidden until CambioEmpresa has read the company's flag.
    rdgOpResev->hide();
    opciones->addWidget(rdgOpciones);
    opciones->addWidget(rdgOpResev);
    raiz->addLayout(opciones);

    auto* motivo = new QHBoxLayout;
    LblMotCier = new QLabel(QStringLiteral("Motivo de Cierre"), this);
    EdtCodCier = new QLineEdit(this);
    EdtCodCier->setObjectName(QStringLiteral("EdtCodCier"));
    EdtCodCier->setMaximumWidth(90);
    EdtDesCier = new QLineEdit(this);
    EdtDesCier->setObjectName(QStringLiteral("EdtDesCier"));
    // The user cannot type here, because a filled description is what BitBtnSeleccionClick and
    // ValidarCorrida take as the sign that the reason was found.
    EdtDesCier->setReadOnly(true);
    EdtDesCier->setFocusPolicy(Qt::NoFocus);
    motivo->addWidget(LblMotCier);
    motivo->addWidget(EdtCodCier);
    motivo->addWidget(EdtDesCier, 1);
    ZPFEd3teva = new TZPField(this);
    ZPFEd3teva->setObjectName(QStringLiteral("ZPFEd3teva"));
    ZPFEd3teva->setToolTip(QStringLiteral("Lupa de Ayuda Tipos de Evaluación "));
    ZPFEd3teva->SetDataBaseName(QStringLiteral("DBZelvar"));
    ZPFEd3teva->SetServidor(DCOMCnction);
    ZPFEd3teva->AssignSQL = [this](TZPField* b) { ZPFEd3tevaAssignSQL(b); };
    motivo->addWidget(ZPFEd3teva);
    raiz->addLayout(motivo);

    PgeProceso = new QTabWidget(this);
    PgeProceso->setObjectName(QStringLiteral("PgeProceso"));
    TbsReservas = new QWidget(PgeProceso);
    auto* empleados = new QVBoxLayout(TbsReservas);
    LblNroRegi = new QLabel(kSinRegistros, TbsReservas);
    DBGrid1 = new TZelvarDBgrid(TbsReservas);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->verticalHeader()->setDefaultSectionSize(20);
    DBGrid1->SetDataSource(&DtsFrm);
    DBGrid1->Model()->SetColumns(TDtmBrunal::ColumnasGrilla());
    // Limits the measuring of column widths to 20 rows, so that its cost does not grow with the
    // size of the selection.
    DBGrid1->horizontalHeader()->setResizeContentsPrecision(20);
    empleados->addWidget(LblNroRegi);
    empleados->addWidget(DBGrid1, 1);
    PgeProceso->addTab(TbsReservas, QStringLiteral("Empleados"));

    TbsProgreso = new QWidget(PgeProceso);
    auto* progreso = new QVBoxLayout(TbsProgreso);
    GgePorProc = new QProgressBar(TbsProgreso);
    GgePorProc->setObjectName(QStringLiteral("GgePorProc"));
    LblNomEmpl = new QLabel(TbsProgreso);
    LblEllapsed = new QLabel(TbsProgreso);
    LblItemActual = new QLabel(TbsProgreso);
    BitBtnActualizar = new QPushButton(QStringLiteral("Actualizar"), TbsProgreso);
    BitBtnActualizar->setObjectName(QStringLiteral("BitBtnActualizar"));
    progreso->addWidget(GgePorProc);
    progreso->addWidget(LblNomEmpl);
    progreso->addWidget(LblEllapsed);
    progreso->addWidget(LblItemActual);
    BitBtnCancelar = new QPushButton(QStringLiteral("Cancelar"), TbsProgreso);
    BitBtnCancelar->setObjectName(QStringLiteral("BitBtnCancelar"));
    BitBtnCancelar->setToolTip(QStringLiteral("Detener el proceso al terminar el lote en curso"));
    BitBtnCancelar->setEnabled(false);
    auto* acciones = new QHBoxLayout;
    acciones->addStretch(1);
    acciones->addWidget(BitBtnActualizar);
    acciones->addWidget(BitBtnCancelar);
    acciones->addStretch(1);
    progreso->addLayout(acciones);
    progreso->addStretch(1);
    PgeProceso->addTab(TbsProgreso, QStringLiteral("Estadísticas del Proceso"));
    // Index 1 is TbsProgreso, by the order of the addTab calls. CambioEmpresa, IniciarCorrida and
    // Terminar use the same index, so a tab inserted before it would make them show and hide the
    // wrong page.
    PgeProceso->setTabVisible(1, false);
    raiz->addWidget(PgeProceso, 1);

    auto* botones = new QHBoxLayout;
    ZSDBQbe1->SetTag(1);
    // The button shows what its own handler raises and then does not open its dialog.
    ZSDBQbe1->OnClick = [this] { BitBtnSeleccionClick(); };
    // Opening goes through AbrirSeleccion, which fetches the rows in a worker instead of on this
    // thread.
    ZSDBQbe1->OnAbrir = [this] { AbrirSeleccion(); };
    BitBtnErrores = new QPushButton(QStringLiteral("&Errores"), this);
    BitBtnErrores->setObjectName(QStringLiteral("BitBtnErrores"));
    BitBtnErrores->setToolTip(QStringLiteral("Listado de Errores"));
    BitBtnErrores->setEnabled(false);
    BitBtnHistorial = new QPushButton(QStringLiteral("&Historial"), this);
    BitBtnHistorial->setObjectName(QStringLiteral("BitBtnHistorial"));
    BitBtnHistorial->setToolTip(QStringLiteral("Historial de cierres de la empresa"));
    BitBtnVistaPrevia = new QPushButton(QStringLiteral("&Vista Previa"), this);
    BitBtnVistaPrevia->setObjectName(QStringLiteral("BitBtnVistaPrevia"));
    BitBtnVistaPrevia->setToolTip(QStringLiteral("Ver el resultado del proceso antes de ejecutarlo"));
    // BitBtnVistaPrevia owns the object, so no pointer is kept.
    new SigueHabilitado(BitBtnAcepta, BitBtnVistaPrevia);
    botones->addStretch(1);
    botones->addWidget(BitBtnVistaPrevia);
    botones->addWidget(BitBtnHistorial);
    botones->addWidget(BitBtnErrores);
    raiz->addLayout(botones);

    // Each of these slots runs inside Manejar, because an exception must not escape from a slot
    // into Qt's event loop.
    connect(rdgOpciones, &TRadioGroup::Click, this, [this] { Manejar([this] { RdgOpcionesClick(); }); });
    connect(rdgOpResev, &TRadioGroup::Click, this, [this] { Manejar([this] { RdgOpResevClick(); }); });
    connect(ZPFEd3teva, &QToolButton::clicked, this, [this] { Manejar([this] { ZPFEd3tevaClick(); }); });
    connect(EdtCodCier, &QLineEdit::editingFinished, this, [this] { Manejar([this] { ChequearMotivo(); }); });
    connect(BitBtnAcepta, &QPushButton::clicked, this, [this] { Manejar([this] { BitBtnAceptaClick(); }); });
    connect(BitBtnErrores, &QPushButton::clicked, this,
            [this] { Manejar([this] { BitBtnErroresClick(); }); });
    connect(BitBtnVistaPrevia, &QPushButton::clicked, this,
            [this] { Manejar([this] { BitBtnVistaPreviaClick(); }); });
    connect(BitBtnActualizar, &QPushButton::clicked, this,
            [this] { Manejar([this] { BitBtnActualizarClick(); }); });
    connect(BitBtnCancelar, &QPushButton::clicked, this,
            [this] { Manejar([this] { BitBtnCancelarClick(); }); });
    connect(BitBtnHistorial, &QPushButton::clicked, this,
            [this] { Manejar([this] { BitBtnHistorialClick(); }); });
}

// Runs a handler and shows what it throws. zb::Exception is caught first because it carries its
// text as a QString; for other exceptions what() is decoded from the local 8-bit encoding.
template <class F> void TFrmBrunal::Manejar(F&& pManejador) {
    try {
        pManejador();
    } catch (const zb::Exception& e) {
        MostrarError(e.message());
    } catch (const std::exception& e) {
        MostrarError(QString::fromLocal8Bit(e.what()));
    }
}

void TFrmBrunal::MostrarError(const QString& pStMensaje) const {
    const QString titulo = zb::Application::instance().Title();
    zb::Platform::get<zb::Dialogs>().message(pStMensaje, titulo.isEmpty() ? kTitulo : titulo,
                                             zb::DlgIcon::Error);
}

void TFrmBrunal::resizeEvent(QResizeEvent* event) {
    TFrmFormaProcesos::resizeEvent(event);
}

// A fixed reason fills in code "0" and description ".", which satisfy the checks of
// BitBtnSeleccionClick and ValidarCorrida without a lookup. Unfixing empties both, so the user has
// to choose. setText does not emit editingFinished, so the "0" is not sent to the server from
// here.
void TFrmBrunal::MotivoFijo(bool pBoFijo) {
    EdtCodCier->setEnabled(!pBoFijo);
    EdtDesCier->setEnabled(!pBoFijo);
    ZPFEd3teva->setEnabled(!pBoFijo);
    EdtCodCier->setText(pBoFijo ? QStringLiteral("0") : QString());
    EdtDesCier->setText(pBoFijo ? QStringLiteral(".") : QString());
}

// The description is emptied first, so after a failed lookup it stays empty and the run is
// refused. An empty code ends here without a call, which lets other handlers use this method to
// clear the reason. Kind "R" goes with the first option; any other state, even no option chosen,
// asks with "N".
void TFrmBrunal::ChequearMotivo() {
    EdtDesCier->clear();
    if (EdtCodCier->text().trimmed().isEmpty())
        return;
    gDataIn = zb::VarArray{int(empresaActual()),
                           rdgOpciones->ItemIndex() == 0 ? QStringLiteral("R") : QStringLiteral("N"),
                           EdtCodCier->text()};
    gDataOut = QVariant();
    gStError.clear();
    if (DCOMCnction->Invoke(QStringLiteral("BuscarMotivoCierre"), gDataIn, gDataOut, gStError) != 0)
        throw zb::Exception(gStError);
    EdtDesCier->setText(ValOfVarArray(gDataOut, 0).toString());
}

// The table follows the closing kind by the same test that ChequearMotivo uses for "R" and "N".
// The two must change together, or a code picked here would be looked up as the wrong kind. The
// values are code first, description second, as ZPFEd3tevaClick reads them.
void TFrmBrunal::ZPFEd3tevaAssignSQL(TZPField* Sender) {
    const QString empresa = QString::number(empresaActual());
    const bool retiro = rdgOpciones->ItemIndex() == 0;
    const QStringList columnas = retiro ? QStringList{QStringLiteral("COD_MDEJ"), QStringLiteral("NOM_MDEJ")}
                                        : QStringList{QStringLiteral("COD_MAUS"), QStringLiteral("NOM_MAUS")};
    Sender->Inicializar();
    Sender->SetSQL(
        {retiro ? QStringLiteral("SELECT COD_MDEJ, NOM_MDEJ FROM NM_MDEJA WHERE COD_EMPR = ") + empresa
                : QStringLiteral("SELECT COD_MAUS, NOM_MAUS FROM NM_MAUSE WHERE COD_EMPR = ") + empresa});
    Sender->SetVariables(columnas);
    Sender->SetValores(columnas);
    Sender->SetTitulos({QStringLiteral("Motivo de Cierre"), QStringLiteral("Descripción Motivo de Cierre")});
}

void TFrmBrunal::ZPFEd3tevaClick() {
    if (ZPFEd3teva->AssignSQL)
        ZPFEd3teva->AssignSQL(ZPFEd3teva);
    if (!Captura)
        throw zb::Exception(QStringLiteral("La lista de valores no está disponible."));
    // A false answer leaves the present reason as it is.
    if (!Captura->LlamarCaptura(ZPFEd3teva))
        return;
    EdtCodCier->setText(ZPFEd3teva->Valores().value(0));
    EdtDesCier->setText(ZPFEd3teva->Valores().value(1));
    // Setting the text emits no editingFinished, so the check is called explicitly; it replaces
    // the description with the server's.
    ChequearMotivo();
}

void TFrmBrunal::RdgOpcionesClick() {
    // With the code empty, ChequearMotivo clears the description and makes no call.
    EdtCodCier->clear();
    ChequearMotivo();
    DtmBrunal->QryEdEstdl()->Close();
    MotivoFijo(false);
    // Index 2 is "Cierre General", which needs no reason from the user. It exists only when
    // CambioEmpresa has added it.
    if (rdgOpciones->ItemIndex() == 2)
        MotivoFijo(true);
    // One group at a time may hold a choice: CodigoOpcion lets the adjustments win, so an index
    // left there would override the closing kind.
    rdgOpResev->SetItemIndex(-1);
    DtmBrunal->AsignarSql(QStringLiteral("E"));
    InicializarSeleccion();
}

// Gives the selection button the current company and date format before resetting it. The option
// handlers call this after they have set the new statement.
void TFrmBrunal::InicializarSeleccion() {
    ZSDBQbe1->FCodEmpr = QString::number(empresaActual());
    ZSDBQbe1->SetFormatoFecha(SesionModulo.gStFormatoFecha);
    ZSDBQbe1->Inicializar(SesionModulo.gBoAuditor);
}

// The counterpart of RdgOpcionesClick: it drops the closing kind, fixes the reason and takes the
// "A" statement, which has no condition on unfinished evaluations.
void TFrmBrunal::RdgOpResevClick() {
    rdgOpciones->SetItemIndex(-1);
    DtmBrunal->QryEdEstdl()->Close();
    MotivoFijo(true);
    DtmBrunal->AsignarSql(QStringLiteral("A"));
    InicializarSeleccion();
}

void TFrmBrunal::cmbEmpresaChange() {
    TFrmFormaProcesos::cmbEmpresaChange();
    CambioEmpresa();
}

void TFrmBrunal::CambioEmpresa() {
    EdtCodCier->clear();
    ChequearMotivo();
    // The old company's rows go before the server is asked, so they are not left on screen if that
    // call fails.
    DtmBrunal->QryEdEstdl()->Close();
    PgeProceso->setTabVisible(1, false);
    gBoAjustesTablas = false;
    QVariant salida;
    QString error;
    // Here 0 means failure, the reverse of the Invoke calls in this form, where 0 means success.
    const qint32 resultado =
        ExecRemoteFunction(DCOMCnction, QStringLiteral("ObtValDigiFlag"),
                           zb::VarArray{QStringLiteral("Z0000017"), int(empresaActual())}, salida, error);
    // A call that could not be made has no value to read: it fails with its text as a refused one does.
    if (resultado == 0 || salida.toList().isEmpty())
        throw zb::Exception(error);
    gBoAjustesTablas = salida.toList().at(0).toString() == QLatin1String("S");
    rdgOpResev->SetItemIndex(-1);
    rdgOpResev->setVisible(gBoAjustesTablas);
    // The position in this list is the option's meaning: indexes 0, 1 and 2 become "R", "N" and
    // "G" in CodigoOpcion, and index 2 also fixes the reason. New kinds can only be added at the
    // end.
    QStringList tipos{QStringLiteral("Retiro"), QStringLiteral("Novedades Administrativas")};
    if (gBoAjustesTablas)
        tipos << QStringLiteral("Cierre General");
    rdgOpciones->SetItems(tipos);
    InicializarSeleccion();
}

// Runs before the button opens its dialog, and throwing keeps the dialog shut. The check is on the
// description, so a code that was typed but not found is refused too.
void TFrmBrunal::BitBtnSeleccionClick() {
    if (Consultando())
        throw EAbort(); // the selection being fetched is the one wanted; no second one
    if (EdtDesCier->text().trimmed().isEmpty())
        throw zb::Exception(QStringLiteral("Debe seleccionar un motivo de cierre."));
    ZSDBQbe1->FCodEmpr = QString::number(empresaActual());
}

// The worker copies provider, statement and parameters from the form's dataset, which itself stays
// closed until the rows arrive. The signal is connected and the inputs are disabled before
// start(), so that the end cannot be missed.
void TFrmBrunal::AbrirSeleccion() {
    if (Consultando() || Corriendo())
        return;
    FSeleccion = std::make_unique<TThSeleccion>(TConfigConexion::DeSesion(SesionModulo),
                                                entradaLogin(SesionModulo), *DtmBrunal->QryEdEstdl());
    // The signal is emitted on the worker's thread; queueing makes the slot run on the form's
    // thread, where widgets may be touched.
    connect(FSeleccion.get(), &TThSeleccion::Terminado, this, &TFrmBrunal::SeleccionTerminada,
            Qt::QueuedConnection);
    HabilitarEntradas(false);
    LblNroRegi->setText(QStringLiteral("Consultando los registros seleccionados..."));
    FSeleccion->start();
}

// The worker's rows become the selection, unless the selection was rebuilt meanwhile (its statement is
// another); a failure is shown as the selection button shows it, and the selection stays closed.
void TFrmBrunal::SeleccionTerminada(const QString& pStError) {
    // Taking the worker out of the member leaves room for the next fetch, and the local pointer
    // deletes the thread on each way out.
    const std::unique_ptr<TThSeleccion> hilo = std::move(FSeleccion);
    if (!hilo)
        return;
    // Terminado is emitted from inside run(), so the thread may still be ending; its rows may be
    // read only after this.
    hilo->wait();
    HabilitarEntradas(true);
    // Replaces the "Consultando" text. If the rows are then opened, AfterOpen writes the real
    // count over it.
    LblNroRegi->setText(kSinRegistros);
    SClientDataSet* qry = DtmBrunal->QryEdEstdl();
    // Showing the error may let other events run, and the form may be gone afterwards; the signal
    // is emitted only if it still exists.
    const QPointer<TFrmBrunal> vivo(this);
    try {
        if (!pStError.isEmpty())
            throw zb::Exception(ZSDBQbe1->ErrorDeConsulta(pStError));
        if (!qry->Active() && qry->CommandText() == hilo->CommandText())
            qry->OpenWithRowsOf(hilo->Datos());
    } catch (const zb::Exception& e) {
        ShowControlError(e);
    }
    if (vivo)
        emit SeleccionAbierta();
}

// Turns the chosen option into the code the server receives: the second closing kind gives "N",
// the first adjustment gives "E", and no choice gives an empty string. This "E" has nothing to do
// with the "E" that AsignarSql takes for the closing kinds.
QString TFrmBrunal::CodigoOpcion() const {
    static const char* const kCierres[] = {"R", "N", "G"};
    static const char* const kAjustes[] = {"E", "O"};
    QString codigo;
    const int cierre = rdgOpciones->ItemIndex();
    if (cierre >= 0 && cierre < 3)
        codigo = QLatin1String(kCierres[cierre]);
    const int ajuste = rdgOpResev->ItemIndex();
    if (ajuste >= 0 && ajuste < 2)
        codigo = QLatin1String(kAjustes[ajuste]);
    return codigo;
}

// The start and the displayed end of a run both come from here, so the elapsed time does not
// depend on the workstation's clock.
QDateTime TFrmBrunal::FechaServidor() {
    return DCOMCnction->Invoke(QStringLiteral("BuscarFechaServidor")).toDateTime();
}

// Disabling remembers which inputs were enabled (rights and choices decide that); enabling brings back
// exactly those.
void TFrmBrunal::HabilitarEntradas(bool pBoValor) {
    if (pBoValor) {
        for (const QPointer<QWidget>& w : std::as_const(FEntradas))
            if (w)
                w->setEnabled(true);
        FEntradas.clear();
        return;
    }
    // WA_ForceDisabled marks a widget that was itself disabled, not one that is only inside a
    // disabled parent. With a fixed reason EdtCodCier is already disabled, so it is not recorded
    // and stays disabled afterwards. A second call with false records nothing twice.
    // BitBtnVistaPrevia usually follows BitBtnAcepta before its turn comes, and returns with it.
    for (QWidget* w : std::initializer_list<QWidget*>{BitBtnAcepta, cmbEmpresa, rdgOpciones, rdgOpResev,
                                                      EdtCodCier, ZPFEd3teva, ZSDBQbe1, BitBtnVistaPrevia}) {
        if (!w->testAttribute(Qt::WA_ForceDisabled)) {
            FEntradas << w;
            w->setEnabled(false);
        }
    }
}

void TFrmBrunal::ValidarCorrida() const {
    if (EdtCodCier->text().isEmpty())
        throw zb::Exception(kSinMotivo);
    // The description of the general closing and the adjustments is ".", which passes.
    if (EdtDesCier->text().trimmed().isEmpty())
        throw zb::Exception(kSinMotivo);
    SClientDataSet* qry = DtmBrunal->QryEdEstdl();
    // Terminar closes the selection after a run, so the same rows cannot be run again without a
    // new selection.
    if (!qry->Active() || qry->RecordCount() == 0)
        throw zb::Exception(QStringLiteral("No Ha Seleccionado Registros para Procesar"));
}

// The server reads these by position. pSeleccion has two forms: the selection's command text, for
// all its rows, or the array of keys marked in the preview.
zb::VarArray TFrmBrunal::EntradaProcesar(const QVariant& pSeleccion) const {
    return zb::VarArray{int(empresaActual()), SesionModulo.gInSessionID, pSeleccion, CodigoOpcion(),
                        EdtCodCier->text()};
}

// The server receives the statement, not the fetched rows; the record count serves as the total
// for the statistics.
void TFrmBrunal::BitBtnAceptaClick() {
    if (Corriendo() || Consultando() || FHiloVista)
        return;
    ValidarCorrida();
    SClientDataSet* qry = DtmBrunal->QryEdEstdl();
    IniciarCorrida(qry->CommandText(), qry->RecordCount());
}

void TFrmBrunal::BitBtnVistaPreviaClick() {
    if (Corriendo() || Consultando() || FHiloVista || !BitBtnAcepta->isEnabled())
        return;
    ValidarCorrida();
    // The errors button is not among the inputs that HabilitarEntradas remembers, so its state is
    // kept apart and put back when the preview ends.
    FBoErroresVista = BitBtnErrores->isEnabled();
    HabilitarEntradas(false);
    BitBtnErrores->setEnabled(false);
    FHiloVista =
        std::make_unique<TThVistaPrevia>(TConfigConexion::DeSesion(SesionModulo), entradaLogin(SesionModulo));
    FHiloVista->SetDataIn(EntradaProcesar(DtmBrunal->QryEdEstdl()->CommandText()));
    connect(FHiloVista.get(), &TThVistaPrevia::Terminado, this, &TFrmBrunal::HiloVistaTerminado,
            Qt::QueuedConnection);
    FHiloVista->start();
}

TFrmVistaPrevia* TFrmBrunal::VistaPrevia() const {
    return FVista;
}

void TFrmBrunal::HiloVistaTerminado(bool pBoExito, const QString& pStMensaje) {
    std::unique_ptr<TThVistaPrevia> hilo = std::move(FHiloVista);
    if (!hilo)
        return;
    hilo->wait();
    HabilitarEntradas(true);
    BitBtnErrores->setEnabled(FBoErroresVista); // still the report of the last run, if any
    if (!pBoExito) {
        MostrarError(pStMensaje);
        emit VistaPreviaTerminada();
        return;
    }
    // No event has been handled since the inputs came back, so the option read here is still the
    // one that was previewed.
    const QString opcion = CodigoOpcion();
    const bool cierra =
        opcion == QLatin1String("R") || opcion == QLatin1String("N") || opcion == QLatin1String("G");
    FVista = new TFrmVistaPrevia(hilo->Filas(), cierra, this);
    // The dialog deletes itself on closing, which is why the marked keys are copied before the run
    // is queued.
    FVista->setAttribute(Qt::WA_DeleteOnClose);
    TFrmVistaPrevia* vista = FVista;
    connect(vista, &QDialog::accepted, this, [this, vista] {
        // The run starts once the dialog has finished closing: its calls wait in local event loops, which
        // would delete the closed dialog while it still emits its signals.
        const zb::VarArray claves = vista->Modelo()->ClavesMarcadas();
        QMetaObject::invokeMethod(
            this,
            [this, claves] {
                // Tested again because other events may have come between accepting the dialog and
                // this call. The total is the number of marked keys, not the size of the
                // selection.
                if (!Corriendo() && !Consultando() && !FHiloVista)
                    Manejar([&] { IniciarCorrida(QVariant(claves), qint32(claves.size())); });
            },
            Qt::QueuedConnection);
    });
    // open() returns at once, so the signal below is emitted while the dialog is still on screen.
    FVista->open();
    emit VistaPreviaTerminada();
}

void TFrmBrunal::IniciarCorrida(const QVariant& pSeleccion, qint32 pInTotal) {
    const qint16 empresa = empresaActual();
    // Kept so that a run that fails to start can put the button back as it was.
    const bool errores = BitBtnErrores->isEnabled();
    HabilitarEntradas(false);
    BitBtnErrores->setEnabled(false);
    try {
        // The old log is cleared before the worker starts, since entries of the new run could
        // otherwise be lost with it.
        DtmGnLibre->LimpiarLogErrores(DCOMCnction, empresa, SesionModulo.gInSessionID,
                                      SesionModulo.gStCodUsuario, SesionModulo.gStCodPrograma);
        gDtHorInic = FechaServidor();
        FInTotal = pInTotal;
        InicEstadistica(GgePorProc, FInTotal, LblNomEmpl, LblEllapsed, LblItemActual, nullptr, false);
        FBoEstadistica = true;
        gDataIn = EntradaProcesar(pSeleccion);
        // Company and session are kept with the run: the progress, cancel and error report calls
        // must refer to it even if another company is chosen later.
        FSmEmpresaCorrida = empresa;
        FInSesionCorrida = SesionModulo.gInSessionID;
        // Reset before the thread starts. A flag left over from the previous run could complete
        // this one too early.
        FAvisoCerrado = false;
        FHiloTerminado = false;
        FBoCancelado = false;
        FHilo = std::make_unique<TThGenerador>(TConfigConexion::DeSesion(SesionModulo),
                                               entradaLogin(SesionModulo));
        FHilo->SetDataIn(gDataIn);
        connect(FHilo.get(), &TThGenerador::Terminado, this, &TFrmBrunal::HiloTerminado,
                Qt::QueuedConnection);
        FHilo->start();
    } catch (...) {
        // Nothing is running at this point, so the inputs return and the exception goes on to
        // Manejar, which shows it.
        FHilo.reset();
        HabilitarEntradas(true);
        BitBtnErrores->setEnabled(errores); // no run: the last one's report stays at hand
        throw;
    }
    PgeProceso->setTabVisible(1, true);
    PgeProceso->setCurrentWidget(TbsProgreso);
    BitBtnCancelar->setEnabled(true);
    DtmGnLibre->InicLog();
    QPointer<TFrmBrunal> vivo(this);
    zb::Platform::get<zb::Dialogs>().message(
        QStringLiteral(
            "Podrá consultar el estado del proceso en la pestaña \"Estadísticas del Proceso\".\rUna "
            "vez terminado el proceso se indicará la finalización del mismo."),
        kTitulo, zb::DlgIcon::Information);
    // The form may have been unloaded while the message was open; the unload finished the run.
    if (!vivo || !FHilo)
        return;
    // The message box handles events while it is open, so the worker may have ended meanwhile. In
    // that case HiloTerminado only noted the result, and the run is completed here; otherwise
    // HiloTerminado completes it later. Either way the outcome does not appear over the opening
    // message.
    FAvisoCerrado = true;
    if (FHiloTerminado)
        TerminarCuandoLibre();
}

// With no worker left, EsperarCorrida has already completed the run and a late signal is ignored.
void TFrmBrunal::HiloTerminado(qint32 pInResultado, const QString& pStMensajeHilo) {
    if (!FHilo)
        return;
    FInResultado = pInResultado;
    gStMensajeHilo = pStMensajeHilo;
    FHiloTerminado = true;
    if (FAvisoCerrado)
        TerminarCuandoLibre();
}

// Called when the form goes: it blocks until the server call returns. The outcome is read from the
// worker itself, as the queued signal has not been handled yet, and Terminar is told to show
// nothing.
void TFrmBrunal::EsperarCorrida() {
    FHiloVista.reset(); // its rows are of no use to a form that goes
    if (!FHilo)
        return;
    FHilo->wait();
    FInResultado = FHilo->Resultado();
    gStMensajeHilo = FHilo->MensajeHilo();
    Terminar(false);
}

// The rest of the run asks the server on the form's connection. The worker's end may arrive while a poll of
// the statistics waits for its answer there: the rest is then taken up once the connection is free.
void TFrmBrunal::TerminarCuandoLibre() {
    if (DCOMCnction->Busy()) {
        // The form is the timer's context object, so destroying it cancels the call. FHilo is
        // tested because the run may have been completed in the meantime.
        QTimer::singleShot(50, this, [this] {
            if (FHilo)
                TerminarCuandoLibre();
        });
        return;
    }
    Terminar(true);
}

// The rest of the run once the worker ended: the processed count, the worker's text into the client list,
// the outcome. Whatever fails here is shown, and the inputs come back in every case.
void TFrmBrunal::Terminar(bool pBoMostrar) {
    // FHilo is empty from here on, so a repeated end signal or timer finds nothing to do.
    std::unique_ptr<TThGenerador> hilo = std::move(FHilo);
    hilo->wait();
    BitBtnCancelar->setEnabled(false);
    bool errores = FInResultado != 0;
    try {
        gDataIn = zb::VarArray{int(FSmEmpresaCorrida), FInSesionCorrida};
        gDataOut = QVariant();
        gStError.clear();
        try {
            DCOMCnction->Invoke(QStringLiteral("Progreso"), gDataIn, gDataOut, gStError);
        } catch (const zb::Exception&) {
            gDataOut = QVariant(); // a failed poll counts none processed
        }
        PgeProceso->setTabVisible(1, false);
        // The end time is used only in the displayed text, so a form that is going does not ask
        // the server for it.
        const QDateTime fin = pBoMostrar ? FechaServidor() : QDateTime::currentDateTime();
        if (!gStMensajeHilo.isEmpty())
            DtmGnLibre->GrabarLogQ2Cli(gStMensajeHilo);
        if (pBoMostrar) {
            const QString transcurrido = DtmGnLibre->TimeEllapsed(gDtHorInic, fin);
            const qint32 procesados = ValOfVarArray(gDataOut, 2, 0).toInt();
            const QString texto =
                QStringLiteral("Tiempo Total de Liquidación: ") + transcurrido +
                QStringLiteral("\rRegistros procesados: %1 de %2\r").arg(procesados).arg(FInTotal);
            QPointer<TFrmBrunal> vivo(this);
            // A cancelled run is reported as such only if it also ended with a result other than
            // 0. If the cancel came after the last batch, the result is 0 and the run is reported
            // as successful.
            if (FBoCancelado && errores)
                zb::Platform::get<zb::Dialogs>().message(
                    texto + QStringLiteral("Proceso Cancelado por el Usuario. Las evaluaciones procesadas "
                                           "quedan con su resultado; las demás no se modificaron."),
                    kTitulo, zb::DlgIcon::Warning);
            else if (errores)
                zb::Platform::get<zb::Dialogs>().message(
                    texto + QStringLiteral("Proceso Terminado con Errores. Ver Detalle."), kTitulo,
                    zb::DlgIcon::Error);
            else
                zb::Platform::get<zb::Dialogs>().message(
                    texto + QStringLiteral("Proceso Terminado Exitosamente."), kTitulo,
                    zb::DlgIcon::Information);
            // The form may have been destroyed while the message was open; no member may be
            // touched then.
            if (!vivo)
                return;
        }
        DtmBrunal->QryEdEstdl()->Close();
    } catch (const zb::Exception& e) {
        HabilitarEntradas(true);
        BitBtnErrores->setEnabled(errores);
        if (pBoMostrar)
            MostrarError(e.message());
        emit CorridaTerminada();
        return;
    }
    HabilitarEntradas(true);
    BitBtnErrores->setEnabled(errores);
    emit CorridaTerminada();
}

void TFrmBrunal::BitBtnErroresClick() {
    // The report of the run, whatever company is chosen now.
    DtmGnLibre->gSmCodigoEmpresa = FSmEmpresaCorrida;
    // A separate dataset reads the run's company with the provider and statement of CdsGnEmpre,
    // which stays on the company now chosen.
    SClientDataSet empresa;
    empresa.SetRemoteServer(DCOMCnction);
    empresa.SetProviderName(CdsGnEmpre.ProviderName());
    empresa.SetCommandText(CdsGnEmpre.CommandText());
    // The parameter is created only when the dataset does not have it yet, which avoids a second
    // one of the same name.
    if (!empresa.Params().FindParam(QStringLiteral("PSM_COD_EMPR")))
        empresa.Params().CreateParam(rpc::FieldType::SmallInt, QStringLiteral("PSM_COD_EMPR"));
    empresa.ParamByName(QStringLiteral("PSM_COD_EMPR"))->SetAsSmallInt(FSmEmpresaCorrida);
    empresa.Open();
    DtmGnLibre->GenerarRptError(FInSesionCorrida, &empresa, false);
}

// Before the first run there is no start time to measure from. During a run the company box is
// disabled, so the current company is the run's.
void TFrmBrunal::BitBtnActualizarClick() {
    if (!FBoEstadistica)
        return;
    RefrescarEstadistica(DCOMCnction, empresaActual(), SesionModulo.gInSessionID, nullptr, gDtHorInic,
                         LblItemActual, LblEllapsed, LblNomEmpl, GgePorProc);
}

void TFrmBrunal::BitBtnCancelarClick() {
    if (!Corriendo() || FBoCancelado)
        return;
    // A poll of the statistics waiting for its answer holds the connection: the click is taken again shortly.
    if (DCOMCnction->Busy()) {
        // The new attempt repeats the tests above, so it does nothing if the run has ended by
        // then. It goes through Manejar because a timer callback is outside the button's own
        // wrapper.
        QTimer::singleShot(100, this, [this] { Manejar([this] { BitBtnCancelarClick(); }); });
        return;
    }
    gDataIn = zb::VarArray{int(FSmEmpresaCorrida), FInSesionCorrida};
    gDataOut = QVariant();
    gStError.clear();
    if (DCOMCnction->Invoke(QStringLiteral("CancelarCierre"), gDataIn, gDataOut, gStError) != 0) {
        // The call handles events while it waits, so HiloTerminado may have run before the refusal
        // arrived.
        if (FHiloTerminado)
            return; // the run ended on its own while the cancel was on its way: its outcome tells
        throw zb::Exception(gStError);
    }
    // Set only once the server has accepted the cancel. The worker is not stopped from here; it
    // ends when Procesar returns, and Terminar uses the flag to choose the message.
    FBoCancelado = true;
    BitBtnCancelar->setEnabled(false);
    LblNomEmpl->setText(QStringLiteral("Cancelando: el proceso se detendrá al terminar el lote en curso."));
}

// Reopening needs both permissions; either one alone is not enough.
bool TFrmBrunal::PuedeReabrir() const {
    return SesionModulo.gStPermiso2 == QLatin1String("S") && SesionModulo.gStPermiso3 == QLatin1String("S");
}

// The dialog receives its own connection settings and login input. It lives on the stack, so it is
// destroyed when the modal call returns.
void TFrmBrunal::BitBtnHistorialClick() {
    TDlgHistorial dialogo(TConfigConexion::DeSesion(SesionModulo), entradaLogin(SesionModulo),
                          empresaActual(), SesionModulo.gInSessionID, PuedeReabrir(), this);
    zb::Platform::get<zb::Dialogs>().execModal(dialogo);
}
