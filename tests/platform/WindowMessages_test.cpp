// Window messages reach another client's window on a real X display (Xvfb), as the task administrator
// receives them; a window that does not exist is an error, not a crash.
#include "platform/WindowMessages.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

// Starts a private Xvfb for each test and holds a connection to it, the receiver, which plays the
// client that owns the target window. The code under test opens the display by name, so sender and
// receiver are separate X clients.
class WindowMessagesOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "Xvfb missing";
        // Tries displays :150 to :199 and stops at the first one that accepts a connection.
        for (int n = 150; n < 200 && !receiver; ++n) {
            display = QStringLiteral(":%1").arg(n);
            xvfb.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!xvfb.waitForStarted(5000))
                continue;
            // The display answers once the server is up; a taken number makes this Xvfb exit.
            for (int i = 0; i < 50 && !receiver && xvfb.state() == QProcess::Running; ++i) {
                // xcb_connect never returns null: a failed attempt still gives an object that has
                // to be checked for an error and released with xcb_disconnect.
                xcb_connection_t* c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
                if (!xcb_connection_has_error(c))
                    receiver = c;
                else
                    xcb_disconnect(c);
                // Fifty rounds with this pause give the server about five seconds to come up.
                QThread::msleep(100);
            }
            if (!receiver) {
                // The same QProcess is started again for the next number, which works only after
                // the previous process has ended.
                xvfb.kill();
                xvfb.waitForFinished();
            }
        }
        ASSERT_NE(receiver, nullptr) << "no virtual display";
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp skipped or failed, so there may be no
        // connection.
        if (receiver)
            xcb_disconnect(receiver);
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }

    // A window of the receiving client, which gets the client messages sent to it.
    xcb_window_t createWindow() {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(receiver)).data;
        const xcb_window_t window = xcb_generate_id(receiver);
        // No event mask is set. X delivers an event sent with an empty mask to the client that
        // created the window, so nothing has to be selected.
        xcb_create_window(receiver, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        // Without the flush the request could still sit in this client's buffer when the sender
        // looks for the window.
        xcb_flush(receiver);
        return window;
    }

    // Returns the first client message and drops other events, or null after five seconds. The
    // caller owns the event and releases it with std::free.
    xcb_client_message_event_t* waitForClientMessage() {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(receiver)) {
                // The top bit marks an event that came through SendEvent: 33 arrives as 161, and
                // 161 & 0x7f is 33 again.
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE)
                    return reinterpret_cast<xcb_client_message_event_t*>(event);
                std::free(event);
            }
            QThread::msleep(20);
        }
        return nullptr;
    }

    // The server hands out atom numbers at run time, so the test compares names. The reply is not
    // null-terminated, hence the explicit length.
    QString atomName(xcb_atom_t atom) {
        xcb_get_atom_name_reply_t* reply =
            xcb_get_atom_name_reply(receiver, xcb_get_atom_name(receiver, atom), nullptr);
        if (!reply)
            return QString();
        const QString name =
            QString::fromLatin1(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
        std::free(reply);
        return name;
    }

    QProcess xvfb;
    QString display;
    xcb_connection_t* receiver = nullptr;
};

TEST_F(WindowMessagesOnX11, MessageReachesTheWindowWithItsParameters) {
    const xcb_window_t window = createWindow();
    zb::X11WindowMessages messages(display);
    const zb::Result<void> sent = messages.send(window, 1029, 0x2a00007, 0);
    ASSERT_TRUE(sent.ok()) << sent.error().toStdString();
    xcb_client_message_event_t* event = waitForClientMessage();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->window, window);
    EXPECT_EQ(event->format, 32);
    EXPECT_EQ(atomName(event->type), QString::fromLatin1(zb::X11WindowMessages::kMessageAtom));
    // Format 32 carries five 32-bit words; the message number travels in the first and its two
    // parameters in the next two.
    EXPECT_EQ(event->data.data32[0], 1029u);
    EXPECT_EQ(event->data.data32[1], 0x2a00007u);
    EXPECT_EQ(event->data.data32[2], 0u);
    std::free(event);
}

TEST_F(WindowMessagesOnX11, UnknownWindowIsAnError) {
    zb::X11WindowMessages messages(display);
    // This test creates no window, so the id names nothing on a display that does answer.
    EXPECT_FALSE(messages.send(0x7fffff, 1029, 1, 0).ok());
    // Display 1999 lies outside the range the fixture starts, so here the connection itself fails.
    zb::X11WindowMessages nowhere(QStringLiteral(":1999"));
    EXPECT_FALSE(nowhere.send(0x7fffff, 1029, 1, 0).ok());
}

} // namespace
