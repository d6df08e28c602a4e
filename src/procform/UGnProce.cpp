/*
 * Builds and runs the main window of a program: company combo, notes, menus, scroll area, buttons
 * and status bar. The constructor creates and wires the parts; the work begins at the first show,
 * when FormShow takes the host's values from SesionModulo, logs in on the application server,
 * reads the rights from the returned profile, fills the companies and runs the company change.
 * Later steps read what earlier ones left in SesionModulo, so their order matters. A start-up
 * error is kept until RethrowStartupError is called, while ApplicationEventsException displays the
 * errors handed to it afterwards.
 */
#include "procform/UGnProce.h"
#include "controls/UZNavegador.h"
#include "controls/ZsCmCod.h"
#include "controls/ZsFecha.h"
#include "data/USDCOMConnection.h"
#include "dialogs/PBJustOne.h"
#include "dialogs/UGnAcerc.h"
#include "lookup/ZPField.h"
#include "notes/ZNotas.h"
#include "platform/DesktopWindows.h"
#include "platform/Dialogs.h"
#include "platform/EventGuard.h"
#include "platform/Launcher.h"
#include "platform/USesionModulo.h"
#include "platform/WindowMessages.h"
#include "platform/core/Application.h"
#include "platform/core/Errors.h"
#include "platform/core/HostLibrary.h"
#include "platform/core/IniFile.h"
#include "platform/core/Platform.h"
#include "platform/core/RegistryStore.h"
#include "platform/core/SuiteFolder.h"
#include "platform/core/Workstation.h"
#include "platform/core/ZNiError.h"
#include "procform/UConsecutivos.h"
#include "procform/UDlgDigiflags.h"
#include "qbe/ZDBQBE.h"
#include "resources/ModuleImages.h"
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QTextStream>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <new>

