/*
 * Checks two forms of the dialog service: a scripted one, which answers from prepared replies and
 * keeps what it was asked, and the Qt one, which shows a real message box. A call to the Qt one
 * blocks until its box closes, so each of those tests first posts pressWhenShown, whose timer runs
 * inside the box's own event loop, notes the captions and closes the box. What it saw reaches the
 * test through pointers to local variables, which are checked once message() has returned.
 */
#include "platform/Dialogs.h"
#include "platform/ScriptedDialogs.h"
#include "platform/core/Platform.h"
#include "support/TestApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

using namespace zb;

namespace {

// Presses the button with the given caption on the message box that is showing, once it shows.
void pressWhenShown(const QString& caption, QStringList* captionsSeen, QString* textSeen = nullptr) {
    // The zero timer cannot fire before an event loop runs, which here is the one message()
    // starts. If no message box is active yet, the function posts itself again. The pointers are
    // copied into the lambda, so the strings must outlive the box.
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            pressWhenShown(caption, captionsSeen, textSeen);
            return;
        }
        if (textSeen) {
            *textSeen = box->text();
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
        }
        // The captions are collected in a loop of their own, before any click, so the list is
        // complete even when the first button is the one pressed.
        for (QAbstractButton* button : box->buttons()) {
            captionsSeen->append(button->text());
        }
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == caption) {
                button->click();
                return;
            }
        }
        // Without this a caption that matches no button would leave the box open and the test
        // hanging.
        box->reject();
    });
}

} // namespace

TEST(ScriptedDialogs, RecordsEveryRequestAndAnswersFromTheScript) {
    ScopedService<Dialogs> dialogs(std::make_unique<ScriptedDialogs>());
    // The scope owns the object and d below reaches the same one through Platform, so calls made
    // on d show up in scripted.
    auto& scripted = static_cast<ScriptedDialogs&>(*dialogs);
    scripted.answer(DlgResult::No);

    Dialogs& d = Platform::get<Dialogs>();
    EXPECT_EQ(d.message(QStringLiteral("¿Desea continuar?"), QStringLiteral("Cierre"), DlgIcon::Question,
                        DlgButtons::YesNo),
              DlgResult::No);
    EXPECT_EQ(scripted.unanswered(), 0);
    // Past the script: the default button, and the request is counted as unanswered.
    EXPECT_EQ(d.message(QStringLiteral("Seguro"), QStringLiteral("Cierre"), DlgIcon::Warning,
                        DlgButtons::YesNoCancel, DlgResult::Cancel),
              DlgResult::Cancel);
    EXPECT_EQ(d.message(QStringLiteral("Listo"), QStringLiteral("Cierre")), DlgResult::Ok);
    // One answer was scripted and three questions were asked, which leaves two unanswered.
    EXPECT_EQ(scripted.unanswered(), 2);

    ASSERT_EQ(scripted.requests().size(), 3);
    const MessageRequest& first = scripted.requests()[0];
    EXPECT_EQ(first.text, QStringLiteral("¿Desea continuar?"));
    EXPECT_EQ(first.caption, QStringLiteral("Cierre"));
    EXPECT_EQ(first.icon, DlgIcon::Question);
    EXPECT_EQ(first.buttons, DlgButtons::YesNo);
    EXPECT_EQ(scripted.requests()[2].icon, DlgIcon::Information);
}

TEST(ScriptedDialogs, ModalDialogsGoToTheScriptedHandler) {
    zbtest::ensureApplication();
    ScriptedDialogs scripted;
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Calendario"));
    scripted.onModal([](QDialog& shown) {
        EXPECT_EQ(shown.windowTitle(), QStringLiteral("Calendario"));
        return int(QDialog::Accepted);
    });
    // The handler serves one dialog only. The second call finds none, so it returns Rejected and
    // counts as unanswered, yet both dialogs are recorded.
    EXPECT_EQ(scripted.execModal(dialog), QDialog::Accepted);
    EXPECT_EQ(scripted.execModal(dialog), QDialog::Rejected);
    EXPECT_EQ(scripted.modalDialogs(), (QStringList{"QDialog", "QDialog"}));
    EXPECT_EQ(scripted.unanswered(), 1);
}

TEST(QtDialogs, ShowsAMessageBoxWithSpanishButtonsAndReportsThePressedOne) {
    zbtest::ensureApplication();
    QtDialogs dialogs;
    QStringList captions;
    // The caption is compared with its mnemonic mark: a plain No would match nothing and the box
    // would be rejected instead.
    pressWhenShown(QStringLiteral("&No"), &captions);
    EXPECT_EQ(dialogs.message(QStringLiteral("¿Borrar?"), QStringLiteral("Cierre"), DlgIcon::Question,
                              DlgButtons::YesNoCancel),
              DlgResult::No);
    EXPECT_TRUE(captions.contains(QStringLiteral("&Sí")));
    EXPECT_TRUE(captions.contains(QStringLiteral("Cancelar")));

    captions.clear();
    pressWhenShown(QStringLiteral("(ninguno)"), &captions); // closed without a button: Escape's answer
    EXPECT_EQ(dialogs.message(QStringLiteral("¿Seguir?"), QStringLiteral("Cierre"), DlgIcon::Warning,
                              DlgButtons::OkCancel),
              DlgResult::Cancel);
    EXPECT_EQ(captions, (QStringList{"Aceptar", "Cancelar"}));
}

TEST(QtDialogs, BareCarriageReturnsBreakLinesAndMarkupIsShownAsText) {
    zbtest::ensureApplication();
    QtDialogs dialogs;
    QStringList captions;
    QString shown;
    pressWhenShown(QStringLiteral("Aceptar"), &captions, &shown);
    // A lone CR becomes one line feed, and the CR LF pair also becomes one, not two. The b tags
    // must arrive as typed, which goes with the plain text format checked in pressWhenShown.
    dialogs.message(QStringLiteral("Archivo help.ini\rNo Existe <b>en</b> el Disco\r\nDuro!!"),
                    QStringLiteral("Ayuda"));
    EXPECT_EQ(shown, QStringLiteral("Archivo help.ini\nNo Existe <b>en</b> el Disco\nDuro!!"));
}
