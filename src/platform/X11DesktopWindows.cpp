#include "platform/DesktopWindows.h"

#include "platform/NativeRatio.h"
#include "platform/XcbReply.h"
#include "platform/XcbScreen.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// After every Qt header, like Xlib's.
#include <xcb/xcb.h>

namespace ixo {

namespace {

// Our own connection to the X server, closed with the service. It never reads events: every
// request that can fail is checked, so no error waits in its queue.
class XcbConnection {
public:
    explicit XcbConnection(const XcbScreen& opened)
        : x(opened.x), root(opened.screen ? opened.screen->root : XCB_NONE) {}
    ~XcbConnection() {
        if (x) xcb_disconnect(x);
    }
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    xcb_connection_t* const x;
    const xcb_window_t root;
};

// What a configure request and _NET_MOVERESIZE_WINDOW can carry: 16-bit positions, 16-bit
// sizes of at least one pixel.
std::int32_t nativeCoordinate(double native) {
    return std::int32_t(std::clamp(std::round(native), -32768.0, 32767.0));
}
std::uint32_t nativeLength(double native) {
    return std::uint32_t(std::clamp(std::round(native), 1.0, 32767.0));
}

// _NET_MOVERESIZE_WINDOW's first value: NorthWest gravity, x, y, width and height given, from a
// pager (source 2), which window managers follow as the user's own wish.
constexpr std::uint32_t northWestGravity = 1;
constexpr std::uint32_t moveResizeFlags =
    northWestGravity | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11) | (2u << 12);
// _NET_ACTIVE_WINDOW's source indication for a pager or task bar: the user asked for it, so
// focus-stealing prevention lets it through.
constexpr std::uint32_t fromPager = 2;
// The same for an application acting for its user: the manager weighs its time against the
// user's last input elsewhere.
constexpr std::uint32_t fromApplication = 1;

// A startup-notification message, as the protocol quotes it: remove: ID="<id>", with '"' and
// '\' escaped, and a closing zero byte.
QByteArray startupRemoval(const QByteArray& id) {
    QByteArray escaped;
    for (const char c : id) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return QByteArrayLiteral("remove: ID=\"") + escaped + QByteArrayLiteral("\"") + '\0';
}

class X11DesktopWindows final : public DesktopWindows {
public:
    X11DesktopWindows(const XcbScreen& opened, qint64 ownPid) : connection(opened), ownPid(ownPid) {
        xcb_connection_t* x = connection.x;
        activeWindow = xcbAtom(x, QByteArrayLiteral("_NET_ACTIVE_WINDOW"));
        clientList = xcbAtom(x, QByteArrayLiteral("_NET_CLIENT_LIST"));
        wmPid = xcbAtom(x, QByteArrayLiteral("_NET_WM_PID"));
        frameExtents = xcbAtom(x, QByteArrayLiteral("_NET_FRAME_EXTENTS"));
        moveResize = xcbAtom(x, QByteArrayLiteral("_NET_MOVERESIZE_WINDOW"));
        wmState = xcbAtom(x, QByteArrayLiteral("_NET_WM_STATE"));
        stateHidden = xcbAtom(x, QByteArrayLiteral("_NET_WM_STATE_HIDDEN"));
        stateAbove = xcbAtom(x, QByteArrayLiteral("_NET_WM_STATE_ABOVE"));
        clientStacking = xcbAtom(x, QByteArrayLiteral("_NET_CLIENT_LIST_STACKING"));
        windowType = xcbAtom(x, QByteArrayLiteral("_NET_WM_WINDOW_TYPE"));
        for (const char* type : {"NORMAL", "DIALOG"})
            ordinaryTypes.push_back(
                xcbAtom(x, QByteArrayLiteral("_NET_WM_WINDOW_TYPE_") + QByteArray(type)));
        for (const char* type :
             {"DESKTOP", "DOCK", "TOOLBAR", "MENU", "UTILITY", "SPLASH", "NOTIFICATION",
              "DROPDOWN_MENU", "POPUP_MENU", "TOOLTIP", "COMBO", "DND"})
            otherTypes.push_back(
                xcbAtom(x, QByteArrayLiteral("_NET_WM_WINDOW_TYPE_") + QByteArray(type)));
        protocols = xcbAtom(x, QByteArrayLiteral("WM_PROTOCOLS"));
        takeFocus = xcbAtom(x, QByteArrayLiteral("WM_TAKE_FOCUS"));
    }