namespace {

// Window message number the task administrator waits for: the first user message (WM_USER) plus 5.
constexpr quint32 kMensajeAdmonTareas = 0x0400 + 5;
// The login answer's elements that are always present (0 to 13).
constexpr int kSalidaMinima = 14;

// One key per program code. VerificarIngreso deletes the same key that LanzadoPorAdmonTareas
// reads, so both must build the path here.
QString RegistroPrograma() {
    return QStringLiteral("\\SOFTWARE\\ZELVAR\\") + SesionModulo.gStCodPrograma;
}

// Accepts blanks around a decimal number: " 12 " gives 12 and "010" gives 10. An empty text is not
// zero; it raises like any other text that is no number.
int ConvertirEntero(const QString& pStTexto) {
    bool ok = false;
    const int value = pStTexto.trimmed().toInt(&ok, 10);
    if (!ok)
        throw zb::EConvertError(QStringLiteral("'%1' no es un valor entero válido").arg(pStTexto));
    return value;
}

// Qt keeps override cursors on a stack, and this empties the whole stack, not just its top. The
// end of an inner CursorEspera therefore also ends the hourglass of an outer one.
void RestaurarCursor() {
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

// The hourglass for the length of a scope, whatever leaves it.
class CursorEspera {
public:
    CursorEspera() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CursorEspera() { RestaurarCursor(); }
    CursorEspera(const CursorEspera&) = delete;
    CursorEspera& operator=(const CursorEspera&) = delete;
};

// A width of 0 leaves the panel free to stretch in its layout. The filled background is what makes
// the palette colours visible that ColorearPaneles and MostrarEstado set later.
QLabel* PanelEstado(QWidget* parent, const QString& name, int width) {
    auto* panel = new QLabel(parent);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setAutoFillBackground(true);
    panel->setMargin(2);
    if (width > 0)
        panel->setFixedWidth(width);
    return panel;
}

} // namespace

// CrearComponentes has to run first: the lines after it use the menu MnuParametros, and the hint
// handler writes to the panel PD. No server is contacted here.
TFrmFormaProcesos::TFrmFormaProcesos(QWidget* parent) : TFrmCliAncestro(parent) {
    setObjectName(QStringLiteral("FrmFormaProcesos"));
    CrearComponentes();
    FConsecutivos = std::make_unique<TConsecutivos>(CdsTemporal);
    PBJustOne1 = new TPBJustOne(this);
    // Creation event: the run-time component list and its menu item for the linked-libraries dialog.
    FComponentesEjecucion = std::make_unique<TZListComponents>();
    auto* dependencias = new QAction(QStringLiteral("Librerías Vinculadas"));
    dependencias->setObjectName(QStringLiteral("MnuParametrosDependInfo"));
    FComponentesEjecucion->Add(dependencias);
    MnuParametros->addAction(dependencias);
    connect(dependencias, &QAction::triggered, this,
            [this] { zb::Guard([this] { MostrarDependencias(); }); });

    zb::Application& application = zb::Application::instance();
    // An empty hint means the pointer left the control, so the panel goes back to its idle text.
    connect(&application, &zb::Application::hintChanged, this,
            [this](const QString& hint) { PD->setText(hint.isEmpty() ? TextoInactivoPD() : hint); });
    connect(&application, &zb::Application::modalBegin, this, [this] { HabilitarForma(false); });
    connect(&application, &zb::Application::modalEnd, this, [this] { HabilitarForma(true); });
}

// The number read is remembered inside FConsecutivos, so a read and the advance that follows it
// must go through the same form.
qint32 TFrmFormaProcesos::Leer_Consecutivo(quint16 Empresa, quint16 Documento, const QDateTime& Fecha) {
    return FConsecutivos->Leer_Consecutivo(Empresa, Documento, Fecha);
}

bool TFrmFormaProcesos::Actualizar_Consecutivo(quint16 Empresa, quint16 Documento, const QDateTime& Fecha) {
    return FConsecutivos->Actualizar_Consecutivo(Empresa, Documento, Fecha);
}

TFrmFormaProcesos::~TFrmFormaProcesos() {
    // Destroy event: the digiflags list and the run-time component list go with the form, once.
    SesionModulo.gSlDigiflags.clear();
    FComponentesEjecucion.reset();
    zb::Application& application = zb::Application::instance();
    // The handler installed by FormShow captures this form, so the application must drop it before
    // the form is gone.
    application.SetOnException(nullptr);
    // QObject would cut these connections only in its own destructor, when the members the
    // handlers use no longer exist.
    disconnect(&application, nullptr, this, nullptr);
}

// Lays the form out from top to bottom: menu, header, scroll area, buttons, status bar. The
// datasets are bound to the connection here but stay closed until the login is through.
void TFrmFormaProcesos::CrearComponentes() {
    DCOMCnction = new SDCOMConnection(this);
    DCOMCnction->SetName(QStringLiteral("DCOMCnction"));
    CdsGnEmpre.SetName(QStringLiteral("CdsGnEmpre"));
    CdsGnEmpre.SetRemoteServer(DCOMCnction);
    CdsGnEmpre.SetProviderName(QStringLiteral("DtsGnEmpre"));
    // cmbEmpresaChange looks this parameter up by name, so it must exist before the first company
    // change.
    CdsGnEmpre.Params().CreateParam(rpc::FieldType::SmallInt, QStringLiteral("PSM_COD_EMPR"));
    CdsTemporal.SetName(QStringLiteral("CdsTemporal"));
    CdsTemporal.SetRemoteServer(DCOMCnction);
    CdsTemporal.SetProviderName(QStringLiteral("DtsPTemporal"));
    DtsFrm.SetName(QStringLiteral("DtsFrm"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    MnMnuPrincipal = new QMenuBar(this);
    MnMnuPrincipal->setObjectName(QStringLiteral("MnMnuPrincipal"));
    // Keeps the menu inside the window also on desktops that move menu bars out of it; the status
    // line in Vacio01 is part of that bar.
    MnMnuPrincipal->setNativeMenuBar(false);
    MnuExportar = MnMnuPrincipal->addMenu(QStringLiteral("E&xportar Datos"));
    MnuTexto = MnuExportar->addAction(QStringLiteral("&Texto"));
    MnuXML = MnuExportar->addAction(QStringLiteral("&XML"));
    MnuParametros = MnMnuPrincipal->addMenu(QStringLiteral("&Parámetros"));
    MnuDigiflags = MnuParametros->addAction(QStringLiteral("Digi&Flags"));
    MnuTexto->setObjectName(QStringLiteral("MnuTexto"));
    MnuXML->setObjectName(QStringLiteral("MnuXML"));
    MnuDigiflags->setObjectName(QStringLiteral("MnuDigiflags"));
    // An entry without text or handler: MostrarEstado later writes the engine, database, server
    // and protocol into it.
    Vacio01 = MnMnuPrincipal->addAction(QString());
    Vacio01->setObjectName(QStringLiteral("Vacio01"));
    layout->setMenuBar(MnMnuPrincipal);
    // Turns a member function into a slot that runs under zb::Guard. The inner lambda copies the
    // function pointer, since it outlives this method.
    auto guard = [this](void (TFrmFormaProcesos::*handler)()) {
        return [this, handler] { zb::Guard([this, handler] { (this->*handler)(); }); };
    };
    connect(MnuTexto, &QAction::triggered, this, guard(&TFrmFormaProcesos::MnuTextoClick));
    connect(MnuXML, &QAction::triggered, this, guard(&TFrmFormaProcesos::MnuXMLClick));
    connect(MnuDigiflags, &QAction::triggered, this, guard(&TFrmFormaProcesos::MnuDigiflagsClick));

    layout->addWidget(CrearEncabezado());

    ScrollBox = new QScrollArea(this);
    ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    ScrollBox->setWidgetResizable(true);
    ScrollBox->setFrameShape(QFrame::NoFrame);
    auto* contenido = new QWidget(ScrollBox);
    contenido->setObjectName(QStringLiteral("ScrollBoxContenido"));
    ScrollBox->setWidget(contenido);
    layout->addWidget(ScrollBox, 1);

    // The buttons' panel is centred by hand on resize, as the suite's form does.
    auto* botones = new QWidget(this);
    botones->setObjectName(QStringLiteral("PnlBotones"));
    botones->setFixedHeight(44);
    PnlOkCancel = new QWidget(botones);
    PnlOkCancel->setObjectName(QStringLiteral("PnlOkCancel"));
    auto* okCancel = new QHBoxLayout(PnlOkCancel);
    okCancel->setContentsMargins(4, 6, 4, 6);
    BitBtnAcepta = new QPushButton(QStringLiteral("&Aceptar"), PnlOkCancel);
    BitBtnAcepta->setObjectName(QStringLiteral("BitBtnAcepta"));
    BitBtnAcepta->setDefault(true);
    ZSDBQbe1 = new TZSDBQbe(PnlOkCancel);
    ZSDBQbe1->setObjectName(QStringLiteral("ZSDBQbe1"));
    ZSDBQbe1->SetOwner(this);
    ZSDBQbe1->setText(QStringLiteral("&Selección"));
    ZSDBQbe1->setToolTip(QStringLiteral("Selección y ordenamientos"));
    ZSDBQbe1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    BitBtnCancela = new QPushButton(QStringLiteral("&Cancelar"), PnlOkCancel);
    BitBtnCancela->setObjectName(QStringLiteral("BitBtnCancela"));
    // Hidden buttons take no room in the layout, so the panel is measured below from the accept
    // and selection buttons alone.
    BitBtnCancela->hide();
    BitBtnAyuda = new QPushButton(QStringLiteral("Ay&uda"), PnlOkCancel);
    BitBtnAyuda->setObjectName(QStringLiteral("BitBtnAyuda"));
    BitBtnAyuda->hide();
    for (QWidget* button : {static_cast<QWidget*>(BitBtnAcepta), static_cast<QWidget*>(ZSDBQbe1)}) {
        button->setMinimumSize(110, 30);
        okCancel->addWidget(button);
    }
    okCancel->addWidget(BitBtnCancela);
    okCancel->addWidget(BitBtnAyuda);
    // Fixes the width that resizeEvent uses to centre the panel; no outer layout sets its size or
    // place.
    PnlOkCancel->adjustSize();
    connect(BitBtnCancela, &QPushButton::clicked, this, &QWidget::close);
    connect(BitBtnAyuda, &QPushButton::clicked, this, guard(&TFrmFormaProcesos::BitBtnAyudaClick));
    layout->addWidget(botones);

    layout->addWidget(CrearBarraEstado());
    resize(760, 520);
}

QWidget* TFrmFormaProcesos::CrearEncabezado() {
    auto* encabezado = new QFrame(this);
    encabezado->setObjectName(QStringLiteral("PnlEncabezado"));
    encabezado->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(encabezado);
    row->setContentsMargins(6, 4, 6, 4);
    auto* empresa = new QLabel(QStringLiteral("Empresa:"), encabezado);
    cmbEmpresa = new TZsCmbCodigo(encabezado);
    cmbEmpresa->setObjectName(QStringLiteral("cmbEmpresa"));
    cmbEmpresa->setEditable(false); // drop-down list
    cmbEmpresa->setMinimumWidth(320);
    empresa->setBuddy(cmbEmpresa);
    // The signal activated comes from a choice by the user, not from setting the index in code.
    // LlenarEmpresas can therefore fill and select without a company change, and FormShow has to
    // call cmbEmpresaChange itself.
    connect(cmbEmpresa, &QComboBox::activated, this, [this] { zb::Guard([this] { cmbEmpresaChange(); }); });
    NotasZelvar = new TZNotas(encabezado);
    NotasZelvar->setObjectName(QStringLiteral("NotasZelvar"));
    PnlZelvaR = new QFrame(encabezado);
    PnlZelvaR->setObjectName(QStringLiteral("PnlZelvaR"));
    auto* logoLayout = new QHBoxLayout(PnlZelvaR);
    logoLayout->setContentsMargins(0, 0, 0, 0);
    ImgZelvaR = new QLabel(PnlZelvaR);
    ImgZelvaR->setObjectName(QStringLiteral("ImgZelvaR"));
    ImgZelvaR->setPixmap(zb::ModuleBitmap(QStringLiteral("ZELVAR")));
    ImgZelvaR->setToolTip(QStringLiteral("Acerca de ZELVAR HCM"));
    ImgZelvaR->setCursor(Qt::PointingHandCursor);
    // A label has no click signal; eventFilter sees the mouse release and opens the about dialog.
    ImgZelvaR->installEventFilter(this);
    logoLayout->addWidget(ImgZelvaR);
    row->addWidget(empresa);
    row->addWidget(cmbEmpresa);
    row->addWidget(NotasZelvar);
    row->addStretch(1);
    row->addWidget(PnlZelvaR);
    return encabezado;
}

// PD gets no fixed width and takes the space the four fixed panels leave over.
QWidget* TFrmFormaProcesos::CrearBarraEstado() {
    auto* barra = new QWidget(this);
    barra->setObjectName(QStringLiteral("StbEstado"));
    auto* row = new QHBoxLayout(barra);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    PD = PanelEstado(barra, QStringLiteral("PD"), 0);
    PD->setText(TextoInactivoPD());
    pnlEmpresa = PanelEstado(barra, QStringLiteral("pnlEmpresa"), 60);
    pnlUsuario = PanelEstado(barra, QStringLiteral("pnlUsuario"), 160);
    pnlPrograma = PanelEstado(barra, QStringLiteral("pnlPrograma"), 80);
    PnlMotor = PanelEstado(barra, QStringLiteral("PnlMotor"), 24);
    row->addWidget(PD, 1);
    for (QLabel* panel : {pnlEmpresa, pnlUsuario, pnlPrograma, PnlMotor})
        row->addWidget(panel);
    return barra;
}

QString TFrmFormaProcesos::TextoInactivoPD() {
    return QStringLiteral("ZELVAR HCM - Gestión Humana");
}

// To be called once the form has been shown. The stored error is cleared before it is thrown, so a
// second call does nothing, as does a call after a start-up without error.
void TFrmFormaProcesos::RethrowStartupError() {
    if (FErrorInicio)
        std::rethrow_exception(std::exchange(FErrorInicio, nullptr));
}

void TFrmFormaProcesos::showEvent(QShowEvent* event) {
    TFrmCliAncestro::showEvent(event);
    if (FIniciado)
        return;
    // Set before the start-up runs: FormShow opens message boxes, whose event loops may deliver
    // another show event, and a failed start-up must not be repeated when the form is shown again.
    FIniciado = true;
    try {
        FormShow();
    } catch (...) {
        // An exception must not pass through Qt's event delivery, so it is parked here for
        // RethrowStartupError.
        FErrorInicio = std::current_exception();
    }
}

// --- Start-up ---------------------------------------------------------------------------------------------

void TFrmFormaProcesos::FormShow() {
    // The steps build on each other: session values, connection, login, rights, companies, company
    // change, host filter, status. A step that calls Terminate does not end this method by itself,
    // which is why Terminated is asked after the rights and after the company change.
    TSesionModulo& s = SesionModulo;
    s.gSlDigiflags.clear();
    // Nothing of the program runs until the rights allow it.
    BitBtnAcepta->setEnabled(false);
    ZSDBQbe1->setEnabled(false);
    s.gStDireccionIP = zb::Platform::get<zb::Workstation>().ipAddress();
    ZSDBQbe1->setAutoRaise(false);
    EstilizarComponentes();
    // Fills the user, company and type from the host's values and sets up the connection, so it
    // comes before the check on the user and before connecting.
    IniciarSesionModulo();

    zb::Application& application = zb::Application::instance();
    application.SetOnException([this](const std::exception* E) { ApplicationEventsException(E); });

    // Without a user there is nobody to log in: refused before the server is asked.
    if (s.gStCodUsuario.isEmpty()) {
        // Called for its message alone; with no user it returns before it touches the registry.
        VerificarIngreso(QString(), false);
        application.Terminate();
        return;
    }
    DCOMCnction->SetConnected(true);
    // With another protocol than DCOM the connection carries no computer name, so the server is
    // told here, before the login, which application server to work with.
    if (s.gStProtocolo != QLatin1String("DCOM"))
        DCOMCnction->Invoke(QStringLiteral("Set_Appserver"), {s.gStProtocolo, s.gStServidorApp});
    const zb::VarArray salida = IniciarSesion();

    // Elements of the login answer used in this start-up: 0 engine, 1 database, 2 database server,
    // 3 message, 4 rejected, 6 companies found, 7 and 8 company codes and names, 9 and 10 server
    // version and date, 11 profile, 12 session, 13 date format, 14 threads, 15 trace.
    // VerificarIngreso must see the host's profile position, since it cuts the launch number out
    // of the host's command line; the position is replaced only afterwards.
    if (!VerificarIngreso(salida.at(3).toString(), salida.at(4).toBool())) {
        application.Terminate();
        return;
    }
    // Set before the rights and the notes, because PgnVerificarPermisos and ConectarComponentes
    // read the title back.
    application.SetTitle(NotasZelvar->TituloForma());
    s.gStMotorBD = salida.at(0).toString();
    // From here on the session holds the profile of the login, no longer the host's. With a host
    // profile that starts "12D" and a login profile that starts "105D" the type's position moves
    // from 3 to 4. A profile without a type letter leaves the old position in place.
    s.gStPerfilHost = salida.at(11).toString();
    // The rights are read at the type letter's place in the login's profile, which may carry another
    // company code (of another length) than the host's.
    if (const int posicion = PosicionTipo(s.gStPerfilHost); posicion > 0)
        s.gSmPosTipo = static_cast<qint16>(posicion);
    PgnVerificarPermisos();
    if (application.Terminated())
        return;
    ConectarComponentes();

    if (!salida.at(6).toBool()) {
        zb::Platform::get<zb::Dialogs>().message(
            QStringLiteral("No encontró el archivo del sistema de empresas. Verifique!!!"), QString(),
            zb::DlgIcon::Error);
        return;
    }
    // Chooses the company in the combo; the call of cmbEmpresaChange further down then acts on
    // that choice.
    LlenarEmpresas(salida);
    AsignarFormatoFecha(salida.at(13).toString());
    ZSDBQbe1->Inicializar(false);
    cmbEmpresaChange();
    if (application.Terminated())
        return;
    // Has to follow cmbEmpresaChange, which leaves the selection button on a condition that is
    // false for any row.
    AplicarFiltroHost();
    RestaurarCursor();
    pnlPrograma->setText(s.gStCodPrograma);
    // Whether notes exist can be asked only now, with the server, user and form name that
    // ConectarComponentes gave the control.
    NotasZelvar->SetGlyph(NotasZelvar->ExistenNotas() ? QStringLiteral("NOTASB") : QStringLiteral("NOTAS"));
    gStSvrVersion = salida.at(9).toString();
    gStSvrDate = salida.at(10).toString();
    s.gInSessionID = salida.at(12).toInt();
    // Elements 14 and 15 may be missing, as the login guarantees just the first fourteen. An
    // answer of fourteen elements therefore gives one thread and no trace, and a thread count of 0
    // also becomes 1.
    gSmCantHilos = salida.size() > 14 ? static_cast<qint16>(salida.at(14).toInt()) : 0;
    if (gSmCantHilos == 0)
        gSmCantHilos = 1;
    gBoTraza = salida.size() > 15 && salida.at(15).toBool();
    // Needs gBoTraza, which decides the colour of the engine panel.
    MostrarEstado(salida);
    // Reached only when the start-up went through to its end; the early returns above leave it
    // unset.
    FListo = true;
}

// Searches the whole tree of child widgets, so controls that were put on the form after this
// constructor ran are dressed too. The event filter installed here is what brings a control's tool
// tip to the panel PD.
void TFrmFormaProcesos::EstilizarComponentes() {
    NotasZelvar->SetGlyph(QStringLiteral("NOTAS"));
    NotasZelvar->installEventFilter(this);
    for (QPushButton* button : {BitBtnAcepta, BitBtnCancela, BitBtnAyuda})
        button->installEventFilter(this);
    ZSDBQbe1->installEventFilter(this);
    for (TZSDBQbe* qbe : findChildren<TZSDBQbe*>()) {
        // The main selection button keeps its text and its size; the other ones become 28 by 28
        // icon buttons.
        if (qbe == ZSDBQbe1)
            continue;
        qbe->setIcon(zb::GlyphIcon(zb::ModuleBitmap(QStringLiteral("QBE"))));
        qbe->setFixedSize(28, 28);
        qbe->installEventFilter(this);
    }
    for (TZPField* lupa : findChildren<TZPField*>()) {
        lupa->setIcon(zb::GlyphIcon(zb::ModuleBitmap(QStringLiteral("ZPFIELD"))));
        lupa->setFixedSize(28, 28);
        lupa->installEventFilter(this);
    }
    for (TZsFecha* fecha : findChildren<TZsFecha*>()) {
        fecha->setIcon(zb::GlyphIcon(zb::ModuleBitmap(QStringLiteral("Fecha"))));
        fecha->setFixedSize(28, 28);
    }
    for (TZNavegador* navegador : findChildren<TZNavegador*>()) {
        navegador->setFixedHeight(28);
        // The pointer enters the small buttons and not just the navigator around them, so each
        // button needs the filter for its own hint.
        for (QToolButton* button : navegador->findChildren<QToolButton*>())
            button->installEventFilter(this);
    }
}

// Copies what the host passed into the session values of this run. The user, credential and
// company are cleared first, so a value the host left out ends up empty and not as a leftover.
void TFrmFormaProcesos::IniciarSesionModulo() {
    TSesionModulo& s = SesionModulo;
    s.gStUsuarioRed = zb::Platform::get<zb::Workstation>().userName();
    s.gBoAplicarFiltro = false;
    // The host's filter is applied later only if it mentions a field of the selection button's
    // dataset. Names are compared in upper case as plain text inside the filter: "cod_empr = 5"
    // matches the field COD_EMPR.
    const QString filtro = s.gStFiltroHost.trimmed().toUpper();
    if (!filtro.isEmpty() && ZSDBQbe1->Dataset()) {
        TDataSet* dataset = ZSDBQbe1->Dataset();
        // Names come from the field objects and from the field definitions together, so a field
        // known in just one of the two lists is still found.
        QStringList campos = dataset->FieldNames();
        for (const rpc::FieldDef& def : dataset->FieldDefs())
            campos.append(def.name);
        for (const QString& campo : campos)
            s.gBoAplicarFiltro = s.gBoAplicarFiltro || filtro.contains(campo.toUpper());
    }
    s.gStCodUsuario.clear();
    s.gStCredencial.clear();
    s.gStCodEmpresa.clear();
    if (!s.gStUsuarioHost.isEmpty()) {
        s.gStCodUsuario = s.gStUsuarioHost;
        pnlUsuario->setText(s.gStUsuarioRed + u':' + s.gStCodUsuario);
        NotasZelvar->SetUsuario(s.gStCodUsuario);
    }
    if (!s.gStCredencialHost.isEmpty())
        s.gStCredencial = s.gStCredencialHost;
    if (!s.gStPerfilHost.isEmpty()) {
        // What stands before the type letter is the company code. "12DSS" gives position 3,
        // company "12" and type "D". With an empty profile the company stays empty, and
        // ConvertirEntero in IniciarSesion then raises.
        const int p = PosicionTipo(s.gStPerfilHost);
        if (p == 0)
            throw zb::Exception(QStringLiteral("Tipo de Usuario Inválido"));
        s.gSmPosTipo = static_cast<qint16>(p);
        s.gStCodEmpresa = s.gStPerfilHost.left(p - 1);
        // Kept apart from the current company, so that ColorearPaneles can tell when the user has
        // moved to another one.
        s.gStCodEmpresaInicial = s.gStCodEmpresa;
        s.gStTipoUsuario = s.gStPerfilHost.mid(p - 1, 1);
    }
    ConfigurarConexion();
}

// The DCOM settings are written first with the .NET ones blank; any other protocol then overwrites
// them. In that case the identifier and name of the .NET server go into both pairs of properties
// and the computer name is emptied. Must run before the connection opens.
void TFrmFormaProcesos::ConfigurarConexion() {
    const TSesionModulo& s = SesionModulo;
    DCOMCnction->SetComputerName(s.gStServidorApp);
    DCOMCnction->SetServerGUID(s.gStServerGUID);
    DCOMCnction->SetServerName(s.gStServerName);
    DCOMCnction->SetServerGUIDNet(QString());
    DCOMCnction->SetServerNameNet(QString());
    DCOMCnction->SetPublicKeyToken(QString());
    if (s.gStProtocolo != QLatin1String("DCOM")) {
        DCOMCnction->SetComputerName(QString());
        DCOMCnction->SetServerGUID(s.gStServerGUIDNet);
        DCOMCnction->SetServerGUIDNet(s.gStServerGUIDNet);
        DCOMCnction->SetServerName(s.gStServerNameNet);
        DCOMCnction->SetServerNameNet(s.gStServerNameNet);
        DCOMCnction->SetPublicKeyToken(s.gStPublicKeyToken);
    }
}

// ProgramLogin with the eight-element input. Any failure - a non-zero result, a call the server refused, an
// answer without the fourteen elements the start-up reads - fails the start-up with the server's text.
zb::VarArray TFrmFormaProcesos::IniciarSesion() {
    // The call passes three arguments: the input, an empty place for the answer and one for the
    // error text. The last two are read back from the arguments of the reply, at positions 1 and
    // 2.
    const TSesionModulo& s = SesionModulo;
    // The company goes as a number, so a code that is not numeric raises here and the server is
    // not called.
    const zb::VarArray entrada = {s.gStParamLogin,
                                  s.gStCodUsuario,
                                  s.gStCredencial,
                                  s.gStTipoUsuario,
                                  ConvertirEntero(s.gStCodEmpresa),
                                  s.gStCodPrograma,
                                  s.gStDireccionIP,
                                  s.gStProtocolo};
    const QString prefijo = QStringLiteral("Error al iniciar sesión: ");
    const zb::Result<rpc::InvokeResult> respuesta =
        DCOMCnction->InvokeMethod(QStringLiteral("ProgramLogin"), {QVariant(entrada), QVariant(), QString()});
    if (!respuesta)
        throw zb::Exception(prefijo + respuesta.error());
    // Reading with value yields an empty variant when the reply carries fewer arguments, so a
    // short reply ends in the length check below and not in an index out of range.
    const QString error = respuesta->args.value(2).toString();
    if (respuesta->result.toInt() != 0)
        throw zb::Exception(prefijo + error);
    const zb::VarArray salida = respuesta->args.value(1).toList();
    // From here on callers may use the indexes 0 to 13 unchecked; later elements need a check of
    // the size.
    if (salida.size() < kSalidaMinima)
        throw zb::Exception(prefijo + (error.isEmpty()
                                           ? QStringLiteral("la respuesta del servidor está incompleta.")
                                           : error));
    return salida;
}

// Hands the connection to the lookup buttons and the notes. The notes are also given the form's
// object name, so that name has to be final before the first show.
void TFrmFormaProcesos::ConectarComponentes() {
    const QString titulo = zb::Application::instance().Title();
    for (TZPField* lupa : findChildren<TZPField*>())
        lupa->SetServidor(DCOMCnction);
    for (TZNotas* notas : findChildren<TZNotas*>()) {
        notas->SetServidor(DCOMCnction);
        notas->SetUsuario(SesionModulo.gStCodUsuario);
        notas->SetForma(objectName());
        notas->setToolTip(QStringLiteral("Notas ") + titulo);
    }
}

// Codes and names come as two parallel lists. The entry at an index of the combo belongs to the
// code at the same index of Codigos, so both are cleared and filled together.
void TFrmFormaProcesos::LlenarEmpresas(const zb::VarArray& pArSalida) {
    TSesionModulo& s = SesionModulo;
    const QStringList codigos = SepararTextoComas(pArSalida.at(7).toString());
    const QStringList nombres = SepararTextoComas(pArSalida.at(8).toString());
    // Lists of unequal length are cut to the shorter one: three codes and two names give two
    // companies.
    const qsizetype cantidad = qMin(codigos.size(), nombres.size());
    cmbEmpresa->clear();
    cmbEmpresa->Codigos().clear();
    for (qsizetype i = 0; i < cantidad; ++i) {
        cmbEmpresa->Codigos().append(codigos.at(i));
        cmbEmpresa->addItem(nombres.at(i));
    }
    // A session company that is not in the list gives way to the first entry. No entry at all
    // leaves the index at -1, which cmbEmpresaChange answers by ending the program.
    if (!cmbEmpresa->SeleccionarCodigo(s.gStCodEmpresa) && cmbEmpresa->count() > 0)
        cmbEmpresa->setCurrentIndex(0);
    // The application's tag holds the number of the current company; the digiflags dialog takes
    // its company from there.
    if (cmbEmpresa->currentIndex() >= 0)
        zb::Application::instance().SetTag(ConvertirEntero(cmbEmpresa->CodigoActual()));
}

// The client's date is read and written again in the short format of the locale. A text that
// cannot be read as a date stays as it came.
void TFrmFormaProcesos::AsignarFormatoFecha(const QString& pStFormato) {
    TSesionModulo& s = SesionModulo;
    const QLocale locale;
    const QDateTime fecha = locale.toDateTime(s.gStFechaCliente, QLocale::ShortFormat);
    s.gStFormatoFecha = pStFormato;
    if (fecha.isValid())
        s.gStFechaCliente = locale.toString(fecha, QLocale::ShortFormat);
    // Every selection button of the module, on any of its forms and dialogs.
    ZSDBQbe1->SetFormatoFecha(pStFormato);
    // The list covers the widgets of the whole application, so buttons on other top-level windows
    // get the format as well, provided they exist at this moment.
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* qbe = qobject_cast<TZSDBQbe*>(widget))
            qbe->SetFormatoFecha(pStFormato);
}

// The host's filter goes through the selection button: its base statement, the company condition qualified
// by the button, then the filter (never behind the company change's empty selection, where it could not
// select a row).
void TFrmFormaProcesos::AplicarFiltroHost() {
    TSesionModulo& s = SesionModulo;
    if (!s.gBoAplicarFiltro)
        return;
    // A dataset that is not a client dataset gets no filter. The flag is lowered in either case,
    // so the filter is used at most once per start-up.
    if (dynamic_cast<TClientDataSet*>(ZSDBQbe1->Dataset()))
        ZSDBQbe1->Kquery(u' ' + s.gStFiltroHost);
    s.gBoAplicarFiltro = false;
}

// For "ORA" the base is left blank and its name appears as the server, while the server argument
// is ignored. With "PG", "nomina", "srv1" and "DCOM" the line names base nomina, server srv1 and
// protocol DCOM.
QString TFrmFormaProcesos::LineaEstado(const QString& pStMotor, const QString& pStBase,
                                       const QString& pStServidor, const QString& pStProtocolo) {
    QString linea = QStringLiteral("    Motor :") + pStMotor;
    if (pStMotor != QLatin1String("ORA"))
        linea += QStringLiteral("  Base: ") + pStBase + QStringLiteral("  Servidor: ") + pStServidor;
    else
        linea += QStringLiteral("  Base:              ") + QStringLiteral("  Servidor: ") + pStBase;
    return linea + QStringLiteral("     Protocolo: ") + pStProtocolo;
}

// The trace colour wins over the colour of the engine. An engine not listed gives an invalid
// colour, and MostrarEstado then leaves the panel as it is.
QColor TFrmFormaProcesos::ColorMotor(const QString& pStMotor, bool pBoTraza) {
    if (pBoTraza)
        return QColor(255, 255, 6);
    if (pStMotor == QLatin1String("ORA"))
        return QColor(Qt::red);
    if (pStMotor == QLatin1String("MSSQL"))
        return QColor(Qt::blue);
    if (pStMotor == QLatin1String("PG"))
        return QColor(Qt::green);
    return QColor();
}

void TFrmFormaProcesos::MostrarEstado(const zb::VarArray& pArSalida) {
    TSesionModulo& s = SesionModulo;
    const QString linea = LineaEstado(pArSalida.at(0).toString(), pArSalida.at(1).toString(),
                                      pArSalida.at(2).toString(), s.gStProtocolo);
    s.gStServidorBD = pArSalida.at(2).toString();
    s.gStBaseDatos = pArSalida.at(1).toString();
    const QColor color = ColorMotor(pArSalida.at(0).toString(), gBoTraza);
    if (color.isValid()) {
        QPalette palette = PnlMotor->palette();
        palette.setColor(QPalette::Window, color);
        PnlMotor->setPalette(palette);
    }
    // A menu text takes a single & as the mark of a shortcut key; doubled, it shows as a plain &.
    Vacio01->setText(QString(linea).replace(u'&', QStringLiteral("&&")));
}

// Counts from 1, with 0 for a profile without any of the three letters. The letters are tried in
// the order C, D, A, so the first one tried that occurs decides, not the leftmost: "12D" gives 3,
// and "12AC" gives 4 for the C. Lower case does not count.
int TFrmFormaProcesos::PosicionTipo(const QString& pStPerfil) {
    for (const QChar letra : {u'C', u'D', u'A'}) {
        const qsizetype posicion = pStPerfil.indexOf(letra);
        if (posicion >= 0)
            return static_cast<int>(posicion) + 1;
    }
    return 0;
}

// Splits at commas and also at blanks or control characters, so a name with a space must come in
// double quotes. Inside quotes a doubled quote stands for one: 1,"Casa ""A""",3 gives 1, Casa "A"
// and 3. Two commas in a row give an empty item between them, and an empty text gives no items.
QStringList TFrmFormaProcesos::SepararTextoComas(const QString& pStTexto) {
    QStringList items;
    const qsizetype n = pStTexto.size();
    qsizetype i = 0;
    auto blancos = [&] {
        while (i < n && pStTexto.at(i) <= u' ')
            ++i;
    };
    blancos();
    while (i < n) {
        QString item;
        if (pStTexto.at(i) == u'"') {
            for (++i; i < n; ++i) {
                if (pStTexto.at(i) == u'"') {
                    // Two quotes in a row are one quote of the text: the second is skipped and the
                    // item goes on. A single one closes the item.
                    if (i + 1 < n && pStTexto.at(i + 1) == u'"') {
                        item += u'"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += pStTexto.at(i);
            }
        } else {
            // May read nothing when the text stands at a comma. The empty item is then added and
            // the comma consumed below, so the loop still moves forward.
            while (i < n && pStTexto.at(i) > u' ' && pStTexto.at(i) != u',')
                item += pStTexto.at(i++);
        }
        items.append(item);
        blancos();
        if (i < n && pStTexto.at(i) == u',') {
            ++i;
            blancos();
            if (i == n)
                items.append(QString()); // a trailing comma ends with an empty item
        }
    }
    return items;
}

// --- Login outcome, task administrator, rights ------------------------------------------------------------

bool TFrmFormaProcesos::VerificarIngreso(const QString& pStMensaje, bool pBoRechazo) {
    // Answers whether the start-up may go on. Beyond that it reports this window to the task
    // administrator and uses up the program's registry key, for an accepted login as well as a
    // rejected one.
    TSesionModulo& s = SesionModulo;
    zb::Dialogs& dialogs = zb::Platform::get<zb::Dialogs>();
    if (s.gStCodUsuario.isEmpty()) {
        dialogs.message(QStringLiteral("ZelvaR\rNo Existe Usuario de Conexión a ZelvaR!!"), QString(),
                        zb::DlgIcon::Error);
        return false;
    }
    zb::RegistryStore& registro = zb::Platform::get<zb::RegistryStore>();
    // Must be declared before the guard below, which keeps a reference to it and uses it on
    // leaving.
    const QString clave = RegistroPrograma();
    // The key is meant for one start-up: it goes whatever this one makes of it, also when it is malformed,
    // so that one bad key does not fail every later start-up.
    struct BorrarClave {
        zb::RegistryStore& registro;
        const QString& clave;
        ~BorrarClave() {
            if (registro.keyExists(clave))
                (void)registro.deleteKey(clave);
        }
    } borrar{registro, clave};

    // LanzadoPorAdmonTareas also fills gHwAdmonTareas, so it has to be evaluated before the window
    // is compared with 0. The message carries this form's window handle.
    if (LanzadoPorAdmonTareas() && s.gHwAdmonTareas != 0)
        (void)zb::Platform::get<zb::WindowMessages>().send(s.gHwAdmonTareas, kMensajeAdmonTareas,
                                                           static_cast<qintptr>(winId()), 0);
    if (pBoRechazo) {
        const QString titulo = NotasZelvar->TituloForma();
        // If showing the server's text raises, a fixed text is shown in its place, so the user
        // still learns of the refusal.
        try {
            dialogs.message(QStringLiteral("ZelvaR\r") + pStMensaje, titulo, zb::DlgIcon::Error);
        } catch (const std::exception&) {
            dialogs.message(
                QStringLiteral("ZelvaR\rVerifique Permisos de Usuarios y Empresas. Bloqueado Acceso!"),
                titulo, zb::DlgIcon::Error);
        }
        return false;
    }
    return true;
}

// Launched by the task administrator exactly when the program's key holds, in "HANDLE", the launch number
// that the host's third command-line parameter carries after the profile's flags.
bool TFrmFormaProcesos::LanzadoPorAdmonTareas() {
    // Leaves the administrator's window in gHwAdmonTareas when the launch is confirmed, and 0 when
    // the key is missing or the numbers differ, so no window of an earlier call stays behind.
    TSesionModulo& s = SesionModulo;
    s.gHwAdmonTareas = 0;
    const zb::RegistryStore& registro = zb::Platform::get<zb::RegistryStore>();
    const QString clave = RegistroPrograma();
    if (!registro.keyExists(clave))
        return false;
    // The number starts ten places after the type letter and has up to 20 characters. With the
    // letter at position 3 the zero-based start is 12, the 13th character. A missing parameter or
    // a short one gives an empty text, which counts as 0.
    QString numero = QCoreApplication::arguments().value(3).mid(s.gSmPosTipo + 10 - 1, 20);
    if (numero.isEmpty())
        numero = QStringLiteral("0");
    const zb::Result<int> handle = registro.readIntegerValue(clave, QStringLiteral("HANDLE"));
    // An unreadable "HANDLE" raises, as does a launch number that is not numeric; the guard in
    // VerificarIngreso removes the key on that way out too.
    if (!handle)
        throw zb::Exception(handle.error());
    if (handle.value() != ConvertirEntero(numero))
        return false;
    if (registro.keyExists(clave))
        s.gHwAdmonTareas = static_cast<WId>(registro.readInteger(clave, QStringLiteral("ADMON"), 0));
    return true;
}

// Brings the administrator's window back to the front, restoring it first. Without a confirmed
// launch the handle is 0 and nothing happens.
void TFrmFormaProcesos::MostrarAdmonTareas() {
    if (SesionModulo.gHwAdmonTareas == 0)
        return;
    zb::DesktopWindows& windows = zb::Platform::get<zb::DesktopWindows>();
    windows.restore(SesionModulo.gHwAdmonTareas);
    windows.setForeground(SesionModulo.gHwAdmonTareas);
}

void TFrmFormaProcesos::PgnVerificarPermisos() {
    // The type letter is followed by the flags, one character each. In "12DSSNNN" with position 3
    // the type is D, the first two flags are S and the other three N. The outcome for the second
    // flag is written back to gStPermiso2, where PEjePerm reads it.
    TSesionModulo& s = SesionModulo;
    s.gBoAuditor = false;
    QString permitido = QStringLiteral("N");
    QString ejecutar = QStringLiteral("N");
    if (!s.gStCodUsuario.isEmpty()) {
        const int p = s.gSmPosTipo;
        // Takes positions counted from 1. A place past the end of the profile gives an empty text,
        // so a short profile has missing flags and raises nothing.
        auto letra = [&](int posicion) {
            return posicion >= 1 ? s.gStPerfilHost.mid(posicion - 1, 1) : QString();
        };
        const QString tipo = letra(p);
        s.gStPermiso1 = letra(p + 1);
        s.gStPermiso2 = letra(p + 2);
        s.gStPermiso3 = letra(p + 3);
        s.gStPermiso4 = letra(p + 4);
        s.gStPermiso5 = letra(p + 5);
        // Type C gets in only if its second flag is present, whatever that flag says; types D and
        // A get in without it.
        if (!s.gStPermiso2.isEmpty() || (!tipo.isEmpty() && tipo != QLatin1String("C")))
            permitido = QStringLiteral("S");
        if (permitido == QLatin1String("S")) {
            BitBtnAcepta->setEnabled(true);
            ZSDBQbe1->setEnabled(true);
            // The type decides the right to execute: C takes its own second flag, D gets "S", and
            // A keeps "N". For an auditor PEjePerm therefore switches both buttons off again,
            // while gBoAuditor opens the audit columns to the text export.
            if (tipo == QLatin1String("C")) {
                ejecutar = s.gStPermiso2;
            } else if (tipo == QLatin1String("A")) {
                s.gBoAuditor = true;
            } else if (tipo == QLatin1String("D")) {
                ejecutar = QStringLiteral("S");
            }
            s.gStPermiso2 = ejecutar;
            PEjePerm();
        }
    }
    if (permitido != QLatin1String("S")) {
        // Nothing of the program may run while the host has not yet acted on the terminate request.
        BitBtnAcepta->setEnabled(false);
        ZSDBQbe1->setEnabled(false);
        zb::Platform::get<zb::Dialogs>().message(
            QStringLiteral("El Usuario No Tiene Permiso Para Acceder Al Programa"),
            zb::Application::instance().Title(), zb::DlgIcon::None);
        zb::Application::instance().Terminate();
    }
}

// "N" switches both buttons off, and "S" with a first flag of "S" or "N" switches them on. Any
// other combination leaves them as the caller set them, so the caller must choose a state first.
void TFrmFormaProcesos::PEjePerm() {
    const TSesionModulo& s = SesionModulo;
    if (s.gStPermiso2 == QLatin1String("N")) {
        BitBtnAcepta->setEnabled(false);
        ZSDBQbe1->setEnabled(false);
    } else if (s.gStPermiso2 == QLatin1String("S") &&
               (s.gStPermiso1 == QLatin1String("S") || s.gStPermiso1 == QLatin1String("N"))) {
        BitBtnAcepta->setEnabled(true);
        ZSDBQbe1->setEnabled(true);
    }
}

// --- Company change and digiflags --------------------------------------------------------------------------

void TFrmFormaProcesos::cmbEmpresaChange() {
    // Serves the user's choice in the combo and the end of the start-up alike. The order is
    // server, session, selection, company dataset, display, digiflags.
    TSesionModulo& s = SesionModulo;
    zb::Application& application = zb::Application::instance();
    // Terminate only asks for the end of the program, so the method returns by itself and FormShow
    // checks Terminated afterwards.
    if (cmbEmpresa->currentIndex() < 0 || cmbEmpresa->CodigoActual().isEmpty()) {
        zb::Platform::get<zb::Dialogs>().message(
            QStringLiteral("Usuario No tiene permiso de acceso a ésta empresa!!!"), application.Title(),
            zb::DlgIcon::Error);
        application.Terminate();
        return;
    }
    const QString codigo = cmbEmpresa->CodigoActual();
    const int empresa = ConvertirEntero(codigo);
    // The server decides first: a company it refuses leaves the session, the form and the combo on the
    // company they had.
    const zb::Result<rpc::InvokeResult> asignada =
        DCOMCnction->InvokeMethod(QStringLiteral("AsignaEmpresa"), {QVariant(zb::VarArray{empresa})});
    if (!asignada) {
        // Puts the combo back on the session's company. Selecting in code sends no activated
        // signal, so this does not start another company change.
        cmbEmpresa->SeleccionarCodigo(s.gStCodEmpresa);
        throw zb::Exception(asignada.error());
    }
    s.gStCodEmpresa = codigo;
    application.SetTag(empresa);
    // An empty selection for the new company until the user asks for rows.
    ZSDBQbe1->FCodEmpr = QString::number(empresa);
    ZSDBQbe1->Kquery(QStringLiteral(" And  1=0"));
    // The dataset is closed around the change of its parameter; opening it again fetches the row
    // of the new company.
    CdsGnEmpre.Close();
    CdsGnEmpre.ParamByName(QStringLiteral("PSM_COD_EMPR"))->SetAsSmallInt(empresa);
    CdsGnEmpre.Open();
    ColorearPaneles();
    CargarDigiflags();
}

// The four panels take the tool tip colour while the user works in another company than the one
// the program started with, and the button colour otherwise. Codes are compared as text.
void TFrmFormaProcesos::ColorearPaneles() {
    const TSesionModulo& s = SesionModulo;
    const QPalette::ColorRole role =
        s.gStCodEmpresa != s.gStCodEmpresaInicial ? QPalette::ToolTipBase : QPalette::Button;
    const QColor color = QApplication::palette().color(role);
    for (QLabel* panel : {PD, pnlUsuario, pnlPrograma, pnlEmpresa}) {
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, color);
        panel->setPalette(palette);
    }
    pnlEmpresa->setText(s.gStCodEmpresa);
}

// Uses the scratch dataset CdsTemporal, which TConsecutivos works on as well. It is therefore
// cleaned before use and left closed, without filter or statement, afterwards.
void TFrmFormaProcesos::CargarDigiflags() {
    TSesionModulo& s = SesionModulo;
    s.gSlDigiflags.clear();
    auto reiniciar = [this] {
        CdsTemporal.Close();
        CdsTemporal.SetFilter(QString());
        CdsTemporal.SetFiltered(false);
        CdsTemporal.SQL().Clear();
    };
    // Runs the same cleaning on the way out, also when the query raises. It refers to the lambda
    // above, so it must be declared after it.
    struct Reiniciar {
        decltype(reiniciar)& r;
        ~Reiniciar() { r(); }
    } alSalir{reiniciar};
    reiniciar();
    CdsTemporal.SetSQL({QStringLiteral("SELECT COD_VARI FROM GN_DDIGI"),
                        QStringLiteral("WHERE UPPER(LTRIM(RTRIM(COD_PROG))) = :P_COD_PROG")});
    // Both sides of the comparison are trimmed and in upper case, so padding or case in COD_PROG
    // does not hide a row.
    CdsTemporal.ParamByName(QStringLiteral("P_COD_PROG"))->SetAsString(s.gStCodPrograma.trimmed().toUpper());
    CdsTemporal.Open();
    for (CdsTemporal.First(); !CdsTemporal.Eof(); CdsTemporal.Next())
        s.gSlDigiflags.append(
            CdsTemporal.FieldByName(QStringLiteral("COD_VARI"))->AsString().trimmed().toUpper());
}

void TFrmFormaProcesos::MnuDigiflagsClick() {
    // The list must not be empty here: without codes the dialog's statement would have no
    // condition on COD_VARI.
    if (SesionModulo.gSlDigiflags.isEmpty())
        return;
    TDlgDigiflags dialog(this, DCOMCnction, SesionModulo.gSlDigiflags);
    zb::Platform::get<zb::Dialogs>().execModal(dialog);
}

// --- Services ----------------------------------------------------------------------------------------------

QString TFrmFormaProcesos::TipoError(const std::exception* E) {
    // The letter tells the error library which kind of error it shows: "G" without an exception
    // object, "D" for the database, "C" for a conversion, "X" for the rest. Lack of memory gives
    // an empty text, which makes ApplicationEventsException use the plain message box.
    if (!E)
        return QStringLiteral("G");
    if (dynamic_cast<const std::bad_alloc*>(E))
        return QString();
    if (dynamic_cast<const zb::EDatabaseError*>(E))
        return QStringLiteral("D");
    if (dynamic_cast<const zb::EConvertError*>(E))
        return QStringLiteral("C");
    return QStringLiteral("X");
}

namespace {

// The specific classes are asked before zb::Exception, so that the narrower name wins. Anything
// outside the three reports as std::exception.
QString ClaseError(const std::exception* E) {
    if (dynamic_cast<const zb::EDatabaseError*>(E))
        return QStringLiteral("EDatabaseError");
    if (dynamic_cast<const zb::EConvertError*>(E))
        return QStringLiteral("EConvertError");
    if (dynamic_cast<const zb::Exception*>(E))
        return QStringLiteral("Exception");
    return QStringLiteral("std::exception");
}

} // namespace

void TFrmFormaProcesos::MostrarMensajeSimple(const QString& pStMensaje) {
    zb::Platform::get<zb::Dialogs>().message(pStMensaje, NotasZelvar->TituloForma(), zb::DlgIcon::Error);
}

// Never raises: without the library, or with one that lacks the function, the message still reaches the
// user in a plain message box.
void TFrmFormaProcesos::ApplicationEventsException(const std::exception* E) {
    // The suite's own exceptions carry their text as a QString; the text of other ones is read in
    // the local 8-bit encoding. It is taken before the try block because the last resort below
    // prints it too.
    const auto* propio = dynamic_cast<const zb::Exception*>(E);
    const QString mensaje = propio ? propio->message() : E ? QString::fromLocal8Bit(E->what()) : QString();
    try {
        const QString tipo = TipoError(E);
        // The library is loaded at the first error and then kept. After a failed load the next
        // error tries again.
        if (!gHZNiError) {
            zb::Result<std::unique_ptr<zb::HostLibrary>> library =
                zb::Platform::get<zb::HostLibraryLoader>().load(QStringLiteral("ZNiError.dll"));
            if (library)
                gHZNiError = std::move(library).value();
        }
        // Without the library an empty error result stands in, so the branches below can test one
        // value in both cases.
        const zb::Result<ZbPGnMostrarError> mostrar =
            gHZNiError ? gHZNiError->function<ZbPGnMostrarError>("PGnMostrarError")
                       : zb::Result<ZbPGnMostrarError>(zb::Error{});
        if (!gHZNiError) {
            MostrarMensajeSimple(
                QStringLiteral("No se ha sido posible cargar la librería de Errores: ZNiError.dll.") + u'\r' +
                mensaje);
        } else if (!mostrar || tipo.isEmpty()) {
            MostrarMensajeSimple(mensaje);
        } else {
            const QString titulo = NotasZelvar->TituloForma();
            const QString clase = ClaseError(E);
            // The structure holds bare pointers into the two texts, which is why they are named
            // variables that last until the call has returned.
            const ZbErrorObject objeto{reinterpret_cast<const ZbErrorChar*>(clase.utf16()),
                                       reinterpret_cast<const ZbErrorChar*>(mensaje.utf16())};
            const zb::ModalScope modal;
            mostrar.value()(static_cast<uintptr_t>(winId()),
                            reinterpret_cast<const ZbErrorChar*>(titulo.utf16()),
                            reinterpret_cast<const ZbErrorChar*>(tipo.utf16()), E ? &objeto : nullptr, 0);
        }
    } catch (...) {
        // Last resort when showing the error failed as well: the text goes to the error output and
        // nothing leaves this method from the block above.
        std::fprintf(stderr, "ZBrunal: %s\n", mensaje.toLocal8Bit().constData());
    }
    // An error may have broken off work that had set the hourglass, so the cursor is restored in
    // any case.
    RestaurarCursor();
}

// Calculated and lookup fields are left out. The three audit columns, compared without regard to
// case, go out only for an auditor.
bool TFrmFormaProcesos::CampoExportable(const TField* pField, bool pBoAuditor) {
    if (pField->Calculated() || pField->Lookup())
        return false;
    const QString nombre = pField->FieldName().toUpper();
    const bool auditoria = nombre == QLatin1String("ACT_USUA") || nombre == QLatin1String("ACT_HORA") ||
                           nombre == QLatin1String("ACT_ESTA");
    return !auditoria || pBoAuditor;
}

void TFrmFormaProcesos::MnuTextoClick() {
    const QString archivo = zb::Platform::get<zb::Dialogs>().saveFileName(
        {QStringLiteral("ZelvaR - Exportar "), QStringLiteral("txt"), QStringLiteral("*.txt|Texto")});
    // An empty name means the dialog was cancelled.
    if (!archivo.isEmpty())
        EscribirTexto(archivo);
}

// One line per record, the exportable fields separated by a tab. What was collected when an error stops the
// walk is still written, and the dataset is back on its record, before the error goes on.
void TFrmFormaProcesos::EscribirTexto(const QString& pStArchivo) {
    TDataSet* dataset = DtsFrm.DataSet();
    if (!dataset)
        throw zb::Exception(QStringLiteral("No hay datos para exportar."));
    const CursorEspera espera;
    // Keeps the attached grids from following the walk through the records; the matching
    // EnableControls below has to be reached on the error path too, hence the stored exception.
    dataset->DisableControls();
    // Remembers the user's record. It is checked before the return to it, and freed either way.
    const TBookmark marca = dataset->GetBookmark();
    QStringList lineas;
    std::exception_ptr error;
    try {
        // The fields are chosen once before the walk, so each line has the same columns in the
        // same order.
        QVector<TField*> campos;
        for (int i = 0; i < dataset->FieldCount(); ++i)
            if (CampoExportable(dataset->Fields(i), SesionModulo.gBoAuditor))
                campos.append(dataset->Fields(i));
        for (dataset->First(); !dataset->Eof(); dataset->Next()) {
            QStringList valores;
            for (const TField* campo : campos)
                valores.append(campo->AsString());
            lineas.append(valores.join(u'\t'));
        }
    } catch (...) {
        error = std::current_exception();
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was. Lines are separated by a line break with one more
    // at the end; an empty dataset gives an empty file.
    QSaveFile file(pStArchivo);
    const bool escrito =
        file.open(QIODevice::WriteOnly | QIODevice::Text) &&
        file.write((lineas.join(u'\n') + (lineas.isEmpty() ? QString() : QStringLiteral("\n"))).toUtf8()) >=
            0 &&
        file.commit();
    if (dataset->BookmarkValid(marca))
        dataset->GotoBookmark(marca);
    dataset->FreeBookmark(marca);
    dataset->EnableControls();
    // An error of the walk goes before a failed write, and both are raised only after the dataset
    // is back in order.
    if (error)
        std::rethrow_exception(error);
    if (!escrito)
        throw zb::Exception(
            QStringLiteral("No se pudo escribir el archivo %1: %2").arg(pStArchivo, file.errorString()));
}

void TFrmFormaProcesos::MnuXMLClick() {
    const QString archivo = zb::Platform::get<zb::Dialogs>().saveFileName(
        {QStringLiteral("ZelvaR - Exportar "), QStringLiteral("xml"), QStringLiteral("*.xml|Archivos XML")});
    if (archivo.isEmpty())
        return;
    // Only a client dataset can save itself as a file; another kind, or none, is reported as
    // having no data to export.
    auto* dataset = dynamic_cast<TClientDataSet*>(DtsFrm.DataSet());
    if (!dataset)
        throw zb::Exception(QStringLiteral("No hay datos para exportar."));
    const CursorEspera espera;
    dataset->SaveToFile(archivo);
}

void TFrmFormaProcesos::BitBtnAyudaClick() {
    // The second and third letters of the program code name the module: "SGNABC" gives "GN", the
    // entry looked up in the section AYUDAS of the help file list.
    const QString modulo = SesionModulo.gStCodPrograma.mid(1, 2).toUpper();
    const QString ayuda = zb::Platform::get<zb::SuiteFolder>().helpIni();
    zb::Dialogs& dialogs = zb::Platform::get<zb::Dialogs>();
    const QString titulo = zb::Application::instance().Title();
    if (!QFileInfo::exists(ayuda)) {
        dialogs.message(QStringLiteral("Archivo %1\rNo Existe en el Disco Duro!!").arg(ayuda), titulo);
        RestaurarCursor();
        return;
    }
    const QString archivo = zb::IniFile(ayuda).readString(QStringLiteral("AYUDAS"), modulo, QString());
    if (archivo.isEmpty()) {
        dialogs.message(QStringLiteral("No Existe Seccion en Archivo %1\rPara Modulo ").arg(ayuda) + modulo,
                        titulo);
        RestaurarCursor();
        return;
    }
    // The help contexts of a Windows help file have no counterpart in a generic viewer: the context travels
    // as the address's fragment.
    QUrl url = QUrl::fromUserInput(archivo, QDir::currentPath(), QUrl::AssumeLocalFile);
    // Context 0 means none and adds nothing; context 25 makes the address end in #25.
    if (HelpContext != 0)
        url.setFragment(QString::number(HelpContext));
    if (!zb::Platform::get<zb::Launcher>().openUrl(url))
        throw zb::Exception(QStringLiteral("No se pudo abrir la ayuda %1").arg(archivo));
}

void TFrmFormaProcesos::ImgZelvaRClick() {
    const TSesionModulo& s = SesionModulo;
    // Declared before the dialog, so the cursor is restored after the dialog has gone, also when
    // showing it raises.
    struct AlSalir {
        ~AlSalir() { RestaurarCursor(); }
    } cursor;
    TFrmGnAcerc acerca(this);
    acerca.PGn_Acercade(NotasZelvar->TituloForma(), s.gStCodPrograma, s.gStFechaCliente, s.gStVersionCliente,
                        gStSvrDate, gStSvrVersion);
    zb::Platform::get<zb::Dialogs>().execModal(acerca);
}

// The form, and so every grid in it, goes disabled for the length of the outermost modal dialog (the
// application counts nested ones). Only the form's own parts are disabled: disabling the form would disable
// the dialogs it owns as well.
void TFrmFormaProcesos::HabilitarForma(bool pBoHabilitar) {
    // The search stops at direct children because disabling a widget disables its contents as
    // well. The menu bar is one of them, so the menus go quiet too.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow())
            child->setEnabled(pBoHabilitar);
    // Pending events are handled inside this call, so other slots of the form may run before it
    // returns.
    QCoreApplication::processEvents();
}

// A control without a tool tip, or with a blank one, leaves the panel's text alone.
void TFrmFormaProcesos::MostrarHint(QObject* pControl) {
    auto* widget = qobject_cast<QWidget*>(pControl);
    if (widget && !widget->toolTip().trimmed().isEmpty())
        PD->setText(widget->toolTip());
}

// Shows a control's tool tip while the pointer is over it and the idle text when it leaves. The
// event is passed on to the base class in every case, so the watched controls still get their
// clicks.
bool TFrmFormaProcesos::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Enter:
        MostrarHint(watched);
        break;
    case QEvent::Leave:
        PD->setText(TextoInactivoPD());
        break;
    case QEvent::MouseButtonRelease:
        if (watched == ImgZelvaR)
            zb::Guard([this] { ImgZelvaRClick(); });
        break;
    default:
        break;
    }
    return TFrmCliAncestro::eventFilter(watched, event);
}

// Centres the button panel within the form's width: at 760 with a panel of 240 its left edge is at
// 260.
void TFrmFormaProcesos::resizeEvent(QResizeEvent* event) {
    TFrmCliAncestro::resizeEvent(event);
    PnlOkCancel->move((width() - PnlOkCancel->width()) / 2, 0);
}

// Records the program's exit on the server; closing always succeeds, also with the server gone.
void TFrmFormaProcesos::closeEvent(QCloseEvent* event) {
    // The answer of the call is dropped on purpose: a failed record of the exit does not keep the
    // window open.
    if (DCOMCnction->Connected())
        (void)DCOMCnction->InvokeMethod(QStringLiteral("ActualizarSalidas"), {SesionModulo.gStCodPrograma});
    event->accept();
}
