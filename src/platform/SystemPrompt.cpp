#include "platform/SystemPrompt.h"

#include "platform/XcbReply.h"
#include "platform/XcbScreen.h"

#include <cstdlib>
#include <memory>

// After every Qt header, like Xlib's.
#include <xcb/xcb.h>

namespace ixo {

namespace {

// The window's rectangle in root coordinates; empty when the server cannot say.
QRect readBounds(xcb_connection_t* x, xcb_window_t window, xcb_window_t root) {
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr));
    if (!geometry) return {};
    XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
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
    const std::optional<std::vector<XcbClient>> clients =
        xcbClients(x.get(), root, XcbClientList::StackingElseMapping, {.wmClass = true});
    if (!clients) return std::nullopt;
    QList<ClientWindow> windows;
    for (const XcbClient& client : *clients) {
        ClientWindow window;
        window.id = client.id;
        window.instance = QString::fromUtf8(client.instance);
        window.owner = QString::fromUtf8(client.windowClass);
        window.bounds = readBounds(x.get(), client.id, root);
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
