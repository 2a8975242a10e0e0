#include "platform/ShownWindows.h"

#include "platform/NativeRatio.h"
#include "platform/XcbReply.h"
#include "platform/XcbScreen.h"

#include <algorithm>
#include <memory>

// After every Qt header, like Xlib's.
#include <xcb/xcb.h>

namespace ixo {

std::optional<std::vector<ShownWindow>> shownWindows(const QByteArray& display) {
    const XcbScreen opened = connectXcb(display);
    if (!opened.x) return std::nullopt;
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> x(opened.x, &xcb_disconnect);
    const xcb_window_t root = opened.screen->root;
    const std::optional<std::vector<XcbClient>> clients =
        xcbClients(x.get(), root, XcbClientList::StackingElseMapping, {.title = true});
    if (!clients) return std::nullopt;
    const xcb_atom_t pidAtom = xcbAtom(x.get(), "_NET_WM_PID");
    const double ratio = nativeRatio();

    // Every request of every window first, then the answers: one round trip for the list.
    struct Asked {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
    };
    std::vector<Asked> asked;
    asked.reserve(clients->size());
    for (const XcbClient& client : *clients)
        asked.push_back({xcb_get_window_attributes(x.get(), client.id),
                         xcb_get_geometry(x.get(), client.id),
                         xcb_translate_coordinates(x.get(), client.id, root, 0, 0)});
    std::vector<ShownWindow> shown;
    for (std::size_t i = 0; i < clients->size(); ++i) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(x.get(), asked[i].attributes, nullptr));
        XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(x.get(), asked[i].geometry, nullptr));
        XcbReply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(x.get(), asked[i].origin, nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !geometry || !origin)
            continue;
        const XcbClient& client = (*clients)[i];
        ShownWindow window;
        window.id = client.id;
        window.title = QString::fromUtf8(client.title);
        window.bounds = QRectF(origin->dst_x / ratio, origin->dst_y / ratio,
                               geometry->width / ratio, geometry->height / ratio);
        if (pidAtom) {
            const auto pid = xcbValues(x.get(), client.id, pidAtom, 1);
            if (pid && !pid->empty()) window.pid = qint64((*pid)[0]);
        }
        shown.push_back(std::move(window));
    }
    // The list runs bottom to top.
    std::reverse(shown.begin(), shown.end());
    return shown;
}

std::optional<ShownWindow> windowAt(const std::vector<ShownWindow>& windows, QPointF point,
                                    qint64 passOver) {
    for (const ShownWindow& window : windows) {
        if (passOver && window.pid == passOver) continue;
        if (window.bounds.contains(point)) return window;
    }
    return std::nullopt;
}

} // namespace ixo
