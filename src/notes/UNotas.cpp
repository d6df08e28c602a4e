/*
 * Shows, edits, prints and mails the notes kept for a form or for one of its field values. An
 * entry method stores its caller's context with Guardar, hands the server to the datasets with
 * AsignarServidor and then opens a statement from NotasSql, after which Mostrar runs the window
 * modally, or counts notes without a window. The bound controls write to QryGnNotas, whose events
 * fill defaults, validate, number the note and reload its attachments in QryGnNfile. A post that
 * leaves no change pending can start an alert mail on a worker thread, and the form stays disabled
 * and open until that thread ends.
 */
#include "notes/UNotas.h"
#include "controls/ControlErrors.h"
#include "controls/UZelvarDBgrid.h"
#include "controls/ZsFecha.h"
#include "data/USDCOMConnection.h"
#include "notes/NotasSql.h"
#include "platform/core/Application.h"
#include "platform/Dialogs.h"
#include "platform/Launcher.h"
#include "platform/core/Clock.h"
#include "platform/core/HostLibrary.h"
#include "platform/core/IniFile.h"
#include "platform/core/Platform.h"
#include "platform/core/SuiteFolder.h"
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Title of the error boxes that EscogerArchivo and AbrirArchivo show; the other messages use the
// form's title or the application's.
const QString kCaptionArchivos = QStringLiteral("Notas Zelvar HCM");

// The export of the note printing library: application window, the notes dataset's server, user, form,
// field, field value, alias and the notes statement.
using TImprimirNota = void (*)(quintptr, IProviderServer*, const char16_t*, const char16_t*, const char16_t*,
                               const char16_t*, const char16_t*, const char16_t*);

// The pointer leads into the string's own buffer, so it is good only while that QString lives
// unchanged. Pass a member or a named local that outlasts the call, not a temporary whose pointer
// is kept.
const char16_t* wide(const QString& text) {
    return reinterpret_cast<const char16_t*>(text.utf16());
}

// One row of the field tables below. A null label leaves the field's display label alone, size is
// 0 for the types without a length, and inGrid becomes the field's visibility.
struct ColumnDef {
    const char* name;
    rpc::FieldType type;
    int size;
    const char* label;
    bool inGrid;
};

// In the order of the list grid's columns, the subject first.
const ColumnDef kNoteColumns[] = {
    {"TEM_NOTA", rpc::FieldType::String, 50, "Tema Nota", true},
    {"FOR_NOTA", rpc::FieldType::String, 20, nullptr, false},
    {"RMT_NOTA", rpc::FieldType::Integer, 0, nullptr, false},
    {"CAM_NOTA", rpc::FieldType::String, 8, nullptr, false},
    {"CON_CAMP", rpc::FieldType::String, 255, nullptr, false},
    {"ALE_NOTA", rpc::FieldType::String, 1, "Alerta", true},
    {"TIP_ALER", rpc::FieldType::String, 1, "Genérica", false},
    {"FEC_ALER", rpc::FieldType::DateTime, 0, "Fecha Alerta", true},
    {"CUM_ALER", rpc::FieldType::String, 1, "Cumplio Alerta", true},
    {"PRI_ALER", rpc::FieldType::String, 1, "Prioridad Alerta", true},
    {"COR_ALER", rpc::FieldType::String, 1, "Correo Alerta", true},
    {"USU_NOTA", rpc::FieldType::String, 8, nullptr, false},
    {"USU_ALTE", rpc::FieldType::String, 8, nullptr, false},
    {"FEC_NOTA", rpc::FieldType::DateTime, 0, "Fecha Nota", true},
    {"DES_NOT1", rpc::FieldType::String, 50, "Nota Uno", true},
    {"DES_NOT2", rpc::FieldType::String, 50, "Nota Dos", true},
    {"DES_NOT3", rpc::FieldType::String, 50, "Nota Tres", true},
    {"DES_NOT4", rpc::FieldType::String, 50, "Nota Cuatro", true},
    {"DES_NOT5", rpc::FieldType::String, 50, "Nota Cinco", true},
    {"MOS_NOTA", rpc::FieldType::String, 1, nullptr, false},
    {"LIT_NOTA", rpc::FieldType::Memo, 0, nullptr, false},
    {"ACT_USUA", rpc::FieldType::String, 8, nullptr, false},
    {"ACT_HORA", rpc::FieldType::DateTime, 0, nullptr, false},
    {"ACT_ESTA", rpc::FieldType::String, 1, nullptr, false},
};

// Attachment columns. FOR_NOTA and RMT_NOTA repeat the keys of the owning note; NuevoArchivo
// copies them in, and they stay hidden from the grid.
const ColumnDef kFileColumns[] = {
    {"DES_FILE", rpc::FieldType::String, 255, "Descripción", true},
    {"RUT_FILE", rpc::FieldType::String, 250, "Archivos", true},
    {"ACT_USUA", rpc::FieldType::String, 8, nullptr, false},
    {"ACT_HORA", rpc::FieldType::DateTime, 0, nullptr, false},
    {"ACT_ESTA", rpc::FieldType::String, 1, nullptr, false},
    {"FOR_NOTA", rpc::FieldType::String, 20, nullptr, false},
    {"RMT_NOTA", rpc::FieldType::Integer, 0, nullptr, false},
};

// Creates the fields in table order, so reordering a table reorders the dataset's fields. The
// array is taken by reference to let the compiler deduce N, which keeps the loop in step with the
// table when a row is added.
template <size_t N> void declareFields(TDataSet& dataSet, const ColumnDef (&columns)[N]) {
    for (const ColumnDef& c : columns) {
        TField* field = dataSet.CreateField(QLatin1String(c.name), c.type, c.size);
        if (c.label) {
            // Labels such as "Descripción" hold letters outside ASCII, hence UTF-8 here, while the
            // plain ASCII field names go through QLatin1String.
            field->SetDisplayLabel(QString::fromUtf8(c.label));
        }
        field->SetVisible(c.inGrid);
    }
}

// Callers use the result without a null check, so the name has to be a column declared in the
// tables above.
TField* field(const TDataSet& dataSet, const char* name) {
    return dataSet.FieldByName(QLatin1String(name));
}

void setText(const TDataSet& dataSet, const char* name, const QString& value) {
    field(dataSet, name)->SetAsString(value);
}

// A 16 by 16 picture of a priority: a disc in its colour.
QIcon priorityIcon(const QColor& colour) {
    QPixmap pixmap(16, 16);
    // A new QPixmap holds undefined pixels; without this fill the corners around the disc could
    // show rubbish.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(colour.darker());
    // The circle spans 2 to 14 in both directions, which leaves two pixels on each side for the
    // outline and its smoothed edge.
    painter.drawEllipse(2, 2, 12, 12);
    return QIcon(pixmap);
}

