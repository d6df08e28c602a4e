/*
 * Fetches a preview of a closing on a worker thread and shows it in a dialog where each row can be
 * ticked. The worker leaves the packet of rows in FFilas and reports through Terminado; the model
 * then takes such a packet, finds its fields by name and keeps a parallel list of ticks. Ticking
 * updates a running count and emits MarcasCambiadas, from which the dialog refreshes its totals
 * and its accept button. ClavesMarcadas turns the ticked rows into the key list.
 */
#include "closing/UVistaPrevia.h"

#include "data/USDCOMConnection.h"
#include "platform/core/Errors.h"

#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <exception>

namespace {

const QString kProveedor = QStringLiteral("DtsPVistaPrevia");

// Table columns in display order. The titles and the widths below are arrays indexed by these
// values, so a new column needs an entry in the same place there. ColCantidad is the number of
// columns, not a column.
enum Columna {
    ColMarca,
    ColEvaluacion,
    ColCalificacion,
    ColEmpleado,
    ColNombre,
    ColResultado,
    ColEstado,
    ColObservacion,
    ColCantidad
};

} // namespace

// Extends its own copy of the login with one more element, so the caller's array keeps its length.
TThVistaPrevia::TThVistaPrevia(TConfigConexion pConexion, zb::VarArray pArLogin, QObject* parent)
    : QThread(parent), FConexion(std::move(pConexion)), FArLogin(std::move(pArLogin)) {
    FArLogin.append(QStringLiteral("N"));
}

// Blocks until run has returned, since a QThread must not be destroyed while it is running.
TThVistaPrevia::~TThVistaPrevia() {
    wait();
}

// Opens the preview query and stores its rows. Failure can come as an error in the returned value
// or as an exception; both end as text in one local variable, which decides what the final signal
// says.
void TThVistaPrevia::run() {
    QString error;
    try {
        SDCOMConnection conexion;
        conexion.SetName(QStringLiteral("DCOMCnctionVista"));
        conexion.SetCallTimeout(0); // a preview of many evaluations takes as long as reading them
        FConexion.Conectar(conexion, FArLogin);
        using rpc::FieldType;
        // Input element 2 is the selection statement and travels separately as the command text,
        // which is why the parameters take elements 0, 1, 3 and 4. The input has to be set before
        // the thread starts.
        const rpc::ParamList parametros{
            {QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, FArEntrada.value(0)},
            {QStringLiteral("PIN_RMT_IPRO"), FieldType::Integer, FArEntrada.value(1)},
            {QStringLiteral("PST_TIP_CIER"), FieldType::String, FArEntrada.value(3)},
            {QStringLiteral("PST_COD_MOTI"), FieldType::String, FArEntrada.value(4)}};
        auto filas = conexion.ProviderOpen(kProveedor, FArEntrada.value(2).toString(), parametros, nullptr);
        if (filas)
            FFilas = std::move(filas.value());
        else
            error = filas.error();
        conexion.Close();
    } catch (const std::exception& e) {
        // One handler serves both kinds: the cast finds out whether the exception carries its own
        // QString message, and otherwise the plain text is decoded from the local 8-bit encoding.
        const auto* propio = dynamic_cast<const zb::Exception*>(&e);
        error = propio ? propio->message() : QString::fromLocal8Bit(e.what());
    }
    emit Terminado(error.isEmpty(), error);
}

// Takes over the rows and starts with each of them ticked, whatever the server said about it.
// FMarcas and FInMarcadas are sized from FFilas, which works because FFilas is declared, and so
// initialised, before them.
TMdlVistaPrevia::TMdlVistaPrevia(rpc::DataPacket pFilas, bool pBoCierra, QObject* parent)
    : QAbstractTableModel(parent), FFilas(std::move(pFilas)), FMarcas(FFilas.rows.size(), true),
      FBoCierra(pBoCierra), FInMarcadas(int(FFilas.rows.size())) {
    // Looks a field up by its exact name and stores its position. A name that isn't found leaves
    // the default position from Campos.
    auto en = [this](const char* nombre, int& campo) {
        for (qsizetype i = 0; i < FFilas.fields.size(); ++i) {
            if (FFilas.fields[i].name == QLatin1String(nombre))
                campo = int(i);
        }
    };
    en("RMT_EVAL", FCampos.eval);
    en("RMT_CALI", FCampos.cali);
    en("COD_EMPL", FCampos.empl);
    en("NOM_EMPL", FCampos.nombre);
    en("IND_PROC", FCampos.proc);
    en("RES_EVAL", FCampos.resultado);
    en("TXT_ERRO", FCampos.error);
    en("TOK_ESTA", FCampos.estado);
    // Counted once, after the positions are known, because Procesable reads through FCampos.proc.
    // The rows don't change later, so the count stays valid.
    for (int i = 0; i < FFilas.rows.size(); ++i)
        FInProcesables += Procesable(i) ? 1 : 0;
}

