/*
 * Lists a company's closing runs in one table and a chosen run's evaluations in another, and lets
 * the user reopen or cancel a run. Requests go through Iniciar, which keeps one worker thread at a
 * time in FHilo; the worker opens its own connection, runs a query or a server method, and signals
 * back. The dialog then waits for the thread, calls the matching Fin method to read the results,
 * and destroys the worker. FHilo is still set inside a Fin method, so a follow-up request has to
 * be queued rather than called directly. Habilitar derives the buttons' state from FHilo and the
 * selections.
 */
#include "closing/UHistorial.h"

#include "closing/DBrunal.h"
#include "data/USClientDataSet.h"
#include "data/USDCOMConnection.h"
#include "platform/Dialogs.h"
#include "platform/core/Errors.h"
#include "platform/core/Platform.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QVBoxLayout>
#include <exception>

namespace {

const QString kTitulo = QStringLiteral("Historial de Cierres");

// Columns of SqlHistorial, and where its values are.
enum Proceso {
    PrNumero,
    PrFecha,
    PrUsuario,
    PrTipo,
    PrMotivo,
    PrEstado,
    PrTotal,
    PrCambiados,
    PrRechazados,
    PrOrigen,
    PrSesion,
    PrResultado
};

// Turns a type code into the text shown, "G" into "Cierre General"; a code not in the table comes
// back unchanged, so it stays visible. Habilitar compares rows against this function's result,
// because the rows hold the text and no longer the code.
QString textoTipo(const QString& pStTipo) {
    static const QHash<QString, QString> kTipos{
        {QStringLiteral("R"), QStringLiteral("Retiro")},
        {QStringLiteral("N"), QStringLiteral("Novedad Administrativa")},
        {QStringLiteral("G"), QStringLiteral("Cierre General")},
        {QStringLiteral("E"), QStringLiteral("Resultado Evaluación")},
        {QStringLiteral("O"), QStringLiteral("Consolidado Parciales")},
        {QStringLiteral("A"), QStringLiteral("Reapertura")}};
    return kTipos.value(pStTipo, pStTipo);
}

// Same lookup for the state codes. "R" means something else here than in textoTipo, so the two
// tables can't be merged.
QString textoEstado(const QString& pStEstado) {
    static const QHash<QString, QString> kEstados{{QStringLiteral("P"), QStringLiteral("En ejecución")},
                                                  {QStringLiteral("T"), QStringLiteral("Terminado")},
                                                  {QStringLiteral("C"), QStringLiteral("Cancelado")},
                                                  {QStringLiteral("I"), QStringLiteral("Interrumpido")},
                                                  {QStringLiteral("R"), QStringLiteral("Rechazado")}};
    return kEstados.value(pStEstado, pStEstado);
}

// Builds a read-only table that selects whole rows. The view doesn't own the model, which must
// outlive its use by the view; setting it here also creates the selection model that the dialog's
// constructor connects to.
QTableView* nuevaTabla(QWidget* parent, TModeloFilas* modelo, QAbstractItemView::SelectionMode modo) {
    auto* tabla = new QTableView(parent);
    tabla->setModel(modelo);
    tabla->setSelectionBehavior(QAbstractItemView::SelectRows);
    tabla->setSelectionMode(modo);
    tabla->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tabla->verticalHeader()->setDefaultSectionSize(20);
    tabla->horizontalHeader()->setStretchLastSection(true);
    return tabla;
}

} // namespace

// Swaps titles and rows inside one model reset, so a view can't see new titles over old rows. The
// reset drops the view's selection, and pointers taken from Filas() must not be used afterwards.
void TModeloFilas::Asignar(QStringList pTitulos, QVector<QStringList> pFilas) {
    beginResetModel();
    FTitulos = std::move(pTitulos);
    FFilas = std::move(pFilas);
    endResetModel();
}

int TModeloFilas::rowCount(const QModelIndex& parent) const {
    // A valid parent means a cell is being asked for children; a flat table has none.
    return parent.isValid() ? 0 : int(FFilas.size());
}

int TModeloFilas::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FTitulos.size());
}

QVariant TModeloFilas::data(const QModelIndex& index, int role) const {
    // The tip gives a cell's whole text: a run's result is longer than its column.
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index.isValid() ||
        index.row() >= FFilas.size())
        return {};
    // A row shorter than the titles gives an empty text for the missing columns instead of an
    // out-of-range access.
    return FFilas[index.row()].value(index.column());
}

QVariant TModeloFilas::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    // Row headers count from 1, so section 0 shows 1.
    return orientation == Qt::Horizontal ? QVariant(FTitulos.value(section)) : QVariant(section + 1);
}