zb::Dialogs& dialogs() {
    return zb::Platform::get<zb::Dialogs>();
}

} // namespace

// Runs AfterApply only when the change log is empty after the inherited post. If the changes are
// still pending there, the hook is skipped and no mail leaves for a note the server has not taken.
void TNotasDataSet::Post() {
    SClientDataSet::Post();
    if (ChangeCount() == 0 && AfterApply) {
        AfterApply(this);
    }
}

// The order matters: CrearCampos has to run before the handlers are set, because the ALE_NOTA
// handler is attached to a field object that must already exist.
TFrmNotas::TFrmNotas(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmNotas"));
    QryGnNotas.SetName(QStringLiteral("QryGnNotas"));
    QryGnNotas.SetProviderName(QStringLiteral("DtsPGnNotas"));
    QryGnNotas.SetSMainTable(QStringLiteral("GN_NOTAS"));
    QryExiste.SetName(QStringLiteral("QryExiste"));
    QryExiste.SetProviderName(QStringLiteral("DtsPExiste"));
    QryTemporal.SetName(QStringLiteral("QryTemporal"));
    QryTemporal.SetProviderName(QStringLiteral("DtsPTemporal"));
    QryUsuarios.SetName(QStringLiteral("QryUsuarios"));
    QryUsuarios.SetProviderName(QStringLiteral("DtsPGnUsuar"));
    QryUsuarios.SetCommandText(QStringLiteral("select cod_usua,nom_usua from gn_usuar"));
    QryGnNfile.SetName(QStringLiteral("QryGnNfile"));
    QryGnNfile.SetProviderName(QStringLiteral("DtsPGnNfile"));
    QryGnNfile.SetSMainTable(QStringLiteral("GN_NFILE"));
    // Attachments are not sent by the dataset itself; GuardarArchivos applies them after a post or
    // a delete.
    QryGnNfile.SetAutoApply(false);
    DtsGnNotas.SetDataSet(&QryGnNotas);
    DtsUsuarios.SetDataSet(&QryUsuarios);
    DtsGnNfile.SetDataSet(&QryGnNfile);
    CrearCampos();
    CrearControles();

    QryGnNotas.OnNewRecord = [this](TDataSet*) { NuevaNota(); };
    QryGnNotas.BeforePost = [this](TDataSet*) { ValidarNota(); };
    // The mail request is only remembered here, since at this point the note may not have reached
    // the server yet. AfterApply picks the flag up later and sends. The attachments are then
    // reopened for the note just posted.
    QryGnNotas.AfterPost = [this](TDataSet* ds) {
        FBoCorreoPendiente = field(*ds, "COR_ALER")->AsString() == QLatin1String("S");
        gBoModificado = true;
        NotaCambiada(false);
    };
    QryGnNotas.AfterCancel = [this](TDataSet*) { NotaCambiada(false); };
    QryGnNotas.AfterApply = [this](TDataSet*) {
        // Reads the flag and clears it in one step, so one post gives one mail: with COR_ALER "S"
        // the first run sends, and a further run finds false and does nothing.
        if (std::exchange(FBoCorreoPendiente, false)) {
            EnviarAlerta();
        }
    };
    QryGnNotas.AfterEdit = [this](TDataSet*) { EditarNota(); };
    QryGnNotas.BeforeDelete = [this](TDataSet*) { EliminarNota(); };
    // Together with the assignment in AfterPost this feeds the "S" or "N" that PVerNota returns.
    QryGnNotas.AfterDelete = [this](TDataSet*) { gBoModificado = true; };
    QryGnNotas.AfterOpen = [this](TDataSet*) { NotaCambiada(false); };
    QryGnNotas.AfterScroll = [this](TDataSet*) { NotaCambiada(true); };
    // Fires when code writes ALE_NOTA as well as when the user ticks the box, which NuevaNota has
    // to allow for.
    field(QryGnNotas, "ALE_NOTA")->OnChange = [this](TField* f) { CambioAlerta(f); };
    // Both events are needed: a move or a new value can change ALE_NOTA, while entering insert or
    // leaving it changes whether there is a row to look at.
    DtsGnNotas.OnDataChange = [this](TDataSource*, TField*) { HabilitarAlerta(); };
    DtsGnNotas.OnStateChange = [this](TDataSource*) { HabilitarAlerta(); };

    QryGnNfile.OnNewRecord = [this](TDataSet*) { NuevoArchivo(); };
    QryGnNfile.BeforeInsert = [this](TDataSet*) {
        // An attachment belongs to a stored note.
        if (!QryGnNotas.Active() || QryGnNotas.State() != TDataSetState::dsBrowse || QryGnNotas.IsEmpty()) {
            // EAbort stops the insert without an error message. A note still in insert has no
            // RMT_NOTA until ValidarNota gives it one, so an attachment would have no number to
            // refer to.
            throw EAbort();
        }
    };
    QryGnNfile.AfterEdit = [this](TDataSet* ds) {
        setText(*ds, "ACT_USUA", FUsuario);
        field(*ds, "ACT_HORA")->SetAsDateTime(FechaServidor());
        setText(*ds, "ACT_ESTA", QStringLiteral("A"));
    };
    // Deletes and posts take the same path, because neither reaches the server until
    // GuardarArchivos applies it.
    QryGnNfile.AfterPost = [this](TDataSet*) { GuardarArchivos(); };
    QryGnNfile.AfterDelete = [this](TDataSet*) { GuardarArchivos(); };
}

TFrmNotas::~TFrmNotas() {
    // The exchange is bounded by its time-outs; the form cannot go while its worker still runs.
    if (FCorreo) {
        FCorreo->wait();
    }
    // Closed in the destructor body, while the controls and members that the event handlers use
    // through this still exist.
    QryGnNotas.Close();
}

void TFrmNotas::CrearCampos() {
    declareFields(QryGnNotas, kNoteColumns);
    declareFields(QryGnNfile, kFileColumns);
}

