#include "platform/WindowSystem.h"

#include "platform/XcbReply.h"
#include "platform/XcbScreen.h"

#include "base/Log.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <vector>

// After every Qt header, like Xlib's.
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace ixo {

namespace {

// The screen number of $DISPLAY (":0.1" is screen 1), the one Qt's connection uses.
int defaultScreenNumber() {
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    const int dot = display.indexOf('.', colon < 0 ? 0 : colon);
    if (dot < 0) return 0;
    bool ok = false;
    const int number = display.mid(dot + 1).toInt(&ok);
    return ok && number >= 0 ? number : 0;
}

// The windows' own X11 window system: Qt's connection to the X server, so that our requests
// reach the server in order with Qt's own for the same windows (a shape set right after Qt
// created or mapped the window applies to that window).
class X11WindowSystem final : public WindowSystem {
public:
    explicit X11WindowSystem(xcb_connection_t* link) : link(link) {
        const xcb_setup_t* setup = xcb_get_setup(link);
        xcb_screen_iterator_t roots = xcb_setup_roots_iterator(setup);
        const int number = defaultScreenNumber();
        for (int i = 0; i < number && roots.rem > 1; ++i)
            xcb_screen_next(&roots);
        root = roots.rem ? roots.data->root : 0;
        screenNumber = number;
        const xcb_query_extension_reply_t* shape = xcb_get_extension_data(link, &xcb_shape_id);
        hasShape = shape && shape->present;
        if (!hasShape)
            Log::info(QStringLiteral("The X server has no SHAPE extension: the overlays take "
                                     "every click on their windows"));
    }

    QList<ScreenRecord> screens() const override {
        QList<ScreenRecord> list;
        const QList<QScreen*> all = QGuiApplication::screens();
        QScreen* primary = QGuiApplication::primaryScreen();
        auto record = [](const QScreen* screen) {
            ScreenRecord made;
            made.name = screen->name();
            made.geometry = QRectF(screen->geometry());
            made.available = QRectF(screen->availableGeometry());
            return made;
        };
        if (primary) list << record(primary);
        for (QScreen* screen : all)
            if (screen != primary) list << record(screen);
        return list;
    }

    std::optional<QPointF> pointer() const override {
        if (QGuiApplication::screens().isEmpty()) return std::nullopt;
        return QPointF(QCursor::pos());
    }

    bool compositing() const override {
        const xcb_atom_t selection =
            atom(QByteArrayLiteral("_NET_WM_CM_S") + QByteArray::number(screenNumber));
        if (!selection) return false;
        const XcbReply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(link, xcb_get_selection_owner(link, selection), nullptr));
        return owner && owner->owner != XCB_NONE;
    }

    void setInputRegion(QWindow& window, const QRegion& region) override {
        if (!hasShape) return;
        const std::vector<xcb_rectangle_t> rects = native(window, region);
        xcb_shape_rectangles(link, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                             xcb_window_t(window.winId()), 0, 0, std::uint32_t(rects.size()),
                             rects.data());
        xcb_flush(link);
    }

    void setBoundingShape(QWindow& window, const std::optional<QRegion>& shape) override {
        if (!hasShape) return;
        const auto id = xcb_window_t(window.winId());
        if (!shape) {
            xcb_shape_mask(link, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_NONE);
        } else {
            const std::vector<xcb_rectangle_t> rects = native(window, *shape);
            xcb_shape_rectangles(link, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                                 XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, std::uint32_t(rects.size()),
                                 rects.data());
        }
        xcb_flush(link);
    }

    void raise(QWindow& window) override {
        window.raise();
        xcb_flush(link);
    }

    void takeFocus(QWindow& window) override {
        if (!window.isVisible()) return;
        const auto id = xcb_window_t(window.winId());
        const xcb_window_t current = focusedOrActive();
        // A window of ours that had it (the panel before a rebuild), or nobody's (the focus fell
        // back to the root when that panel went), is not where the keyboard goes back to: the
        // window from before stays remembered.
        if (!previous || (isReal(current) && current != id && current != taken)) previous = current;
        taken = id;
        window.requestActivate();
        // Qt asks the window manager for managed windows; an override-redirect window gets
        // the X focus directly, which is what a window manager would do with it too.
        if (window.flags() & Qt::BypassWindowManagerHint) {
            xcb_set_input_focus(link, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
            xcb_flush(link);
        }
    }

    bool holdsFocus(const QWindow& window) const override {
        if (!window.handle()) return false;
        const XcbReply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(link, xcb_get_input_focus(link), nullptr));
        return focus && focus->focus == xcb_window_t(window.winId());
    }

    void giveFocusBack() override {
        const xcb_window_t to = previous.value_or(XCB_NONE);
        previous.reset();
        taken = XCB_NONE;
        const bool realWindow = isReal(to);
        if (realWindow && managesActivation()) {
            // The window manager's own way: it raises and focuses the window as for a click on
            // a task bar (source 2).
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = to;
            message.type = atom(QByteArrayLiteral("_NET_ACTIVE_WINDOW"));
            message.data.data32[0] = 2;
            message.data.data32[1] = XCB_CURRENT_TIME;
            message.data.data32[2] = XCB_NONE;
            xcb_send_event(link, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                               XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                           reinterpret_cast<const char*>(&message));
            xcb_flush(link);
            return;
        }
        // No window manager to ask: the X focus itself, back to the window, or to wherever
        // the pointer is when there was none. A window gone meanwhile is only logged.
        const xcb_window_t target = realWindow ? to : xcb_window_t(XCB_INPUT_FOCUS_POINTER_ROOT);
        const xcb_void_cookie_t cookie = xcb_set_input_focus_checked(
            link, XCB_INPUT_FOCUS_POINTER_ROOT, target, XCB_CURRENT_TIME);
        const XcbReply<xcb_generic_error_t> error(xcb_request_check(link, cookie));
        if (error && realWindow) {
            const xcb_void_cookie_t fallback = xcb_set_input_focus_checked(
                link, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
            const XcbReply<xcb_generic_error_t> ignored(xcb_request_check(link, fallback));
            Log::info(QStringLiteral("The window that had the keyboard is gone; it goes to the "
                                     "window under the pointer"));
        }
    }

private:
    bool isReal(xcb_window_t window) const {
        return window != XCB_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT && window != root;
    }

    xcb_atom_t atom(const QByteArray& name) const { return xcbAtom(link, name); }

    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t property) const {
        return xcbValues(link, window, property).value_or(std::vector<std::uint32_t>{});
    }

    // A window manager runs that takes _NET_ACTIVE_WINDOW requests.
    bool managesActivation() const {
        return xcbManagerSupports(link, root, atom(QByteArrayLiteral("_NET_ACTIVE_WINDOW")));
    }

    // The managed window that is active, else the window with the X focus.
    xcb_window_t focusedOrActive() const {
        if (managesActivation()) {
            const std::vector<std::uint32_t> active =
                cardinals(root, atom(QByteArrayLiteral("_NET_ACTIVE_WINDOW")));
            if (!active.empty() && active.front() != XCB_NONE) return active.front();
        }
        const XcbReply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(link, xcb_get_input_focus(link), nullptr));
        return focus ? focus->focus : xcb_window_t(XCB_NONE);
    }

    // A region of the window's logical pixels in the server's pixels.
    static std::vector<xcb_rectangle_t> native(const QWindow& window, const QRegion& region) {
        const qreal ratio = window.devicePixelRatio();
        std::vector<xcb_rectangle_t> rects;
        for (const QRect& rect : region) {
            const QRect scaled = QRectF(rect.x() * ratio, rect.y() * ratio, rect.width() * ratio,
                                        rect.height() * ratio)
                                     .toAlignedRect();
            if (scaled.isEmpty()) continue;
            rects.push_back({std::int16_t(scaled.x()), std::int16_t(scaled.y()),
                             std::uint16_t(scaled.width()), std::uint16_t(scaled.height())});
        }
        return rects;
    }

    xcb_connection_t* link;
    xcb_window_t root = 0;
    int screenNumber = 0;
    bool hasShape = false;
    // The window that had the keyboard before we took it, and the window we gave it to.
    std::optional<xcb_window_t> previous;
    xcb_window_t taken = XCB_NONE;
};

} // namespace

std::shared_ptr<WindowSystem> makeDesktopWindowSystem() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return nullptr;
    return std::make_shared<X11WindowSystem>(x11->connection());
}

} // namespace ixo
