#include "platform/WindowRedraws.h"

#include "base/Log.h"
#include "platform/XcbReply.h"
#include "platform/XcbScreen.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

// After every Qt header, like Xlib's.
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace ixo {

namespace {

struct Size {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool operator==(const Size&) const = default;
};

// A followed window's state; shared by its watch and the connection's list.
struct Followed {
    xcb_window_t window = XCB_NONE;
    xcb_damage_damage_t damage = XCB_NONE;
    // The windows inside it, each with how deep it lies (1: a child of the window). Toolkits
    // such as Tk give each widget a window of its own, and some make new ones as they lay out a
    // new size; a resize exposes those too, and the server fills them as well.
    std::unordered_map<xcb_window_t, int> inner;
    // Our latest request that selects a window inside it or asks for a window's children. A
    // damage that came before the server took it may be the fill of a window whose exposure
    // we were not yet selected for, or did not know of.
    std::uint32_t blindUntil = 0;
    // It holds too many windows, or too deep, to follow them all: then no damage can be told
    // from a fill, and nothing counts as its drawing.
    bool cut = false;
    // The size the window has now, as its latest configure gave it, and the sizes it had
    // before since the watch began (a few, the latest last).
    Size size;
    std::vector<Size> earlier;
    // A configure changed its size: it must draw at that size.
    bool resized = false;
    // The sequence of the latest damage at that size that no exposure has followed yet: the
    // application's drawing, unless the answer to a later request of ours shows that it was
    // the server's own fill of an exposed area.
    std::optional<std::uint32_t> drawnAt;
    bool done = false;
    std::function<void()> then;

    // How deep `w` lies inside the window (0: the window itself); none when not inside.
    std::optional<int> depthOf(xcb_window_t w) const {
        if (w == window) return 0;
        const auto found = inner.find(w);
        if (found == inner.end()) return std::nullopt;
        return found->second;
    }

    void finish() {
        if (done) return;
        done = true;
        if (then) std::exchange(then, nullptr)();
    }
};

// Whether a drawing that reaches to `area` can only have been made at the window's size now.
// X does not tell when another client has read an event, so nothing says whether a drawing
// was made before or after its program learned of the new size: a program busy painting when
// the window was resized puts its old picture on the screen after the resize, and its
// damage looks like any other. What it can't do is draw where its window did not reach at the
// size it painted for. So once the window has grown past a size it had, a drawing counts only
// where it reaches beyond that size, into what the resize added. Where every earlier size
// holds the new one (the window only shrank), an old picture clipped to the window can't be
// told from a new one, and any drawing counts.
bool drawnAtSizeNow(const Followed& followed, const xcb_rectangle_t& area) {
    const int right = int(area.x) + int(area.width);
    const int bottom = int(area.y) + int(area.height);
    return std::all_of(followed.earlier.begin(), followed.earlier.end(), [&](const Size& was) {
        const bool outgrown = was.width < followed.size.width || was.height < followed.size.height;
        return !outgrown || right > int(was.width) || bottom > int(was.height);
    });
}

// Our own connection, which reads the events of the windows it follows: their configures and
// exposures, and the windows made or put inside them (StructureNotify, SubstructureNotify and
// Exposure, selected for this connection alone, so the application's own selection is
// untouched), and every rectangle they draw (a damage object each, reporting raw rectangles:
// a level that reports only the first damage would need to be cleared, and a drawing that
// came while it was cleared would go unreported).
//
// Damage does not say who drew. When a resize exposes a window that has a background colour,
// the server fills the exposed area with it, which is damage too, and then sends the exposure
// in the same request; the application draws only after it has read that exposure. So a damage
// is the application's own drawing only when no exposure of the window or of a window inside
// it has followed by the time the server answers a request of ours sent after it: the fill
// always comes with its exposure, ahead of that answer. (Damage to a window covers what is
// drawn in the windows inside it.) Exposures reach us only from windows we had selected when
// the server filled them: a damage that came before we selected every window inside (the tree
// is learnt a level at a time, and a window made inside is selected once we hear of it) may
// be the fill of one we did not see, and is taken for one.
//
// The windows inside are learnt without waiting: each level's children are asked for at once,
// and their answers are read with the events, so a deep tree costs the main thread nothing
// while it is walked. Windows beyond a bound are not followed.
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

    // One round trip: the selection, the size, the damage object and the question for the
    // window's children all go at once.
    std::shared_ptr<Followed> follow(xcb_window_t window) {
        if (xcb_connection_has_error(x)) return nullptr;
        auto followed = std::make_shared<Followed>();
        followed->window = window;
        const std::uint32_t mask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        const xcb_void_cookie_t selected =
            xcb_change_window_attributes_checked(x, window, XCB_CW_EVENT_MASK, &mask);
        const xcb_get_geometry_cookie_t sized = xcb_get_geometry(x, window);
        followed->damage = xcb_generate_id(x);
        const xcb_void_cookie_t damaged = xcb_damage_create_checked(
            x, followed->damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        const xcb_query_tree_cookie_t children = xcb_query_tree(x, window);
        followed->blindUntil = children.sequence;
        const XcbReply<xcb_generic_error_t> refused(xcb_request_check(x, selected));
        // Its size from here on: configures that come after this answer are news.
        const XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(x, sized, nullptr));
        const XcbReply<xcb_generic_error_t> noDamage(xcb_request_check(x, damaged));
        if (refused || !geometry || noDamage) {
            // Gone, or not to be followed: nothing of it stays behind.
            xcb_discard_reply(x, children.sequence);
            if (!noDamage) xcb_damage_destroy(x, followed->damage);
            if (!refused) unselect(window);
            // What came in meanwhile about the windows followed already.
            read();
            return nullptr;
        }
        followed->size = Size{geometry->width, geometry->height};
        questions.push_back(Asked{children.sequence, followed, 0});
        all.push_back(followed);
        // Events and answers that came in with these are in xcb's queue already, where the
        // socket's notifier does not see them.
        read();
        return followed;
    }

    void forget(const std::shared_ptr<Followed>& followed) {
        all.erase(std::remove(all.begin(), all.end(), followed), all.end());
        // Answers still to come about its windows are dropped as they come.
        if (xcb_connection_has_error(x)) return;
        // Unchecked: a window gone meanwhile took its damage object along, and the error that
        // answers is read and dropped with the events.
        xcb_damage_destroy(x, followed->damage);
        const auto stillFollowed = [this](xcb_window_t window) {
            return std::any_of(all.begin(), all.end(), [&](const auto& other) {
                return other->depthOf(window).has_value();
            });
        };
        if (!stillFollowed(followed->window)) unselect(followed->window);
        for (const auto& [child, depth] : followed->inner)
            if (!stillFollowed(child)) unselect(child);
        xcb_flush(x);
    }

private:
    // At most this many windows inside one are followed, and no deeper than this (a large Tk
    // application has a few hundred, a dozen levels deep).
    static constexpr std::size_t mostInside = 4000;
    static constexpr int deepest = 64;

    // A question for the children of a window of `followed` that lies `depth` deep, or, without
    // `followed`, one whose answer tells drawings from fills.
    struct Asked {
        std::uint32_t sequence = 0;
        std::shared_ptr<Followed> followed;
        int depth = 0;
    };

    bool following(const std::shared_ptr<Followed>& followed) const {
        return std::find(all.begin(), all.end(), followed) != all.end();
    }

    // `window`, found `depth` deep inside the followed one, is selected for its exposures and
    // the windows made inside it, and its own children are asked for.
    void enter(const std::shared_ptr<Followed>& followed, xcb_window_t window, int depth) {
        if (followed->cut || followed->depthOf(window)) return;
        if (depth > deepest || followed->inner.size() >= mostInside) {
            followed->cut = true;
            followed->drawnAt.reset();
            Log::info(QStringLiteral("Window ") + QString::number(followed->window) +
                      QStringLiteral(" holds more than ") + QString::number(mostInside) +
                      QStringLiteral(" windows or more than ") + QString::number(deepest) +
                      QStringLiteral(" levels of them; its drawing is not told from its "
                                     "background, so a wait for it runs its full time"));
            return;
        }
        followed->inner.emplace(window, depth);
        const bool alsoFollowed = std::any_of(
            all.begin(), all.end(), [&](const auto& other) { return other->window == window; });
        const std::uint32_t mask =
            XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
            (alsoFollowed ? XCB_EVENT_MASK_STRUCTURE_NOTIFY : XCB_EVENT_MASK_NO_EVENT);
        xcb_change_window_attributes(x, window, XCB_CW_EVENT_MASK, &mask);
        const xcb_query_tree_cookie_t children = xcb_query_tree(x, window);
        followed->blindUntil = children.sequence;
        questions.push_back(Asked{children.sequence, followed, depth});
    }

    void unselect(xcb_window_t window) {
        const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(x, window, XCB_CW_EVENT_MASK, &none);
    }

    // Takes the answer to the oldest question, when it has come. Windows that went meanwhile
    // are left out of a walk, and their errors dropped with the events.
    bool takeAnswer() {
        if (questions.empty()) return false;
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (!xcb_poll_for_reply(x, questions.front().sequence, &reply, &error)) return false;
        const Asked asked = std::move(questions.front());
        questions.pop_front();
        std::free(error);
        if (!asked.followed) {
            std::free(reply);
            answered(asked.sequence);
            return true;
        }
        const XcbReply<xcb_query_tree_reply_t> tree(static_cast<xcb_query_tree_reply_t*>(reply));
        if (!tree || !following(asked.followed)) return true;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < count; ++i)
            enter(asked.followed, children[i], asked.depth + 1);
        return true;
    }

    // Everything that has come, in the order the server sent it: an event after the answers
    // to the questions the server took before it. A question's answer comes ahead of every
    // event with its sequence or a later one, so it is in xcb's queue by then.
    //
    // xcb reads the socket whenever what is asked for is not in its queue yet, and whatever
    // that read brings waits in the queue, where the socket's notifier does not see it. So
    // this ends only after a look for an answer that found none and then a look at the queue
    // alone that found no event: the answers that read could have brought come in order, and
    // it brought none of them.
    void read() {
        for (;;) {
            xcb_generic_event_t* raw = xcb_poll_for_event(x);
            if (!raw && takeAnswer()) continue;
            if (!raw) raw = xcb_poll_for_queued_event(x);
            if (!raw) break;
            const XcbReply<xcb_generic_event_t> event(raw);
            while (!questions.empty() && !before(event->full_sequence, questions.front().sequence))
                if (!takeAnswer()) break;
            handle(*event);
        }
        xcb_flush(x);
    }

    // The answer to a question sent after the latest drawings: those that no exposure has
    // followed since were the applications' own.
    void answered(std::uint32_t sequence) {
        drawingAsked = false;
        const std::vector<std::shared_ptr<Followed>> now = all;
        for (const std::shared_ptr<Followed>& followed : now)
            if (followed->drawnAt && before(*followed->drawnAt, sequence)) followed->finish();
        askAfterDrawing();
    }

    // Whether a damage of sequence `event` may be the fill of a window inside `followed` that
    // we did not see exposed: it came before every window inside was selected.
    bool blind(const Followed& followed, std::uint32_t event) const {
        if (before(event, followed.blindUntil)) return true;
        for (const Asked& asked : questions) {
            if (before(event, asked.sequence)) break;
            if (asked.followed.get() == &followed) return true;
        }
        return false;
    }

    // Whether an event of sequence `event` came before the server took request `request` of
    // ours, sequences wrapping around.
    static bool before(std::uint32_t event, std::uint32_t request) {
        return std::int32_t(event - request) < 0;
    }

    // A request whose answer tells a drawing from a fill, unless one is on its way already;
    // one that was sent before the latest drawing is followed by another once answered.
    void askAfterDrawing() {
        if (drawingAsked) return;
        const bool waiting = std::any_of(all.begin(), all.end(), [](const auto& followed) {
            return !followed->done && followed->drawnAt;
        });
        if (!waiting) return;
        drawingAsked = true;
        questions.push_back(Asked{xcb_get_input_focus(x).sequence, nullptr, 0});
        xcb_flush(x);
    }

    // Finishing a watch runs its caller's code, which may watch or forget windows: the list
    // is walked over a copy.
    void handle(const xcb_generic_event_t& event) {
        const std::uint8_t type = event.response_type & 0x7f;
        const std::vector<std::shared_ptr<Followed>> now = all;
        if (type == firstDamageEvent + XCB_DAMAGE_NOTIFY) {
            const auto& drawn = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
            for (const std::shared_ptr<Followed>& followed : now) {
                if (followed->damage != drawn.damage || followed->cut) continue;
                if (blind(*followed, event.full_sequence)) {
                    // Perhaps a fill we could not see: whatever was drawn before may be
                    // covered by it.
                    followed->drawnAt.reset();
                } else if (followed->resized && drawn.geometry.width == followed->size.width &&
                           drawn.geometry.height == followed->size.height &&
                           drawnAtSizeNow(*followed, drawn.area)) {
                    followed->drawnAt = event.full_sequence;
                }
            }
            askAfterDrawing();
            return;
        }
        switch (type) {
        case XCB_EXPOSE: {
            // What was drawn before it was the server's fill, or is to be drawn again.
            const auto& exposed = reinterpret_cast<const xcb_expose_event_t&>(event);
            for (const std::shared_ptr<Followed>& followed : now)
                if (followed->depthOf(exposed.window)) followed->drawnAt.reset();
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto& configured = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            const Size size{configured.width, configured.height};
            for (const std::shared_ptr<Followed>& followed : now) {
                if (followed->window != configured.window) continue;
                if (size != followed->size) {
                    std::vector<Size>& earlier = followed->earlier;
                    if (std::find(earlier.begin(), earlier.end(), followed->size) == earlier.end())
                        earlier.push_back(followed->size);
                    if (earlier.size() > mostSizes) earlier.erase(earlier.begin());
                    followed->resized = true;
                    followed->drawnAt.reset();
                    followed->size = size;
                } else if (!followed->resized) {
                    // Moved, or told that nothing changed: its contents stand as they were.
                    followed->finish();
                }
            }
            break;
        }
        case XCB_CREATE_NOTIFY: {
            const auto& made = reinterpret_cast<const xcb_create_notify_event_t&>(event);
            for (const std::shared_ptr<Followed>& followed : now)
                if (const std::optional<int> depth = followed->depthOf(made.parent))
                    enter(followed, made.window, *depth + 1);
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            // A window put inside is followed like one made there; one taken out is not.
            const auto& moved = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
            for (const std::shared_ptr<Followed>& followed : now) {
                if (const std::optional<int> depth = followed->depthOf(moved.parent))
                    enter(followed, moved.window, *depth + 1);
                else
                    followed->inner.erase(moved.window);
            }
            break;
        }
        case XCB_UNMAP_NOTIFY:
        case XCB_DESTROY_NOTIFY: {
            // Both start with the event window and the window itself.
            const auto& gone = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
            for (const std::shared_ptr<Followed>& followed : now) {
                if (followed->window == gone.window)
                    followed->finish();
                else if (type == XCB_DESTROY_NOTIFY)
                    followed->inner.erase(gone.window);
            }
            break;
        }
        default:
            // Errors of requests that were not waited for (a window gone meanwhile), and the
            // rest of StructureNotify and SubstructureNotify.
            break;
        }
    }

    // At most this many earlier sizes of a window are kept.
    static constexpr std::size_t mostSizes = 8;

    xcb_connection_t* const x;
    const std::uint8_t firstDamageEvent;
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<std::shared_ptr<Followed>> all;
    // The questions not yet answered, oldest first.
    std::deque<Asked> questions;
    // One of them tells drawings from fills.
    bool drawingAsked = false;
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