// The worker keeps its own settings, login and task as members, so run needs nothing from the
// dialog while it works.
TThHistorial::TThHistorial(TConfigConexion pConexion, zb::VarArray pArLogin, Tarea pTarea, QObject* parent)
    : QThread(parent), FConexion(std::move(pConexion)), FArLogin(std::move(pArLogin)),
      FTarea(std::move(pTarea)) {}

// Destroying a QThread that is still running aborts the program, so this blocks until run returns.
// It returns at once if the thread was not started.
TThHistorial::~TThHistorial() {
    wait();
}

// Does the whole request on the worker thread and leaves the outcome in the members, for the
// dialog to read after waiting. No exception handled here crosses the thread's boundary: it
// becomes a nonzero result and a text.
void TThHistorial::run() {
    try {
        // Created inside run, so the connection lives and ends on the thread that uses it.
        SDCOMConnection conexion;
        conexion.SetName(QStringLiteral("DCOMCnctionHistorial"));
        conexion.SetCallTimeout(0); // a reopening of a large run takes as long as the run
        FConexion.Conectar(conexion, FArLogin);
        // A method name decides the kind of task; with none, Sql is opened as a query. For a query
        // FResultado keeps its initial 0 unless something throws.
        if (!FTarea.Metodo.isEmpty()) {
            FResultado = conexion.Invoke(FTarea.Metodo, FTarea.Entrada, FSalida, FError);
        } else {
            SClientDataSet filas;
            filas.SetRemoteServer(&conexion);
            filas.SetProviderName(QStringLiteral("DtsPTemporal"));
            filas.SetCommandText(FTarea.Sql);
            filas.Open();
            // Rows are copied out as trimmed text because the dataset is local to this block and
            // is gone before the dialog reads anything.
            for (filas.First(); !filas.Eof(); filas.Next()) {
                QStringList fila;
                for (int i = 0; i < filas.FieldCount(); ++i)
                    fila << filas.Fields(i)->AsString().trimmed();
                FFilas.append(fila);
            }
            filas.Close();
            // The dataset lets go of the connection before that connection is closed below.
            filas.SetRemoteServer(nullptr);
        }
        conexion.Close();
    } catch (const zb::Exception& e) {
        // The Fin methods take a nonzero result as failure and show FError. Rows read before the
        // failure stay in FFilas, so the result has to be tested before the rows are used.
        FResultado = 2;
        FError = e.message();
    } catch (const std::exception& e) {
        FResultado = 2;
        FError = QString::fromLocal8Bit(e.what());
    }
    // Reached after success and after a handled failure alike. The dialog frees FHilo in response
    // to this signal; without it the buttons would stay disabled.
    emit Terminado();
}