    std::optional<DesktopWindow> front() override {
        const std::vector<std::uint32_t> active = values(connection.root, activeWindow);
        if (active.empty() || active.front() == XCB_NONE) return std::nullopt;
        DesktopWindow window;
        window.id = active.front();
        // A window gone since the manager named it is no window in front.
        const std::optional<std::vector<std::uint32_t>> pid =
            xcbValues(connection.x, window.id, wmPid, 1);
        if (!pid) return std::nullopt;
        window.pid = pid->empty() ? 0 : qint64(pid->front());
        if (window.pid != 0 && window.pid == ownPid) return std::nullopt;
        return window;
    }

    std::optional<StackedWindow> top() override {
        xcb_connection_t* x = connection.x;
        // Bottom to top; up to 65536 windows, far more than any desktop has open.
        const std::vector<std::uint32_t> stacked = values(connection.root, clientStacking, 65536);
        for (auto it = stacked.rbegin(); it != stacked.rend(); ++it) {
            const xcb_window_t id = *it;
            if (id == XCB_NONE) continue;
            // Each question about the window at once, then the answers: one round trip.
            const auto attributesCookie = xcb_get_window_attributes(x, id);
            const auto typeCookie = propertyOf(id, windowType, 32);
            const auto stateCookie = propertyOf(id, wmState, 64);
            const auto pidCookie = propertyOf(id, wmPid, 1);
            const auto hintsCookie = propertyOf(id, XCB_ATOM_WM_HINTS, 9);
            const auto protocolsCookie = propertyOf(id, protocols, 64);
            const XcbReply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(x, attributesCookie, nullptr));
            const std::optional<std::vector<std::uint32_t>> type = valuesOf(typeCookie);
            const std::optional<std::vector<std::uint32_t>> state = valuesOf(stateCookie);
            const std::optional<std::vector<std::uint32_t>> pid = valuesOf(pidCookie);
            const std::optional<std::vector<std::uint32_t>> hints = valuesOf(hintsCookie);
            const std::optional<std::vector<std::uint32_t>> offered = valuesOf(protocolsCookie);
            // Gone since the manager listed it.
            if (!attributes || !type || !state || !pid || !hints || !offered) continue;
            if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
            const auto has = [](const std::vector<std::uint32_t>& list, std::uint32_t atom) {
                return atom != XCB_NONE && std::find(list.begin(), list.end(), atom) != list.end();
            };
            if (has(*state, stateHidden) || has(*state, stateAbove)) continue;
            if (!ordinary(*type)) continue;
            StackedWindow found;
            found.window.id = id;
            found.window.pid = pid->empty() ? 0 : qint64(pid->front());
            if (found.window.pid != 0 && found.window.pid == ownPid) continue;
            // WM_HINTS: flags first, then the input field, which counts when flag 1 is set.
            // Without it the window takes the keyboard as any other.
            const bool noInput = hints->size() >= 2 && ((*hints)[0] & 1u) && (*hints)[1] == 0;
            found.takesFocus = !noInput || has(*offered, takeFocus);
            return found;
        }
        return std::nullopt;
    }

    bool isOpen(const DesktopWindow& window) override {
        if (window.id == XCB_NONE) return false;
        // Up to 65536 windows: far more than any desktop has open.
        const std::vector<std::uint32_t> clients = values(connection.root, clientList, 65536);
        return std::find(clients.begin(), clients.end(), window.id) != clients.end();
    }

