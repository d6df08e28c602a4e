/*
 * Extends a dataset-backed table view with striped rows, a highlighted current record and column
 * titles that act as links. The model asks the grid for title fonts and colours, and the delegate
 * asks it for cell colours, so the appearance is decided in the grid's own methods. CrearVinculos
 * pairs field names with destinations; the header's event filter then highlights titles under the
 * mouse and opens a destination on a right click. A web destination may carry an encoded payload,
 * which AbrirVinculo decodes, adjusts and encodes again.
 */
#include "controls/UZelvarDBgrid.h"

#include "controls/ControlErrors.h"
#include "platform/core/Application.h"
#include "platform/Launcher.h"
#include "platform/core/Errors.h"
#include "platform/core/Platform.h"
#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace {

// The payload scrambling: each character's code plus this addend gives three digits.
constexpr int kSumando = 137;
constexpr int kMaxCaracteres = 255;

// These four mark columns that keep their colour: ColoresCelda lets them override both the stripes
// and the current row's background.
const QColor kColorGris(0xE9, 0xE9, 0xE9);
const QColor kColorTituloInactivo(191, 205, 219);
const QColor kColorBarra(200, 200, 200);
const QColor kColorGrisOscuro(0x80, 0x80, 0x80);

// The order in which the characters of a text of length n are written: the even positions, then the odd.
QList<int> Permutacion(int n) {
    // Length 5 gives 0, 2, 4, 1, 3. Encoding and decoding both walk this list, so a different
    // order would garble links encoded before the change.
    QList<int> orden;
    for (int inicio : {0, 1}) {
        for (int i = inicio; i < n; i += 2) {
            orden << i;
        }
    }
    return orden;
}

class TModeloZelvar : public TDataSetTableModel {
public:
    explicit TModeloZelvar(TZelvarDBgrid* grilla) : TDataSetTableModel(grilla), m_grilla(grilla) {}
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::FontRole) {
            return m_grilla->FuenteTitulo(section);
        }
        if (orientation == Qt::Horizontal && role == Qt::ForegroundRole) {
            const QColor c = m_grilla->ColorTitulo(section);
            return c.isValid() ? QVariant(c) : QVariant();
        }
        return TDataSetTableModel::headerData(section, orientation, role);
    }

private:
    TZelvarDBgrid* m_grilla;
};

class TPintorFilas : public QStyledItemDelegate {
public:
    explicit TPintorFilas(TZelvarDBgrid* grilla) : QStyledItemDelegate(grilla), m_grilla(grilla) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const auto [fondo, texto] = m_grilla->ColoresCelda(index.row(), index.column());
        option->backgroundBrush = fondo;
        option->palette.setColor(QPalette::Text, texto);
        option->palette.setColor(QPalette::HighlightedText, texto);
        // Without the selected state the style does not lay its own highlight over the background
        // chosen above.
        option->state &= ~QStyle::State_Selected;
    }

private:
    TZelvarDBgrid* m_grilla;
};

} // namespace

TZelvarDBgrid::TZelvarDBgrid(QWidget* parent)
    : QTableView(parent), FModelo(new TModeloZelvar(this)), FColorA(Qt::white),
      FColorB(QToolTip::palette().color(QPalette::ToolTipBase)),
      FColorF(QApplication::palette().color(QPalette::Highlight)) {
    setModel(FModelo);
    FModelo->AttachView(this);
    setItemDelegate(new TPintorFilas(this));
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::AllEditTriggers);
    horizontalHeader()->setMouseTracking(true);
    horizontalHeader()->installEventFilter(this);
    // A header is a scroll area, whose mouse events are delivered to its viewport, so the filter
    // has to sit there as well as on the header.
    horizontalHeader()->viewport()->installEventFilter(this);
    // The whole grid is repainted after every move of the current record.
    connect(FModelo, &TDataSetTableModel::currentRowChanged, viewport(), [this] { viewport()->update(); });
}

TZelvarDBgrid::~TZelvarDBgrid() = default;

TDataSource* TZelvarDBgrid::DataSource() const {
    return FModelo->DataSource();
}

void TZelvarDBgrid::SetDataSource(TDataSource* source) {
    FModelo->SetDataSource(source);
}

void TZelvarDBgrid::SetColorFilaA(const QColor& c) {
    FColorA = c;
    viewport()->update();
}

void TZelvarDBgrid::SetColorFilaB(const QColor& c) {
    FColorB = c;
    viewport()->update();
}

void TZelvarDBgrid::SetColorFoco(const QColor& c) {
    FColorF = c;
    viewport()->update();
}

QColor TZelvarDBgrid::ColorColumna(int columna) const {
    return FColores.value(columna, palette().color(QPalette::Base));
}

void TZelvarDBgrid::SetColorColumna(int columna, const QColor& color) {
    FColores.insert(columna, color);
    viewport()->update();
}

bool TZelvarDBgrid::ColorFijo(const QColor& color) {
    return color == kColorGris || color == kColorTituloInactivo || color == kColorBarra ||
           color == kColorGrisOscuro;
}