// Builds the widgets, connects them and queues the first load. Reopening is offered when
// pBoReabrir is set; its buttons are otherwise hidden, though still created, so Habilitar can
// treat them the same way.
TDlgHistorial::TDlgHistorial(TConfigConexion pConexion, zb::VarArray pArLogin, qint16 pSmEmpresa,
                             qint32 pInSesion, bool pBoReabrir, QWidget* parent)
    : QDialog(parent), FConexion(std::move(pConexion)), FArLogin(std::move(pArLogin)), FSmEmpresa(pSmEmpresa),
      FInSesion(pInSesion), FBoReabrir(pBoReabrir) {
    setObjectName(QStringLiteral("DlgHistorial"));
    setWindowTitle(QStringLiteral("Historial de Cierres de Evaluaciones - Empresa %1").arg(pSmEmpresa));
    resize(980, 620);
    auto* raiz = new QVBoxLayout(this);
    raiz->addWidget(new QLabel(QStringLiteral("Procesos de cierre de la empresa"), this));
    TblProcesos = nuevaTabla(this, &FProcesos, QAbstractItemView::SingleSelection);
    TblProcesos->setObjectName(QStringLiteral("TblProcesos"));
    raiz->addWidget(TblProcesos, 1);
    raiz->addWidget(
        new QLabel(QStringLiteral("Evaluaciones del proceso: valores anteriores y posteriores"), this));
    TblDetalle = nuevaTabla(this, &FDetalle, QAbstractItemView::ExtendedSelection);
    TblDetalle->setObjectName(QStringLiteral("TblDetalle"));
    raiz->addWidget(TblDetalle, 2);
    LblEstado = new QLabel(this);
    LblEstado->setObjectName(QStringLiteral("LblEstado"));
    raiz->addWidget(LblEstado);
    auto* botones = new QHBoxLayout;
    BtnDetalle = new QPushButton(QStringLiteral("Ver &Detalle"), this);
    BtnReabrir = new QPushButton(QStringLiteral("&Reabrir Proceso"), this);
    BtnReabrirSel = new QPushButton(QStringLiteral("Reabrir &Seleccionadas"), this);
    BtnCancelar = new QPushButton(QStringLiteral("Cancelar &Proceso"), this);
    BtnCerrar = new QPushButton(QStringLiteral("&Cerrar"), this);
    BtnReabrir->setVisible(FBoReabrir);
    BtnReabrirSel->setVisible(FBoReabrir);
    for (QPushButton* b : {BtnDetalle, BtnReabrir, BtnReabrirSel, BtnCancelar})
        botones->addWidget(b);
    botones->addStretch(1);
    botones->addWidget(BtnCerrar);
    raiz->addLayout(botones);

    // Wraps a member function as a slot that shows a zb::Exception in a message box, since an
    // exception must not escape into Qt's event loop. CargarDetalle relies on it when no run is
    // selected.
    auto manejar = [this](auto pAccion) {
        return [this, pAccion] {
            try {
                (this->*pAccion)();
            } catch (const zb::Exception& e) {
                zb::Platform::get<zb::Dialogs>().message(e.message(), kTitulo, zb::DlgIcon::Error);
            }
        };
    };
    connect(BtnDetalle, &QPushButton::clicked, this, manejar(&TDlgHistorial::CargarDetalle));
    connect(BtnReabrir, &QPushButton::clicked, this, [this] { Reabrir(false); });
    connect(BtnReabrirSel, &QPushButton::clicked, this, [this] { Reabrir(true); });
    connect(BtnCancelar, &QPushButton::clicked, this, manejar(&TDlgHistorial::CancelarProceso));
    connect(BtnCerrar, &QPushButton::clicked, this, &QDialog::reject);
    connect(TblProcesos, &QTableView::doubleClicked, this, manejar(&TDlgHistorial::CargarDetalle));
    // A change of selection in either table re-evaluates the buttons. These connections need the
    // selection models, so they come after the tables have been given their models.
    connect(TblProcesos->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TDlgHistorial::Habilitar);
    connect(TblDetalle->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TDlgHistorial::Habilitar);
    Habilitar();
    // The list is read once the dialog's own event loop runs.
    QMetaObject::invokeMethod(this, &TDlgHistorial::CargarProcesos, Qt::QueuedConnection);
}

TDlgHistorial::~TDlgHistorial() {
    // A reopening under way ends on the server whatever happens here; its worker is waited for.
    if (FHilo)
        FHilo->wait();
}

// Starts a task on a new worker and remembers which Fin method handles its end. The status text is
// shown at once, and the buttons are disabled until the worker has been released.
void TDlgHistorial::Iniciar(TThHistorial::Tarea pTarea, const QString& pStEstado,
                            void (TDlgHistorial::*pFin)()) {
    // One request at a time: a call made while a worker exists is dropped, not queued.
    if (FHilo)
        return;
    LblEstado->setText(pStEstado);
    // Binds the member function to this dialog, so the completion handler below is the same for
    // each kind of request.
    FFin = [this, pFin] { (this->*pFin)(); };
    FHilo = std::make_unique<TThHistorial>(FConexion, FArLogin, std::move(pTarea));
    // The queued connection with the dialog as context runs the handler on the dialog's thread,
    // and not at all once the dialog is destroyed.
    connect(
        FHilo.get(), &TThHistorial::Terminado, this,
        [this] {
            // The signal is sent from inside run, so the thread may still be finishing; waiting
            // makes its results ready to read and its destruction possible.
            FHilo->wait();
            FFin();
            // Released after the Fin method, which reads through FHilo, and before Habilitar,
            // which takes an empty FHilo as free.
            FHilo.reset();
            Habilitar();
            emit Listo();
        },
        Qt::QueuedConnection);
    Habilitar();
    FHilo->start();
}

// Returns a pointer into the model's own rows, valid until the next Asignar on FProcesos. Copy
// what is needed before anything that could reload the list.
const QStringList* TDlgHistorial::ProcesoElegido() const {
    const QModelIndexList filas = TblProcesos->selectionModel()->selectedRows();
    if (filas.isEmpty() || filas.first().row() >= FProcesos.Filas().size())
        return nullptr;
    return &FProcesos.Filas()[filas.first().row()];
}

