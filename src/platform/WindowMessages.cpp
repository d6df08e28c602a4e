/*
 * Turns a message number and two parameters into an X11 client message and sends it through xcb.
 * The X11 sender opens its connection once, in the constructor; each send then looks up the
 * message atom, fills the event and waits for the server's verdict. Failures come back as an error
 * in the Result.
 */
#include "platform/WindowMessages.h"
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace zb {

namespace {

// The 0 lets the server create the atom when the name is new. The reply belongs to the caller and
// is released with std::free, which accepts the null of a failed request.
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
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    const xcb_void_cookie_t cookie = xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                            reinterpret_cast<const char*>(&event));
    // This waits for the server to process the request; null means it raised no error.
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

// Without X11 there is no window to send to.
class NoWindowMessages : public WindowMessages {
public:
    Result<void> send(quintptr, quint32, qintptr, qintptr) override {
        return Error{QStringLiteral("Los mensajes de ventana necesitan X11.")};
    }
};

std::unique_ptr<WindowMessages> WindowMessages::createDefault() {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<X11WindowMessages>();
    return std::make_unique<NoWindowMessages>();
}

struct X11WindowMessages::Connection {
    xcb_connection_t* xcb;
    ~Connection() { xcb_disconnect(xcb); }
};

X11WindowMessages::X11WindowMessages(const QString& display) {
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t* xcb = xcb_connect(display.isEmpty() ? nullptr : name.constData(), nullptr);
    // xcb_connect never returns null, and even a failed connection must be disconnected to free
    // it. Returning here leaves m_connection null, which send() tests.
    if (xcb_connection_has_error(xcb)) {
        xcb_disconnect(xcb);
        return;
    }
    m_connection.reset(new Connection{xcb});
}

// Defined here because the unique_ptr needs the complete Connection type to delete it.
X11WindowMessages::~X11WindowMessages() = default;

Result<void> X11WindowMessages::send(quintptr window, quint32 message, qintptr wParam, qintptr lParam) {
    if (!m_connection)
        return Error{QStringLiteral("No se pudo abrir la pantalla X11 para enviar el mensaje.")};
    xcb_connection_t* connection = m_connection->xcb;
    const xcb_atom_t type = InternAtom(connection, kMessageAtom);
    // The event carries 32-bit items, so each parameter travels as its low 32 bits: -1 becomes
    // 0xFFFFFFFF.
    const quint32 data[5] = {message, static_cast<quint32>(wParam), static_cast<quint32>(lParam), 0, 0};
    return SendClientMessage(connection, static_cast<xcb_window_t>(window), type, data);
}

} // namespace zb
