#include "platform/WindowRedraws.h"

#include "platform/XcbReply.h"
#include "platform/XcbScreen.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

// After every Qt header, like Xlib's.
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace ixo {

namespace {

// A followed window's state; shared by its watch and the connection's list.
struct Followed {
    xcb_window_t window = XCB_NONE;
    xcb_damage_damage_t damage = XCB_NONE;
    // The windows inside it when it began to be followed. Toolkits such as Tk give each widget
    // a window of its own; a resize exposes those too, and the server fills them as well.
    std::vector<xcb_window_t> inner;
    // The size the window has now, as its latest configure gave it.
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    // A configure changed its size: it must draw at that size.
    bool resized = false;
    // The sequence of the latest damage at that size that no exposure has followed yet: the
    // application's drawing, unless the answer to a later request of ours shows that it was
    // the server's own fill of an exposed area.
    std::optional<std::uint32_t> drawnAt;
    bool done = false;
    std::function<void()> then;

    void finish() {
        if (done) return;
        done = true;
        if (then) std::exchange(then, nullptr)();
    }
};

// Our own connection, which reads the events of the windows it follows: their configures and
// exposures (StructureNotify and Exposure, selected for this connection alone, so the
// application's own selection is untouched) and every rectangle they draw (a damage object
// each, reporting raw rectangles: a level that reports only the first damage would need to be
// cleared, and a drawing that came while it was cleared would go unreported).
//
// Damage does not say who drew. When a resize exposes a window that has a background colour,
// the server fills the exposed area with it, which is damage too, and then sends the exposure
// in the same request; the application draws only after it has read that exposure. So a damage
// is the application's own drawing only when no exposure of the window or of a window inside
// it has followed by the time the server answers a request of ours sent after it: the fill
// always comes with its exposure, ahead of that answer. (Damage to a window covers what is
// drawn in the windows inside it.)
class Link {
public:
    Link(const XcbScreen& opened, std::uint8_t firstDamageEvent)
        : x(opened.x), firstDamageEvent(firstDamageEvent) {
        notifier =
            std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(x), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                         [this] { read(); });
    }
    ~Link() {
        notifier.reset();
        xcb_disconnect(x);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    std::shared_ptr<Followed> follow(xcb_window_t window) {
        if (xcb_connection_has_error(x)) return nullptr;
        const std::uint32_t mask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        const XcbReply<xcb_generic_error_t> refused(xcb_request_check(
            x, xcb_change_window_attributes_checked(x, window, XCB_CW_EVENT_MASK, &mask)));
        if (refused) return nullptr; // gone
        std::vector<xcb_window_t> inner = windowsInside(window);
        // Its size from here on: configures that come after this answer are news.
        const XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr));
        if (!geometry) {
            stopSelecting(window);
            for (const xcb_window_t child : inner)
                stopSelecting(child);
            return nullptr;
        }
        auto followed = std::make_shared<Followed>();
        followed->window = window;
        followed->width = geometry->width;
        followed->height = geometry->height;
        followed->inner = std::move(inner);
        followed->damage = xcb_generate_id(x);
        const XcbReply<xcb_generic_error_t> noDamage(xcb_request_check(
            x, xcb_damage_create_checked(x, followed->damage, window,
                                         XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES)));
        if (noDamage) {
            stopSelecting(window);
            for (const xcb_window_t child : followed->inner)
                stopSelecting(child);
            return nullptr;
        }
        all.push_back(followed);
        // Events that came in with the answers are in xcb's queue already, where the socket's
        // notifier does not see them.
        read();
        return followed;
    }

    void forget(const std::shared_ptr<Followed>& followed) {
        all.erase(std::remove(all.begin(), all.end(), followed), all.end());
        if (xcb_connection_has_error(x)) return;
        // Unchecked: a window gone meanwhile took its damage object along, and the error that
        // answers is read and dropped with the events.
        xcb_damage_destroy(x, followed->damage);
        const auto stillFollowed = [this](xcb_window_t window) {
            return std::any_of(all.begin(), all.end(), [&](const auto& other) {
                return other->window == window || contains(other->inner, window);
            });
        };
        if (!stillFollowed(followed->window)) stopSelecting(followed->window);
        for (const xcb_window_t child : followed->inner)
            if (!stillFollowed(child)) stopSelecting(child);
        xcb_flush(x);
    }

private:
    // At most this many windows inside one are followed (a large Tk application has a few
    // hundred).
    static constexpr std::size_t mostInside = 4000;

    static bool contains(const std::vector<xcb_window_t>& windows, xcb_window_t window) {
        return std::find(windows.begin(), windows.end(), window) != windows.end();
    }

    // The windows inside `top`, each now selected for its exposures; one round trip for each
    // level of the tree. Windows that go meanwhile are left out, and their errors dropped
    // with the events.
    std::vector<xcb_window_t> windowsInside(xcb_window_t top) {
        std::vector<xcb_window_t> found;
        std::vector<xcb_window_t> level{top};
        while (!level.empty() && found.size() < mostInside) {
            std::vector<xcb_query_tree_cookie_t> asked;
            asked.reserve(level.size());
            for (const xcb_window_t window : level)
                asked.push_back(xcb_query_tree(x, window));
            std::vector<xcb_window_t> next;
            for (const xcb_query_tree_cookie_t cookie : asked) {
                const XcbReply<xcb_query_tree_reply_t> tree(
                    xcb_query_tree_reply(x, cookie, nullptr));
                if (!tree) continue;
                const xcb_window_t* children = xcb_query_tree_children(tree.get());
                next.insert(next.end(), children,
                            children + xcb_query_tree_children_length(tree.get()));
            }
            next.resize(std::min(next.size(), mostInside - found.size()));
            const std::uint32_t mask = XCB_EVENT_MASK_EXPOSURE;
            for (const xcb_window_t window : next)
                xcb_change_window_attributes(x, window, XCB_CW_EVENT_MASK, &mask);
            found.insert(found.end(), next.begin(), next.end());
            level = std::move(next);
        }
        return found;
    }

    void stopSelecting(xcb_window_t window) {
        const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(x, window, XCB_CW_EVENT_MASK, &none);
        xcb_flush(x);
    }

    // Events first: an answer is read only after every event the server sent before it.
    void read() {
        while (xcb_generic_event_t* raw = xcb_poll_for_event(x)) {
            const XcbReply<xcb_generic_event_t> event(raw);
            handle(*event);
        }
        if (!asked) return;
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (!xcb_poll_for_reply(x, *asked, &reply, &error)) return;
        std::free(reply);
        std::free(error);
        const std::uint32_t answered = *asked;
        asked.reset();
        const std::vector<std::shared_ptr<Followed>> now = all;
        for (const std::shared_ptr<Followed>& followed : now)
            if (followed->drawnAt && before(*followed->drawnAt, answered)) followed->finish();
        askAfterDrawing();
    }

    // Whether an event of sequence `event` came before the server took request `request` of
    // ours, sequences wrapping around.
    static bool before(std::uint32_t event, std::uint32_t request) {
        return std::int32_t(event - request) < 0;
    }

    // A request whose answer tells a drawing from a fill, unless one is on its way already;
    // one that was sent before the latest drawing is followed by another once answered.
    void askAfterDrawing() {
        if (asked) return;
        const bool waiting = std::any_of(all.begin(), all.end(), [](const auto& followed) {
            return !followed->done && followed->drawnAt;
        });
        if (!waiting) return;
        asked = xcb_get_input_focus(x).sequence;
        xcb_flush(x);
    }

    // Finishing a watch runs its caller's code, which may watch or forget windows: the list
    // is walked over a copy.
    void handle(const xcb_generic_event_t& event) {
        const std::uint8_t type = event.response_type & 0x7f;
        const std::vector<std::shared_ptr<Followed>> now = all;
        if (type == firstDamageEvent + XCB_DAMAGE_NOTIFY) {
            const auto& drawn = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
            for (const std::shared_ptr<Followed>& followed : now)
                // Drawn after the configure, at the size it gave.
                if (followed->damage == drawn.damage && followed->resized &&
                    drawn.geometry.width == followed->width &&
                    drawn.geometry.height == followed->height)
                    followed->drawnAt = event.full_sequence;
            askAfterDrawing();
            return;
        }
        switch (type) {
        case XCB_EXPOSE: {
            // What was drawn before it was the server's fill, or is to be drawn again.
            const auto& exposed = reinterpret_cast<const xcb_expose_event_t&>(event);
            for (const std::shared_ptr<Followed>& followed : now)
                if (followed->window == exposed.window || contains(followed->inner, exposed.window))
                    followed->drawnAt.reset();
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto& configured = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            for (const std::shared_ptr<Followed>& followed : now) {
                if (followed->window != configured.window) continue;
                if (configured.width != followed->width || configured.height != followed->height) {
                    followed->resized = true;
                    followed->drawnAt.reset();
                    followed->width = configured.width;
                    followed->height = configured.height;
                } else if (!followed->resized) {
                    // Moved, or told that nothing changed: its contents stand as they were.
                    followed->finish();
                }
            }
            break;
        }
        case XCB_UNMAP_NOTIFY:
        case XCB_DESTROY_NOTIFY: {
            // Both start with the event window and the window itself.
            const auto& gone = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
            for (const std::shared_ptr<Followed>& followed : now)
                if (followed->window == gone.window) followed->finish();
            break;
        }
        default:
            // Errors of requests that were not waited for (a window gone meanwhile), and the
            // rest of StructureNotify.
            break;
        }
    }

    xcb_connection_t* const x;
    const std::uint8_t firstDamageEvent;
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<std::shared_ptr<Followed>> all;
    // The sequence of our request whose answer is awaited.
    std::optional<std::uint32_t> asked;
};

