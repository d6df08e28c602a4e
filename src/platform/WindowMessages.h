#pragma once
// Messages to the windows of other programs of the suite (the task administrator). On Windows this is
// SendMessage; here the window is an X11 window id and the message an X11 client message (docs/platform.md,
// "Window messages"). Bringing such a window back to the user is DesktopWindows' restore.
#include "platform/core/Result.h"
#include <QString>
#include <QtGlobal>
#include <memory>

namespace zb {

class WindowMessages {
public:
    virtual ~WindowMessages() = default;
    static std::unique_ptr<WindowMessages> createDefault();

    // Delivers message number `message` with its two parameters to the window.
    [[nodiscard]] virtual Result<void> send(quintptr window, quint32 message, qintptr wParam,
                                            qintptr lParam) = 0;
};

// Over a connection of its own to an X11 display. The default service connects to the application's display
// when Qt runs on X11; under any other platform (offscreen, Wayland) every call fails with an error text.
class X11WindowMessages : public WindowMessages {
public:
    // The client message's type: an atom of this name; data.l[0] is the message number, l[1] and l[2] the
    // two parameters.
    static constexpr const char* kMessageAtom = "_ZELVAR_WINDOW_MESSAGE";

    // display: an X11 display name (":99"); empty for the environment's DISPLAY.
    explicit X11WindowMessages(const QString& display = QString());
    ~X11WindowMessages() override;
    X11WindowMessages(const X11WindowMessages&) = delete;
    X11WindowMessages& operator=(const X11WindowMessages&) = delete;

    Result<void> send(quintptr window, quint32 message, qintptr wParam, qintptr lParam) override;

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection; // null when the display could not be opened
};

} // namespace zb