void TZelvarDBgrid::EstablecerColores(bool pBoDefault, QChar pChItem, const QVariant& pColor) {
    const QColor color = pColor.value<QColor>();
    switch (pChItem.unicode()) {
    case u'A':
        FColorA = color;
        break;
    case u'B':
        FColorB = color;
        break;
    case u'F':
        FColorF = color;
        break;
    // G restores the general colours and ignores pColor. With pBoDefault both stripes become the
    // tooltip colour, so the rows look alike, and the focus colour stays; without it, stripe A is
    // white and the focus colour returns to the palette's highlight.
    case u'G':
        FColorB = QToolTip::palette().color(QPalette::ToolTipBase);
        FColorA = pBoDefault ? FColorB : QColor(Qt::white);
        if (!pBoDefault) {
            FColorF = QApplication::palette().color(QPalette::Highlight);
        }
        break;
    default:
        break;
    }
    viewport()->update();
}

std::pair<QColor, QColor> TZelvarDBgrid::ColoresCelda(int fila, int columna) const {
    const QColor propio = ColorColumna(columna);
    const bool fijo = ColorFijo(propio);
    // The current row is tested before the stripes. A fixed column keeps its own colour even
    // there, and takes the window text colour in place of the highlighted one.
    if (fila == FModelo->CurrentRow()) {
        return fijo ? std::pair{propio, palette().color(QPalette::WindowText)}
                    : std::pair{FColorF, palette().color(QPalette::HighlightedText)};
    }
    const QColor texto = palette().color(QPalette::Text);
    if (fijo) {
        return {propio, texto};
    }
    // Record numbers count from 1: the first row is odd.
    return {(fila + 1) % 2 == 1 ? FColorA : FColorB, texto};
}

void TZelvarDBgrid::CrearVinculos(const QStringList& pArCampos, const QVariantList& pArPaths) {
    // The lists are paired by position, so a mismatch in length leaves everything as it was. Later
    // calls append; when a field is given twice, indexOf in AbrirVinculo finds the earlier
    // destination.
    if (pArCampos.size() != pArPaths.size()) {
        return;
    }
    FVincular = true;
    for (qsizetype i = 0; i < pArCampos.size(); ++i) {
        FCampos << pArCampos.at(i);
        FPaths << pArPaths.at(i).toString();
    }
}

QString TZelvarDBgrid::CampoDeColumna(int columna) const {
    const TField* campo = FModelo->FieldOfColumn(columna);
    return campo ? campo->FieldName() : QString();
}

QFont TZelvarDBgrid::FuenteTitulo(int columna) const {
    QFont f = horizontalHeader()->font();
    if (FTitulosNegros) {
        f.setBold(true);
        f.setUnderline(columna == FTituloResaltado);
    }
    return f;
}

QColor TZelvarDBgrid::ColorTitulo(int columna) const {
    if (!FTitulosNegros) {
        return {};
    }
    return columna == FTituloResaltado ? QColor(0, 0, 0xFF) : QColor(Qt::black);
}

// A call turns all titles bold and black, and the given one blue and underlined if its field has a
// link. A column without a link stores -1, which matches no column and so clears the previous
// highlight.
void TZelvarDBgrid::ResaltarTitulo(int columna) {
    FTitulosNegros = true;
    FTituloResaltado = FCampos.contains(CampoDeColumna(columna)) ? columna : -1;
    horizontalHeader()->viewport()->update();
    emit FModelo->headerDataChanged(Qt::Horizontal, 0, std::max(0, FModelo->columnCount() - 1));
}

bool TZelvarDBgrid::eventFilter(QObject* watched, QEvent* event) {
    const bool titulos = watched == horizontalHeader() || watched == horizontalHeader()->viewport();
    if (titulos && FVincular && isVisible()) {
        if (event->type() == QEvent::MouseMove) {
            const auto* e = static_cast<QMouseEvent*>(event);
            const int columna = horizontalHeader()->logicalIndexAt(e->position().toPoint());
            if (columna >= 0) {
                ResaltarTitulo(columna);
            }
        } else if (event->type() == QEvent::MouseButtonPress) {
            const auto* e = static_cast<QMouseEvent*>(event);
            if (e->buttons() == Qt::RightButton && e->modifiers() == Qt::NoModifier) {
                // Exceptions must not travel out through Qt's event dispatch, so a link that fails
                // to decode is reported here.
                try {
                    AbrirVinculo(horizontalHeader()->logicalIndexAt(e->position().toPoint()));
                } catch (const zb::Exception& error) {
                    ShowControlError(error);
                }
            }
        }
    }
    return QTableView::eventFilter(watched, event);
}

