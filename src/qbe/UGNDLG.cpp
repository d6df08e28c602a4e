/*
 * Runs a modal query-by-example dialog: field descriptors and filter values come in, the user
 * types criteria, and a criteria text plus the updated values go out. FboGn_LlamarQBE copies the
 * caller's arguments into members, MostrarQBE fills the grids and runs the dialog, and on
 * acceptance the cells are read back and turned into text by the qbe functions. Checking happens
 * in done(), before the dialog may close, with the same EntradaCriterios that later builds the
 * result. Saved queries are .zqb INI files in a folder chosen by the owner's class name.
 * FCargandoLista separates the code's own changes to their list from renames by the user.
 */
#include "qbe/UGNDLG.h"

#include "controls/UDateInfo.h"
#include "controls/ZsCmCod.h"
#include "controls/ZsFecha.h"
#include "platform/Dialogs.h"
#include "platform/core/Application.h"
#include "platform/core/IniFile.h"
#include "platform/core/Platform.h"
#include "platform/core/SuiteFolder.h"
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One operator as the combo and the popup offer it. Both display texts are only labels; what
// reaches a cell is codigo.
struct TOperador {
    const char* lista;
    const char* popup;
    const char* descripcion;
    const char* descripcionPopup;
    // Inserted as it stands, spaces included, so that operands can be typed around it: the popup
    // turns a cell holding 5 into "5 or " with the entry whose codigo is " or ".
    const char* codigo;
};

// The position in this table is the operator's identity: the popup actions capture it, the combo's
// code list follows the same order, and kNombresPopup is read with the same index. An operator
// added here needs a name at the same position there.
const TOperador kOperadores[] = {
    {"x=y", "x = y", "Igual", "Igual", "="},
    {"x<>y", "x <> y", "No Igual", "No Igual", "<>"},
    {"x >y", "x > y", "Mayor que", "Mayor que", ">"},
    {"x>= y", "x >= y", "Mayor o Igual que", "Mayor o Igual que", ">= "},
    {"x< y", "x < y", "Menor que", "Menor que", "< "},
    {"x<= y", "x <= y", "Menor o Igual que", "Menor o Igual que", "<= "},
    {"IS NULL", "IS NULL", "Nulo", "Nulo", "IS NULL"},
    {"IS NOT NULL", "IS NOT NULL", "No Nulo", "No Nulo", "IS NOT NULL"},
    {"x IN (a,b,c ... )", "x IN (a,b,c ... )", "Incluido en", "Incluido en", "IN ( ) "},
    {"x between a and b", "x between a and b", "Entre", "Entre", "between    and"},
    {"x not between a and b", "x not between a and b", "No este entre", "No este Entre", "not between   and"},
    {"x=y or x=z", "x = y or x = z", "o", "o", " or "},
    {"expr()", "expr()", "Expresion", "Expresión", "EXPR( )"},
    {"x=y AND x=z", "x = y AND x = z", "y", "y", " and "},
};
const char* const kNombresPopup[] = {"PruebaToken1",  "PruebaToken2",  "PruebaToken3",  "PruebaToken4",
                                     "PruebaToken5",  "PruebaToken6",  "PruebaToken7",  "PruebaToken8",
                                     "PruebaToken9",  "PruebaToken10", "PruebaToken11", "PruebaToken12",
                                     "PruebaToken13", "xyANDxz1"};
const char* const kFormatos[] = {"mm/dd/yyyy",  "dd/mm/yyyy",  "yyyy/mm/dd", "yyyy-mm-dd",
                                 "yyyy/mmm/dd", "yyyy-mmm-dd", "yyyymmdd",   "yyyyddmm"};
// Row captions of the contract filters. Row r here is also value r of gStContrato, entry r of the
// contrato pointers in FboGn_LlamarQBE and column r of qbe::ColumnasContrato() in ErrorFiltros, so
// the order can only be changed in all of them together.
const char* const kFilasContrato[] = {"Cargo",
                                      "Centro de Costo",
                                      "Centro de Trabajo",
                                      "Area de Riesgo",
                                      "Grupo de Prototipos",
                                      "Clase de Nómina",
                                      "Tipo de Contrato",
                                      "Tipo de Salario",
                                      "Forma de Pago",
                                      "Arbol",
                                      "Identificador de Arbol",
                                      "Código Nivel 1",
                                      "Código Nivel 2",
                                      "Código Nivel 3",
                                      "Código Nivel 4",
                                      "Código Nivel 5",
                                      "Código Nivel 6",
                                      "Código Nivel 7",
                                      "Dependencia",
                                      "Fecha de Contrato"};
// Row captions of the personal filters, tied by position to gStEmpleado, to the empleado pointers
// in FboGn_LlamarQBE and to qbe::ColumnasEmpleado().
const char* const kFilasEmpleado[] = {"Nombres", "Apellidos",    "Tipo de Documento",   "Código Interno",
                                      "Sexo",    "Nacionalidad", "Fecha de Nacimiento", "Estado Civil"};
// State letters, by position the partners of kNombresEstados and of the check boxes in FEstados.
// The chosen letters are joined in this order: Activos and Pensionados ticked give "AP".
const char kEstados[] = "AIPJB";
const char* const kNombresEstados[] = {"Activos", "Inactivos", "Pensionados", "Jubilados", "Beneficiarios"};

const QString kHintGrilla =
    QStringLiteral("Indique aquí las condiciones o filtros para realizar la consulta");
// Both suffixes are part of the entry's text in the order list, and that text is what
// EntradaCriterios hands on and what a saved query stores. Ordenar and CambiarSentido recover the
// column by cutting the suffix off again.
const QString kAsc = QStringLiteral(" - ASC");
const QString kDesc = QStringLiteral(" - DESC");
// The filter grids have just two columns, and these match the first two here, description and
// expression. That is why PonerItem can serve the three grids with one rule.
constexpr int kColDescripcion = 0;
constexpr int kColExpresion = 1;
constexpr int kColTipo = 2;
constexpr int kColCampo = 3;
// Upper limit of the rows that FilasEnOrden returns, and so of the rows that give criteria or are
// saved.
constexpr int kMaxFilas = 254;
constexpr int kMaxOrden = 255;
constexpr int kMaxArchivos = 255;

QString Texto(const char* t) {
    return QString::fromUtf8(t);
}

// Image 0 of the saved-query list, and image 1 for the query last loaded.
QIcon IconoConsulta(bool cargada) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(90, 90, 90));
    p.setBrush(cargada ? QColor(47, 124, 187) : QColor(250, 250, 250));
    p.drawRect(3, 1, 10, 13);
    p.setPen(cargada ? Qt::white : QColor(120, 120, 120));
    // Three text lines, at y = 4, 7 and 10.
    for (int y = 4; y <= 11; y += 3) {
        p.drawLine(5, y, 11, y);
    }
    return QIcon(pixmap);
}

// The in-place editor of the grids carries the operator popup, so that it works while a cell is edited.
class TEditorConPopup : public QStyledItemDelegate {
public:
    // The filter object is the dialog, whose eventFilter must also see the keys typed in an
    // editor. Editors are created on demand, after the constructor has installed the filter on the
    // widgets existing then, so they get it here.
    TEditorConPopup(QMenu* popup, QObject* filtro, QObject* parent)
        : QStyledItemDelegate(parent), m_popup(popup), m_filtro(filtro) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // With the custom policy the editor emits a signal instead of opening its own edit menu,
        // which leaves room for the operator popup.
        editor->setContextMenuPolicy(Qt::CustomContextMenu);
        // The connection holds its own guarded pointer, so it does not depend on the delegate and
        // does nothing once the menu is gone.
        QPointer<QMenu> popup = m_popup;
        QObject::connect(editor, &QWidget::customContextMenuRequested, editor, [editor, popup](QPoint pos) {
            if (popup) {
                popup->exec(editor->mapToGlobal(pos));
            }
        });
        editor->installEventFilter(m_filtro);
        return editor;
    }