// Builds the window in code. Widgets are created with a parent that owns them, so none is deleted
// by hand. The body is a stack: page 0 holds the tabs with the note's details and page 1 the list
// grid, both on the same data source and so on the same current note.
void TFrmNotas::CrearControles() {
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(24, 24));
    auto* title = new QLabel(QStringLiteral("Notas"), this);
    QFont big = title->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 4);
    title->setFont(big);
    ZNavegador1 = new TZNavegador(this);
    ZNavegador1->setObjectName(QStringLiteral("ZNavegador1"));
    ZNavegador1->SetDataSource(&DtsGnNotas);
    // EliminarNota asks the question itself from BeforeDelete; with the navigator's own
    // confirmation on, the user would be asked twice.
    ZNavegador1->SetConfirmDelete(false);
    ZNavegador1->SetVisibleButtons({TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext,
                                    TNavigateBtn::nbLast, TNavigateBtn::nbInsert, TNavigateBtn::nbDelete,
                                    TNavigateBtn::nbEdit, TNavigateBtn::nbPost, TNavigateBtn::nbCancel});
    // Nine buttons of 25 pixels make 225 wide. Change the factor when the set of buttons above
    // changes.
    ZNavegador1->setFixedSize(9 * 25, 25); // the navigator lays its buttons out in the size it is given
    BtnLista = new QToolButton(this);
    BtnLista->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    BtnLista->setToolTip(QStringLiteral("Lista de notas / detalle"));
    BtnImprimir = new QToolButton(this);
    BtnImprimir->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    BtnImprimir->setToolTip(QStringLiteral("Imprimir"));
    header->addWidget(icon);
    header->addWidget(title);
    header->addStretch();
    header->addWidget(ZNavegador1);
    header->addWidget(BtnLista);
    header->addWidget(BtnImprimir);
    layout->addLayout(header);

    auto* tema = new QHBoxLayout;
    tema->addWidget(new QLabel(QStringLiteral("Tema"), this));
    EdtTema = new TDBEdit(this);
    EdtTema->SetDataSource(&DtsGnNotas);
    EdtTema->SetDataField(QStringLiteral("TEM_NOTA"));
    tema->addWidget(EdtTema);
    layout->addLayout(tema);

    PnlCuerpo = new QStackedWidget(this);
    PgeNotas = new QTabWidget(PnlCuerpo);
    GrdNotas = new TZelvarDBgrid(PnlCuerpo);
    GrdNotas->SetDataSource(&DtsGnNotas);
    PnlCuerpo->addWidget(PgeNotas);
    PnlCuerpo->addWidget(GrdNotas);
    layout->addWidget(PnlCuerpo, 1);
    // Flips between the two pages of the stack: index 0 gives 1, anything else gives 0.
    connect(BtnLista, &QToolButton::clicked, this,
            [this] { PnlCuerpo->setCurrentIndex(PnlCuerpo->currentIndex() == 0 ? 1 : 0); });
    connect(BtnImprimir, &QToolButton::clicked, this, &TFrmNotas::Imprimir);

    // Page "Notas".
    auto* notas = new QWidget(PgeNotas);
    auto* grid = new QGridLayout(notas);
    RdgTipo = new TDBRadioGroup(notas);
    RdgTipo->setTitle(QStringLiteral("  Tipo  "));
    RdgTipo->SetItems({QStringLiteral("Genérica"), QStringLiteral("Usuario")});
    // Items and values pair up by position: "Genérica" stores "G" and "Usuario" stores "U". Keep
    // both lists in the same order.
    RdgTipo->SetValues({QStringLiteral("G"), QStringLiteral("U")});
    RdgTipo->SetDataSource(&DtsGnNotas);
    RdgTipo->SetDataField(QStringLiteral("TIP_ALER"));
    grid->addWidget(RdgTipo, 0, 0);
    auto* alterno = new QVBoxLayout;
    alterno->addWidget(new QLabel(QStringLiteral("Usuario Alterno"), notas));
    // Stores the chosen COD_USUA in USU_ALTE while the list shows name and code. Its rows come
    // from QryUsuarios, which Mostrar reopens for each showing.
    CmbUsuarioAlterno = new TDBLookupComboBox(notas);
    CmbUsuarioAlterno->SetDataSource(&DtsGnNotas);
    CmbUsuarioAlterno->SetDataField(QStringLiteral("USU_ALTE"));
    CmbUsuarioAlterno->SetListSource(&DtsUsuarios);
    CmbUsuarioAlterno->SetKeyField(QStringLiteral("COD_USUA"));
    CmbUsuarioAlterno->SetListField(QStringLiteral("NOM_USUA;COD_USUA"));
    alterno->addWidget(CmbUsuarioAlterno);
    alterno->addStretch();
    grid->addLayout(alterno, 0, 1);
    auto* lineas = new QGroupBox(QStringLiteral(" Notas "), notas);
    auto* lineasLayout = new QGridLayout(lineas);
    // The loop counts from 0 and the columns from 1: i = 0 gives the label "1:" and the field
    // DES_NOT1, i = 4 gives "5:" and DES_NOT5.
    for (int i = 0; i < 5; ++i) {
        lineasLayout->addWidget(new QLabel(QStringLiteral("%1:").arg(i + 1), lineas), i, 0);
        EdtNota[i] = new TDBEdit(lineas);
        EdtNota[i]->SetDataSource(&DtsGnNotas);
        EdtNota[i]->SetDataField(QStringLiteral("DES_NOT%1").arg(i + 1));
        lineasLayout->addWidget(EdtNota[i], i, 1);
    }
    grid->addWidget(lineas, 1, 0, 1, 2);
    auto* alerta = new QGroupBox(notas);
    auto* alertaLayout = new QGridLayout(alerta);
    ChkAlertas = new TDBCheckBox(alerta);
    ChkAlertas->setText(QStringLiteral("Alertas"));
    ChkCorreo = new TDBCheckBox(alerta);
    ChkCorreo->setText(QStringLiteral("Correo"));
    ChkCumplida = new TDBCheckBox(alerta);
    ChkCumplida->setText(QStringLiteral("Cumplida"));
    ChkMostrar = new TDBCheckBox(alerta);
    ChkMostrar->setText(QStringLiteral("Mostrar "));
    const std::pair<TDBCheckBox*, const char*> checks[] = {{ChkAlertas, "ALE_NOTA"},
                                                           {ChkCorreo, "COR_ALER"},
                                                           {ChkCumplida, "CUM_ALER"},
                                                           {ChkMostrar, "MOS_NOTA"}};
    for (const auto& [box, name] : checks) {
        box->SetDataSource(&DtsGnNotas);
        box->SetDataField(QLatin1String(name));
    }
    alertaLayout->addWidget(ChkAlertas, 0, 0, 1, 3);
    alertaLayout->addWidget(ChkCorreo, 1, 0);
    alertaLayout->addWidget(ChkCumplida, 1, 1);
    alertaLayout->addWidget(ChkMostrar, 1, 2);
    alertaLayout->addWidget(new QLabel(QStringLiteral("Fecha"), alerta), 2, 0);
    EdtFecha = new TDBEdit(alerta);
    EdtFecha->SetDataSource(&DtsGnNotas);
    EdtFecha->SetDataField(QStringLiteral("FEC_ALER"));
    alertaLayout->addWidget(EdtFecha, 2, 1);
    // Bound to the same FEC_ALER as the edit beside it, so a date entered in one is the value of
    // the other.
    ZsFchCumplir = new TZsFecha(alerta);
    ZsFchCumplir->SetDataSource(&DtsGnNotas);
    ZsFchCumplir->SetDatField(QStringLiteral("FEC_ALER"));
    alertaLayout->addWidget(ZsFchCumplir, 2, 2);
    alertaLayout->addWidget(new QLabel(QStringLiteral("Prioridad"), alerta), 3, 0);
    CmbPrioridad = new TDBCmbCodigoBox(alerta);
    CmbPrioridad->SetItems({QStringLiteral("Alta"), QStringLiteral("Media"), QStringLiteral("Baja")});
    // Codes follow the items by position: Alta is "0", Media "1" and Baja "2". CambioAlerta writes
    // "1", so a new alert starts as Media. The colours below use the same order, and a change to
    // one list has to be made in all three.
    CmbPrioridad->SetCodigos({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    const QColor colours[] = {Qt::red, QColor(255, 160, 0), QColor(0, 150, 0)};
    for (int i = 0; i < 3; ++i) {
        CmbPrioridad->setItemIcon(i, priorityIcon(colours[i]));
    }
    CmbPrioridad->setIconSize(QSize(16, 16));
    CmbPrioridad->SetDataSource(&DtsGnNotas);
    CmbPrioridad->SetDataField(QStringLiteral("PRI_ALER"));
    alertaLayout->addWidget(CmbPrioridad, 3, 1, 1, 2);
    grid->addWidget(alerta, 0, 2, 2, 1);
    PgeNotas->addTab(notas, QStringLiteral("Notas"));

    // Page "Texto".
    MemTexto = new TDBMemo(PgeNotas);
    MemTexto->SetDataSource(&DtsGnNotas);
    MemTexto->SetDataField(QStringLiteral("LIT_NOTA"));
    PgeNotas->addTab(MemTexto, QStringLiteral("Texto"));

    // Page "Archivos".
    auto* archivos = new QWidget(PgeNotas);
    auto* archivosLayout = new QVBoxLayout(archivos);
    auto* archivosBar = new QHBoxLayout;
    ZNavegador2 = new TZNavegador(archivos);
    ZNavegador2->setObjectName(QStringLiteral("ZNavegador2"));
    ZNavegador2->SetDataSource(&DtsGnNfile);
    ZNavegador2->SetVisibleButtons({TNavigateBtn::nbInsert, TNavigateBtn::nbDelete, TNavigateBtn::nbEdit,
                                    TNavigateBtn::nbPost, TNavigateBtn::nbCancel});
    // Five buttons of 25 pixels, 125 in all.
    ZNavegador2->setFixedSize(5 * 25, 25);
    BtnArchivo = new QToolButton(archivos);
    BtnArchivo->setText(QStringLiteral("..."));
    BtnArchivo->setToolTip(QStringLiteral("Archivo a Adicionar"));
    BtnAbrir = new QPushButton(QStringLiteral("&Abrir"), archivos);
    archivosBar->addWidget(ZNavegador2);
    archivosBar->addWidget(BtnArchivo);
    archivosBar->addStretch();
    archivosBar->addWidget(BtnAbrir);
    archivosLayout->addLayout(archivosBar);
    GrdArchivos = new TZelvarDBgrid(archivos);
    GrdArchivos->SetDataSource(&DtsGnNfile);
    GrdArchivos->horizontalHeader()->setStretchLastSection(true);
    archivosLayout->addWidget(GrdArchivos);
    PgeNotas->addTab(archivos, QStringLiteral("Archivos"));
    connect(BtnAbrir, &QPushButton::clicked, this, &TFrmNotas::AbrirArchivo);
    // A double click on a row does the same as the Abrir button.
    connect(GrdArchivos, &QTableView::doubleClicked, this, &TFrmNotas::AbrirArchivo);
    connect(BtnArchivo, &QToolButton::clicked, this, &TFrmNotas::EscogerArchivo);

    auto* status = new QStatusBar(this);
    // The loop variable is a reference to the pointer, so each new label lands in PnlEstado
    // itself; with a plain copy the array would stay unset.
    for (QLabel*& panel : PnlEstado) {
        panel = new QLabel(status);
        status->addWidget(panel, 1);
    }
    // The middle panel is fixed; Mostrar fills panel 0 with the user and panel 2 with the time of
    // opening.
    PnlEstado[1]->setText(QStringLiteral("Zelvar HCM"));
    layout->addWidget(status);
    PgeNotas->setCurrentIndex(0);
    resize(760, 480);
}

// Keeps the connection for FechaServidor and gives it to all five datasets. The cast is there
// because a braced list in a range loop needs one element type, and QryGnNotas is of a derived
// class.
void TFrmNotas::AsignarServidor(SDCOMConnection* pDCServidor) {
    FServidor = pDCServidor;
    for (SClientDataSet* ds :
         {&QryGnNfile, &QryUsuarios, &QryTemporal, static_cast<SClientDataSet*>(&QryGnNotas), &QryExiste}) {
        ds->SetRemoteServer(pDCServidor);
    }
}

// Holds the context that the statements, NuevaNota, the messages and the printing read later, so
// the entry methods call it first. A caller with no title of its own passes FTituloForma back in,
// which leaves the stored title as it was.
void TFrmNotas::Guardar(const QString& pCodigoUsuario, const QString& pNombreForma,
                        const QString& pTituloForma, const QString& pNombreCampo, const QString& pTemaCampo) {
    FUsuario = pCodigoUsuario;
    FNombreForma = pNombreForma;
    FTituloForma = pTituloForma;
    FNombreCampo = pNombreCampo;
    FTemaCampo = pTemaCampo;
}

// Expects QryGnNotas to be open already and closes it once the window is gone.
void TFrmNotas::Mostrar(const QString& caption) {
    setWindowTitle(caption);
    PnlEstado[0]->setText(FUsuario);
    PnlEstado[2]->setText(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    PnlCuerpo->setCurrentIndex(0);
    // Closed and opened again so that the list of alternate users is read afresh, from the server
    // assigned last.
    QryUsuarios.Close();
    QryUsuarios.Open();
    // Reset just before the modal run, so that afterwards the flag speaks of this showing only.
    gBoModificado = false;
    dialogs().execModal(*this);
    QryGnNotas.Close();
}

// Opens the notes of a whole form when the field name is empty, or of one field value otherwise.
// The connection has to be assigned before AbrirNotas, which queries at once.
void TFrmNotas::PGenerarNotas(QObject*, SDCOMConnection* pDCServidor, const QString& pCodigoUsuario,
                              const QString& pNombreForma, const QString& pTituloForma,
                              const QString& pNombreCampo, const QString& pTituloCampo,
                              const QString& pTemaCampo) {
    Guardar(pCodigoUsuario, pNombreForma, pTituloForma, pNombreCampo, pTemaCampo);
    AsignarServidor(pDCServidor);
    AbrirNotas();
    // With the titles "Empleados" and "Cargo" and the value "Jefe" the caption reads
    // "Empleados-Cargo-Jefe"; without a field it is "Empleados".
    Mostrar(pNombreCampo.isEmpty()
                ? pTituloForma
                : pTituloForma + QLatin1Char('-') + pTituloCampo + QLatin1Char('-') + pTemaCampo);
}

// Opens a single note of the given user by form and number, instead of the list.
void TFrmNotas::PGenerarNotaUnica(QObject*, SDCOMConnection* pDCServidor, const QString& pCodigoUsuario,
                                  const QString& pNombreForma, const QString& pTituloForma,
                                  const QString& pNombreCampo, const QString& pTituloCampo,
                                  const QString& pTemaCampo, int pRmtNota) {
    Guardar(pCodigoUsuario, pNombreForma, pTituloForma, pNombreCampo, pTemaCampo);
    AsignarServidor(pDCServidor);
    QryGnNotas.Close();
    QryGnNotas.SetCommandText(NotasSql::OwnNoteStatement());
    // Upper-cased first and then escaped, so that an underscore in a form name stands for itself
    // and not for any one character.
    QryGnNotas.ParamByName(QStringLiteral("P_FOR_NOTA"))
        ->SetAsString(NotasSql::LikeLiteral(pNombreForma.toUpper()));
    QryGnNotas.ParamByName(QStringLiteral("P_USU_NOTA"))
        ->SetAsString(NotasSql::LikeLiteral(pCodigoUsuario.toUpper()));
    QryGnNotas.ParamByName(QStringLiteral("P_RMT_NOTA"))->SetAsInteger(pRmtNota);
    QryGnNotas.Open();
    // With one note there is nothing to move through, and inserting is not offered here; deleting
    // and editing remain.
    ZNavegador1->SetVisibleButtons(
        {TNavigateBtn::nbDelete, TNavigateBtn::nbEdit, TNavigateBtn::nbPost, TNavigateBtn::nbCancel});
    Mostrar(pNombreCampo.isEmpty()
                ? pNombreForma
                : pNombreForma + QLatin1Char('-') + pTituloCampo + QLatin1Char('-') + pTemaCampo);
}

// Answers whether there are notes to show without opening the window or touching QryGnNotas. The
// alias is kept for Imprimir, which hands it to the printing library.
bool TFrmNotas::PExistenNotas(QObject*, SDCOMConnection* pDCServidor, const QString& pCodigoUsuario,
                              const QString& pNombreForma, const QString& pNombreCampo,
                              const QString& pTemaCampo, const QString& pAliasName) {
    Guardar(pCodigoUsuario, pNombreForma, FTituloForma, pNombreCampo, pTemaCampo);
    FAliasName = pAliasName;
    AsignarServidor(pDCServidor);
    return ContarNotas();
}

// Opens one note by form and number whoever owns it. Returns "S" when a note was posted or deleted
// while the window was open, otherwise "N".
QString TFrmNotas::PVerNota(QObject*, SDCOMConnection* pDCServidor, const QString& pCodUsua,
                            const QString& pStForNota, int pInRmtNota) {
    Guardar(pCodUsua, pStForNota, FTituloForma, QString(), QString());
    AsignarServidor(pDCServidor);
    QryGnNotas.Close();
    QryGnNotas.SetCommandText(NotasSql::AnyNoteStatement());
    QryGnNotas.ParamByName(QStringLiteral("FOR_NOTA"))->SetAsString(pStForNota);
    QryGnNotas.ParamByName(QStringLiteral("RMT_NOTA"))->SetAsInteger(pInRmtNota);
    QryGnNotas.Open();
    Mostrar(QStringLiteral("Nota"));
    return gBoModificado ? QStringLiteral("S") : QStringLiteral("N");
}

void TFrmNotas::AbrirNotas() {
    QryGnNotas.Close();
    // An empty field name selects the form-level statement. Statement, values and Open follow in
    // this order, as the values belong to the statement just set.
    QryGnNotas.SetCommandText(NotasSql::ListStatement(!FNombreCampo.isEmpty()));
    NotasSql::BindList(QryGnNotas, FUsuario, FNombreForma, FNombreCampo, FTemaCampo);
    QryGnNotas.Open();
}

// Uses QryExiste, so that a list open in QryGnNotas keeps its rows and position.
bool TFrmNotas::ContarNotas() {
    QryExiste.Close();
    QryExiste.SetCommandText(NotasSql::CountStatement(!FNombreCampo.trimmed().isEmpty()));
    NotasSql::BindCount(QryExiste, FUsuario, FNombreForma, FNombreCampo, FTemaCampo);
    QryExiste.Open();
    const bool existen = QryExiste.FieldByName(QStringLiteral("EXISTE"))->AsInteger() > 0;
    QryExiste.Close();
    return existen;
}

// Works out the number for a note from the highest one stored for its form. It borrows QryTemporal
// and closes it again, as EnviarAlerta uses the same dataset with other statements.
int TFrmNotas::SiguienteNota() {
    QryTemporal.Close();
    QryTemporal.SetCommandText(NotasSql::NextNumberStatement());
    QryTemporal.ParamByName(QStringLiteral("P_FOR_NOTA"))
        ->SetAsString(field(QryGnNotas, "FOR_NOTA")->AsString());
    QryTemporal.Open();
    TField* maximo = QryTemporal.FieldByName(QStringLiteral("RMT_NOTA"));
    // With no stored note the maximum is null and numbering starts at 1; with a maximum of 41 the
    // result is 42.
    const int siguiente = maximo->IsNull() ? 1 : maximo->AsInteger() + 1;
    QryTemporal.Close();
    return siguiente;
}

// Fills the defaults of a new note. RMT_NOTA is left null on purpose of the numbering: ValidarNota
// assigns it when the note is posted, so a cancelled note uses no number.
void TFrmNotas::NuevaNota() {
    // Has to come before MOS_NOTA: writing "N" here triggers CambioAlerta, which sets MOS_NOTA to
    // "N", and the next line then puts it to "S". In the reverse order the note would end with
    // "N".
    setText(QryGnNotas, "ALE_NOTA", QStringLiteral("N"));
    setText(QryGnNotas, "MOS_NOTA", QStringLiteral("S"));
    setText(QryGnNotas, "USU_NOTA", FUsuario);
    setText(QryGnNotas, "USU_ALTE", FUsuario);
    setText(QryGnNotas, "FOR_NOTA", FNombreForma);
    // Read once, so that FEC_NOTA and ACT_HORA of a new note are the same instant. This is the
    // platform clock; edits take the server's date instead.
    const QDateTime ahora = zb::Platform::get<zb::Clock>().now();
    field(QryGnNotas, "FEC_NOTA")->SetAsDateTime(ahora);
    setText(QryGnNotas, "TIP_ALER", QStringLiteral("U"));
    setText(QryGnNotas, "ACT_USUA", FUsuario);
    setText(QryGnNotas, "ACT_ESTA", QStringLiteral("A"));
    field(QryGnNotas, "ACT_HORA")->SetAsDateTime(ahora);
    // A form-level note leaves CAM_NOTA and CON_CAMP null.
    if (!FNombreCampo.isEmpty()) {
        setText(QryGnNotas, "CAM_NOTA", FNombreCampo);
    }
    // The field value serves twice: as a first subject, which the user may overwrite, and in
    // CON_CAMP, which has no control on this form and so keeps the value the note belongs to.
    if (!FTemaCampo.isEmpty()) {
        setText(QryGnNotas, "TEM_NOTA", FTemaCampo);
        setText(QryGnNotas, "CON_CAMP", FTemaCampo);
    }
}

// Keeps the alert fields consistent with ALE_NOTA when it changes. Either way the fulfilled and
// mail marks go back to "N", so switching an alert off and on does not carry them over.
void TFrmNotas::CambioAlerta(TField* Sender) {
    // A cleared field says neither yes nor no, so the other columns are left as they are.
    if (Sender->IsNull()) {
        return;
    }
    setText(QryGnNotas, "CUM_ALER", QStringLiteral("N"));
    setText(QryGnNotas, "COR_ALER", QStringLiteral("N"));
    if (Sender->AsString() == QLatin1String("N")) {
        // Date and priority go back to null rather than to a blank value; ValidarNota tests for
        // null if the alert is switched on again.
        field(QryGnNotas, "FEC_ALER")->Clear();
        field(QryGnNotas, "PRI_ALER")->Clear();
        setText(QryGnNotas, "MOS_NOTA", QStringLiteral("N"));
    } else {
        setText(QryGnNotas, "MOS_NOTA", QStringLiteral("S"));
        // Media is preset, but the date stays empty for the user, and ValidarNota refuses the note
        // until it is filled.
        setText(QryGnNotas, "PRI_ALER", QStringLiteral("1"));
    }
}

void TFrmNotas::HabilitarAlerta() {
    // The tests run from left to right and stop early: the field is read only when the dataset is
    // open and has a row, either a stored one or one being typed. An insert into an empty list
    // passes through its state.
    const bool alerta = QryGnNotas.Active() &&
                        (QryGnNotas.State() != TDataSetState::dsBrowse || !QryGnNotas.IsEmpty()) &&
                        field(QryGnNotas, "ALE_NOTA")->AsString() == QLatin1String("S");
    for (QWidget* w : std::initializer_list<QWidget*>{ChkCumplida, ChkCorreo, ChkMostrar, EdtFecha,
                                                      ZsFchCumplir, CmbPrioridad}) {
        w->setEnabled(alerta);
    }
    QPalette palette = EdtFecha->palette();
    // lighter(110) makes the window colour ten per cent brighter; when disabled, the edit takes
    // the button colour. Set by hand because the palette's base colour is what the edit paints as
    // its background.
    palette.setColor(QPalette::Base,
                     alerta ? palette.color(QPalette::Window).lighter(110) : palette.color(QPalette::Button));
    EdtFecha->setPalette(palette);
}

// Runs before the post, and an exception here keeps the note from being posted. The checks come
// before the numbering, so a refused note does not ask for a number.
void TFrmNotas::ValidarNota() {
    if (field(QryGnNotas, "ALE_NOTA")->AsString() == QLatin1String("S")) {
        if (field(QryGnNotas, "FEC_ALER")->IsNull()) {
            throw zb::Exception(QStringLiteral("No Existe Fecha de Control Para Cumplimiento de Alerta!!"));
        }
        if (field(QryGnNotas, "PRI_ALER")->IsNull()) {
            throw zb::Exception(QStringLiteral("No Existe Prioridad de Alerta!!"));
        }
    }
    if (field(QryGnNotas, "TEM_NOTA")->IsNull()) {
        throw zb::Exception(QStringLiteral("No Existe Tema/Objeto de NOTA/ALERTA!!!"));
    }
    // Only a note without a number gets one; an edited note keeps its own, which its attachments
    // refer to.
    if (field(QryGnNotas, "RMT_NOTA")->IsNull()) {
        field(QryGnNotas, "RMT_NOTA")->SetAsInteger(SiguienteNota());
    }
    FRMT_NOTA = field(QryGnNotas, "RMT_NOTA")->AsInteger();
}

// Asks the application server for its date, so that these stamps do not depend on the
// workstation's clock. A missing connection or a failed call raises EDatabaseError, and the
// caller's change stops there.
QDateTime TFrmNotas::FechaServidor() {
    if (!FServidor) {
        throw zb::EDatabaseError(QStringLiteral("No hay conexión con el servidor de aplicaciones."));
    }
    const auto answer = FServidor->InvokeMethod(QStringLiteral("BuscarFechaServidor"), {});
    if (!answer) {
        throw zb::EDatabaseError(answer.error());
    }
    return answer->result.toDateTime();
}

// Marks the note "M" for a change, where NuevaNota writes "A", and stamps the time again.
void TFrmNotas::EditarNota() {
    setText(QryGnNotas, "ACT_ESTA", QStringLiteral("M"));
    field(QryGnNotas, "ACT_HORA")->SetAsDateTime(FechaServidor());
}

// Runs before the delete: EAbort from either question cancels it silently. Attachments go first
// and are applied one by one, so they are already gone when the note's own delete begins.
void TFrmNotas::EliminarNota() {
    if (dialogs().message(QStringLiteral("Desea Eliminar el Registro?"), FTituloForma, zb::DlgIcon::Question,
                          zb::DlgButtons::YesNo) != zb::DlgResult::Yes) {
        throw EAbort();
    }
    if (QryGnNfile.Active() && !QryGnNfile.IsEmpty()) {
        if (dialogs().message(QStringLiteral("La nota seleccionada contiene archivos asociados que serán "
                                             "eliminados.\r\nDesea continuar?"),
                              FTituloForma, zb::DlgIcon::Question,
                              zb::DlgButtons::YesNo) != zb::DlgResult::Yes) {
            throw EAbort();
        }
        // Each Delete fires GuardarArchivos, which may close and reopen this dataset. No position
        // survives that, so the loop tests for emptiness and goes to the last row anew every time.
        while (!QryGnNfile.IsEmpty()) {
            QryGnNfile.Last();
            QryGnNfile.Delete();
        }
    }
}

// Keeps the attachments in step with the current note. With no note, or one still being inserted,
// they are closed, so rows of the previous note do not stay on screen.
void TFrmNotas::NotaCambiada(bool scrolled) {
    if (QryGnNotas.IsEmpty() || QryGnNotas.State() == TDataSetState::dsInsert) {
        QryGnNfile.Close();
        return;
    }
    TField* numero = field(QryGnNotas, "RMT_NOTA");
    if (!numero->IsNull()) {
        FRMT_NOTA = numero->AsInteger();
    }
    const QString forma = field(QryGnNotas, "FOR_NOTA")->AsString();
    AbrirArchivos(scrolled ? forma.toUpper() : forma, numero->AsInteger());
}

void TFrmNotas::AbrirArchivos(const QString& pStForma, int pInRmtNota) {
    QryGnNfile.Close();
    const QString sql = NotasSql::FilesStatement();
    // The statement is set only when it differs. Only the present text is upper-cased, so the test
    // can match only if FilesStatement returns upper case; otherwise the same statement is just
    // set again.
    if (QryGnNfile.CommandText().trimmed().toUpper() != sql) {
        QryGnNfile.SetCommandText(sql);
    }
    QryGnNfile.ParamByName(QStringLiteral("PST_FOR_NOTA"))->SetAsString(pStForma.toUpper());
    QryGnNfile.ParamByName(QStringLiteral("PIN_RMT_NOTA"))->SetAsInteger(pInRmtNota);
    QryGnNfile.Open();
}

// Links the new row to the current note through FOR_NOTA and RMT_NOTA. The BeforeInsert handler
// has already made sure that the note is stored and therefore numbered.
void TFrmNotas::NuevoArchivo() {
    setText(QryGnNfile, "ACT_USUA", FUsuario);
    field(QryGnNfile, "ACT_HORA")->SetAsDateTime(FechaServidor());
    setText(QryGnNfile, "ACT_ESTA", QStringLiteral("A"));
    setText(QryGnNfile, "FOR_NOTA", field(QryGnNotas, "FOR_NOTA")->AsString());
    field(QryGnNfile, "RMT_NOTA")->SetAsInteger(field(QryGnNotas, "RMT_NOTA")->AsInteger());
}

void TFrmNotas::GuardarArchivos() {
    if (QryGnNfile.ChangeCount() > 0) {
        // In a client dataset -1 means no limit on errors: the rest of the changes are still tried
        // after one fails.
        QryGnNfile.ApplyUpdates(-1);
    }
    // Reloads the rows from the server, but not while the note itself is being edited or inserted.
    if (QryGnNotas.State() == TDataSetState::dsBrowse) {
        NotaCambiada(true);
    }
}

// Puts a chosen path into the current attachment row. It does not post, so the user still confirms
// or cancels with the second navigator.
void TFrmNotas::EscogerArchivo() {
    if (!QryGnNfile.Active()) {
        return;
    }
    try {
        TField* ruta = field(QryGnNfile, "RUT_FILE");
        QFileDialog dialog(this, QStringLiteral("Archivo a Adicionar"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (!ruta->IsNull()) {
            dialog.selectFile(ruta->AsString().trimmed());
        }
        if (dialogs().execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return;
        }
        // From browse an empty list gets a new row, while otherwise the current row is edited and
        // its path replaced. To add a further file, the user presses insert first; the row is then
        // already open and this block is passed over.
        if (QryGnNfile.State() == TDataSetState::dsBrowse) {
            if (QryGnNfile.IsEmpty()) {
                QryGnNfile.Append();
            } else {
                QryGnNfile.Edit();
            }
        }
        ruta->SetAsString(dialog.selectedFiles().first().trimmed());
    } catch (const zb::Exception& e) {
        // The insert guard raises EAbort when there is no stored note to attach to; that is a
        // quiet refusal, so no box is shown for it.
        if (!dynamic_cast<const EAbort*>(&e)) {
            dialogs().message(QStringLiteral("Error al Eliminar la Especificación del Archivo: ") +
                                  e.message(),
                              kCaptionArchivos, zb::DlgIcon::Error);
        }
    }
}

void TFrmNotas::AbrirArchivo() {
    if (!QryGnNfile.Active() || QryGnNfile.IsEmpty()) {
        return;
    }
    try {
        TField* ruta = field(QryGnNfile, "RUT_FILE");
        if (!ruta->IsNull()) {
            // fromLocalFile turns a path with a drive letter or spaces into a proper file URL,
            // which the launcher opens with the system's program for it.
            zb::Platform::get<zb::Launcher>().openUrl(QUrl::fromLocalFile(ruta->AsString().trimmed()));
        }
    } catch (const zb::Exception& e) {
        dialogs().message(QStringLiteral("Error al Abrir el Archivo: ") + e.message(), kCaptionArchivos,
                          zb::DlgIcon::Error);
    }
}

// Hands printing to a host library. If the library cannot be loaded, the method returns without a
// message.
void TFrmNotas::Imprimir() {
    auto library = zb::Platform::get<zb::HostLibraryLoader>().load(QStringLiteral("ZNiNota.dll"));
    if (!library) {
        return;
    }
    // A library without the export is released and ignored, as a missing one is.
    auto imprimir = library.value()->function<TImprimirNota>("PImprimirNota");
    if (!imprimir) {
        return;
    }
    // Held in a local because the call receives a pointer into it; passing CommandText() straight
    // to a stored pointer would leave it dangling.
    const QString sql = QryGnNotas.CommandText();
    // The arguments must match TImprimirNota in number, order and type, as nothing checks them
    // against the library. The statement goes over as text, and the user, form, field and value
    // follow separately.
    imprimir.value()(reinterpret_cast<quintptr>(window()), QryGnNotas.RemoteServer(), wide(FUsuario),
                     wide(FNombreForma), wide(FNombreCampo), wide(FTemaCampo), wide(FAliasName), wide(sql));
}

// Locks or unlocks the form around a mail. DisableControls and EnableControls count in pairs, so
// call this with false once and later with true once.
void TFrmNotas::HabilitarNotas(bool enabled) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{ZNavegador1, BtnLista, BtnImprimir, EdtTema, PnlCuerpo}) {
        w->setEnabled(enabled);
    }
    if (enabled) {
        QryGnNotas.EnableControls();
    } else {
        QryGnNotas.DisableControls();
    }
}

// Gathers everything the mail needs on the window's thread and then sends it on a worker. The
// worker gets copies only, because the datasets and controls must not be touched from another
// thread.
void TFrmNotas::EnviarAlerta() {
    TMailSettings settings;
    TAlertMessage message;
    try {
        settings = TMailSettings::Read(zb::IniFile(zb::Platform::get<zb::SuiteFolder>().textosIni()));
        QryTemporal.Close();
        QryTemporal.SetCommandText(NotasSql::SenderStatement());
        QryTemporal.ParamByName(QStringLiteral("P_COD_USUA"))->SetAsString(FUsuario);
        QryTemporal.Open();
        if (!QryTemporal.IsEmpty()) {
            message.SenderName = QryTemporal.FieldByName(QStringLiteral("NOM_USUA"))->AsString().trimmed();
            message.SenderAddress = QryTemporal.FieldByName(QStringLiteral("USU_MBOX"))->AsString().trimmed();
            message.Password = QryTemporal.FieldByName(QStringLiteral("PAS_MBOX"))->AsString().trimmed();
        }
        QryTemporal.Close();
        // Also reached when the user has no row at all, as the address is then still empty. The
        // note is already stored at this point, so only the mail is given up.
        if (message.SenderAddress.isEmpty()) {
            dialogs().message(
                QStringLiteral("La nota quedó guardada, pero la alerta no se envió por correo: el "
                               "usuario %1 no tiene buzón de correo.")
                    .arg(FUsuario),
                zb::Application::instance().Title(), zb::DlgIcon::Information);
            return;
        }
        QryTemporal.SetCommandText(NotasSql::AddresseeStatement());
        QryTemporal.ParamByName(QStringLiteral("P_COD_USUA"))
            ->SetAsString(field(QryGnNotas, "USU_ALTE")->AsString());
        QryTemporal.Open();
        if (!QryTemporal.IsEmpty()) {
            message.Recipients = QryTemporal.FieldByName(QStringLiteral("USU_MBOX"))->AsString().trimmed();
        }
        QryTemporal.Close();

        TAlertNote note;
        note.TemNota = field(QryGnNotas, "TEM_NOTA")->AsString();
        TField* fecha = field(QryGnNotas, "FEC_ALER");
        if (!fecha->IsNull()) {
            note.FecAler = fecha->AsDateTime();
        }
        // The mail carries the shown word, such as "Media", and not the code "1". Without a
        // selection the index is -1 and the text stays empty.
        note.Prioridad = CmbPrioridad->currentIndex() >= 0 ? CmbPrioridad->currentText() : QString();
        for (int i = 1; i <= 5; ++i) {
            TField* linea = QryGnNotas.FieldByName(QStringLiteral("DES_NOT%1").arg(i));
            // Null lines are added as empty strings, so the list always has five entries and entry
            // 0 is DES_NOT1.
            note.DesNotas << (linea->IsNull() ? QString() : linea->AsString());
        }
        TField* texto = field(QryGnNotas, "LIT_NOTA");
        note.LitNota = texto->IsNull() ? QString() : texto->AsString();
        if (QryGnNfile.Active()) {
            // Walks the dataset shown in the grid. Path and description are appended together, so
            // the same index in both lists means the same file.
            for (QryGnNfile.First(); !QryGnNfile.Eof(); QryGnNfile.Next()) {
                note.Archivos << field(QryGnNfile, "RUT_FILE")->AsString().trimmed();
                note.DescripcionArchivo << field(QryGnNfile, "DES_FILE")->AsString();
            }
        }
        message.Subject = note.TemNota;
        message.BodyLines = AlertBodyLines(note, fecha->DisplayText());
        message.Attachments = note.Archivos;
    } catch (const zb::Exception& e) {
        // Any failure while gathering ends here, before the thread exists and before the form is
        // disabled, so there is nothing to undo.
        dialogs().message(e.message(), zb::Application::instance().Title(), zb::DlgIcon::None);
        return;
    }

    // Shared by the worker, which writes it, and the finished handler, which reads it once the
    // worker is done; the last of them frees it. That order makes a lock unnecessary.
    auto outcome = std::make_shared<TMailOutcome>();
    FCorreo = QThread::create([settings, message, outcome] { *outcome = SendAlertMail(settings, message); });
    HabilitarNotas(false);
    // Connected before start, so that even a very quick worker cannot finish unheard. With this as
    // context, the handler runs on the form's thread and may use widgets.
    connect(FCorreo, &QThread::finished, this, [this, outcome, servidor = settings.Servidor] {
        FCorreo->deleteLater();
        // Cleared before the result is reported, so that reject lets the window close again. The
        // signal comes last, after the form is enabled and any message has been answered.
        FCorreo = nullptr;
        HabilitarNotas(true);
        CorreoTerminado(servidor, *outcome);
        emit alertaEnviada();
    });
    FCorreo->start();
}

// Reports how the mail ended; success stays silent. A failed connection names the server, and a
// failed send shows the kind of error with its text.
void TFrmNotas::CorreoTerminado(const QString& pStServidor, const TMailOutcome& outcome) {
    const QString title = zb::Application::instance().Title();
    switch (outcome.stage) {
    case TMailOutcome::Stage::Sent:
        return;
    case TMailOutcome::Stage::ConnectFailed:
        dialogs().message(QStringLiteral("Imposible conectar con el servidor \"") + pStServidor +
                              QStringLiteral("\"\r") + outcome.message,
                          title, zb::DlgIcon::None);
        return;
    case TMailOutcome::Stage::SendFailed:
        dialogs().message(QStringLiteral("Error enviando correo electrónico. \r\n") + outcome.kind +
                              QStringLiteral(": ") + outcome.message,
                          FTituloForma, zb::DlgIcon::Error);
        return;
    case TMailOutcome::Stage::Other:
        dialogs().message(outcome.message, title, zb::DlgIcon::None);
        return;
    }
}

// QDialog sends both the Escape key and the window's close button through reject, so this one test
// holds the form open while the worker runs. FCorreo is null again once the finished handler has
// run.
void TFrmNotas::reject() {
    // The window stays while its alert is on its way.
    if (!FCorreo) {
        QDialog::reject();
    }
}