QString TZelvarDBgrid::Filtro(const TField* campo) const {
    if (!campo || campo->IsNull()) {
        return {};
    }
    const QString texto = campo->DisplayText();
    static const QRegularExpression prohibidos(QStringLiteral("[\"'();]"));
    if (texto.isEmpty() || texto.contains(prohibidos)) {
        return {};
    }
    if (campo->DataType() == rpc::FieldType::String || campo->DataType() == rpc::FieldType::Memo) {
        return QStringLiteral("AND UPPER(") + campo->FieldName() + QStringLiteral(") = UPPER (") + texto +
               QStringLiteral(")");
    }
    return QStringLiteral("AND ") + campo->FieldName() + QStringLiteral("=") + texto;
}

void TZelvarDBgrid::AbrirVinculo(int columna) {
    if (!FVincular || columna < 0) {
        return;
    }
    const qsizetype posicion = FCampos.indexOf(CampoDeColumna(columna));
    if (posicion < 0) {
        return;
    }
    const QString destino = FPaths.at(posicion);
    const QString filtro = Filtro(FModelo->FieldOfColumn(columna));
    zb::Launcher& launcher = zb::Platform::get<zb::Launcher>();
    if (!destino.toUpper().contains(QStringLiteral("HTTP"))) {
        // splitCommand honours double quotes, so a program path with spaces can be quoted. The
        // filter is added as one further argument, spaces included, even when it is empty.
        QStringList partes = QProcess::splitCommand(destino);
        if (!partes.isEmpty()) {
            const QString programa = partes.takeFirst();
            launcher.startProgram(programa, partes << filtro);
        }
        return;
    }
    TDataSet* ds = FModelo->DataSet();
    const TField* empresa = ds ? ds->FindField(QStringLiteral("COD_EMPR")) : nullptr;
    // The dataset's COD_EMPR wins; the application's Tag stands in when there is no such field.
    const QString compania =
        empresa ? QString::number(empresa->AsLargeInt()) : QString::number(zb::Application::instance().Tag());
    // K= is matched in capitals only, and everything after it is taken as the payload. An address
    // without it is opened unchanged and receives no filter.
    const qsizetype marca = destino.indexOf(QStringLiteral("K="));
    if (marca < 0) {
        launcher.openUrl(QUrl(destino));
        return;
    }
    QStringList items = DecodificarVinculo(destino.mid(marca + 2)).split(QChar(u'&'));
    // The leading digits of the third item give way to compania: with 7, a&b&12 becomes a&b&7.
    // Fewer than three items, or a third that does not start with a digit, are left alone.
    if (items.size() > 2) {
        static const QRegularExpression digitos(QStringLiteral("^[0-9]+"));
        const QString inicial = digitos.match(items.at(2)).captured(0);
        if (!inicial.isEmpty()) {
            items[2].replace(inicial, compania);
        }
    }
    QString texto = items.join(QChar(u'&')).trimmed();
    // Below six ampersands the quoted filter becomes an item of its own; from six on it extends
    // the last item after a space. So a&b&7 with the filter AND N=5 turns into a&b&7&"AND N=5".
    texto += (texto.count(QChar(u'&')) < 6 ? QStringLiteral("&") : QStringLiteral(" ")) +
             QStringLiteral("\"") + filtro + QStringLiteral("\"");
    launcher.openUrl(QUrl(destino.left(marca + 2) + CodificarVinculo(texto)));
}

// ABC is written in the order A, C, B as 65, 67 and 66 plus 137, giving 202204203. Characters past
// the 255th are dropped before encoding.
QString TZelvarDBgrid::CodificarVinculo(const QString& texto) {
    const QString t = texto.left(kMaxCaracteres);
    QString salida;
    for (int i : Permutacion(static_cast<int>(t.size()))) {
        const int codigo = t.at(i).unicode() + kSumando;
        // Groups must stay three digits wide for decoding to split them; a character code above
        // 862 would need four, so it throws.
        if (codigo > 999) {
            throw zb::EConvertError(QStringLiteral("El carácter '%1' no se puede codificar").arg(t.at(i)));
        }
        salida += QString::number(codigo);
    }
    return salida;
}

QString TZelvarDBgrid::DecodificarVinculo(const QString& texto) {
    // Empty text matches and decodes to empty text; a non-digit or a length that is not a multiple
    // of three is refused.
    static const QRegularExpression grupos(QStringLiteral("^([0-9]{3})*$"));
    if (!grupos.match(texto).hasMatch()) {
        throw zb::EConvertError(QStringLiteral("'%1' no es un vínculo válido").arg(texto));
    }
    const int n = std::min(static_cast<int>(texto.size() / 3), kMaxCaracteres);
    // Prefilled so that characters can be put in place out of order: 202204203 fills positions 0,
    // 2 and 1 and gives back ABC.
    QString salida(n, QChar(u' '));
    const QList<int> orden = Permutacion(n);
    for (int j = 0; j < n; ++j) {
        const int codigo = texto.mid(j * 3, 3).toInt() - kSumando;
        if (codigo < 0) {
            throw zb::EConvertError(QStringLiteral("'%1' no es un vínculo válido").arg(texto));
        }
        salida[orden.at(j)] = QChar(codigo);
    }
    return salida;
}