// Recomputes the buttons from three facts: whether a worker exists, which run is selected, and
// that run's type and state. It has to be called whenever FHilo changes, as no signal reports
// that.
void TDlgHistorial::Habilitar() {
    const QStringList* proceso = ProcesoElegido();
    const bool libre = !FHilo;
    const QString tipo = proceso ? proceso->value(PrTipo) : QString();
    // The row holds the translated state, so the code "P" is translated too before comparing.
    const bool corriendo = proceso && proceso->value(PrEstado) == textoEstado(QStringLiteral("P"));
    // A run can be reopened unless it is itself a reopening or is still running.
    const bool reabrible = proceso && tipo != textoTipo(QStringLiteral("A")) && !corriendo;
    BtnDetalle->setEnabled(libre && proceso);
    BtnReabrir->setEnabled(libre && reabrible);
    // Reopening chosen evaluations also needs the detail's run number to equal the selected run's.
    // With the detail of run 12 loaded and run 15 selected, this button is off while the whole-run
    // button can be on.
    BtnReabrirSel->setEnabled(libre && reabrible && FInProcesoDetalle == proceso->value(PrNumero).toInt() &&
                              TblDetalle->selectionModel()->hasSelection());
    BtnCancelar->setEnabled(libre && corriendo);
}

void TDlgHistorial::CargarProcesos() {
    Iniciar({TDtmBrunal::SqlHistorial(FSmEmpresa), {}, {}}, QStringLiteral("Consultando el historial..."),
            &TDlgHistorial::FinProcesos);
}

// Fills the upper table from the finished query. On failure the previous list stays and the error
// goes to the status line.
void TDlgHistorial::FinProcesos() {
    if (FHilo->Resultado() != 0) {
        LblEstado->setText(FHilo->Error());
        return;
    }
    // Works on a copy, because the worker exposes its rows as const and the codes are replaced by
    // texts here.
    QVector<QStringList> filas = FHilo->Filas();
    for (QStringList& fila : filas) {
        fila[PrTipo] = textoTipo(fila.value(PrTipo));
        fila[PrEstado] = textoEstado(fila.value(PrEstado));
    }
    FProcesos.Asignar({QStringLiteral("Proceso"), QStringLiteral("Fecha"), QStringLiteral("Usuario"),
                       QStringLiteral("Tipo"), QStringLiteral("Motivo"), QStringLiteral("Estado"),
                       QStringLiteral("Seleccionados"), QStringLiteral("Modificados"),
                       QStringLiteral("Con Errores"), QStringLiteral("Reabre"), QStringLiteral("Sesión"),
                       QStringLiteral("Resultado")},
                      std::move(filas));
    TblProcesos->resizeColumnsToContents();
    LblEstado->setText(QStringLiteral("%1 procesos.").arg(FProcesos.rowCount()));
    // Selecting the first row fires Habilitar while FHilo is still set, so the buttons stay off
    // until the completion handler calls it again.
    if (FProcesos.rowCount() > 0)
        TblProcesos->selectRow(0);
}

// Loads the evaluations of the selected run. The run number is kept in FInProcesoDetalle because
// FinDetalle and Habilitar need it after the query has started.
void TDlgHistorial::CargarDetalle() {
    const QStringList* proceso = ProcesoElegido();
    if (!proceso)
        throw zb::Exception(QStringLiteral("Seleccione un proceso del historial."));
    FInProcesoDetalle = proceso->value(PrNumero).toInt();
    Iniciar({TDtmBrunal::SqlDetalleHistorial(FSmEmpresa, FInProcesoDetalle), {}, {}},
            QStringLiteral("Consultando las evaluaciones del proceso %1...").arg(FInProcesoDetalle),
            &TDlgHistorial::FinDetalle);
}

void TDlgHistorial::FinDetalle() {
    if (FHilo->Resultado() != 0) {
        LblEstado->setText(FHilo->Error());
        return;
    }
    // Titles follow the order of the statement's columns. Reabrir takes its keys from the first
    // two, so those positions have to stay as they are.
    FDetalle.Asignar({QStringLiteral("Consec. Evaluación"), QStringLiteral("Calificación"),
                      QStringLiteral("Identificación"), QStringLiteral("Nombres"),
                      QStringLiteral("Apellidos"), QStringLiteral("Cerrada Antes"),
                      QStringLiteral("Cerrada Después"), QStringLiteral("Tipo Cierre"),
                      QStringLiteral("Resultado Antes"), QStringLiteral("Resultado Después"),
                      QStringLiteral("Parciales Antes"), QStringLiteral("Parciales Después"),
                      QStringLiteral("Reabierta"), QStringLiteral("Por Proceso")},
                     FHilo->Filas());
    TblDetalle->resizeColumnsToContents();
    LblEstado->setText(
        QStringLiteral("Proceso %1: %2 evaluaciones.").arg(FInProcesoDetalle).arg(FDetalle.rowCount()));
}