private:
    QPointer<QMenu> m_popup;
    QObject* m_filtro;
};

QTableWidget* NuevaGrilla(QWidget* parent, const QStringList& titulos, int filas) {
    auto* grilla = new QTableWidget(filas, static_cast<int>(titulos.size()), parent);
    grilla->setHorizontalHeaderLabels(titulos);
    grilla->verticalHeader()->setDefaultSectionSize(22);
    grilla->setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing over a cell, the platform's edit key, a click on the selected cell and a double click
    // each open the editor; cells that PonerItem made read-only ignore them.
    grilla->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked);
    grilla->setToolTip(kHintGrilla);
    grilla->setContextMenuPolicy(Qt::CustomContextMenu);
    return grilla;
}

// Only the expression cells are typed into: description, type and field are the caller's.
void PonerItem(QTableWidget* grilla, int fila, int columna, const QString& texto) {
    auto* item = new QTableWidgetItem(texto);
    if (columna != kColExpresion) {
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    }
    if (columna == kColDescripcion) {
        item->setBackground(grilla->palette().button());
        item->setToolTip(texto);
    }
    grilla->setItem(fila, columna, item);
}

} // namespace

// The popup is built first because the grids of both pages hand it to their delegates. The filter
// lists get their fixed sizes of 20 and 8 here, as FboGn_LlamarQBE assigns them by index.
TZQBE::TZQBE(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("ZQBE"));
    setWindowTitle(QStringLiteral("ZELVAR QBE - Query by Example Ver 18.0.1.1"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // The class name of the owner, not its object name, selects the folder of saved queries, so
    // windows of one class share their queries.
    FNameOwner = owner ? QString::fromLatin1(owner->metaObject()->className()) : QString();
    gStContrato = QStringList(20, QString());
    gStEmpleado = QStringList(8, QString());
    ConstruirPopup();
    FPaginas = new QTabWidget(this);
    auto* general = new QWidget;
    auto* consultas = new QWidget;
    FPaginas->addTab(general, QStringLiteral("&General"));
    FPaginas->addTab(consultas, QStringLiteral("&Consultas"));
    ConstruirGeneral(general);
    ConstruirConsultas(consultas);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FPaginas);
    setFixedSize(820, 600);
    // Must come after both pages are built: it reaches just the children that exist now. It is
    // what lets Enter accept the dialog from whichever control has the focus.
    for (QWidget* w : findChildren<QWidget*>()) {
        w->installEventFilter(this);
    }
}

TZQBE::~TZQBE() = default;

void TZQBE::ConstruirPopup() {
    FPopup = new QMenu(this);
    FPopup->setObjectName(QStringLiteral("PppMnExpresiones"));
    for (int k = 0; k < static_cast<int>(std::size(kOperadores)); ++k) {
        QAction* a = FPopup->addAction(Texto(kOperadores[k].popup).leftJustified(24) +
                                       Texto(kOperadores[k].descripcionPopup));
        a->setObjectName(QLatin1String(kNombresPopup[k]));
        // The index is captured by value; AgregarOperador uses it to look the code up in
        // kOperadores.
        connect(a, &QAction::triggered, this, [this, k] { AgregarOperador(k); });
    }
    FMenuFormatos = FPopup->addMenu(QStringLiteral("Formato Fecha"));
    for (const char* f : kFormatos) {
        QAction* a = FMenuFormatos->addAction(Texto(f));
        // Changes the format in which InsertarFecha writes dates from now on. The placeholder
        // already shown in the date cells stays in FStFormatoSesion, so they are still recognised
        // as untouched. The mnemonic mark that an action's text may carry must not enter the
        // format.
        connect(a, &QAction::triggered, this, [this, a] { FStFormatoFecha = a->text().remove(QChar(u'&')); });
    }
}

