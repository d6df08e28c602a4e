#include "platform/DesktopWindows.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

namespace zb {

namespace {

// Source indication 2 (a pager or similar tool): window managers grant the activation without their focus
// stealing prevention, as Windows grants SetForegroundWindow to a process that is ending its own start.
constexpr int kSourcePager = 2;

// Neutral answers for platforms without X11: 0 stands for no window, and a window is its own last
// popup. Ending the process still has to work, since endProcess may not return.
class NoDesktopWindows : public DesktopWindows {
public:
    WindowId windowOf(QWidget*) override { return 0; }
    QList<WindowId> topLevelWindows() override { return {}; }
    std::optional<QString> className(WindowId) override { return std::nullopt; }
    std::optional<QString> caption(WindowId) override { return std::nullopt; }
    WindowId lastActivePopup(WindowId window) override { return window; }
    bool isMinimized(WindowId) override { return false; }
    void bringToTop(WindowId) override {}
    void restore(WindowId) override {}
    void setForeground(WindowId) override {}
    [[noreturn]] void endProcess() override { ::_exit(0); }
};

// Takes ownership of the connection it is given and closes it in the destructor.
class X11DesktopWindows : public DesktopWindows {
public:
    explicit X11DesktopWindows(xcb_connection_t* connection) : m_connection(connection) {
        // The first call only sends the atom requests; the second waits for the replies and fills
        // m_ewmh.
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(m_connection, &m_ewmh);
        m_ready = xcb_ewmh_init_atoms_replies(&m_ewmh, cookies, nullptr) != 0;
    }
    ~X11DesktopWindows() override {
        if (m_ready)
            xcb_ewmh_connection_wipe(&m_ewmh);
        xcb_disconnect(m_connection);
    }

    WindowId windowOf(QWidget* widget) override {
        // Only under the xcb platform is winId an X window number that the other methods can use.
        if (!widget || QGuiApplication::platformName() != QLatin1String("xcb"))
            return 0;
        // A child widget yields the number of the top-level window that contains it.
        return WindowId(widget->window()->winId());
    }

    QList<WindowId> topLevelWindows() override {
        QList<WindowId> windows;
        // Without the atoms the result is empty, and the fallback below is not tried either.
        if (!m_ready)
            return windows;
        xcb_ewmh_get_windows_reply_t list;
        // The window manager's own list for screen 0 comes first. The numbers are copied out
        // before the reply that holds them is wiped.
        if (xcb_ewmh_get_client_list_reply(&m_ewmh, xcb_ewmh_get_client_list(&m_ewmh, 0), &list, nullptr)) {
            for (uint32_t i = 0; i < list.windows_len; ++i)
                windows.append(list.windows[i]);
            xcb_ewmh_get_windows_reply_wipe(&list);
            return windows;
        }
        // No window manager: the root's children, bottom first.
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, root()), nullptr);
        if (tree) {
            // The children array lies inside the reply, so it is read before the free and not
            // released separately.
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
                windows.append(children[i]);
            free(tree);
        }
        return windows;
    }

    // WM_CLASS holds an instance name and a class name; the class name is returned. A window whose
    // property cannot be read gives nullopt, which differs from an empty name.
    std::optional<QString> className(WindowId window) override {
        xcb_icccm_get_wm_class_reply_t wmClass;
        if (!xcb_icccm_get_wm_class_reply(
                m_connection, xcb_icccm_get_wm_class(m_connection, xcb_window_t(window)), &wmClass, nullptr))
            return std::nullopt;
        const QString name = QString::fromLocal8Bit(wmClass.class_name);
        xcb_icccm_get_wm_class_reply_wipe(&wmClass);
        return name;
    }

    // Tries the UTF-8 EWMH title first, then the older WM_NAME, which is decoded in the local
    // encoding. Both texts come with a length and are not read as zero-terminated strings.
    std::optional<QString> caption(WindowId window) override {
        if (m_ready) {
            xcb_ewmh_get_utf8_strings_reply_t name;
            if (xcb_ewmh_get_wm_name_reply(&m_ewmh, xcb_ewmh_get_wm_name(&m_ewmh, xcb_window_t(window)),
                                           &name, nullptr)) {
                const QString text = QString::fromUtf8(name.strings, int(name.strings_len));
                xcb_ewmh_get_utf8_strings_reply_wipe(&name);
                return text;
            }
        }
        xcb_icccm_get_text_property_reply_t name;
        if (!xcb_icccm_get_wm_name_reply(
                m_connection, xcb_icccm_get_wm_name(m_connection, xcb_window_t(window)), &name, nullptr))
            return std::nullopt;
        const QString text = QString::fromLocal8Bit(name.name, int(name.name_len));
        xcb_icccm_get_text_property_reply_wipe(&name);
        return text;
    }

