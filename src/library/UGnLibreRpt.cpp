// The error report of TDtmGnLibre: the run's client list and its GN_DLOGE rows under the company's header,
// drawn with QPainter on any paged device (a PDF file, or the printer of the print preview).
#include "library/UGnLibre.h"

#include "data/ClientDataSet.h"
#include "data/DataPacketXml.h"
#include "data/USClientDataSet.h"
#include "platform/Dialogs.h"
#include "platform/core/Clock.h"
#include "platform/core/Errors.h"
#include "platform/core/Platform.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTextDocument>

namespace {

constexpr double kAnchoPagina = 215.9; // Letter, portrait, millimetres
constexpr double kMargen = 10;
// 215.9 less two margins of 10 gives 195.9 mm, the width at which entries wrap and which the
// shading spans. The rightmost frames of encabezado and pie are placed by hand and end at 196 (170
// + 26 and 160 + 36), so a change of margin means moving those numbers too.
constexpr double kAnchoUtil = kAnchoPagina - 2 * kMargen;
constexpr double kAltoEncabezado = 25;
constexpr double kAltoPie = 4;
constexpr double kAltoLinea = 6;
const QColor kSombra(233, 233, 233);
const QString kLeyenda = QStringLiteral("Nimbro Software");

// The markup an entry may carry: bold, italics, underline and line breaks. Everything else is text.
QString htmlDeEntrada(const QString& texto) {
    // Escaping comes first, so whatever the entry holds is plain text; the two replacements then
    // turn back just the tags they recognise. In the other order the restored tags would be
    // escaped as well.
    QString html = texto.toHtmlEscaped();
    // A tag matches only when nothing but its letter stands between the brackets, in either case,
    // so one with attributes stays visible as text.
    static const QRegularExpression etiquetas(QStringLiteral("&lt;(/?)(b|i|u)&gt;"),
                                              QRegularExpression::CaseInsensitiveOption);
    html.replace(etiquetas, QStringLiteral("<\\1\\2>"));
    // The carriage return and line feed pair is tried before each of them alone, so a Windows line
    // end gives one break and not two.
    static const QRegularExpression saltos(QStringLiteral("&lt;br\\s*/?&gt;|\\r\\n|\\n|\\r"),
                                           QRegularExpression::CaseInsensitiveOption);
    html.replace(saltos, QStringLiteral("<br/>"));
    // Blanks count: the code and its message are two blanks apart.
    return QStringLiteral("<span style=\"white-space: pre-wrap\">") + html + QStringLiteral("</span>");
}

// Draws in millimetres from the top left corner of the printable area.
class Pagina {
public:
    // The scale is device dots per millimetre, taken from the horizontal resolution and used for
    // both axes: at 254 dpi it is 10, so Px(6) is 60. The page layout must be set before this
    // runs, because the printable height is read once here.
    Pagina(QPainter& painter, QPagedPaintDevice& dispositivo)
        : m_painter(painter), m_dispositivo(dispositivo), m_escala(dispositivo.logicalDpiX() / 25.4),
          m_alto(dispositivo.pageLayout().paintRect(QPageLayout::Millimeter).height()) {}

    double Alto() const { return m_alto; }
    double Px(double mm) const { return mm * m_escala; }
    QRectF Rect(double x, double y, double w, double h) const { return {Px(x), Px(y), Px(w), Px(h)}; }

    void Texto(double x, double y, double w, double h, const QString& texto, double puntos, bool negrita,
               Qt::Alignment alineacion = Qt::AlignLeft | Qt::AlignTop, bool cursiva = false) {
        QFont fuente(QStringLiteral("Arial"));
        fuente.setPointSizeF(puntos);
        fuente.setBold(negrita);
        fuente.setItalic(cursiva);
        m_painter.setFont(fuente);
        m_painter.drawText(Rect(x, y, w, h), int(alineacion) | Qt::TextWordWrap, texto);
    }

