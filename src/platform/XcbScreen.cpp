#include "platform/XcbScreen.h"

#include "platform/XcbReply.h"

#include <QList>

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

namespace ixo {

XcbScreen connectXcb(const QByteArray& displayName) {
    XcbScreen opened;
    int number = 0;
    xcb_connection_t* x =
        xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &number);
    if (xcb_connection_has_error(x)) {
        xcb_disconnect(x);
        const QByteArray shown = displayName.isEmpty() ? qgetenv("DISPLAY") : displayName;
        opened.failure =
            QStringLiteral("no X server answers at \"%1\"").arg(QString::fromLocal8Bit(shown));
        return opened;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x));
    for (int i = 0; i < number && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem <= 0) {
        xcb_disconnect(x);
        opened.failure = QStringLiteral("the X server has no screen %1").arg(number);
        return opened;
    }
    opened.x = x;
    opened.screen = screens.data;
    opened.number = number;
    return opened;
}

std::uint32_t xcbAtom(xcb_connection_t* x, const QByteArray& name) {
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        x, xcb_intern_atom(x, 0, std::uint16_t(name.size()), name.constData()), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

std::optional<std::vector<std::uint32_t>> xcbValues(xcb_connection_t* x, std::uint32_t window,
                                                    std::uint32_t property, std::uint32_t max) {
    if (!property) return std::vector<std::uint32_t>{};
    // An error reply (BadWindow) is freed by xcb when not asked for, and leaves `reply` null.
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        x, xcb_get_property(x, 0, window, property, XCB_ATOM_ANY, 0, max), nullptr));
    if (!reply) return std::nullopt;
    std::vector<std::uint32_t> values;
    if (reply->format != 32) return values;
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    if (data && count > 0) values.assign(data, data + count);
    return values;
}

bool xcbManagerSupports(xcb_connection_t* x, std::uint32_t root, std::uint32_t hint) {
    if (!hint) return false;
    const std::uint32_t check = xcbAtom(x, QByteArrayLiteral("_NET_SUPPORTING_WM_CHECK"));
    const std::vector<std::uint32_t> child =
        xcbValues(x, root, check).value_or(std::vector<std::uint32_t>{});
    if (child.empty() || child.front() == XCB_NONE) return false;
    const std::vector<std::uint32_t> itself =
        xcbValues(x, child.front(), check).value_or(std::vector<std::uint32_t>{});
    if (itself.empty() || itself.front() != child.front()) return false;
    const std::optional<std::vector<std::uint32_t>> supported =
        xcbValues(x, root, xcbAtom(x, QByteArrayLiteral("_NET_SUPPORTED")), 4096);
    if (!supported) return false;
    for (const std::uint32_t atom : *supported)
        if (atom == hint) return true;
    return false;
}

std::optional<std::vector<XcbClient>> xcbClients(xcb_connection_t* x, std::uint32_t root,
                                                 XcbClientList list, XcbClientFields fields) {
    constexpr std::uint32_t most = 65536;
    std::optional<std::vector<std::uint32_t>> ids;
    if (list != XcbClientList::Mapping)
        ids = xcbValues(x, root, xcbAtom(x, QByteArrayLiteral("_NET_CLIENT_LIST_STACKING")), most);
    if (list == XcbClientList::Mapping ||
        (list == XcbClientList::StackingElseMapping && (!ids || ids->empty())))
        ids = xcbValues(x, root, xcbAtom(x, QByteArrayLiteral("_NET_CLIENT_LIST")), most);
    if (!ids) return std::nullopt;

    const std::uint32_t netName =
        fields.title ? xcbAtom(x, QByteArrayLiteral("_NET_WM_NAME")) : XCB_NONE;
    const auto ask = [x](std::uint32_t window, std::uint32_t property, std::uint32_t type,
                         std::uint32_t length) {
        return xcb_get_property(x, 0, window, property, type, 0, length);
    };
    // Every question first, then the answers.
    struct Asked {
        xcb_get_property_cookie_t wmClass{}, netName{}, wmName{};
    };
    std::vector<Asked> asked(ids->size());
    for (std::size_t i = 0; i < ids->size(); ++i) {
        const std::uint32_t id = (*ids)[i];
        if (fields.wmClass) asked[i].wmClass = ask(id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256);
        if (fields.title) {
            if (netName) asked[i].netName = ask(id, netName, XCB_ATOM_ANY, 1024);
            asked[i].wmName = ask(id, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 1024);
        }
    }
    // The 8-bit value of an answer; empty when the window has none or the request failed.
    const auto text = [x](xcb_get_property_cookie_t cookie) {
        const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(x, cookie, nullptr));
        if (!reply || reply->format != 8) return QByteArray();
        const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
        const int length = xcb_get_property_value_length(reply.get());
        return data && length > 0 ? QByteArray(data, length) : QByteArray();
    };

    std::vector<XcbClient> clients(ids->size());
    for (std::size_t i = 0; i < ids->size(); ++i) {
        XcbClient& client = clients[i];
        client.id = (*ids)[i];
        if (fields.wmClass) {
            const QByteArray value = text(asked[i].wmClass);
            if (!value.isEmpty()) {
                client.classed = true;
                const QList<QByteArray> parts = value.split('\0');
                client.instance = parts.value(0);
                client.windowClass = parts.value(1);
            }
        }
        if (fields.title) {
            if (netName) client.title = text(asked[i].netName);
            const QByteArray wmName = text(asked[i].wmName);
            if (client.title.isEmpty()) client.title = wmName;
        }
    }
    return clients;
}

void xcbSync(xcb_connection_t* x) {
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
}

bool xcbCanReadPixels(xcb_connection_t* x, std::uint32_t root) {
    // xcb hands a refusal back as an error of this request, where Xlib's default handler
    // would end the process.
    const auto cookie = xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, 1, 1, ~0u);
    xcb_generic_error_t* error = nullptr;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(x, cookie, &error);
    const bool read = reply && !error;
    std::free(reply);
    std::free(error);
    return read;
}

bool screenCaptureAllowed(const QByteArray& displayName) {
    const XcbScreen found = connectXcb(displayName);
    if (!found.x) return false;
    const bool allowed = xcbCanReadPixels(found.x, found.screen->root);
    xcb_disconnect(found.x);
    return allowed;
}

} // namespace ixo