void TZQBE::ConstruirGeneral(QWidget* pagina) {
    FGrilla = NuevaGrilla(pagina,
                          {QStringLiteral("DESCRIPCION"), QStringLiteral("EXPRESION QBE"),
                           QStringLiteral("TIPO"), QStringLiteral("CAMPO")},
                          0);
    FGrilla->setObjectName(QStringLiteral("StringGrid1"));
    // Dragging a row header changes the visual order but not the logical row numbers. FilasEnOrden
    // translates between them, so the user's arrangement decides the order of the criteria.
    FGrilla->verticalHeader()->setSectionsMovable(true);
    // Wide enough for the row numbers of a long field list (a two-digit number cut to its first digit reads
    // as another row).
    FGrilla->verticalHeader()->setFixedWidth(FGrilla->fontMetrics().horizontalAdvance(QStringLiteral("000")) +
                                             4);
    const int anchos[] = {180, 200, 29, 97};
    for (int c = 0; c < 4; ++c) {
        FGrilla->setColumnWidth(c, anchos[c]);
    }
    // The column expressions get the room the grid has to spare.
    FGrilla->horizontalHeader()->setStretchLastSection(true);
    // A view does not take ownership of its delegate, so the grid is passed as its parent.
    FGrilla->setItemDelegate(new TEditorConPopup(FPopup, this, FGrilla));
    connect(FGrilla, &QWidget::customContextMenuRequested, this,
            [this](QPoint pos) { FPopup->exec(FGrilla->viewport()->mapToGlobal(pos)); });
    connect(FGrilla, &QTableWidget::cellDoubleClicked, this,
            [this](int fila, int columna) { DobleClic(FGrilla, fila, columna); });

    FBuscar = new QLineEdit(pagina);
    FBuscar->setObjectName(QStringLiteral("Edit1"));
    FBuscar->setToolTip(QStringLiteral("Escriba las letras del Campo que esta buscando "));
    connect(FBuscar, &QLineEdit::textChanged, this, &TZQBE::BuscarCampo);
    FOperadores = new TZsCmbCodigo(pagina);
    FOperadores->setObjectName(QStringLiteral("ZsCmbCodigo1"));
    FOperadores->setToolTip(QStringLiteral("Condiciones posibles para filtro"));
    QStringList codigos;
    for (const TOperador& o : kOperadores) {
        FOperadores->addItem(Texto(o.lista).leftJustified(24) + Texto(o.descripcion));
        codigos << Texto(o.codigo);
    }
    // The codes go in the order of the items just added, since InsertarOperador receives the
    // item's index and reads the code at that index.
    FOperadores->setCodigos(codigos);
    // No operator is selected at first, so that the combo does not suggest one is in force.
    FOperadores->setCurrentIndex(-1);
    // The activated signal comes from the user's choice only, and also when the same item is
    // chosen again, so an operator can be put into several rows in turn.
    connect(FOperadores, &QComboBox::activated, this, &TZQBE::InsertarOperador);

    auto boton = [pagina](const QString& texto, const QString& hint) {
        auto* b = new QPushButton(texto, pagina);
        b->setToolTip(hint);
        // Otherwise a focused push button of a dialog would become its default button; Enter is
        // handled by eventFilter instead.
        b->setAutoDefault(false);
        return b;
    };
    FAceptar = boton(QStringLiteral("Aceptar"), QStringLiteral("Aceptar Selección"));
    FCancelar = boton(QStringLiteral("Cancelar"), QString());
    FOrdenar = boton(QStringLiteral("Ordenar"), QStringLiteral("Digitar Criterios de Orden"));
    FLimpiar = boton(QStringLiteral("Limpiar"), QString());
    FAyuda = boton(QStringLiteral("Ayuda"), QStringLiteral("Ayuda Acerca de QBE"));
    connect(FAceptar, &QPushButton::clicked, this, &TZQBE::Aceptar);
    connect(FCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(FOrdenar, &QPushButton::clicked, this, &TZQBE::Ordenar);
    connect(FLimpiar, &QPushButton::clicked, this, &TZQBE::Limpiar);

    FFecha = new TZsFecha(pagina);
    FFecha->setObjectName(QStringLiteral("ZsFchQBE"));
    FFecha->setToolTip(QStringLiteral("Fecha"));
    // The date control stays hidden; a double click on a TIPO cell drives it through Click(), and
    // its OnClick handler writes the date into the grid.
    FFecha->setVisible(false);
    FFecha->OnClick = [this] { InsertarFecha(); };

    auto* botones = new QVBoxLayout;
    for (QPushButton* b : {FAceptar, FCancelar, FOrdenar, FLimpiar, FAyuda}) {
        botones->addWidget(b);
    }
    botones->addStretch();
    auto* qbe = new QLabel(QStringLiteral("QBE"), pagina);
    QFont grande = qbe->font();
    grande.setPointSize(grande.pointSize() * 2);
    grande.setBold(true);
    qbe->setFont(grande);
    qbe->setStyleSheet(QStringLiteral("color: rgb(47,124,187);"));
    botones->addWidget(qbe, 0, Qt::AlignHCenter);
    botones->addWidget(new QLabel(QStringLiteral("Versión 18.0.1.1 Release"), pagina), 0, Qt::AlignHCenter);

    auto* busqueda = new QHBoxLayout;
    busqueda->addWidget(FBuscar, 1);
    busqueda->addWidget(FOperadores, 1);
    auto* izquierda = new QVBoxLayout;
    izquierda->addWidget(FGrilla, 1);
    izquierda->addLayout(busqueda);
    auto* arriba = new QHBoxLayout;
    arriba->addLayout(izquierda, 1);
    arriba->addLayout(botones);
    auto* abajo = new QHBoxLayout;
    abajo->addWidget(ConstruirOrden(), 1);
    abajo->addWidget(ConstruirHistorial(), 1);
    auto* layout = new QVBoxLayout(pagina);
    layout->addLayout(arriba, 3);
    layout->addLayout(abajo, 2);
}

QGroupBox* TZQBE::ConstruirOrden() {
    auto* grupo = new QGroupBox(QStringLiteral("Campos Ordenamiento"));
    FOrden = new QListWidget(grupo);
    FOrden->setObjectName(QStringLiteral("ListBoxO"));
    FOrden->setToolTip(QStringLiteral("Campos sobre los cuales se va a ordenar"));
    auto* sentido = new QGroupBox(grupo);
    sentido->setObjectName(QStringLiteral("RdGrpOrden"));
    sentido->setToolTip(QStringLiteral("Seleccione el(los) campos de ordenamiento"));
    FAsc = new QRadioButton(QStringLiteral("Asc"), sentido);
    FDesc = new QRadioButton(QStringLiteral("Desc"), sentido);
    FAsc->setChecked(true);
    auto* radios = new QVBoxLayout(sentido);
    radios->addWidget(FAsc);
    radios->addWidget(FDesc);
    // The clicked signal is not emitted by setChecked, so only the user's own change of direction
    // rewrites the selected entry.
    connect(FAsc, &QRadioButton::clicked, this, &TZQBE::CambiarSentido);
    connect(FDesc, &QRadioButton::clicked, this, &TZQBE::CambiarSentido);
    auto boton = [grupo](const QString& texto, const QString& hint) {
        auto* b = new QToolButton(grupo);
        b->setText(texto);
        b->setToolTip(hint);
        b->setAutoRaise(true);
        return b;
    };
    FArriba = boton(QStringLiteral("▲"), QStringLiteral("Aumentar Prioridad"));
    FBorrado = boton(QStringLiteral("✕"), QStringLiteral("Eliminar Elemento"));
    FAbajo = boton(QStringLiteral("▼"), QStringLiteral("Disminuir Prioridad"));
    connect(FArriba, &QToolButton::clicked, this, [this] { MoverOrden(-1); });
    connect(FAbajo, &QToolButton::clicked, this, [this] { MoverOrden(1); });
    connect(FBorrado, &QToolButton::clicked, this, [this] {
        // Without a selection the row is -1. Once taken, the item no longer belongs to the list,
        // so it has to be deleted here.
        if (FOrden->currentRow() >= 0) {
            delete FOrden->takeItem(FOrden->currentRow());
        }
    });
    auto* flechas = new QVBoxLayout;
    flechas->addWidget(FArriba);
    flechas->addWidget(FBorrado);
    flechas->addWidget(FAbajo);
    flechas->addStretch();
    auto* derecha = new QVBoxLayout;
    derecha->addWidget(sentido);
    derecha->addStretch();
    auto* layout = new QHBoxLayout(grupo);
    layout->addWidget(FOrden, 1);
    layout->addLayout(flechas);
    layout->addLayout(derecha);
    return grupo;
}

QGroupBox* TZQBE::ConstruirHistorial() {
    auto* grupo = new QGroupBox(QStringLiteral("Historial Consultas"));
    FListaConsultas = new QListWidget(grupo);
    FListaConsultas->setObjectName(QStringLiteral("LstVwConsulta"));
    FListaConsultas->setViewMode(QListView::ListMode);
    FListaConsultas->setIconSize(QSize(16, 16));
    FListaConsultas->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // A click both selects and loads a query. Moving with the arrow buttons emits no itemClicked,
    // so Paso calls ElegirConsulta itself.
    connect(FListaConsultas, &QListWidget::itemClicked, this, [this] { ElegirConsulta(); });
    connect(FListaConsultas, &QListWidget::itemChanged, this, &TZQBE::RenombrarConsulta);
    // Remembers the name before it can be edited: itemChanged arrives when the item already has
    // the new text, and RenombrarConsulta needs the old one to find the file.
    connect(FListaConsultas, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* actual) { FNombreEditado = actual ? actual->text() : QString(); });
    auto boton = [grupo](const QString& texto, const QString& hint) {
        auto* b = new QToolButton(grupo);
        b->setText(texto);
        b->setToolTip(hint);
        b->setAutoRaise(true);
        return b;
    };
    FAnterior = boton(QStringLiteral("◀"), QStringLiteral("Anterior Consulta"));
    FSiguiente = boton(QStringLiteral("▶"), QStringLiteral("Siguiente Consulta"));
    FBorraConsulta = boton(QStringLiteral("✕"), QStringLiteral("Borrar Consulta"));
    FNueva = boton(QStringLiteral("✚"), QStringLiteral("Nueva Consulta"));
    connect(FAnterior, &QToolButton::clicked, this, [this] { Paso(-1); });
    connect(FSiguiente, &QToolButton::clicked, this, [this] { Paso(1); });
    connect(FBorraConsulta, &QToolButton::clicked, this, &TZQBE::BorrarConsulta);
    connect(FNueva, &QToolButton::clicked, this, &TZQBE::NuevaConsulta);
    auto* botones = new QVBoxLayout;
    for (QToolButton* b : {FAnterior, FSiguiente, FBorraConsulta, FNueva}) {
        botones->addWidget(b);
    }
    botones->addStretch();
    auto* layout = new QHBoxLayout(grupo);
    layout->addWidget(FListaConsultas, 1);
    layout->addLayout(botones);
    return grupo;
}

