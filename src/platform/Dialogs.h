#pragma once
// Message boxes and modal dialogs. Every question and message the module puts to the user goes through this
// service, so that a test can read what was asked and answer in place of the user (ScriptedDialogs).
#include <QString>
#include <memory>

class QDialog;

namespace zb {

enum class DlgIcon { None, Information, Warning, Error, Question };
enum class DlgButtons { Ok, OkCancel, YesNo, YesNoCancel, AbortRetryIgnore, RetryCancel };
// The button pressed. Closing a box with Escape or its title bar answers Cancel where the box has it, No in
// a Yes/No box and OK in an OK box, as Windows message boxes do.
enum class DlgResult { None, Ok, Cancel, Yes, No, Abort, Retry, Ignore };

struct MessageRequest {
    QString text;
    QString caption;
    DlgIcon icon = DlgIcon::Information;
    DlgButtons buttons = DlgButtons::Ok;
    DlgResult defaultButton = DlgResult::None; // None: the first button of the set
};

// A save-file dialog: its title, the extension added to a name typed without one, and the filter in the
// suite's notation ("*.txt|Texto": pattern, then description).
struct SaveFileRequest {
    QString title;
    QString defaultExt;
    QString filter;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    static std::unique_ptr<Dialogs> createDefault();

    virtual DlgResult message(const MessageRequest& request) = 0;
    // Runs a dialog the caller built, modally; answers what QDialog::exec answers (QDialog::Accepted...).
    virtual int execModal(QDialog& dialog) = 0;
    // The file name the user confirmed; empty when the dialog was cancelled.
    virtual QString saveFileName(const SaveFileRequest& request) = 0;

    DlgResult message(const QString& text, const QString& caption, DlgIcon icon = DlgIcon::Information,
                      DlgButtons buttons = DlgButtons::Ok, DlgResult defaultButton = DlgResult::None) {
        return message(MessageRequest{text, caption, icon, buttons, defaultButton});
    }
};

// The buttons of a set, in the order they are shown.
QList<DlgResult> buttonsOf(DlgButtons buttons);

// The real service: QMessageBox with the buttons in Spanish, over the active window.
class QtDialogs : public Dialogs {
public:
    using Dialogs::message;
    DlgResult message(const MessageRequest& request) override;
    int execModal(QDialog& dialog) override;
    QString saveFileName(const SaveFileRequest& request) override;
};

} // namespace zb
