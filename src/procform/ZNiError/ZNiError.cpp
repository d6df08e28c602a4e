// libZNiError.so: the suite's default error display. PGnMostrarError shows a dialog with the program title as
// caption, the kind of error in words, its message and its details.
#include "platform/core/ZNiError.h"
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

namespace {

// A null pointer gives an empty string, so callers need no check of their own. No length is
// passed, so the text must end in a zero.
QString Text(const ZbErrorChar* text) {
    return text ? QString::fromUtf16(text) : QString();
}

QString KindInWords(const QString& kind) {
    if (kind == u"R")
        return QStringLiteral("Error de recursos del sistema");
    if (kind == u"D")
        return QStringLiteral("Error de base de datos");
    if (kind == u"C")
        return QStringLiteral("Error de conversión de datos");
    if (kind == u"G")
        return QStringLiteral("Error general");
    // The kind "X" ends here, as does an empty or unknown letter, so the heading is never blank.
    return QStringLiteral("Error de la aplicación");
}

// exec holds the caller until the user closes the dialog. The widgets and layouts become its
// children and are destroyed with it.
void Show(uintptr_t window, const QString& title, const QString& kind, const ZbErrorObject* error) {
    // find gives null when no widget of this process has the handle; the dialog then opens without
    // a parent.
    QWidget* owner = QWidget::find(static_cast<WId>(window));
    QDialog dialog(owner ? owner->window() : nullptr);
    dialog.setObjectName(QStringLiteral("DlgZNiError"));
    dialog.setWindowTitle(title.isEmpty() ? QStringLiteral("ZelvaR") : title);
    auto* layout = new QVBoxLayout(&dialog);
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(&dialog);
    icon->setPixmap(dialog.style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    head->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* kindLabel = new QLabel(KindInWords(kind), &dialog);
    kindLabel->setObjectName(QStringLiteral("LblTipo"));
    QFont bold = kindLabel->font();
    bold.setBold(true);
    kindLabel->setFont(bold);
    texts->addWidget(kindLabel);
    QString message = error ? Text(error->message) : QString();
    // The pair goes first: replacing single returns before it would turn each "\r\n" into two line
    // breaks.
    message.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    auto* messageLabel = new QLabel(message, &dialog);
    messageLabel->setObjectName(QStringLiteral("LblMensaje"));
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setWordWrap(true);
    messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(messageLabel);
    head->addLayout(texts, 1);
    layout->addLayout(head);
    auto* details = new QPlainTextEdit(&dialog);
    details->setObjectName(QStringLiteral("MemDetalles"));
    details->setReadOnly(true);
    // One arg call places the three values together, so a "%2" inside the message stays as
    // written; chained calls would replace it.
    details->setPlainText(
        QStringLiteral("Clase: %1\nTipo: %2\nMensaje: %3")
            .arg(error ? Text(error->className) : QStringLiteral("(sin objeto de error)"), kind, message));
    details->setMaximumHeight(90);
    layout->addWidget(details);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.resize(460, 220);
    dialog.exec();
}

} // namespace

extern "C" __attribute__((visibility("default"))) void
PGnMostrarError(uintptr_t window, const ZbErrorChar* title, const ZbErrorChar* kind,
                const ZbErrorObject* error, int32_t reserved) {
    (void)reserved;
    try {
        // Widgets need a QApplication. Without one, as in a console program, the message goes to
        // the error output and no dialog is tried.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            std::fprintf(stderr, "ZNiError: %s\n",
                         error ? Text(error->message).toLocal8Bit().constData() : "(sin objeto de error)");
            return;
        }
        Show(window, Text(title), Text(kind), error);
    } catch (...) {
        // The function has C linkage, so no exception may pass to its caller; a failure while
        // showing the error ends in this line.
        std::fputs("ZNiError: the error could not be shown\n", stderr);
    }
}