void TZQBE::ConstruirConsultas(QWidget* pagina) {
    auto* nota1 = new QLabel(QStringLiteral("Al realizar este tipo de filtros no es posible realizar "
                                            "modificaciones a los datos seleccionados."),
                             pagina);
    auto* nota2 = new QLabel(QStringLiteral("Para realizar modificaciones a los datos por favor realice "
                                            "nuevamente QBE sin seleccionar algun filtro o utilice el boton "
                                            "de Seleccionar Dato que se encuentra en la forma principal."),
                             pagina);
    nota1->setWordWrap(true);
    nota2->setWordWrap(true);
    FGrupoEstados = new QGroupBox(QStringLiteral("  Realizar Filtro por  "), pagina);
    auto* estados = new QVBoxLayout(FGrupoEstados);
    // Appended in the order of kEstados, so that index i means the same state in the letters, the
    // names and FEstados.
    for (int i = 0; i < 5; ++i) {
        auto* caja = new QCheckBox(Texto(kNombresEstados[i]), FGrupoEstados);
        caja->setObjectName(QStringLiteral("CBIndActi") + QLatin1Char(kEstados[i]));
        estados->addWidget(caja);
        FEstados << caja;
    }
    estados->addStretch();
    FPCFiltros = new QTabWidget(pagina);
    FPCFiltros->setObjectName(QStringLiteral("PCFiltros"));
    // Builds one filter tab and stores its check box and grid through the reference parameters,
    // which are members of the dialog. Both tabs thus behave alike and differ only in captions and
    // row count.
    auto pestana = [this](const QString& titulo, QCheckBox*& caja, QTableWidget*& grilla, int filas,
                          const char* const* captions, const QString& nombre) {
        auto* hoja = new QWidget;
        caja = new QCheckBox(QStringLiteral("Realizar Filtros"), hoja);
        grilla = NuevaGrilla(hoja, {QStringLiteral("DESCRIPCION"), QStringLiteral("EXPRESION QBE")}, filas);
        grilla->setObjectName(nombre);
        grilla->verticalHeader()->hide();
        grilla->setColumnWidth(0, 180);
        grilla->horizontalHeader()->setStretchLastSection(true);
        for (int r = 0; r < filas; ++r) {
            PonerItem(grilla, r, 0, Texto(captions[r]));
            // Each expression cell gets an item even when empty, because ErrorFiltros reads these
            // items directly.
            PonerItem(grilla, r, 1, QString());
        }
        grilla->setItemDelegate(new TEditorConPopup(FPopup, this, grilla));
        QTableWidget* g = grilla;
        connect(grilla, &QWidget::customContextMenuRequested, this,
                [this, g](QPoint pos) { FPopup->exec(g->viewport()->mapToGlobal(pos)); });
        connect(grilla, &QTableWidget::cellDoubleClicked, this,
                [this, g](int fila, int columna) { DobleClic(g, fila, columna); });
        QCheckBox* c = caja;
        connect(caja, &QCheckBox::toggled, this, [this, c, g] { CambiarFiltro(c, g); });
        // The toggled signal fires only on a change, so the unticked starting state, with a
        // disabled and greyed grid, has to be applied by hand.
        CambiarFiltro(caja, grilla);
        auto* layout = new QVBoxLayout(hoja);
        layout->addWidget(caja);
        layout->addWidget(grilla, 1);
        FPCFiltros->addTab(hoja, titulo);
    };
    pestana(QStringLiteral("Contratos"), FAdicContr, FGrillaContr, 20, kFilasContrato,
            QStringLiteral("SGAdicContr"));
    pestana(QStringLiteral("Biodata"), FAdicEmple, FGrillaEmple, 8, kFilasEmpleado,
            QStringLiteral("SGAdicEmple"));
    FAdicContr->setObjectName(QStringLiteral("CBAdicContr"));
    FAdicEmple->setObjectName(QStringLiteral("CBAdicEmple"));
    FAceptar2 = new QPushButton(QStringLiteral("Aceptar"), pagina);
    FCancelar2 = new QPushButton(QStringLiteral("Cancelar"), pagina);
    FAceptar2->setAutoDefault(false);
    FCancelar2->setAutoDefault(false);
    connect(FAceptar2, &QPushButton::clicked, this, &TZQBE::Aceptar);
    connect(FCancelar2, &QPushButton::clicked, this, &QDialog::reject);
    auto* botones = new QHBoxLayout;
    botones->addStretch();
    botones->addWidget(FAceptar2);
    botones->addWidget(FCancelar2);
    auto* medio = new QHBoxLayout;
    medio->addWidget(FGrupoEstados);
    medio->addWidget(FPCFiltros, 1);
    auto* layout = new QVBoxLayout(pagina);
    layout->addWidget(nota1);
    layout->addWidget(nota2);
    layout->addLayout(medio, 1);
    layout->addLayout(botones);
}

// Finds a check box by its state letter: 'P' is at index 2 of "AIPJB" and gives the third box. A
// letter that is not in the list gives nullptr, which the caller has to expect.
QCheckBox* TZQBE::CBIndActi(QChar letra) const {
    const qsizetype i = QString::fromLatin1(kEstados).indexOf(letra);
    return i < 0 ? nullptr : FEstados.at(i);
}

// ---- Entry and running ----------------------------------------------------------------------------------

bool TZQBE::FboGn_LlamarQBE(
    bool pBoBiEmple, bool pBoNmContr, bool pBoPermiteFiltro, const QString& pStTabla,
    bool& pBoFiltroAdicionalContr, bool& pBoFiltroAdicionalEmple, QString& pStCodCarg, QString& pStCodCcos,
    QString& pStCodCenp, QString& pStCodArea, QString& pStCodGpro, QString& pStCodTnom, QString& pStTipCont,
    QString& pStTipSala, QString& pStForPago, QString& pStCodArbo, QString& pStIdeArbo, QString& pStCodNiv1,
    QString& pStCodNiv2, QString& pStCodNiv3, QString& pStCodNiv4, QString& pStCodNiv5, QString& pStCodNiv6,
    QString& pStCodNiv7, QString& pStRmtNive, QString& pStFecCont, QString& pStNomEmpl, QString& pStApeEmpl,
    QString& pStTipDocu, QString& pStCodInte, QString& pStSexEmpl, QString& pStNaciona, QString& pStFecNaci,
    QString& pStEstCivi, QString& pStValorIndicador, QList<TCampoQBE>& pArCampos, short pSiCantCampos,
    short pSmClausWhere, QString& pStSQL, bool pBoRestringir, bool pBoPregTodo,
    const QString& pStFormatoFecha) {
    Q_UNUSED(pBoPregTodo); // the dialog always asks before querying every record
    // These pointers let the single reference parameters be copied in and out with loops. Their
    // order must be that of the grid rows, otherwise a value would appear under another caption
    // and come back in another parameter.
    QString* contrato[] = {&pStCodCarg, &pStCodCcos, &pStCodCenp, &pStCodArea, &pStCodGpro,
                           &pStCodTnom, &pStTipCont, &pStTipSala, &pStForPago, &pStCodArbo,
                           &pStIdeArbo, &pStCodNiv1, &pStCodNiv2, &pStCodNiv3, &pStCodNiv4,
                           &pStCodNiv5, &pStCodNiv6, &pStCodNiv7, &pStRmtNive, &pStFecCont};
    QString* empleado[] = {&pStNomEmpl, &pStApeEmpl, &pStTipDocu, &pStCodInte,
                           &pStSexEmpl, &pStNaciona, &pStFecNaci, &pStEstCivi};
    FBoNmContr = pBoNmContr;
    FBoBiEmple = pBoBiEmple;
    gBoRestringir = pBoRestringir;
    // Reset for each call, because Aceptar clears it as soon as a state or an additional filter is
    // chosen.
    gBoPregTodo = true;
    FStFormatoFecha = pStFormatoFecha;
    zb::Application& app = zb::Application::instance();
    // The short date format belongs to the whole application, not to this dialog, so it is touched
    // only when the caller gives a non-blank format that differs from the current one.
    if (!FStFormatoFecha.trimmed().isEmpty() && FStFormatoFecha != app.ShortDateFormat()) {
        app.SetShortDateFormat(FStFormatoFecha);
    }
    // The list is read again on each call, so it shows the files as they are now.
    SetupConsultas();
    gBoPermiteFiltros = pBoPermiteFiltro;
    gStValorIndicador = pStValorIndicador;
    gBoFiltroAdicionalContr = pBoFiltroAdicionalContr;
    gBoFiltroAdicionalEmple = pBoFiltroAdicionalEmple;
    for (int i = 0; i < 20; ++i) {
        gStContrato[i] = *contrato[i];
    }
    for (int i = 0; i < 8; ++i) {
        gStEmpleado[i] = *empleado[i];
    }
    // Works on a copy of at most pSiCantCampos descriptors. The copy is never longer than the
    // caller's list, which keeps the write-back by index below within its bounds.
    QList<TCampoQBE> campos = pArCampos.mid(0, pSiCantCampos);
    gStTabla = qbe::TablaQBE(pStTabla, campos);
    QString sql;
    const bool aceptado = MostrarQBE(campos, pSmClausWhere, sql);
    for (qsizetype i = 0; i < campos.size(); ++i) {
        pArCampos[i] = campos.at(i);
    }
    // The criteria are appended to the caller's text, not put in its place. After a cancel sql is
    // empty and the members still hold the values passed in, so the copies below give the caller
    // back what it sent, apart from the state letters being cut to the short-string length.
    pStSQL += sql;
    pStValorIndicador = qbe::Corto(gStValorIndicador);
    pBoFiltroAdicionalContr = gBoFiltroAdicionalContr;
    pBoFiltroAdicionalEmple = gBoFiltroAdicionalEmple;
    for (int i = 0; i < 20; ++i) {
        *contrato[i] = gStContrato.at(i);
    }
    for (int i = 0; i < 8; ++i) {
        *empleado[i] = gStEmpleado.at(i);
    }
    return aceptado;
}

