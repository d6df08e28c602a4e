/*
 * Turns a list of notes into one HTML document and outputs it twice, first as a PDF file and then
 * in a modal print preview. The exported entry converts its UTF-16 arguments and passes them to
 * imprimir, which opens a dataset on the given server and lets html walk it from the first record
 * to the last. Dataset, document and preview are locals of that one call, so nothing is kept
 * between prints.
 */
#include "notes/ZNiNota/ZNiNota.h"
#include "data/ClientDataSet.h"
#include "notes/NotasSql.h"
#include <QDir>
#include <QMessageBox>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTextDocument>

namespace {

// A null pointer counts as empty text; otherwise the characters are read up to the terminating
// zero.
QString text(const char16_t* value) {
    return value ? QString::fromUtf16(value) : QString();
}

// A field that is missing or null gives empty text. The result is already HTML-escaped, so callers
// may add markup around it but must not escape it again.
QString value(const TDataSet& notas, const QString& name) {
    TField* f = notas.FindField(name);
    return f && !f->IsNull() ? f->DisplayText().trimmed().toHtmlEscaped() : QString();
}

// Indexed by the number in PRI_ALER: 0 is Alta, 1 Media, 2 Baja.
const char* const kPrioridades[] = {"Alta", "Media", "Baja"};

// The notes as one document: a heading for the form, then per note its subject, its facts, its lines and
// its text.
QString html(TDataSet& notas, const QString& forma, const QString& campo, const QString& tema) {
    QString out = QStringLiteral("<h2>Notas de %1</h2>").arg(forma.toHtmlEscaped());
    if (!campo.isEmpty()) {
        out += QStringLiteral("<p>%1: %2</p>").arg(campo.toHtmlEscaped(), tema.toHtmlEscaped());
    }
    // Walking the list moves the dataset's own cursor, which is left at the end.
    for (notas.First(); !notas.Eof(); notas.Next()) {
        const auto v = [&](const char* name) { return value(notas, QLatin1String(name)); };
        // A single arg() call fills all five places in one pass, so a "%1" typed in a note's
        // subject stays as text.
        out += QStringLiteral("<h3>Nota %1: %2</h3><p>Fecha Nota: %3 &nbsp; Usuario: %4 &nbsp; Tipo: %5</p>")
                   .arg(v("RMT_NOTA"), v("TEM_NOTA"), v("FEC_NOTA"), v("USU_NOTA"),
                        v("TIP_ALER") == QLatin1String("G") ? QStringLiteral("Genérica")
                                                            : QStringLiteral("Usuario"));
        if (v("ALE_NOTA") == QLatin1String("S")) {
            const int prioridad = v("PRI_ALER").toInt();
            // The range test guards the table: a priority of 1 prints Media, while 3 or -1 prints
            // a blank instead of reading outside the array.
            out +=
                QStringLiteral("<p>Alerta: Fecha %1 &nbsp; Prioridad %2 &nbsp; Cumplida %3</p>")
                    .arg(v("FEC_ALER"),
                         prioridad >= 0 && prioridad < 3 ? QLatin1String(kPrioridades[prioridad]) : QString(),
                         v("CUM_ALER"));
        }
        out += QStringLiteral("<p>");
        for (int i = 1; i <= 5; ++i) {
            const QString linea = value(notas, QStringLiteral("DES_NOT%1").arg(i));
            if (!linea.isEmpty()) {
                // The number goes in before the line's text, so a percent sign in that text is not
                // taken for a placeholder.
                out += QStringLiteral("%1: %2<br/>").arg(i).arg(linea);
            }
        }
        out += QStringLiteral("</p>");
        const QString memo = v("LIT_NOTA");
        if (!memo.isEmpty()) {
            // HTML would collapse the line breaks. They become tags here, after the escaping done
            // in value, or the tags themselves would show as text.
            out += QStringLiteral("<p>Texto:<br/>%1</p>")
                       .arg(QString(memo).replace(QLatin1Char('\n'), QStringLiteral("<br/>")));
        }
    }
    if (notas.IsEmpty()) {
        out += QStringLiteral("<p>No hay notas.</p>");
    }
    return out;
}

// The temporary file of a form's notes; the form name keeps only letters, digits, '-' and '_'.
QString pdfPath(const QString& forma) {
    QString safe = forma;
    // For example "Frm.Notas 1" gives "Notas-Frm_Notas_1.pdf". The path depends on the form alone,
    // so a later print of that form replaces the file.
    safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    return QDir::temp().filePath(QStringLiteral("Notas-%1.pdf").arg(safe));
}

void imprimir(QWidget* parent, IProviderServer* servidor, const QString& usuario, const QString& forma,
              const QString& campo, const QString& tema, const QString& sql) {
    TClientDataSet notas;
    notas.SetName(QStringLiteral("QryGnNotas"));
    notas.SetRemoteServer(servidor);
    notas.SetProviderName(QStringLiteral("DtsPGnNotas"));
    notas.SetCommandText(sql);
    // The values are bound after the statement is set and before Open, which runs the query with
    // them.
    NotasSql::BindList(notas, usuario, forma, campo, tema);
    notas.Open();
    QTextDocument document;
    QFont font = document.defaultFont();
    font.setPointSize(11);
    document.setDefaultFont(font);
    document.setHtml(html(notas, forma, campo, tema));
    QPdfWriter pdf(pdfPath(forma));
    pdf.setTitle(QStringLiteral("Notas de %1").arg(forma));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    document.print(&pdf);
    QPrintPreviewDialog preview(parent);
    preview.setWindowTitle(QStringLiteral("Notas"));
    // The preview asks for painting while exec runs, possibly several times. The document is
    // captured by reference and must therefore be declared before the preview, to outlive it.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&document](QPrinter* printer) { document.print(printer); });
    preview.exec();
}

} // namespace

// The handle is a QWidget pointer carried as an integer, with 0 meaning no parent. The catch
// matters because an exception leaving a noexcept function would end the whole program.
void PImprimirNota(quintptr pHandle, IProviderServer* pServidor, const char16_t* pUsuario,
                   const char16_t* pForma, const char16_t* pCampo, const char16_t* pTema, const char16_t*,
                   const char16_t* pSql) noexcept {
    QWidget* parent = reinterpret_cast<QWidget*>(pHandle);
    try {
        imprimir(parent, pServidor, text(pUsuario), text(pForma), text(pCampo), text(pTema), text(pSql));
    } catch (const std::exception& e) {
        QMessageBox::critical(parent, QStringLiteral("Notas"), QString::fromUtf8(e.what()));
    }
}