    // Height in millimetres that a text needs in a frame of width w.
    double AltoTexto(double w, const QString& texto, double puntos, bool negrita) {
        // The font must match the one Texto uses for the same size and weight, or the measured
        // height will not fit what is drawn.
        QFont fuente(QStringLiteral("Arial"));
        fuente.setPointSizeF(puntos);
        fuente.setBold(negrita);
        // Measured against the output device, since a point size covers a different number of dots
        // on each one. The frame is practically endless downwards, so only its width shapes the
        // result, which is then turned back into millimetres.
        const QFontMetricsF medidas(fuente, &m_dispositivo);
        return medidas.boundingRect(QRectF(0, 0, Px(w), 1e9), Qt::TextWordWrap, texto).height() / m_escala;
    }

    // Lays the entry out in the one document that the page object owns. The next call overwrites
    // it, so the caller must measure and draw before asking for another, and must not delete it.
    QTextDocument* Documento(const QString& entrada) {
        m_documento.setDefaultFont([] {
            QFont f(QStringLiteral("Arial"));
            f.setPointSizeF(8);
            return f;
        }());
        // With the target as paint device, the layout's sizes come out in its dots, which is what
        // Px gives for the text width and what detalle divides by.
        m_documento.documentLayout()->setPaintDevice(&m_dispositivo);
        m_documento.setDocumentMargin(0);
        m_documento.setHtml(htmlDeEntrada(entrada));
        m_documento.setTextWidth(Px(kAnchoUtil));
        return &m_documento;
    }

    QPainter& Painter() { return m_painter; }

private:
    QPainter& m_painter;
    QPagedPaintDevice& m_dispositivo;
    double m_escala;
    double m_alto;
    QTextDocument m_documento;
};

// A null or closed set, or a missing column, gives an empty string, so the header can be drawn
// without company data.
QString valorCampo(TClientDataSet* datos, const char* campo) {
    if (!datos || !datos->Active())
        return QString();
    TField* f = datos->FindField(QString::fromLatin1(campo));
    return f ? f->AsString().trimmed() : QString();
}

} // namespace

// Supplies the report's variables by name. A name that is not listed leaves Value as the caller
// passed it, and a title of exactly one blank is replaced by the default one.
void TDtmGnLibre::RptErroresGetValue(const QString& VarName, QVariant& Value) const {
    if (VarName == QLatin1String("gStCodUsua"))
        Value = gStCodUsua;
    else if (VarName == QLatin1String("gStNomProg"))
        Value = gStCodProg;
    else if (VarName == QLatin1String("gStTituloReporte"))
        Value = gStTituloRpt == QLatin1String(" ") ? QStringLiteral("Reporte Errores") : gStTituloRpt;
    else if (VarName == QLatin1String("gStRptDefinicion"))
        Value = gStRptDefinicion;
}

// Appends the texts of an XML data packet to the client list. Both checks throw before the list is
// touched, so a packet that cannot be read or lacks the column adds nothing.
void TDtmGnLibre::CopiarErrores(const QString& pStErrores) {
    const zb::Result<TDataPacketContent> paquete = DataPacketXml::Read(pStErrores.toUtf8());
    if (!paquete)
        throw zb::EDatabaseError(paquete.error());
    int columna = -1;
    for (int i = 0; i < paquete->fields.size(); ++i) {
        if (paquete->fields[i].name.compare(QLatin1String("TEX_EROR"), Qt::CaseInsensitive) == 0)
            columna = i;
    }
    if (columna < 0)
        throw zb::EDatabaseError(QStringLiteral("CdsRptErrorAux: No se encontró el campo 'TEX_EROR'"));
    TClientDataSet* lista = CdsRptErrores();
    for (const TDataPacketRow& fila : paquete->rows) {
        // A packet can still carry rows marked as deleted; they are not errors to report.
        if (fila.state == TDataPacketRow::State::Deleted)
            continue;
        lista->Append();
        // Text past 1024 characters is cut off here.
        lista->FieldByName(QStringLiteral("TXT_ERRO"))
            ->SetAsString(fila.values.value(columna).toString().left(1024));
        lista->Post();
    }
}

// Loads the log rows of one session for the current company. The set is closed first so that Open
// runs again with the new server and parameters; without a company set the server is null.
void TDtmGnLibre::PrepararRptError(qint32 pInSessionID, TClientDataSet* pQryGnEmpre) {
    SClientDataSet& dloge = *m_qryGnDloge;
    dloge.Close();
    dloge.SetRemoteServer(pQryGnEmpre ? pQryGnEmpre->RemoteServer() : nullptr);
    dloge.ParamByName(QStringLiteral("PSM_COD_EMPR"))->SetAsInteger(gSmCodigoEmpresa);
    dloge.ParamByName(QStringLiteral("PIN_RMT_LOGP"))->SetAsInteger(pInSessionID);
    dloge.Open();
    CdsRptErrores();
}