class X11Watch final : public WindowRedraws::Watch {
public:
    X11Watch(std::shared_ptr<Link> link, std::shared_ptr<Followed> followed)
        : link(std::move(link)), followed(std::move(followed)) {}
    ~X11Watch() override {
        // Nothing reaches a caller that has gone, not even from the events being read now.
        followed->done = true;
        followed->then = nullptr;
        link->forget(followed);
    }

    void whenRedrawn(std::function<void()> then) override {
        if (followed->done) {
            if (then) then();
            return;
        }
        followed->then = std::move(then);
    }

private:
    // Kept open while a watch lives, whatever became of the service.
    std::shared_ptr<Link> link;
    std::shared_ptr<Followed> followed;
};

class X11WindowRedraws final : public WindowRedraws {
public:
    explicit X11WindowRedraws(std::shared_ptr<Link> link) : link(std::move(link)) {}

    std::unique_ptr<Watch> watch(const DesktopWindow& window) override {
        if (window.id == XCB_NONE) return nullptr;
        std::shared_ptr<Followed> followed = link->follow(window.id);
        if (!followed) return nullptr;
        return std::make_unique<X11Watch>(link, std::move(followed));
    }

private:
    std::shared_ptr<Link> link;
};

} // namespace

std::shared_ptr<WindowRedraws> makeWindowRedraws(const QByteArray& display) {
    // On a Wayland session the X server (Xwayland) knows only the windows of X clients.
    if (qGuiApp && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    const XcbScreen opened = connectXcb(display);
    if (!opened.x) return nullptr;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(opened.x, &xcb_damage_id);
    // The extension's version must be asked before its first request.
    const XcbReply<xcb_damage_query_version_reply_t> version(
        extension && extension->present
            ? xcb_damage_query_version_reply(opened.x,
                                             xcb_damage_query_version(opened.x,
                                                                      XCB_DAMAGE_MAJOR_VERSION,
                                                                      XCB_DAMAGE_MINOR_VERSION),
                                             nullptr)
            : nullptr);
    if (!version) {
        xcb_disconnect(opened.x);
        return nullptr;
    }
    return std::make_shared<X11WindowRedraws>(
        std::make_shared<Link>(opened, extension->first_event));
}

} // namespace ixo
