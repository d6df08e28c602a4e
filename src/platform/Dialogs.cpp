/*
 * Puts message boxes, caller-built dialogs and save-file dialogs on the screen with Qt and turns
 * what the user did into the module's own result types. The kButtons table ties a DlgResult to its
 * Qt standard button and caption; it is read both when a box is filled and when the pressed button
 * is translated back. The three entry points hold a ModalScope while the dialog's event loop runs,
 * and return once the dialog has closed.
 */
#include "platform/Dialogs.h"
#include "platform/core/Application.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace zb {

namespace {

struct ButtonInfo {
    DlgResult result;
    QMessageBox::StandardButton standard;
    const char* text;
};

// The captions a Spanish Windows gives its message-box buttons.
constexpr ButtonInfo kButtons[] = {
    {DlgResult::Ok, QMessageBox::Ok, "Aceptar"},
    {DlgResult::Cancel, QMessageBox::Cancel, "Cancelar"},
    {DlgResult::Yes, QMessageBox::Yes, "&Sí"},
    {DlgResult::No, QMessageBox::No, "&No"},
    {DlgResult::Abort, QMessageBox::Abort, "&Anular"},
    {DlgResult::Retry, QMessageBox::Retry, "&Reintentar"},
    {DlgResult::Ignore, QMessageBox::Ignore, "&Omitir"},
};

// A result without a row, such as DlgResult::None, falls back to the first row, Ok, so the
// reference returned points into the static table in every case.
const ButtonInfo& infoOf(DlgResult result) {
    for (const ButtonInfo& info : kButtons) {
        if (info.result == result) {
            return info;
        }
    }
    return kButtons[0];
}

QMessageBox::Icon iconOf(DlgIcon icon) {
    switch (icon) {
    case DlgIcon::Information:
        return QMessageBox::Information;
    case DlgIcon::Warning:
        return QMessageBox::Warning;
    case DlgIcon::Error:
        return QMessageBox::Critical;
    case DlgIcon::Question:
        return QMessageBox::Question;
    case DlgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// Tries Cancel, then No, then Ok: YesNoCancel gives Cancel and YesNo gives No. AbortRetryIgnore
// holds none of the three and gives None.
DlgResult escapeAnswer(const QList<DlgResult>& buttons) {
    for (const DlgResult candidate : {DlgResult::Cancel, DlgResult::No, DlgResult::Ok}) {
        if (buttons.contains(candidate)) {
            return candidate;
        }
    }
    return DlgResult::None;
}

} // namespace

std::unique_ptr<Dialogs> Dialogs::createDefault() {
    return std::make_unique<QtDialogs>();
}

// The list is never empty, even for a value outside the enumeration; callers rely on this when
// they take constFirst() without a check.
QList<DlgResult> buttonsOf(DlgButtons buttons) {
    switch (buttons) {
    case DlgButtons::Ok:
        return {DlgResult::Ok};
    case DlgButtons::OkCancel:
        return {DlgResult::Ok, DlgResult::Cancel};
    case DlgButtons::YesNo:
        return {DlgResult::Yes, DlgResult::No};
    case DlgButtons::YesNoCancel:
        return {DlgResult::Yes, DlgResult::No, DlgResult::Cancel};
    case DlgButtons::AbortRetryIgnore:
        return {DlgResult::Abort, DlgResult::Retry, DlgResult::Ignore};
    case DlgButtons::RetryCancel:
        return {DlgResult::Retry, DlgResult::Cancel};
    }
    return {DlgResult::Ok};
}

DlgResult QtDialogs::message(const MessageRequest& request) {
    // An open modal dialog is preferred as parent, so that the new box stacks over it and not over
    // a window it blocks.
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) {
        parent = QApplication::activeWindow();
    }
    // The suite's texts break lines with a bare CR; they are shown as plain text, never as markup, since
    // many carry server error texts.
    QString text = request.text;
    // The pair has to be replaced first; in the other order each CR LF would become two line feeds
    // and show an empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(iconOf(request.icon), request.caption, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    const QList<DlgResult> buttons = buttonsOf(request.buttons);
    for (const DlgResult result : buttons) {
        const ButtonInfo& info = infoOf(result);
        QPushButton* button = box.addButton(info.standard);
        button->setText(QString::fromUtf8(info.text));
    }
    // A default outside the set, None included, gives way to the first button: RetryCancel with
    // None preselects Retry.
    const DlgResult preferred =
        buttons.contains(request.defaultButton) ? request.defaultButton : buttons.constFirst();
    box.setDefaultButton(infoOf(preferred).standard);
    // For AbortRetryIgnore the None from escapeAnswer maps to the Ok row; the box has no such
    // button, so button() returns null and the choice is left to Qt.
    box.setEscapeButton(box.button(infoOf(escapeAnswer(buttons)).standard));
    const ModalScope modal;
    // The buttons were added as standard ones, so exec() returns a StandardButton value that the
    // table can turn back into a DlgResult.
    const int pressed = box.exec();
    for (const DlgResult result : buttons) {
        if (infoOf(result).standard == pressed) {
            return result;
        }
    }
    return escapeAnswer(buttons);
}

int QtDialogs::execModal(QDialog& dialog) {
    const ModalScope modal;
    return dialog.exec();
}

QString QtDialogs::saveFileName(const SaveFileRequest& request) {
    // "*.txt|Texto" is pattern then description; Qt writes "Texto (*.txt)".
    const QString pattern = request.filter.section(u'|', 0, 0);
    const QString description = request.filter.section(u'|', 1, 1);
    QFileDialog dialog(QApplication::activeWindow(), request.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(request.defaultExt);
    // The two-argument arg() fills both places in one pass, so a "%2" inside the description stays
    // as it is.
    dialog.setNameFilter(QStringLiteral("%1 (%2)").arg(description, pattern));
    const ModalScope modal;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace zb