// The rows are read once, before the preview opens; each repaint walks the same sets again from
// their first row. The lambda keeps the raw company pointer, so that set must outlive the modal
// dialog.
void TDtmGnLibre::GenerarRptError(qint32 pInSessionID, TClientDataSet* pQryGnEmpre, bool pBoCliente) {
    Q_UNUSED(pBoCliente);
    PrepararRptError(pInSessionID, pQryGnEmpre);
    QPrinter impresora(QPrinter::HighResolution);
    impresora.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                        QMarginsF(kMargen, kMargen, kMargen, kMargen),
                                        QPageLayout::Millimeter));
    QPrintPreviewDialog vista(&impresora);
    vista.setWindowTitle(gStTituloRpt.trimmed().isEmpty() ? QStringLiteral("Reporte Errores") : gStTituloRpt);
    // Every showing prepares the pages anew.
    connect(&vista, &QPrintPreviewDialog::paintRequested, this,
            [this, pQryGnEmpre](QPrinter* p) { DibujarRptError(*p, pQryGnEmpre); });
    zb::Platform::get<zb::Dialogs>().execModal(vista);
}

void TDtmGnLibre::ExportarRptError(qint32 pInSessionID, TClientDataSet* pQryGnEmpre,
                                   const QString& pStArchivo) {
    PrepararRptError(pInSessionID, pQryGnEmpre);
    QPdfWriter pdf(pStArchivo);
    // The layout has to be in place before DibujarRptError, which starts the painter and takes the
    // page height from it.
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                  QMarginsF(kMargen, kMargen, kMargen, kMargen), QPageLayout::Millimeter));
    pdf.setTitle(gStTituloRpt);
    DibujarRptError(pdf, pQryGnEmpre);
}

