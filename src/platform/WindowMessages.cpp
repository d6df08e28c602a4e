#include "platform/WindowMessages.h"
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace zb {

namespace {

xcb_connection_t* X11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<quint16>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Sends a 32-bit client message; the errors of a checked request tell an unknown window.
Result<void> SendClientMessage(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type,
                               const quint32 (&data)[5]) {
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::memcpy(event.data.data32, data, sizeof data);
    const xcb_void_cookie_t cookie =
        xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
        const int code = error->error_code;
        std::free(error);
        return Error{QStringLiteral("La ventana 0x%1 no recibió el mensaje (error X11 %2)")
                         .arg(window, 0, 16)
                         .arg(code)};
    }
    return {};
}

} // namespace

std::unique_ptr<WindowMessages> WindowMessages::createDefault() {
    return std::make_unique<X11WindowMessages>();
}

Result<void> X11WindowMessages::send(quintptr window, quint32 message, qintptr wParam, qintptr lParam) {
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return Error{QStringLiteral("Los mensajes de ventana necesitan X11.")};
    const xcb_atom_t type = InternAtom(connection, kMessageAtom);
    const quint32 data[5] = {message, static_cast<quint32>(wParam), static_cast<quint32>(lParam), 0, 0};
    const auto target = static_cast<xcb_window_t>(window);
    return SendClientMessage(connection, target, type, data);
}

} // namespace zb