    // Looks for windows that name this one as their direct owner. With A at the bottom and B and C
    // both transient for A, A gives C. If C belongs to B instead, A gives B, as chains are not
    // followed. With no match the window itself comes back.
    WindowId lastActivePopup(WindowId window) override {
        WindowId popup = window;
        if (!m_ready)
            return popup;
        xcb_ewmh_get_windows_reply_t stacking;
        if (!xcb_ewmh_get_client_list_stacking_reply(&m_ewmh, xcb_ewmh_get_client_list_stacking(&m_ewmh, 0),
                                                     &stacking, nullptr))
            return popup;
        for (uint32_t i = 0; i < stacking.windows_len; ++i) { // bottom to top: the last match is topmost
            // A window without the transient hint makes the query fail, which counts as no match.
            xcb_window_t owner = XCB_NONE;
            if (xcb_icccm_get_wm_transient_for_reply(
                    m_connection, xcb_icccm_get_wm_transient_for(m_connection, stacking.windows[i]), &owner,
                    nullptr) &&
                owner == xcb_window_t(window))
                popup = stacking.windows[i];
        }
        xcb_ewmh_get_windows_reply_wipe(&stacking);
        return popup;
    }

    // Minimised is read from the hidden state among the window's EWMH states; a state that cannot
    // be read counts as not minimised.
    bool isMinimized(WindowId window) override {
        if (!m_ready)
            return false;
        xcb_ewmh_get_atoms_reply_t state;
        if (!xcb_ewmh_get_wm_state_reply(&m_ewmh, xcb_ewmh_get_wm_state(&m_ewmh, xcb_window_t(window)),
                                         &state, nullptr))
            return false;
        bool hidden = false;
        for (uint32_t i = 0; i < state.atoms_len; ++i)
            hidden = hidden || state.atoms[i] == m_ewmh._NET_WM_STATE_HIDDEN;
        xcb_ewmh_get_atoms_reply_wipe(&state);
        return hidden;
    }

    void bringToTop(WindowId window) override {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        // The restack is asked of the window manager, and the direct request below is sent even
        // when the EWMH atoms are not available.
        if (m_ready)
            xcb_ewmh_request_restack_window(&m_ewmh, 0, xcb_window_t(window), XCB_NONE, XCB_STACK_MODE_ABOVE);
        xcb_configure_window(m_connection, xcb_window_t(window), XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_flush(m_connection);
    }

    // A minimised window is mapped again; the activation then restores and focuses it.
    void restore(WindowId window) override {
        // Mapping a window that is already mapped has no effect. The request is still buffered
        // here and goes out with the round trip in setForeground.
        xcb_map_window(m_connection, xcb_window_t(window));
        setForeground(window);
    }

    // Returns once the display has handled the request; the window manager may carry out the
    // activation later.
    void setForeground(WindowId window) override {
        if (m_ready)
            xcb_ewmh_request_change_active_window(&m_ewmh, 0, xcb_window_t(window),
                                                  xcb_ewmh_client_source_type_t(kSourcePager),
                                                  XCB_CURRENT_TIME, XCB_NONE);
        syncDisplay();
    }

    [[noreturn]] void endProcess() override {
        // _exit runs no destructors or exit handlers, so requests still in the buffer would be
        // lost without this wait.
        syncDisplay();
        ::_exit(0);
    }

private:
    // The first screen of the display, matching the screen number 0 passed to the EWMH calls.
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root; }
    // Waits until the display has handled every request sent so far.
    void syncDisplay() {
        // The focus itself is not used. Requests of one connection are handled in order, so this
        // reply proves that the earlier ones are done; a null reply is harmless to free.
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    xcb_connection_t* m_connection;
    xcb_ewmh_connection_t m_ewmh{};
    bool m_ready = false;
};

} // namespace

// Call this once the application object exists, because the platform name is not known before.
std::unique_ptr<DesktopWindows> DesktopWindows::createDefault() {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(connection))
            return std::make_unique<X11DesktopWindows>(connection);
        // xcb_connect returns an object even when it fails, and that object must be released too
        // before falling back.
        xcb_disconnect(connection);
    }
    return std::make_unique<NoDesktopWindows>();
}

} // namespace zb