// Draws the whole report in one pass. The lambdas share y, the next free height in millimetres,
// and numero, the page count; encabezado resets the first and raises the second. With no rows at
// all, one page with header and footer still comes out.
void TDtmGnLibre::DibujarRptError(QPagedPaintDevice& pDispositivo, TClientDataSet* pQryGnEmpre) {
    QVariant titulo, definicion, usuario, programa;
    RptErroresGetValue(QStringLiteral("gStTituloReporte"), titulo);
    RptErroresGetValue(QStringLiteral("gStRptDefinicion"), definicion);
    RptErroresGetValue(QStringLiteral("gStCodUsua"), usuario);
    RptErroresGetValue(QStringLiteral("gStNomProg"), programa);
    // Read once, so every page shows the same date and time.
    const QDateTime ahora = zb::Platform::get<zb::Clock>().now();
    const QImage logo = [&] {
        TField* f = pQryGnEmpre && pQryGnEmpre->Active() ? pQryGnEmpre->FindField(QStringLiteral("BMP_REPO"))
                                                         : nullptr;
        // Bytes that QImage cannot decode also give a null image, and encabezado then leaves the
        // logo's place blank.
        return f && !f->IsNull() ? QImage::fromData(f->Value().toByteArray()) : QImage();
    }();
    const QString empresa = valorCampo(pQryGnEmpre, "NOM_EMPR");
    const QString nit = valorCampo(pQryGnEmpre, "NIT_EMPR");

    QPainter painter(&pDispositivo);
    Pagina pagina(painter, pDispositivo);
    int numero = 0;
    double y = 0;
    const auto encabezado = [&] {
        ++numero;
        if (!logo.isNull()) {
            const QRectF marco = pagina.Rect(0, 0, 40, kAltoEncabezado);
            // The logo keeps its proportions and is centred in its 40 by 25 mm box: one of 200 by
            // 100 pixels becomes 40 by 20 mm, with 2.5 mm free above and below.
            const QSizeF tam = QSizeF(logo.size()).scaled(marco.size(), Qt::KeepAspectRatio);
            painter.drawImage(QRectF(marco.center() - QPointF(tam.width() / 2, tam.height() / 2), tam), logo);
        }
        const double altoNombre = std::max(5.0, pagina.AltoTexto(120, empresa, 10, true));
        pagina.Texto(40, 3, 120, altoNombre, empresa, 10, true);
        pagina.Texto(110, std::max(8.0, 3 + altoNombre), 50, 4, QStringLiteral("NIT: ") + nit, 8, true);
        pagina.Texto(40, 12, 120, 4, titulo.toString(), 8, true);
        pagina.Texto(40, 16, 120, 4, definicion.toString(), 8, true);
        const QLocale local;
        pagina.Texto(170, 8, 26, 4, QStringLiteral("Página: %1").arg(numero), 6, true,
                     Qt::AlignLeft | Qt::AlignVCenter);
        pagina.Texto(170, 12, 26, 4,
                     QStringLiteral("Fecha: ") + local.toString(ahora.date(), QLocale::ShortFormat), 6, true,
                     Qt::AlignLeft | Qt::AlignVCenter);
        pagina.Texto(170, 16, 26, 4,
                     QStringLiteral("Hora: ") + ahora.time().toString(QStringLiteral("HH:mm:ss")), 6, true,
                     Qt::AlignLeft | Qt::AlignVCenter);
        // Entries start at 25 mm unless a long company name pushes them down: a name 20 mm high
        // puts the NIT at 23 to 27 and the first entry at 28.
        y = std::max(kAltoEncabezado, 3 + altoNombre + 5);
    };
    const auto pie = [&] {
        const double py = pagina.Alto() - kAltoPie;
        pagina.Texto(0, py, 40, kAltoPie, QStringLiteral("ZelvaR: ") + programa.toString(), 8, false,
                     Qt::AlignRight | Qt::AlignVCenter);
        pagina.Texto(60, py, 50, kAltoPie, QStringLiteral("Usuario: ") + usuario.toString(), 8, false,
                     Qt::AlignLeft | Qt::AlignVCenter);
        pagina.Texto(110, py, 50, kAltoPie, QStringLiteral("Zelvar by Nimbro"), 8, false,
                     Qt::AlignLeft | Qt::AlignVCenter);
        pagina.Texto(160, py, 36, kAltoPie, kLeyenda, 8, false, Qt::AlignLeft | Qt::AlignVCenter, true);
    };
    int linea = 0;
    const auto detalle = [&](const QString& entrada) {
        QTextDocument* doc = pagina.Documento(entrada);
        // The document's height goes from dots back to millimetres, plus the 1 mm left above the
        // text. A text of 9 mm takes 10, and a short one takes the minimum of 6.
        const double alto = std::max(kAltoLinea, doc->size().height() / pagina.Px(1) + 1);
        // An entry is moved whole to the next page, never split. On Letter the limit is about
        // 259.4 - 4 = 255.4 mm, so an entry of 6 at y = 250 breaks. The second test keeps an entry
        // taller than the page from leaving an empty page before it when y is still 25.
        if (y + alto > pagina.Alto() - kAltoPie && y > kAltoEncabezado) {
            pie();
            pDispositivo.newPage();
            encabezado();
        }
        ++linea;
        // The shade is painted before the text, which would otherwise be covered. The count runs
        // on across pages.
        if (linea % 2 == 1)
            painter.fillRect(pagina.Rect(0, y, kAnchoUtil, alto), kSombra);
        // drawContents paints from the painter's origin, so the origin is moved to the entry and
        // then put back for the rest of the page, which uses page coordinates.
        painter.save();
        painter.translate(0, pagina.Px(y + 1));
        doc->drawContents(&painter);
        painter.restore();
        y += alto;
    };

    encabezado();
    TClientDataSet* lista = CdsRptErrores();
    for (lista->First(); !lista->Eof(); lista->Next())
        detalle(lista->FieldByName(QStringLiteral("TXT_ERRO"))->AsString());
    SClientDataSet& dloge = *m_qryGnDloge;
    linea = 0; // each band shades its own odd lines
    if (dloge.Active()) {
        for (dloge.First(); !dloge.Eof(); dloge.Next())
            detalle(dloge.FieldByName(QStringLiteral("TXT_ERRO"))->AsString());
    }
    // Full pages get their footer in detalle before the break; the last page gets it here.
    pie();
}
