#include "platform/WindowList.h"

#include "platform/XcbScreen.h"

#include <cstdlib>
#include <memory>

// After every Qt header, like Xlib's.
#include <xcb/xcb.h>

namespace ixo::WindowList {

namespace {

struct Freed {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, Freed>;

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

// A text property of `window`, up to 4 KiB of it; empty when it has none.
QString textProperty(xcb_connection_t* x, std::uint32_t window, std::uint32_t property) {
    if (!property) return {};
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        x, xcb_get_property(x, 0, window, property, XCB_ATOM_ANY, 0, 1024), nullptr));
    if (!reply || reply->format != 8) return {};
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    return data && length > 0 ? QString::fromUtf8(data, length) : QString();
}

} // namespace

QList<std::uint32_t> titled(const QString& text, const QByteArray& display) {
    QList<std::uint32_t> found;
    Connection connection(display);
    xcb_connection_t* x = connection.opened.x;
    if (!x) return found;
    const std::uint32_t root = connection.opened.screen->root;
    const std::uint32_t netName = xcbAtom(x, QByteArrayLiteral("_NET_WM_NAME"));
    const std::vector<std::uint32_t> clients =
        xcbValues(x, root, xcbAtom(x, QByteArrayLiteral("_NET_CLIENT_LIST")), 65536)
            .value_or(std::vector<std::uint32_t>{});
    for (const std::uint32_t window : clients) {
        QString title = textProperty(x, window, netName);
        if (title.isEmpty()) title = textProperty(x, window, XCB_ATOM_WM_NAME);
        if (title.contains(text)) found.append(window);
    }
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
    const Reply<xcb_generic_error_t> error(
        xcb_request_check(x, xcb_send_event_checked(x, 0, connection.opened.screen->root,
                                                    XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                                        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                                                    reinterpret_cast<const char*>(&message))));
}

} // namespace ixo::WindowList