int TMdlVistaPrevia::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FFilas.rows.size());
}

int TMdlVistaPrevia::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColCantidad;
}

// The server's verdict on a row: "S" in IND_PROC means it would be processed. It is independent of
// the tick, and the caller must pass an existing row.
bool TMdlVistaPrevia::Procesable(int pInFila) const {
    return FFilas.rows[pInFila].value(FCampos.proc).toString() == QLatin1String("S");
}

// Answers per role. The tick column has just a check state and no text; the other columns have
// text, with dark red for rows that would be rejected and a tooltip on the observation.
QVariant TMdlVistaPrevia::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= FFilas.rows.size())
        return {};
    if (index.column() == ColMarca)
        return role == Qt::CheckStateRole ? QVariant(FMarcas[index.row()] ? Qt::Checked : Qt::Unchecked)
                                          : QVariant();
    if (role == Qt::ForegroundRole && !Procesable(index.row()))
        return QColor(Qt::darkRed);
    if (role == Qt::ToolTipRole && index.column() == ColObservacion)
        return FFilas.rows[index.row()].value(FCampos.error).toString();
    if (role != Qt::DisplayRole)
        return {};
    const Campos& c = FCampos;
    const rpc::Row& fila = FFilas.rows[index.row()];
    auto texto = [&](int campo) {
        return fila.value(campo).isNull() ? QString() : fila.value(campo).toString();
    };
    switch (index.column()) {
    case ColEvaluacion:
        return texto(c.eval);
    case ColCalificacion:
        return texto(c.cali);
    case ColEmpleado:
        return texto(c.empl);
    case ColNombre:
        return texto(c.nombre);
    case ColResultado:
        // A null result stays blank, so it can't be mistaken for a real 0.00; a value of 3.5 is
        // shown as "3.50".
        return fila.value(c.resultado).isNull() ? QString()
                                                : QString::number(fila.value(c.resultado).toDouble(), 'f', 2);
    case ColEstado:
        if (!Procesable(index.row()))
            return QStringLiteral("Rechazada");
        // The same accepted row is announced as closed or as recalculated, depending on the kind
        // of run the model was created for.
        return FBoCierra ? QStringLiteral("Se cerrará") : QStringLiteral("Se recalculará");
    case ColObservacion: {
        // The row already names the employee and the evaluation: the column shows why (the whole text, as
        // the run logs it, is the tooltip).
        const QString mensaje = texto(c.error);
        // Cuts at the first colon and space: "Empleado 7: sin nota" is shown as "sin nota". A text
        // without that separator is shown whole.
        const qsizetype motivo = mensaje.indexOf(QLatin1String(": "));
        return motivo < 0 ? mensaje : mensaje.mid(motivo + 2);
    }
    default:
        return {};
    }
}

QVariant TMdlVistaPrevia::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headers and other roles keep Qt's default, which numbers the rows from 1.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const titulos[ColCantidad] = {"Procesar", "Evaluación", "Calificación", "Empleado",
                                                     "Nombre",   "Resultado",  "Estado",       "Observación"};
    return section >= 0 && section < ColCantidad ? QString::fromUtf8(titulos[section]) : QString();
}

Qt::ItemFlags TMdlVistaPrevia::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Without this flag the view would draw the box but not let the user toggle it.
    if (index.column() == ColMarca)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// Accepts a change of tick and nothing else. FInMarcadas must stay equal to the number of true
// entries in FMarcas, so both are changed together and before the signals, whose receivers read
// the count.
bool TMdlVistaPrevia::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != ColMarca || role != Qt::CheckStateRole)
        return false;
    const bool marca = value.toInt() == Qt::Checked;
    // Setting the value it already has succeeds without touching the count; counting it again
    // would make the total drift.
    if (FMarcas[index.row()] == marca)
        return true;
    FMarcas[index.row()] = marca;
    FInMarcadas += marca ? 1 : -1;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit MarcasCambiadas();
    return true;
}

// Sets every tick at once and sends one change for the whole column, followed by one refresh of
// the totals, instead of a pair of signals per row.
void TMdlVistaPrevia::MarcarTodas(bool pBoMarcar) {
    // With no rows the last index below would be row -1, and there is nothing to announce.
    if (FMarcas.isEmpty())
        return;
    FMarcas.fill(pBoMarcar);
    FInMarcadas = pBoMarcar ? int(FMarcas.size()) : 0;
    emit dataChanged(index(0, ColMarca), index(int(FMarcas.size()) - 1, ColMarca), {Qt::CheckStateRole});
    emit MarcasCambiadas();
}