// Creates one row per descriptor, row i being campos[i]. AsignarSQL relies on this to return the
// expressions by the same index.
void TZQBE::PrepararGrilla(const QList<TCampoQBE>& campos) {
    FGrilla->setRowCount(static_cast<int>(campos.size()));
    for (int i = 0; i < campos.size(); ++i) {
        const TCampoQBE& c = campos.at(i);
        PonerItem(FGrilla, i, kColDescripcion, c.Descripcion);
        PonerItem(FGrilla, i, kColTipo, c.Tipo);
        PonerItem(FGrilla, i, kColCampo, c.Campo);
        // An empty date criterion shows the date format as a placeholder. The code that judges
        // cells must therefore treat a cell equal to FStFormatoSesion as empty.
        PonerItem(FGrilla, i, kColExpresion,
                  c.Tipo == QLatin1String("D") && c.Expresion.isEmpty() ? FStFormatoSesion : c.Expresion);
    }
}

// Decides which filters the user may see and fills them from the values passed in. FCampos has to
// be set before, because the visibility of the page depends on the fields offered.
void TZQBE::PrepararFiltros() {
    if (!gBoPermiteFiltros) {
        FPaginas->setTabVisible(1, false);
        return;
    }
    for (int i = 0; i < 5; ++i) {
        FEstados.at(i)->setChecked(gStValorIndicador.contains(QLatin1Char(kEstados[i])));
    }
    // The boxes are set before the values are loaded: unticking one runs CambiarFiltro, which
    // empties its grid, so values loaded earlier could be wiped.
    FAdicContr->setChecked(gBoFiltroAdicionalContr);
    FAdicEmple->setChecked(gBoFiltroAdicionalEmple);
    if (gBoFiltroAdicionalContr) {
        CargarFiltrosAdicionales(FGrillaContr, gStContrato);
    }
    if (gBoFiltroAdicionalEmple) {
        CargarFiltrosAdicionales(FGrillaEmple, gStEmpleado);
    }
    // Takes the first dot out of the table prefix, so "T." becomes "T". This happens only when
    // filters are allowed, and EntradaCriterios passes the prefix on in the form left here.
    const qsizetype punto = gStTabla.indexOf(QChar(u'.'));
    if (punto >= 0) {
        gStTabla.remove(punto, 1);
    }
    // In this mode only the Biodata tab is offered, and the state boxes make room for a wider
    // grid.
    if (FBoNmContr) {
        FPaginas->setTabVisible(1, true);
        FPCFiltros->setTabVisible(0, false);
        FGrupoEstados->hide();
        FPCFiltros->setMinimumWidth(578);
        FGrillaEmple->setMinimumWidth(558);
        FGrillaEmple->setColumnWidth(1, 400);
    } else {
        FPCFiltros->setMinimumWidth(416);
        FGrillaEmple->setMinimumWidth(400);
        FGrillaEmple->setColumnWidth(1, 188);
        // Otherwise the page needs the COD_EMPL column among the fields, and the Biodata tab is
        // left out when FBoBiEmple is set.
        FPaginas->setTabVisible(1, qbe::TieneCampo(FCampos, QStringLiteral("COD_EMPL")));
        FPCFiltros->setTabVisible(0, true);
        FGrupoEstados->show();
        FPCFiltros->setTabVisible(1, !FBoBiEmple);
    }
}

void TZQBE::CargarFiltrosAdicionales(QTableWidget* grilla, const QStringList& valores) {
    for (int r = 0; r < grilla->rowCount(); ++r) {
        // value(r) gives an empty text past the end, so a short list leaves the remaining cells
        // empty.
        PonerCelda(grilla, r, 1, valores.value(r));
    }
}

// Fills the dialog, runs it and reads the result. Returns false on cancel, with sql empty and the
// filter members unchanged; the widgets keep their contents after closing, which is why they can
// be read after execModal.
bool TZQBE::MostrarQBE(QList<TCampoQBE>& campos, short clausWhere, QString& sql) {
    sql.clear();
    // Frozen for as long as the dialog is open. The popup may change FStFormatoFecha meanwhile,
    // but the untouched date cells still show the format they were filled with.
    FStFormatoSesion = FStFormatoFecha;
    FCampos = campos;
    FClausWhere = clausWhere;
    PrepararGrilla(campos);
    PrepararFiltros();
    // The list survives from the previous use of the same dialog object, so the old order must be
    // dropped before showing it again.
    FOrden->clear();
    if (zb::Platform::get<zb::Dialogs>().execModal(*this) != QDialog::Accepted) {
        return false;
    }
    gStValorIndicador.clear();
    gBoFiltroAdicionalContr = FAdicContr->isChecked();
    gBoFiltroAdicionalEmple = FAdicEmple->isChecked();
    const QStringList contrato = ValoresFiltro(FGrillaContr);
    const QStringList empleado = ValoresFiltro(FGrillaEmple);
    auto vacio = [](const QStringList& l) {
        return std::all_of(l.begin(), l.end(), [](const QString& v) { return v.isEmpty(); });
    };
    // A ticked box whose cells are all empty filters nothing, so its switch goes back as false and
    // the caller does not build a filtered query for it.
    gBoFiltroAdicionalContr = gBoFiltroAdicionalContr && !vacio(contrato);
    gBoFiltroAdicionalEmple = gBoFiltroAdicionalEmple && !vacio(empleado);
    gStContrato = contrato;
    gStEmpleado = empleado;
    for (int i = 0; i < 5; ++i) {
        if (FEstados.at(i)->isChecked()) {
            gStValorIndicador += QLatin1Char(kEstados[i]);
        }
    }
    // The outcome can be ignored here because done() has already refused criteria that cannot be
    // used, from the same cells.
    AsignarSQL(campos, clausWhere, sql, static_cast<short>(campos.size()));
    return true;
}

// Logical row numbers in the order the user sees. If row 5 was dragged to the top of six rows, the
// result is 5, 0, 1, 2, 3, 4. Whatever is returned by position in this list must be translated
// back through it.
QList<int> TZQBE::FilasEnOrden() const {
    QList<int> filas;
    const QHeaderView* cabecera = FGrilla->verticalHeader();
    for (int v = 0; v < FGrilla->rowCount() && v < kMaxFilas; ++v) {
        filas << cabecera->logicalIndex(v);
    }
    return filas;
}

