#pragma once
// The desktop's top-level windows: the stand-in for the Windows window enumeration and activation calls. The
// real service speaks X11 through xcb with the EWMH and ICCCM conventions (the window manager's client list,
// WM_CLASS, _NET_WM_NAME, WM_TRANSIENT_FOR, _NET_WM_STATE, _NET_ACTIVE_WINDOW); under any other Qt platform
// (offscreen, Wayland) it sees no window at all.
#include <QList>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

class QWidget;

namespace zb {

class DesktopWindows {
public:
    using WindowId = quint64;

    virtual ~DesktopWindows() = default;
    static std::unique_ptr<DesktopWindows> createDefault();

    // The native window of a top-level widget of this process, 0 when it has none on this desktop.
    virtual WindowId windowOf(QWidget* widget) = 0;
    // Every managed top-level window, oldest first.
    virtual QList<WindowId> topLevelWindows() = 0;
    // Empty when the property cannot be read (the window is gone, or never had one).
    virtual std::optional<QString> className(WindowId window) = 0;
    virtual std::optional<QString> caption(WindowId window) = 0;
    // The topmost window transient for the given one, or the window itself.
    virtual WindowId lastActivePopup(WindowId window) = 0;
    virtual bool isMinimized(WindowId window) = 0;
    // Asks the window manager to raise the window, or to restore it (also from minimised) and give it the
    // focus; the requests reach the display before the call returns.
    virtual void bringToTop(WindowId window) = 0;
    virtual void restore(WindowId window) = 0;
    virtual void setForeground(WindowId window) = 0;
    // Ends this process at once, as the platform's halt does: no clean-up, no event loop.
    [[noreturn]] virtual void endProcess() = 0;
};

} // namespace zb