// Builds one nested triple per ticked row. The values are passed on as the server sent them,
// including the state, which is not shown in the table.
zb::VarArray TMdlVistaPrevia::ClavesMarcadas() const {
    const Campos& c = FCampos;
    zb::VarArray claves;
    claves.reserve(FInMarcadas);
    for (int i = 0; i < FFilas.rows.size(); ++i) {
        if (!FMarcas[i])
            continue;
        const rpc::Row& fila = FFilas.rows[i];
        claves.append(QVariant(zb::VarArray{fila.value(c.eval), fila.value(c.cali), fila.value(c.estado)}));
    }
    return claves;
}

// The model is created as a child of the dialog and filled before the widgets exist, so the table
// and the totals can use it straight away.
TFrmVistaPrevia::TFrmVistaPrevia(rpc::DataPacket pFilas, bool pBoCierra, QWidget* parent)
    : QDialog(parent), FModelo(new TMdlVistaPrevia(std::move(pFilas), pBoCierra, this)) {
    setObjectName(QStringLiteral("FrmVistaPrevia"));
    setWindowTitle(QStringLiteral("Vista Previa del Cierre de Evaluaciones"));
    auto* raiz = new QVBoxLayout(this);
    auto* aviso = new QLabel(
        QStringLiteral("Revise el resultado de cada evaluación. Solo se procesarán las evaluaciones "
                       "marcadas; las que cambien antes del proceso serán rechazadas."),
        this);
    aviso->setWordWrap(true);
    raiz->addWidget(aviso);
    GrdVista = new QTableView(this);
    GrdVista->setObjectName(QStringLiteral("GrdVista"));
    GrdVista->setModel(FModelo);
    GrdVista->setSelectionBehavior(QAbstractItemView::SelectRows);
    GrdVista->verticalHeader()->setDefaultSectionSize(20);
    GrdVista->horizontalHeader()->setStretchLastSection(true);
    // Seven widths for the columns before the observation, which stretches over what is left: they
    // add up to 670 of the dialog's 1000 pixels.
    static const int anchos[ColObservacion] = {70, 80, 85, 80, 190, 75, 90};
    for (int columna = 0; columna < ColObservacion; ++columna)
        GrdVista->setColumnWidth(columna, anchos[columna]);
    raiz->addWidget(GrdVista, 1);
    LblTotales = new QLabel(this);
    LblTotales->setObjectName(QStringLiteral("LblTotales"));
    raiz->addWidget(LblTotales);

    auto* botones = new QHBoxLayout;
    BitBtnMarcar = new QPushButton(QStringLiteral("&Marcar Todas"), this);
    BitBtnDesmarcar = new QPushButton(QStringLiteral("&Desmarcar Todas"), this);
    BitBtnAceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    BitBtnAceptar->setObjectName(QStringLiteral("BitBtnAceptar"));
    BitBtnAceptar->setToolTip(QStringLiteral("Procesar las evaluaciones marcadas"));
    BitBtnCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    BitBtnCancelar->setObjectName(QStringLiteral("BitBtnCancelar"));
    botones->addWidget(BitBtnMarcar);
    botones->addWidget(BitBtnDesmarcar);
    botones->addStretch(1);
    botones->addWidget(BitBtnAceptar);
    botones->addWidget(BitBtnCancelar);
    raiz->addLayout(botones);

    connect(BitBtnMarcar, &QPushButton::clicked, this, [this] { FModelo->MarcarTodas(true); });
    connect(BitBtnDesmarcar, &QPushButton::clicked, this, [this] { FModelo->MarcarTodas(false); });
    connect(BitBtnAceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // Both single ticks and the two mark-all buttons reach the totals through this one signal.
    connect(FModelo, &TMdlVistaPrevia::MarcasCambiadas, this, &TFrmVistaPrevia::MostrarTotales);
    // The model emitted nothing while it was being built, so the first totals are set by hand.
    MostrarTotales();
    resize(1000, 560);
}

// Rejected rows are the total less the processable ones: 10 rows with 8 processable give 2. The
// ticked count is separate and starts at 10 in that case.
void TFrmVistaPrevia::MostrarTotales() {
    const int total = FModelo->rowCount();
    LblTotales->setText(QStringLiteral("Evaluaciones: %1    Se procesarán: %2    Rechazadas: %3    "
                                       "Marcadas para procesar: %4")
                            .arg(total)
                            .arg(FModelo->Procesables())
                            .arg(total - FModelo->Procesables())
                            .arg(FModelo->Marcadas()));
    // Accepting needs at least one tick, so an accepted dialog has a key list that is not empty.
    BitBtnAceptar->setEnabled(FModelo->Marcadas() > 0);
}