// Asks for confirmation and then starts the reopening, of the whole run or of the rows selected in
// the detail.
void TDlgHistorial::Reabrir(bool pBoSeleccion) {
    const QStringList* proceso = ProcesoElegido();
    if (!proceso || FHilo)
        return;
    // Copied before the question is shown, so nothing later depends on the pointer into the list.
    const int numero = proceso->value(PrNumero).toInt();
    zb::VarArray claves;
    if (pBoSeleccion) {
        for (const QModelIndex& fila : TblDetalle->selectionModel()->selectedRows()) {
            const QStringList& valores = FDetalle.Filas()[fila.row()];
            // Each key is a nested pair of evaluation and rating numbers; wrapping it in a
            // QVariant keeps it one element of the list instead of two.
            claves.append(QVariant(zb::VarArray{valores.value(0).toInt(), valores.value(1).toInt()}));
        }
        // Stops here because an empty key list is what the whole-run request sends; a selection
        // that yields no keys must not go out looking like that.
        if (claves.isEmpty())
            return;
    }
    const QString pregunta =
        pBoSeleccion
            ? QStringLiteral("¿Reabrir %1 evaluaciones del proceso %2?\rSe restaurarán los valores que "
                             "tenían antes del proceso.")
                  .arg(claves.size())
                  .arg(numero)
            : QStringLiteral("¿Reabrir todas las evaluaciones del proceso %1?\rSe restaurarán los valores "
                             "que tenían antes del proceso.")
                  .arg(numero);
    if (zb::Platform::get<zb::Dialogs>().message(pregunta, kTitulo, zb::DlgIcon::Question,
                                                 zb::DlgButtons::YesNo) != zb::DlgResult::Yes)
        return;
    Iniciar({{}, QStringLiteral("ReabrirCierre"), zb::VarArray{int(FSmEmpresa), FInSesion, numero, claves}},
            QStringLiteral("Reabriendo el proceso %1...").arg(numero), &TDlgHistorial::FinReabrir);
}

void TDlgHistorial::FinReabrir() {
    const qint32 resultado = FHilo->Resultado();
    // The count restored is output element 2 minus element 1: with 10 and 1 there, the text says
    // 9. Any other result shows the worker's error.
    const QString texto =
        resultado == 0
            ? QStringLiteral("Reapertura terminada: %1 evaluaciones restauradas.")
                  .arg(FHilo->Salida().toList().value(2).toInt() - FHilo->Salida().toList().value(1).toInt())
            : FHilo->Error();
    LblEstado->setText(texto);
    zb::Platform::get<zb::Dialogs>().message(
        texto, kTitulo, resultado == 0 ? zb::DlgIcon::Information : zb::DlgIcon::Warning);
    // The detail showed values from before the reopening, so it is emptied, and 0 marks that no
    // run's detail is loaded.
    FDetalle.Asignar({}, {});
    FInProcesoDetalle = 0;
    // The list is read again once this call's worker is gone.
    QMetaObject::invokeMethod(this, &TDlgHistorial::CargarProcesos, Qt::QueuedConnection);
}

// Asks the server to cancel the selected run, which is identified by the session number in its row
// and not by its run number. Habilitar enables the button for a run in progress.
void TDlgHistorial::CancelarProceso() {
    const QStringList* proceso = ProcesoElegido();
    if (!proceso || FHilo)
        return;
    Iniciar({{},
             QStringLiteral("CancelarCierre"),
             zb::VarArray{int(FSmEmpresa), proceso->value(PrSesion).toInt()}},
            QStringLiteral("Cancelando el proceso %1...").arg(proceso->value(PrNumero)),
            &TDlgHistorial::FinCancelar);
}

// Success means the request was accepted, not that the run has stopped, which is what the message
// tells the user.
void TDlgHistorial::FinCancelar() {
    const QString texto =
        FHilo->Resultado() == 0
            ? QStringLiteral("Se pidió la cancelación del proceso; se detendrá al terminar el "
                             "lote en curso.")
            : FHilo->Error();
    LblEstado->setText(texto);
    zb::Platform::get<zb::Dialogs>().message(
        texto, kTitulo, FHilo->Resultado() == 0 ? zb::DlgIcon::Information : zb::DlgIcon::Warning);
    // Queued because Iniciar would drop the call while this worker is still in FHilo.
    QMetaObject::invokeMethod(this, &TDlgHistorial::CargarProcesos, Qt::QueuedConnection);
}
