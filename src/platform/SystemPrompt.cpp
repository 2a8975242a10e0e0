#include "platform/SystemPrompt.h"

#include "platform/XcbScreen.h"

#include <cstdlib>
#include <memory>

// After every Qt header, like Xlib's.
#include <xcb/xcb.h>

namespace ixo {

namespace {

struct Freed {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, Freed>;

// WM_CLASS: two NUL-terminated strings, the instance and then the class. A value that is cut
// short gives what is there.
void readClass(xcb_connection_t* x, xcb_window_t window, ClientWindow& into) {
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(x, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(x, cookie, nullptr));
    if (!reply || reply->format != 8) return;
    const int length = xcb_get_property_value_length(reply.get());
    const char* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    if (length <= 0 || !bytes) return;
    const QByteArray value(bytes, length);
    const QList<QByteArray> parts = value.split('\0');
    if (!parts.isEmpty()) into.instance = QString::fromUtf8(parts.value(0));
    if (parts.size() > 1) into.owner = QString::fromUtf8(parts.value(1));
}

// The window's rectangle in root coordinates; empty when the server cannot say.
QRect readBounds(xcb_connection_t* x, xcb_window_t window, xcb_window_t root) {
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr));
    if (!geometry) return {};
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        x, xcb_translate_coordinates(x, window, root, 0, 0), nullptr));
    if (!origin) return {};
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

} // namespace

std::optional<QList<ClientWindow>> listClientWindows(const QByteArray& display) {
    const XcbScreen opened = connectXcb(display);
    if (!opened.x) return std::nullopt;
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> x(opened.x, &xcb_disconnect);
    const xcb_window_t root = opened.screen->root;
    std::optional<std::vector<std::uint32_t>> ids =
        xcbValues(x.get(), root, xcbAtom(x.get(), QByteArrayLiteral("_NET_CLIENT_LIST_STACKING")));
    if (!ids || ids->empty())
        ids = xcbValues(x.get(), root, xcbAtom(x.get(), QByteArrayLiteral("_NET_CLIENT_LIST")));
    if (!ids) return std::nullopt;
    QList<ClientWindow> windows;
    for (std::uint32_t id : *ids) {
        ClientWindow window;
        window.id = id;
        readClass(x.get(), id, window);
        window.bounds = readBounds(x.get(), id, root);
        windows << window;
    }
    return windows;
}

namespace SystemPrompt {

QSet<QString> owners() {
    return {};
}

bool showing(const std::optional<QList<ClientWindow>>& windows, const QSet<QString>& owners) {
    if (!windows) return false;
    for (const ClientWindow& window : *windows) {
        if (window.owner.isEmpty() || window.bounds.isEmpty()) continue;
        if (owners.contains(window.owner) && window.bounds.width() > 100 &&
            window.bounds.height() > 60)
            return true;
    }
    return false;
}

bool showing() {
    const QSet<QString> known = owners();
    // No owner to look for: the server need not be asked.
    if (known.isEmpty()) return false;
    return showing(listClientWindows(), known);
}

} // namespace SystemPrompt

} // namespace ixo