    bool exists(std::uint32_t window) override {
        if (window == XCB_NONE) return false;
        xcb_generic_error_t* error = nullptr;
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(
                connection.x, xcb_get_window_attributes(connection.x, window), &error));
        // Only the server's own word that there is no such window counts: a connection that
        // failed tells nothing.
        const bool gone = !attributes && error && error->error_code == XCB_WINDOW;
        std::free(error);
        return !gone;
    }

    void activate(const DesktopWindow& window) override {
        if (!isOpen(window)) return;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window.id;
        message.type = activeWindow;
        message.data.data32[0] = fromPager;
        message.data.data32[1] = XCB_CURRENT_TIME;
        message.data.data32[2] = XCB_NONE;
        toRoot(message);
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        check(xcb_configure_window_checked(connection.x, window.id, XCB_CONFIG_WINDOW_STACK_MODE,
                                           &above));
    }

    bool activateForLaunch(std::uint32_t window, const LaunchActivation& launch) override {
        if (launch.userTime == 0 || window == XCB_NONE ||
            !xcbManagerSupports(connection.x, connection.root, activeWindow) ||
            !isOpen(DesktopWindow{0, window}))
            return false;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = activeWindow;
        message.data.data32[0] = fromApplication;
        message.data.data32[1] = launch.userTime;
        message.data.data32[2] = XCB_NONE;
        toRoot(message);
        return true;
    }

    void place(const DesktopWindow& window, const QRectF& frame) override {
        if (!std::isfinite(frame.x()) || !std::isfinite(frame.y()) ||
            !std::isfinite(frame.width()) || !std::isfinite(frame.height()))
            return;
        if (!isOpen(window)) return;
        // left, right, top, bottom; none without decorations or a manager that says.
        const std::optional<std::vector<std::uint32_t>> extents =
            xcbValues(connection.x, window.id, frameExtents, 4);
        if (!extents) return; // gone meanwhile
        double left = 0, right = 0, top = 0, bottom = 0;
        if (extents->size() == 4) {
            // A manager's own numbers, but kept within reason all the same.
            auto border = [](std::uint32_t value) { return double(std::min(value, 4096u)); };
            left = border((*extents)[0]);
            right = border((*extents)[1]);
            top = border((*extents)[2]);
            bottom = border((*extents)[3]);
        }
        const double ratio = nativeRatio();
        const std::int32_t x = nativeCoordinate(frame.x() * ratio);
        const std::int32_t y = nativeCoordinate(frame.y() * ratio);
        const std::uint32_t width = nativeLength(frame.width() * ratio - left - right);
        const std::uint32_t height = nativeLength(frame.height() * ratio - top - bottom);

        if (xcbManagerSupports(connection.x, connection.root, moveResize)) {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window.id;
            message.type = moveResize;
            message.data.data32[0] = moveResizeFlags;
            message.data.data32[1] = std::uint32_t(x);
            message.data.data32[2] = std::uint32_t(y);
            message.data.data32[3] = width;
            message.data.data32[4] = height;
            toRoot(message);
            return;
        }
        // A configure request: a manager that follows the window's gravity (NorthWest unless
        // the window asks otherwise) puts the frame's corner at x, y; without a manager there
        // is no frame and the window itself goes there.
        const std::uint32_t geometry[] = {std::uint32_t(x), std::uint32_t(y), width, height};
        check(xcb_configure_window_checked(connection.x, window.id,
                                           XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                               XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                           geometry));
    }

    std::vector<ListedWindow> windowsOfClass(const QStringList& classes) override {
        std::vector<ListedWindow> found;
        if (classes.isEmpty()) return found;
        // Bottom to top, as the manager stacks them.
        const std::vector<XcbClient> stacked =
            xcbClients(connection.x, connection.root, XcbClientList::Stacking, {.wmClass = true})
                .value_or(std::vector<XcbClient>{});
        std::vector<ListedWindow> matching;
        for (const XcbClient& client : stacked) {
            if (!client.classed) continue;
            ListedWindow listed;
            listed.window.id = client.id;
            listed.instanceName =
                client.instance.isEmpty() ? QString() : QString::fromLocal8Bit(client.instance);
            listed.windowClass = client.windowClass.isEmpty()
                                     ? QString()
                                     : QString::fromLocal8Bit(client.windowClass);
            const auto named = [&](const QString& name) {
                return !name.isEmpty() && classes.contains(name, Qt::CaseInsensitive);
            };
            if (named(listed.windowClass) || named(listed.instanceName))
                matching.push_back(std::move(listed));
        }
        const double ratio = nativeRatio();
        for (auto it = matching.rbegin(); it != matching.rend(); ++it) {
            if (describe(*it, ratio)) found.push_back(std::move(*it));
        }
        return found;
    }

    // The protocol's messages go to the root 20 bytes at a time, from a window of the sender's.
    void endStartup(const QByteArray& id) override {
        if (id.isEmpty()) return;
        xcb_connection_t* x = connection.x;
        const xcb_atom_t begin = xcbAtom(x, QByteArrayLiteral("_NET_STARTUP_INFO_BEGIN"));
        const xcb_atom_t more = xcbAtom(x, QByteArrayLiteral("_NET_STARTUP_INFO"));
        if (begin == XCB_NONE || more == XCB_NONE) return;
        const xcb_window_t sender = xcb_generate_id(x);
        check(xcb_create_window_checked(x, XCB_COPY_FROM_PARENT, sender, connection.root, -1, -1, 1,
                                        1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                                        nullptr));
        const QByteArray text = startupRemoval(id);
        for (qsizetype at = 0; at < text.size(); at += 20) {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 8;
            message.window = sender;
            message.type = at == 0 ? begin : more;
            const QByteArray part = text.mid(at, 20);
            std::copy(part.begin(), part.end(), message.data.data8);
            check(xcb_send_event_checked(x, 0, connection.root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                                         reinterpret_cast<const char*>(&message)));
        }
        check(xcb_destroy_window_checked(x, sender));
    }

