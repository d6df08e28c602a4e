/*
 * Runs a modal dialog that picks one row of a server query and returns chosen columns of it as
 * strings. LlamarCaptura unpacks a lookup button into MostrarCaptura, which sets the statement,
 * has AlMostrar load the list or start a query by example, and only then shows the dialog. FCdsTmp
 * holds the rows, and FDatos1 links them to the grid, the navigator and the state of the accept
 * button. Accepting collects the current row into FSlValores, which MostrarCaptura hands to the
 * caller. The same object serves one lookup after another, so each call must reset what the
 * previous one left.
 */
#include "lookup/DLLUFORM.h"

#include "controls/ControlErrors.h"
#include "controls/UZNavegador.h"
#include "controls/UZelvarDBgrid.h"
#include "controls/ZsCmCod.h"
#include "data/USDCOMConnection.h"
#include "lookup/ZPField.h"
#include "platform/core/Application.h"
#include "platform/Dialogs.h"
#include "platform/core/Clock.h"
#include "platform/core/Platform.h"
#include "qbe/ZDBQBE.h"
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

TCaptura* Captura = nullptr;

namespace {

// A plain text search, line by line and in either case. MostrarCaptura uses the answer to choose
// whether an extra condition is joined with AND or opens its own WHERE.
bool TieneWhere(const QStringList& sql) {
    for (const QString& linea : sql) {
        if (linea.contains(QLatin1String("WHERE"), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

void Informar(const QString& texto) {
    zb::Platform::get<zb::Dialogs>().message(texto, zb::Application::instance().Title());
}

QLabel* Etiqueta(const QString& texto, QWidget* control, QWidget* parent) {
    auto* etiqueta = new QLabel(texto, parent);
    etiqueta->setBuddy(control);
    return etiqueta;
}

} // namespace

TCaptura::TCaptura(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Captura"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(721, 409);
    FCdsTmp.SetName(QStringLiteral("CdsTmp"));
    FCdsTmp.SetProviderName(QStringLiteral("DtsPTemporal"));
    // A list to pick from: its rows are never edited nor sent back.
    FCdsTmp.SetAutoApply(false);
    FCdsTmp.SetReadOnly(true);
    FCdsTmp.AfterOpen = [this](TDataSet*) { CdsTmpAfterOpen(); };
    FDatos1.SetName(QStringLiteral("Datos1"));
    FDatos1.SetDataSet(&FCdsTmp);
    // Hooked up after SetDataSet, so attaching the set cannot reach EstadoAceptar before
    // CrearControles has made the button it changes.
    FDatos1.OnDataChange = [this](TDataSource*, TField*) { EstadoAceptar(); };
    FDatos1.OnStateChange = [this](TDataSource*) { EstadoAceptar(); };
    CrearControles();
    // Sets the starting state by hand: with the list still closed, the accept button is disabled.
    EstadoAceptar();
}

TCaptura::~TCaptura() {
    // The source lets go of the set before the members are destroyed. The child controls that were
    // given the source go later still, in the QWidget destructor.
    FDatos1.SetDataSet(nullptr);
}

void TCaptura::CrearControles() {
    FCmbCampos = new TZsCmbCodigo(this);
    FCmbCampos->setObjectName(QStringLiteral("CmbCampos"));
    FCmbCampos->setMaxVisibleItems(15);
    FEdtBusqueda = new QLineEdit(this);
    FEdtBusqueda->setObjectName(QStringLiteral("edtBusqueda"));
    // Lets eventFilter see each key before the box does, which is how the text before the key is
    // kept.
    FEdtBusqueda->installEventFilter(this);
    FEdtValor = new QLineEdit(this);
    FEdtValor->setObjectName(QStringLiteral("edtValor"));
    FSpeedButton1 = new QToolButton(this);
    FSpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    FSpeedButton1->setAutoRaise(true);
    FSpeedButton1->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));

    FDBGrid1 = new TZelvarDBgrid(this);
    FDBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    FDBGrid1->SetDataSource(&FDatos1);
    FDBGrid1->setShowGrid(true);
    FDBGrid1->setWordWrap(false);
    FDBGrid1->setTabKeyNavigation(true);
    FDBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    FDBGrid1->verticalHeader()->setVisible(true);

    FZNavegador1 = new TZNavegador(this);
    FZNavegador1->setObjectName(QStringLiteral("ZNavegador1"));
    FZNavegador1->SetVisibleButtons(
        {TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext, TNavigateBtn::nbLast});
    FZNavegador1->SetDataSource(&FDatos1);
    FZNavegador1->setFixedSize(100, 25);

    FZSDBQbe1 = new TZSDBQbe(this);
    FZSDBQbe1->setObjectName(QStringLiteral("ZSDBQbe1"));
    FZSDBQbe1->setText(QStringLiteral("Query     "));
    FZSDBQbe1->setToolTip(QStringLiteral("Query By Example"));
    FZSDBQbe1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FZSDBQbe1->setFixedSize(100, 28);
    FZSDBQbe1->SetOwner(this);
    FZSDBQbe1->SetPermiteFiltro(false);
    FZSDBQbe1->SetRefrescar(true);
    FZSDBQbe1->SetSQLUpperCase(true);

    FBitBtnAceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    FBitBtnAceptar->setObjectName(QStringLiteral("BitBtnAceptar"));
    FBitBtnAceptar->setDefault(true);
    FBitBtn2 = new QPushButton(QStringLiteral("Cancelar"), this);
    FBitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    // A push button in a dialog becomes the default while it has the focus, unless this is off;
    // Enter therefore stays with the accept button.
    FBitBtn2->setAutoDefault(false);
    FBitBtn3 = new QPushButton(QStringLiteral("Ayuda"), this);
    FBitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    FBitBtn3->setAutoDefault(false);
    FLblVersion = new QLabel(this);
    FLblVersion->setObjectName(QStringLiteral("LblVersion"));

    auto* busqueda = new QHBoxLayout;
    busqueda->addWidget(Etiqueta(QStringLiteral("Campo"), FCmbCampos, this));
    busqueda->addWidget(FCmbCampos, 2);
    busqueda->addSpacing(8);
    busqueda->addWidget(Etiqueta(QStringLiteral("Busqueda Incremental"), FEdtBusqueda, this));
    busqueda->addWidget(FEdtBusqueda, 2);
    busqueda->addSpacing(8);
    busqueda->addWidget(Etiqueta(QStringLiteral("Busqueda por Valor"), FEdtValor, this));
    busqueda->addWidget(FEdtValor, 2);
    busqueda->addWidget(FSpeedButton1);
    auto* botones = new QHBoxLayout;
    botones->addWidget(FZNavegador1);
    botones->addWidget(FZSDBQbe1);
    botones->addStretch();
    botones->addWidget(FLblVersion);
    botones->addSpacing(12);
    botones->addWidget(FBitBtnAceptar);
    botones->addWidget(FBitBtn2);
    botones->addWidget(FBitBtn3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(busqueda);
    layout->addWidget(FDBGrid1, 1);
    layout->addLayout(botones);

    connect(FEdtBusqueda, &QLineEdit::textChanged, this, &TCaptura::BusquedaCambio);
    // What was typed belonged to the previous column. Clearing the search box calls BusquedaCambio
    // with an empty text, which it ignores, so the current row does not move.
    connect(FCmbCampos, &QComboBox::currentIndexChanged, this, [this] {
        FEdtBusqueda->clear();
        FEdtValor->clear();
    });
    connect(FSpeedButton1, &QToolButton::clicked, this, &TCaptura::BuscarPorValor);
    connect(FBitBtnAceptar, &QPushButton::clicked, this, &TCaptura::Aceptar);
    connect(FBitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(FDBGrid1, &QAbstractItemView::doubleClicked, this, &TCaptura::DobleClick);
}

// The button must not be null. Its Valores list is passed by reference, so MostrarCaptura fills it
// directly.
bool TCaptura::LlamarCaptura(TZPField* pZPField) {
    FBoAbrir = pZPField->Tag() == 0;
    FBoton = pZPField;
    return MostrarCaptura(pZPField->Servidor(), pZPField->SQL(), pZPField->Variables(), pZPField->Titulo(),
                          pZPField->Titulos(), pZPField->Valores());
}

bool TCaptura::MostrarCaptura(SDCOMConnection* pServidor, const QStringList& sql,
                              const QStringList& pVariables, const QString& pStTitulo,
                              const QStringList& pTitulos, QStringList& values) {
    FDobleClick = false;
    FSlVariables = pVariables;
    FSlValores.clear();
    setWindowTitle(pStTitulo);
    // The list is closed on every way out, so the next lookup starts from its own statement.
    struct TCierre {
        SClientDataSet& cds;
        ~TCierre() { cds.Close(); }
    } cierre{FCdsTmp};
    FCdsTmp.Close();
    FCdsTmp.SetRemoteServer(pServidor);
    FCdsTmp.SetSQL(sql);
    FZSDBQbe1->SetDataset(&FCdsTmp);
    // Must be set before the query runs, because CdsTmpAfterOpen reads the titles each time the
    // list opens.
    FTitulos = pTitulos;
    FZSDBQbe1->SetTag(TieneWhere(sql) ? 1 : 0);
    zb::Application& app = zb::Application::instance();
    // A blank date format is replaced for the whole application, not just for this dialog.
    if (app.ShortDateFormat().trimmed().isEmpty()) {
        app.SetShortDateFormat(QStringLiteral("dd/MM/yyyy"));
    }
    FZSDBQbe1->SetFormatoFecha(app.ShortDateFormat());
    FZSDBQbe1->SetRefrescar(true);
    FZSDBQbe1->Inicializar(false);
    // No row meets 1=0, so this asks for the columns without data. A statement that already has a
    // WHERE gets the AND form; the leading blank keeps the condition apart from the statement's
    // last word.
    FZSDBQbe1->Kquery(FZSDBQbe1->Tag() == 1 ? QStringLiteral(" AND 1=0") : QStringLiteral(" WHERE 1=0"));
    FDBGrid1->setEnabled(true);
    AlMostrar();
    if (const QScreen* pantalla = QGuiApplication::primaryScreen()) {
        // Centres the dialog on the usable part of the primary screen: with 1920 by 1080 free,
        // (959, 539) less (360, 204) puts its corner at (599, 335).
        move(pantalla->availableGeometry().center() - rect().center());
    }
    const int resultado = zb::Platform::get<zb::Dialogs>().execModal(*this);
    // A cancelled dialog or a failed collection leaves FSlValores empty, and the caller's list
    // then keeps its old content. So does accepting with no variables requested.
    if (!FSlValores.isEmpty()) {
        values = FSlValores;
    }
    return resultado == QDialog::Accepted || FDobleClick;
}

// Prepares the dialog for one lookup before it becomes visible. A failed query is reported and the
// rest still runs, so the dialog opens anyway.
void TCaptura::AlMostrar() {
    FZSDBQbe1->setAutoRaise(false);
    const QDate hoy = zb::Platform::get<zb::Clock>().now().date();
    // The label follows the clock's year: in 2024 it reads Versión 24.0 2024.
    FLblVersion->setText(QStringLiteral("Versión ") + hoy.toString(QStringLiteral("yy")) +
                         QStringLiteral(".0 ") + hoy.toString(QStringLiteral("yyyy")));
    try {
        if (FBoAbrir) {
            FZSDBQbe1->Kquery(QString());
        } else {
            FZSDBQbe1->Click();
        }
    } catch (const zb::Exception& error) {
        ShowControlError(error); // the list stays empty; the user may query again or cancel
    }
    // Comes after the query so that the combo offers the columns of the list as it now stands.
    LlenarCampos();
    FEdtBusqueda->clear();
    FEdtValor->clear();
}

void TCaptura::LlenarCampos() {
    // Refilling the combo would otherwise emit currentIndexChanged and run the handler that clears
    // both search boxes.
    const QSignalBlocker bloqueo(FCmbCampos);
    FCmbCampos->clear();
    QStringList codigos;
    for (int i = 0; i < FCdsTmp.FieldCount(); ++i) {
        const TField* campo = FCdsTmp.Fields(i);
        codigos << campo->FieldName();
        // Past the end of a short titles list, a column goes by its name.
        FCmbCampos->addItem(i < FTitulos.size() ? FTitulos.at(i) : campo->FieldName());
    }
    // The codes run parallel to the items: position i shows a title and stands for the field name
    // that BusquedaCambio looks up.
    FCmbCampos->setCodigos(codigos);
    FCmbCampos->setCurrentIndex(codigos.isEmpty() ? -1 : 0);
}

void TCaptura::CdsTmpAfterOpen() {
    // Titles are all or nothing: three titles for four columns bring the message and no labels are
    // set, while an empty list is valid and leaves the columns' own labels.
    if (!FTitulos.isEmpty() && FTitulos.size() != FCdsTmp.FieldCount()) {
        Informar(QStringLiteral("[Error en TITULOS][Falta definicion de titulos]"));
    } else {
        for (int i = 0; i < FTitulos.size(); ++i) {
            FCdsTmp.Fields(i)->SetDisplayLabel(FTitulos.at(i));
        }
    }
    // The grid lays its columns out again with the new labels.
    if (TDataSetTableModel* modelo = FDBGrid1->Model(); modelo && modelo->columnCount() > 0) {
        emit modelo->headerDataChanged(Qt::Horizontal, 0, modelo->columnCount() - 1);
        FDBGrid1->resizeColumnsToContents();
    }
}

bool TCaptura::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FEdtBusqueda && event->type() == QEvent::KeyPress) {
        // The filter runs before the box handles the key, so this is still the text without it.
        // The event is passed on, and typing works as usual.
        FBusquedaAnterior = FEdtBusqueda->text();
    }
    return QDialog::eventFilter(watched, event);
}

// Moves to the row that matches the text in the chosen column. It does nothing for an empty text,
// a closed list, an unknown column or while it is itself restoring the box.
void TCaptura::BusquedaCambio(const QString& texto) {
    if (texto.isEmpty() || FRestaurando || !FCdsTmp.Active()) {
        return;
    }
    TField* campo = FCdsTmp.FindField(FCmbCampos->CodigoActual());
    if (!campo) {
        return;
    }
    QVariant valor;
    try {
        valor = campo->Normalize(texto);
    } catch (const zb::EConvertError&) {
        // Not a value of the column: the text goes back to the last one that was.
        FRestaurando = true;
        FEdtBusqueda->setText(FBusquedaAnterior);
        FRestaurando = false;
        FEdtValor->clear();
        return;
    }
    FCdsTmp.Locate(campo->FieldName(), valor, TLocateOptions{true, true});
}

void TCaptura::BuscarPorValor() {
    // No key was pressed in the search box, so eventFilter has saved nothing; the present text is
    // kept here in case the value is refused. Setting the text then runs the search through
    // BusquedaCambio.
    FBusquedaAnterior = FEdtBusqueda->text();
    FEdtBusqueda->setText(FEdtValor->text());
}

void TCaptura::EstadoAceptar() {
    FBitBtnAceptar->setEnabled(FCdsTmp.Active() && !FCdsTmp.IsEmpty());
}

// Values are collected in the order of the variables, one for each, so the caller can pair them by
// position. A blank name or a missing column empties the list, and no partial row gets out.
bool TCaptura::RecogerValores() {
    FSlValores.clear();
    try {
        for (qsizetype i = 0; i < FSlVariables.size(); ++i) {
            const QString nombre = FSlVariables.at(i).toUpper().trimmed();
            if (nombre.isEmpty()) {
                Informar(QStringLiteral("[Error en VARIABLES][Linea (") + QString::number(i + 1) +
                         QStringLiteral(") vacia ]"));
                FSlValores.clear();
                return false;
            }
            // The cleaned name is stored back, so FVariables shows it in upper case without outer
            // blanks.
            FSlVariables[i] = nombre;
            FSlValores << FCdsTmp.FieldByName(nombre)->AsString();
        }
    } catch (const zb::Exception& error) {
        FSlValores.clear();
        ShowControlError(error);
        return false;
    }
    return true;
}

void TCaptura::Aceptar() {
    if (RecogerValores()) {
        accept();
    } else {
        reject(); // a half-collected row is no pick
    }
}

void TCaptura::DobleClick() {
    // A double click does not pass through the accept button, so its condition, an open list with
    // rows, is checked again here.
    if (!FCdsTmp.Active() || FCdsTmp.IsEmpty()) {
        return;
    }
    if (RecogerValores()) {
        accept();
        // Setting the flag after accept is in time, because MostrarCaptura reads it only once the
        // modal call has returned.
        FDobleClick = true;
    } else {
        reject();
    }
}