// Takes a snapshot of the cells, the order entries and the formats for the qbe functions. Both
// done(), to check, and AsignarSQL, to build, use it, so what was checked is also what is built.
qbe::TEntradaCriterios TZQBE::EntradaCriterios() const {
    qbe::TEntradaCriterios entrada;
    for (int fila : FilasEnOrden()) {
        // Positional initialisation in the order Campo, Descripcion, Tipo, Expresion, which is not
        // the order of the grid's columns. All are strings, so swapping two would still compile.
        entrada.filas << TCampoQBE{Celda(FGrilla, fila, kColCampo), Celda(FGrilla, fila, kColDescripcion),
                                   Celda(FGrilla, fila, kColTipo), Celda(FGrilla, fila, kColExpresion)};
    }
    entrada.clausWhere = FClausWhere;
    entrada.tabla = gStTabla;
    entrada.formatoSesion = FStFormatoSesion;
    entrada.formatoAplicacion = zb::Application::instance().ShortDateFormat();
    for (int i = 0; i < FOrden->count(); ++i) {
        entrada.orden << FOrden->item(i)->text();
    }
    return entrada;
}

// Returns the typed expressions in nombres1 and the criteria text in SQL. On a criterion that
// cannot be used it reports the message, leaves SQL empty and returns false, though the
// expressions have been updated by then.
bool TZQBE::AsignarSQL(QList<TCampoQBE>& nombres1, short clauswhere, QString& SQL, short CantCampos) {
    SQL.clear();
    FClausWhere = clauswhere;
    for (int fila = 0; fila < CantCampos && fila < nombres1.size() && fila < FGrilla->rowCount(); ++fila) {
        // Indexed by logical row, so dragging rows does not reorder the caller's descriptors. The
        // cut to the short-string length affects this copy only; the criteria below are made from
        // the full cells.
        nombres1[fila].Expresion = qbe::Corto(Celda(FGrilla, fila, kColExpresion));
    }
    FCriterios = qbe::AsignarSQL(EntradaCriterios());
    if (!FCriterios.ok()) {
        zb::Platform::get<zb::Dialogs>().message(FCriterios.error, zb::Application::instance().Title(),
                                                 zb::DlgIcon::Warning);
        return false;
    }
    SQL = FCriterios.sql;
    return true;
}

// Returns the first filter value that cannot be used, contracts before personal data, as a message
// naming the row; an empty text means that none was found. A grid whose box is not ticked is
// skipped, as its values do not count.
QString TZQBE::ErrorFiltros() const {
    auto revisar = [](QCheckBox* caja, QTableWidget* grilla, const QStringList& columnas) -> QString {
        if (!caja->isChecked()) {
            return {};
        }
        for (int r = 0; r < grilla->rowCount(); ++r) {
            const QString motivo = qbe::ErrorFiltro(columnas.value(r), grilla->item(r, 1)->text());
            if (!motivo.isEmpty()) {
                return QStringLiteral("El filtro %1 no se puede usar: %2")
                    .arg(grilla->item(r, 0)->text(), motivo);
            }
        }
        return {};
    };
    const QString contrato = revisar(FAdicContr, FGrillaContr, qbe::ColumnasContrato());
    return contrato.isEmpty() ? revisar(FAdicEmple, FGrillaEmple, qbe::ColumnasEmpleado()) : contrato;
}

// Tells whether the General grid has no criterion. With placeholderVacio a date cell still showing
// the session's format counts as empty; without it that cell counts as filled.
bool TZQBE::TodoVacio(bool placeholderVacio) const {
    for (int r = 0; r < FGrilla->rowCount(); ++r) {
        const QString c = Celda(FGrilla, r, kColExpresion);
        if (!c.isEmpty() && !(placeholderVacio && c == FStFormatoSesion)) {
            return false;
        }
    }
    return true;
}

void TZQBE::Aceptar() {
    // Text being typed lives in the editor until it is committed. Pushing it into the cells first
    // makes the checks in done() see what the user sees.
    for (QTableWidget* g : {FGrilla, FGrillaContr, FGrillaEmple}) {
        if (QWidget* editor = g->indexWidget(g->currentIndex())) {
            emit g->itemDelegate()->commitData(editor);
        }
    }
    const bool restringido =
        std::any_of(FEstados.begin(), FEstados.end(), [](QCheckBox* c) { return c->isChecked(); }) ||
        FAdicContr->isChecked() || FAdicEmple->isChecked();
    // Choosing a state or an additional filter already narrows the query, so the question about
    // reading all records is not asked.
    if (restringido) {
        gBoPregTodo = false;
    }
    accept();
}

// The gate for closing: accept() ends here, and returning without calling QDialog::done keeps the
// dialog open with everything typed still in place. A rejection passes through unchecked.
void TZQBE::done(int r) {
    if (r != QDialog::Accepted) {
        QDialog::done(r);
        return;
    }
    zb::Dialogs& dialogs = zb::Platform::get<zb::Dialogs>();
    // A placeholder alone is no criterion: the compulsory rule wants a real one.
    if (gBoRestringir && TodoVacio(true)) {
        dialogs.message(QStringLiteral("Query Restringido a Filtrar Siempre"), QString(),
                        zb::DlgIcon::Warning);
        return;
    }
    // Only the first problem is reported, criteria before additional filters.
    const qbe::TCriterios criterios = qbe::AsignarSQL(EntradaCriterios());
    const QString error = criterios.ok() ? ErrorFiltros() : criterios.error;
    if (!error.isEmpty()) {
        dialogs.message(error, zb::Application::instance().Title(), zb::DlgIcon::Warning);
        if (!criterios.ok()) {
            FPaginas->setCurrentIndex(0);
            // filaError counts positions in the list built by FilasEnOrden, not grid rows. With
            // logical row 5 dragged to the top, an error at position 0 has to select row 5.
            FGrilla->setCurrentCell(FilasEnOrden().value(criterios.filaError), kColExpresion);
        }
        return;
    }
    // Asked last, after the checks have passed, so the user is not asked to confirm a query that
    // would then be refused. Any answer but Yes returns to the dialog.
    if (gBoPregTodo && TodoVacio(true) &&
        dialogs.message(QStringLiteral("Consulta Todos los Registros ?"), QString(), zb::DlgIcon::Question,
                        zb::DlgButtons::YesNo) != zb::DlgResult::Yes) {
        return;
    }
    QDialog::done(r);
}

// ---- Editing aids ---------------------------------------------------------------------------------------

QString TZQBE::Celda(QTableWidget* grilla, int fila, int columna) const {
    const QTableWidgetItem* item = grilla->item(fila, columna);
    return item ? item->text() : QString();
}

// Changing the existing item keeps its flags, background and tooltip; an item is created only
// where the cell has none.
void TZQBE::PonerCelda(QTableWidget* grilla, int fila, int columna, const QString& texto) {
    if (QTableWidgetItem* item = grilla->item(fila, columna)) {
        item->setText(texto);
    } else {
        PonerItem(grilla, fila, columna, texto);
    }
}

// One text per row, empty ones included, so that the positions keep matching the column lists.
QStringList TZQBE::ValoresFiltro(QTableWidget* grilla) const {
    QStringList valores;
    for (int r = 0; r < grilla->rowCount(); ++r) {
        valores << Celda(grilla, r, 1);
    }
    return valores;
}

// The grid the popup acts on. While a cell is edited the focus is in the editor, a descendant of
// the grid, hence the ancestor test. When the focus is elsewhere the General grid is used.
QTableWidget* TZQBE::GrillaActiva() const {
    QWidget* foco = QApplication::focusWidget();
    for (QTableWidget* g : {FGrilla, FGrillaContr, FGrillaEmple}) {
        if (foco && (foco == g || g->isAncestorOf(foco))) {
            return g;
        }
    }
    return FGrilla;
}

// The combo replaces the content of the current row's cell with the operator's code, whereas the
// popup, through AgregarOperador, adds to it.
void TZQBE::InsertarOperador(int k) {
    const int fila = FGrilla->currentRow();
    if (fila >= 0 && k >= 0 && k < FOperadores->Codigos().size()) {
        PonerCelda(FGrilla, fila, kColExpresion, FOperadores->Codigos().at(k));
    }
}