private:
    // Fills in where the window is and whether it shows; false when it has gone meanwhile.
    bool describe(ListedWindow& listed, double ratio) const {
        xcb_connection_t* x = connection.x;
        const xcb_window_t id = listed.window.id;
        const auto attributesCookie = xcb_get_window_attributes(x, id);
        const auto geometryCookie = xcb_get_geometry(x, id);
        const auto placeCookie = xcb_translate_coordinates(x, id, connection.root, 0, 0);
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(x, attributesCookie, nullptr));
        const XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(x, geometryCookie, nullptr));
        const XcbReply<xcb_translate_coordinates_reply_t> placed(
            xcb_translate_coordinates_reply(x, placeCookie, nullptr));
        if (!attributes || !geometry || !placed) return false;
        const std::optional<std::vector<std::uint32_t>> pid = xcbValues(x, id, wmPid, 1);
        const std::optional<std::vector<std::uint32_t>> state = xcbValues(x, id, wmState, 64);
        const std::optional<std::vector<std::uint32_t>> extents = xcbValues(x, id, frameExtents, 4);
        if (!pid || !state || !extents) return false;
        listed.window.pid = pid->empty() ? 0 : qint64(pid->front());
        listed.hidden = attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
                        (stateHidden != XCB_NONE &&
                         std::find(state->begin(), state->end(), stateHidden) != state->end());
        // left, right, top, bottom; kept within reason like place()'s.
        double left = 0, right = 0, top = 0, bottom = 0;
        if (extents->size() == 4) {
            auto border = [](std::uint32_t value) { return double(std::min(value, 4096u)); };
            left = border((*extents)[0]);
            right = border((*extents)[1]);
            top = border((*extents)[2]);
            bottom = border((*extents)[3]);
        }
        listed.frame = QRectF((placed->dst_x - left) / ratio, (placed->dst_y - top) / ratio,
                              (geometry->width + left + right) / ratio,
                              (geometry->height + top + bottom) / ratio);
        return true;
    }

    // The window's type list (_NET_WM_WINDOW_TYPE), in the window's order of preference: an
    // application's ordinary window when the first type that a manager would know is normal
    // or dialog, or when it names none (EWMH: normal, or dialog for a transient).
    bool ordinary(const std::vector<std::uint32_t>& types) const {
        for (const std::uint32_t type : types) {
            if (type == XCB_NONE) continue;
            if (std::find(ordinaryTypes.begin(), ordinaryTypes.end(), type) != ordinaryTypes.end())
                return true;
            if (std::find(otherTypes.begin(), otherTypes.end(), type) != otherTypes.end())
                return false;
        }
        return true;
    }

    // A question about a window's property, of any type, at most `max` 32-bit values; its
    // answer is read with valuesOf().
    xcb_get_property_cookie_t propertyOf(xcb_window_t window, xcb_atom_t property,
                                         std::uint32_t max) const {
        return xcb_get_property(connection.x, 0, window, property, XCB_ATOM_ANY, 0, max);
    }
    // As xcbValues(): none when the request failed (the window is gone), empty when it has no
    // such property or one of another format.
    std::optional<std::vector<std::uint32_t>> valuesOf(xcb_get_property_cookie_t cookie) const {
        const XcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection.x, cookie, nullptr));
        if (!reply) return std::nullopt;
        std::vector<std::uint32_t> found;
        if (reply->format != 32) return found;
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / 4;
        if (data && count > 0) found.assign(data, data + count);
        return found;
    }

    std::vector<std::uint32_t> values(xcb_window_t window, xcb_atom_t property,
                                      std::uint32_t max = 1024) const {
        return xcbValues(connection.x, window, property, max)
            .value_or(std::vector<std::uint32_t>{});
    }

    // A request to the window manager, as EWMH sends them: to the root, for whoever redirects
    // its children's changes.
    void toRoot(const xcb_client_message_event_t& message) const {
        check(xcb_send_event_checked(connection.x, 0, connection.root,
                                     XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                         XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                                     reinterpret_cast<const char*>(&message)));
    }

    // Waits for the request's answer; its error (a window gone meanwhile) is dropped rather
    // than left in the queue that nobody reads.
    void check(xcb_void_cookie_t cookie) const {
        const XcbReply<xcb_generic_error_t> error(xcb_request_check(connection.x, cookie));
    }

    XcbConnection connection;
    const qint64 ownPid;
    xcb_atom_t activeWindow = XCB_NONE;
    xcb_atom_t clientList = XCB_NONE;
    xcb_atom_t wmPid = XCB_NONE;
    xcb_atom_t frameExtents = XCB_NONE;
    xcb_atom_t moveResize = XCB_NONE;
    xcb_atom_t wmState = XCB_NONE;
    xcb_atom_t stateHidden = XCB_NONE;
    xcb_atom_t stateAbove = XCB_NONE;
    xcb_atom_t clientStacking = XCB_NONE;
    xcb_atom_t windowType = XCB_NONE;
    xcb_atom_t protocols = XCB_NONE;
    xcb_atom_t takeFocus = XCB_NONE;
    // _NET_WM_WINDOW_TYPE's values for an application's own windows, and for the others.
    std::vector<xcb_atom_t> ordinaryTypes;
    std::vector<xcb_atom_t> otherTypes;
};

} // namespace

