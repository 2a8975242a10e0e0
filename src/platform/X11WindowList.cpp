#include "platform/WindowList.h"

#include "platform/XcbReply.h"
#include "platform/XcbScreen.h"

#include <cstdlib>
#include <memory>

// After every Qt header, like Xlib's.
#include <xcb/xcb.h>

namespace ixo::WindowList {

namespace {

// A connection of our own for one call.
struct Connection {
    explicit Connection(const QByteArray& display) : opened(connectXcb(display)) {}
    ~Connection() {
        if (opened.x) xcb_disconnect(opened.x);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    XcbScreen opened;
};

} // namespace

QList<std::uint32_t> titled(const QString& text, const QByteArray& display) {
    QList<std::uint32_t> found;
    Connection connection(display);
    xcb_connection_t* x = connection.opened.x;
    if (!x) return found;
    const std::vector<XcbClient> clients =
        xcbClients(x, connection.opened.screen->root, XcbClientList::Mapping, {.title = true})
            .value_or(std::vector<XcbClient>{});
    for (const XcbClient& client : clients)
        if (QString::fromUtf8(client.title).contains(text)) found.append(client.id);
    return found;
}

void close(std::uint32_t window, const QByteArray& display) {
    Connection connection(display);
    xcb_connection_t* x = connection.opened.x;
    if (!x || window == XCB_NONE) return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = xcbAtom(x, QByteArrayLiteral("_NET_CLOSE_WINDOW"));
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 2; // from a pager: the user's own wish
    const XcbReply<xcb_generic_error_t> error(
        xcb_request_check(x, xcb_send_event_checked(x, 0, connection.opened.screen->root,
                                                    XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                                        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                                                    reinterpret_cast<const char*>(&message))));
}

} // namespace ixo::WindowList