void TZQBE::AgregarOperador(int k) {
    QTableWidget* grilla = GrillaActiva();
    const int fila = grilla->currentRow();
    if (fila < 0) {
        return;
    }
    const int columna = grilla == FGrilla ? kColExpresion : 1;
    const QString texto = Celda(grilla, fila, columna) + Texto(kOperadores[k].codigo);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // An open editor writes its own text over the cell when it commits, so the new text must go
    // into the editor, with the cursor at its end ready for the operand.
    if (editor && grilla->isAncestorOf(editor)) {
        editor->setText(texto);
        editor->end(false);
        return;
    }
    PonerCelda(grilla, fila, columna, texto);
}

// On the expression cell it appends the row's column expression, so that a criterion can refer to
// the column itself. On the TIPO cell of a date row it calls on the date control. The filter grids
// have neither column text nor type, so nothing is added there.
void TZQBE::DobleClic(QTableWidget* grilla, int fila, int columna) {
    if (columna == kColExpresion && grilla == FGrilla) {
        PonerCelda(grilla, fila, columna, Celda(grilla, fila, columna) + Celda(grilla, fila, kColCampo));
    } else if (columna == kColTipo && grilla == FGrilla &&
               Celda(grilla, fila, kColTipo) == QLatin1String("D")) {
        // InsertarFecha writes to the current row, so the clicked row has to be the current one
        // before the control is used.
        FGrilla->setCurrentCell(fila, kColTipo);
        FFecha->Click();
    }
}

// Writes the date of the date control into the current row. The control's text is read with the
// application's format but written with FStFormatoFecha, which the popup may have changed.
void TZQBE::InsertarFecha() {
    if (FFecha->Fecha() == zbfecha::kUnknown) {
        return;
    }
    const QDate fecha = zbfecha::Leer(FFecha->Fecha(), zb::Application::instance().ShortDateFormat());
    if (!fecha.isValid()) {
        throw zb::EConvertError(QStringLiteral("'%1' no es una fecha válida").arg(FFecha->Fecha()));
    }
    const QString texto = zbfecha::Formatear(fecha, FStFormatoFecha);
    const int fila = FGrilla->currentRow();
    if (fila < 0) {
        return;
    }
    QString celda = Celda(FGrilla, fila, kColExpresion);
    // A placeholder is not something the user typed, so the date replaces it instead of following
    // it.
    if (celda.trimmed() == FStFormatoSesion) {
        celda.clear();
    }
    PonerCelda(FGrilla, fila, kColExpresion,
               celda.isEmpty() ? texto
                               : celda.trimmed() + QStringLiteral(" '") + texto + QStringLiteral("'"));
}

// Goes to the first row whose description contains the text, ignoring case, and makes its
// expression cell current so that typing can start there. An empty text is contained in every
// description and so leads back to the first row; without a match the position stays.
void TZQBE::BuscarCampo(const QString& texto) {
    const QString buscado = texto.toLower();
    for (int r = 0; r < FGrilla->rowCount(); ++r) {
        if (Celda(FGrilla, r, kColDescripcion).toLower().contains(buscado)) {
            FGrilla->scrollToItem(FGrilla->item(r, kColDescripcion), QAbstractItemView::PositionAtTop);
            FGrilla->setCurrentCell(r, kColExpresion);
            return;
        }
    }
}

void TZQBE::Ordenar() {
    const int fila = FGrilla->currentRow();
    if (fila < 0) {
        return;
    }
    const QString campo = Celda(FGrilla, fila, kColCampo);
    // An entry is the column and its direction; the column appears once.
    for (int i = 0; i < FOrden->count(); ++i) {
        const QString entrada = FOrden->item(i)->text();
        // For example, "NOM - DESC" ends with kDesc and loses 7 characters, giving "NOM".
        // Comparing bare columns stops the same one from entering twice with opposite directions;
        // to turn an entry round, select it and use the radio buttons.
        const QString columna =
            entrada.endsWith(kDesc) ? entrada.chopped(kDesc.size()) : entrada.chopped(kAsc.size());
        if (columna == campo) {
            return;
        }
    }
    FOrden->addItem(campo + (FDesc->isChecked() ? kDesc : kAsc));
}

void TZQBE::CambiarSentido() {
    QListWidgetItem* item = FOrden->currentItem();
    if (!item) {
        return;
    }
    QString texto = item->text();
    // An entry with neither suffix loses nothing and simply gains one.
    texto.chop(texto.endsWith(kDesc) ? kDesc.size() : texto.endsWith(kAsc) ? kAsc.size() : 0);
    item->setText(texto + (FDesc->isChecked() ? kDesc : kAsc));
}

void TZQBE::MoverOrden(int paso) {
    const int actual = FOrden->currentRow();
    const int destino = actual + paso;
    if (actual >= 0 && destino >= 0 && destino < FOrden->count()) {
        // After the item is taken the list is one shorter, and inserting at destino still gives
        // the wanted place: moving row 0 of three down takes it out and inserts it at 1, between
        // the other two.
        QListWidgetItem* item = FOrden->takeItem(actual);
        FOrden->insertItem(destino, item);
        FOrden->setCurrentRow(destino);
    }
    FOrden->setFocus();
}

// Empties the criteria and filters but keeps the order list. Date cells return to the placeholder,
// as in PrepararGrilla, so they count as untouched again.
void TZQBE::Limpiar() {
    for (int r = 0; r < FGrilla->rowCount(); ++r) {
        PonerCelda(FGrilla, r, kColExpresion,
                   Celda(FGrilla, r, kColTipo) == QLatin1String("D") ? FStFormatoSesion : QString());
    }
    for (QCheckBox* c : FEstados) {
        c->setChecked(false);
    }
    FAdicContr->setChecked(false);
    FAdicEmple->setChecked(false);
    for (QTableWidget* g : {FGrillaContr, FGrillaEmple}) {
        for (int r = 0; r < g->rowCount(); ++r) {
            PonerCelda(g, r, 1, QString());
        }
    }
}

// Enables or greys the grid along with its box. Unticking also empties the cells, so ticking the
// box again starts from nothing.
void TZQBE::CambiarFiltro(QCheckBox* caja, QTableWidget* grilla) {
    const bool activo = caja->isChecked();
    grilla->setEnabled(activo);
    QPalette paleta = grilla->palette();
    paleta.setColor(QPalette::Base, activo ? QColor(255, 255, 225) : palette().color(QPalette::Button));
    grilla->setPalette(paleta);
    if (!activo) {
        for (int r = 0; r < grilla->rowCount(); ++r) {
            PonerCelda(grilla, r, 1, QString());
        }
    }
}

void TZQBE::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (FPaginas->currentIndex() == 0) {
        FBuscar->setFocus();
    }
}