bool isStartupId(const QByteArray& id) {
    if (id.isEmpty() || id.size() > maxStartupIdLength) return false;
    return std::all_of(id.cbegin(), id.cend(), [](char c) { return c > 0x20 && c < 0x7f; });
}

std::uint32_t startupIdTime(const QByteArray& startupId) {
    const qsizetype at = startupId.lastIndexOf("_TIME");
    if (at < 0) return 0;
    const QByteArray digits = startupId.mid(at + 5);
    if (digits.isEmpty() || digits.size() > 10) return 0;
    for (const char c : digits)
        if (c < '0' || c > '9') return 0;
    const qulonglong time = digits.toULongLong();
    return time <= 0xffffffffULL ? std::uint32_t(time) : 0;
}

LaunchActivation launchActivation(const QByteArray& startupId, const QByteArray& display) {
    // An odd id (a broken launcher's, or none at all) is not passed on: the copy handed over to
    // would drop it anyway, and one too long would not even fit the line to it.
    const QByteArray id = isStartupId(startupId) ? startupId : QByteArray();
    LaunchActivation launch{id, startupIdTime(id)};
    if (launch.userTime != 0) return launch;
    // The server's time now: a property change on a window of our own comes back with it.
    const XcbScreen opened = connectXcb(display);
    if (!opened.x) return launch;
    xcb_connection_t* x = opened.x;
    const xcb_window_t window = xcb_generate_id(x);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, opened.screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    xcb_change_property(x, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(x);
    // The server sends the notice at once; a connection that breaks ends the wait.
    while (XcbReply<xcb_generic_event_t> event{xcb_wait_for_event(x)}) {
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
        launch.userTime = reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time;
        break;
    }
    xcb_disconnect(x);
    return launch;
}

std::shared_ptr<DesktopWindows> makeDesktopWindows(qint64 ownPid, const QByteArray& display) {
    // On a Wayland session an X server (Xwayland) may answer, but it knows only the windows of
    // X clients: not the desktop's windows.
    if (qGuiApp && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    const XcbScreen opened = connectXcb(display);
    if (!opened.x) return nullptr;
    return std::make_shared<X11DesktopWindows>(
        opened, ownPid != 0 ? ownPid : QCoreApplication::applicationPid());
}

} // namespace ixo