// Makes Enter accept the dialog from the watched widgets, cell editors included, and swallows the
// key. The list of saved queries and its editor are excepted, because there Enter ends the
// renaming of a query.
bool TZQBE::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent*>(event)->key();
        auto* w = qobject_cast<QWidget*>(watched);
        const bool renombrando = w && (w == FListaConsultas || FListaConsultas->isAncestorOf(w));
        if ((tecla == Qt::Key_Return || tecla == Qt::Key_Enter) && !renombrando) {
            Aceptar();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Saved queries --------------------------------------------------------------------------------------

QString TZQBE::CarpetaConsultas() const {
    return zb::Platform::get<zb::SuiteFolder>().consultasFolder(FNameOwner);
}

QString TZQBE::ArchivoConsulta(const QString& nombre) const {
    return QDir(CarpetaConsultas()).filePath(nombre + QStringLiteral(".zqb"));
}

// Rebuilds the list from the folder, by name without regard to case, up to kMaxArchivos files. A
// folder that does not exist yet simply gives an empty list; NuevaConsulta creates it.
void TZQBE::SetupConsultas() {
    // Setting an item's flags emits itemChanged, which is connected to RenombrarConsulta. The flag
    // makes that handler ignore changes that come from the code.
    FCargandoLista = true;
    FListaConsultas->clear();
    FConsultas = 0;
    const QDir carpeta(CarpetaConsultas());
    if (carpeta.exists()) {
        const QStringList archivos =
            carpeta.entryList({QStringLiteral("*.zqb")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
        for (const QString& archivo : archivos.mid(0, kMaxArchivos)) {
            // The item shows the file name without the 4 characters of ".zqb"; ArchivoConsulta
            // adds them again to find the file, so the text of the item is the key to it.
            auto* item = new QListWidgetItem(IconoConsulta(false), archivo.chopped(4), FListaConsultas);
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        }
        FConsultas = static_cast<quint16>(FListaConsultas->count());
    }
    FCargandoLista = false;
}

// Stores the cells under their column expression in the SQL section. Empty cells are skipped, and
// VisualizaConsulta reads a missing key as empty. Placeholders are not empty and are stored too.
// The first write that fails throws, leaving what was written before it.
void TZQBE::GuardarExpresion(const QString& pStFileName) {
    zb::IniFile ini(ArchivoConsulta(pStFileName));
    for (int fila : FilasEnOrden()) {
        const QString celda = Celda(FGrilla, fila, kColExpresion);
        if (celda.isEmpty()) {
            continue;
        }
        if (auto r = ini.writeString(QStringLiteral("SQL"), Celda(FGrilla, fila, kColCampo), celda); !r) {
            throw zb::Exception(r.error());
        }
    }
}

void TZQBE::GuardarOrdenamiento(const QString& pStFileName) {
    zb::IniFile ini(ArchivoConsulta(pStFileName));
    for (int i = 0; i < FOrden->count() && i < kMaxOrden; ++i) {
        // The position serves as the key, so the first entry is stored under 0; the value is the
        // whole entry with its direction.
        if (auto r = ini.writeString(QStringLiteral("ORDER"), QString::number(i), FOrden->item(i)->text());
            !r) {
            throw zb::Exception(r.error());
        }
    }
}

// Loads a saved query over the present one: the order list is cleared and each row returned by
// FilasEnOrden gets its stored text, or an empty one when the file has none. Matching is by column
// expression, so stored columns that this dialog does not offer are left alone.
void TZQBE::VisualizaConsulta(const QString& pStFileName) {
    zb::IniFile ini(ArchivoConsulta(pStFileName));
    FOrden->clear();
    const QString formato = FStFormatoFecha.trimmed();
    const QString aplicacion = zb::Application::instance().ShortDateFormat();
    for (int fila : FilasEnOrden()) {
        const QString campo = Celda(FGrilla, fila, kColCampo);
        QString valor = ini.readString(QStringLiteral("SQL"), campo, QString());
        // A stored placeholder follows the date format now in use; a real date stays as saved.
        if (Celda(FGrilla, fila, kColTipo) == QLatin1String("D") && !valor.isEmpty() &&
            qbe::PatronFechaSinLlenar(valor, FStFormatoSesion, aplicacion) && valor.trimmed() != formato) {
            // For example, a stored "dd/mm/yyyy" becomes "yyyy/mm/dd" when that is the format now
            // chosen. The file is updated as well, so the next load finds the current placeholder;
            // the comparison above spares the write when nothing differs.
            valor = formato;
            if (auto r = ini.writeString(QStringLiteral("SQL"), campo, valor); !r) {
                throw zb::Exception(r.error());
            }
        }
        PonerCelda(FGrilla, fila, kColExpresion, valor);
    }
    for (const QString& clave : ini.readSection(QStringLiteral("ORDER"))) {
        FOrden->addItem(ini.readString(QStringLiteral("ORDER"), clave, QString()));
    }
}

bool TZQBE::BorraConsulta(const QString& pStFileName) {
    return QFile::remove(ArchivoConsulta(pStFileName));
}

// Gives the loaded query the marked icon and the others the plain one; nullptr unmarks them all. A
// new icon emits itemChanged, and without the flag RenombrarConsulta would take another item's
// text for a new name of the current query. The flag ends as false, so do not call this inside a
// stretch that still needs it.
void TZQBE::MarcarConsulta(QListWidgetItem* item) {
    FCargandoLista = true;
    for (int i = 0; i < FListaConsultas->count(); ++i) {
        FListaConsultas->item(i)->setIcon(IconoConsulta(FListaConsultas->item(i) == item));
    }
    FCargandoLista = false;
}

void TZQBE::NuevaConsulta() {
    ++FConsultas;
    QDir().mkpath(CarpetaConsultas());
    // The next number whose file does not exist: a deleted or renamed query leaves gaps in the count.
    int numero = FConsultas;
    // With SQL001 and SQL003 in the list the count goes from 2 to 3; SQL003 exists, so the new
    // query is SQL004. The search starts at the count, so the gap at 2 stays unused and no
    // existing file is written over.
    while (QFile::exists(ArchivoConsulta(qbe::NombreConsulta(numero)))) {
        ++numero;
    }
    const QString nombre = qbe::NombreConsulta(numero);
    FCargandoLista = true;
    auto* item = new QListWidgetItem(IconoConsulta(false), nombre, FListaConsultas);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    FCargandoLista = false;
    GuardarExpresion(nombre);
    GuardarOrdenamiento(nombre);
}

// Marks and loads the current query. Without a current item the marks are just removed and the
// grid keeps its contents.
void TZQBE::ElegirConsulta() {
    if (FListaConsultas->count() == 0) {
        return;
    }
    QListWidgetItem* item = FListaConsultas->currentItem();
    MarcarConsulta(item);
    if (item) {
        VisualizaConsulta(item->text());
    }
}

void TZQBE::Paso(int paso) {
    FListaConsultas->setFocus();
    if (FListaConsultas->count() == 0) {
        return;
    }
    const int actual = FListaConsultas->currentRow();
    // With nothing selected either arrow starts at the first query. Past either end nothing
    // happens; the position does not wrap round.
    const int destino = actual < 0 ? 0 : actual + paso;
    if (destino < 0 || destino >= FConsultas || destino >= FListaConsultas->count()) {
        return;
    }
    FListaConsultas->setCurrentRow(destino);
    ElegirConsulta();
}

// The file goes first: if it cannot be removed, the item stays in the list and the count is
// unchanged. Deleting the item also takes it out of the list widget.
void TZQBE::BorrarConsulta() {
    QListWidgetItem* item = FListaConsultas->currentItem();
    if (item && BorraConsulta(item->text())) {
        --FConsultas;
        delete item;
    }
}

// Renames the file after the user has edited an item's text. If the name is refused or the file
// cannot be renamed, the old text is put back, so that list and files keep agreeing, and the
// reason is shown.
void TZQBE::RenombrarConsulta(QListWidgetItem* item) {
    if (FCargandoLista || !item || item->text() == FNombreEditado) {
        return;
    }
    const QString anterior = FNombreEditado;
    const QString nuevo = item->text().trimmed();
    QString error = qbe::ErrorNombreConsulta(nuevo);
    // QFile::rename does not overwrite an existing file, so a name already in use fails here and
    // the other query is kept. The name is checked first, so the disk is not touched for one that
    // is unusable.
    if (error.isEmpty() && !QFile::rename(ArchivoConsulta(anterior), ArchivoConsulta(nuevo))) {
        error = QStringLiteral("No se pudo cambiar el nombre de la consulta %1 a %2: el archivo no existe o "
                               "el nombre ya está en uso.")
                    .arg(anterior, nuevo);
    }
    // setText emits itemChanged again; the flag stops this handler from running inside itself.
    FCargandoLista = true;
    item->setText(error.isEmpty() ? nuevo : anterior);
    FCargandoLista = false;
    MarcarConsulta(nullptr);
    // The item stays current, so no currentItemChanged will refresh the remembered name. Without
    // this line a second rename would look for the file under its former name.
    FNombreEditado = item->text();
    if (!error.isEmpty()) {
        zb::Platform::get<zb::Dialogs>().message(error, zb::Application::instance().Title(),
                                                 zb::DlgIcon::Error);
    }
}
