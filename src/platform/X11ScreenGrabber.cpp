#include "platform/X11ScreenGrabber.h"

#include "platform/AgentVisibleWindows.h"
#include "platform/XcbReply.h"
#include "platform/XcbScreen.h"

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QRegion>
#include <QScreen>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

// After every Qt header, like Xlib's.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace ixo {

namespace {

int shiftOf(std::uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// One colour channel scaled to 8 bits, whatever its width in the visual.
std::uint32_t channel(std::uint32_t pixel, std::uint32_t mask) {
    if (!mask) return 0;
    const int shift = shiftOf(mask);
    const std::uint32_t max = mask >> shift;
    return ((pixel & mask) >> shift) * 255u / max;
}

std::runtime_error refused(const char* what, const xcb_generic_error_t& error) {
    return std::runtime_error(std::string("the X server refused ") + what + " (error " +
                              std::to_string(int(error.error_code)) + ")");
}

// Draws the cursor image (premultiplied ARGB, as XFixes gives it) over `pixels`, whose top
// left corner is the desktop's (originX, originY), with its hot spot on the pointer.
void drawPointer(std::uint8_t* bits, int width, int height, std::ptrdiff_t bytesPerLine,
                 int originX, int originY, const xcb_xfixes_get_cursor_image_reply_t& cursor) {
    const std::uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(&cursor);
    const int length = xcb_xfixes_get_cursor_image_cursor_image_length(&cursor);
    if (!image || length < int(cursor.width) * int(cursor.height)) return;
    const int left = int(cursor.x) - int(cursor.xhot) - originX;
    const int top = int(cursor.y) - int(cursor.yhot) - originY;
    for (int cy = 0; cy < int(cursor.height); ++cy) {
        const int y = top + cy;
        if (y < 0 || y >= height) continue;
        std::uint8_t* row = bits + std::ptrdiff_t(y) * bytesPerLine;
        for (int cx = 0; cx < int(cursor.width); ++cx) {
            const int x = left + cx;
            if (x < 0 || x >= width) continue;
            const std::uint32_t argb = image[cy * int(cursor.width) + cx];
            const std::uint32_t alpha = argb >> 24;
            if (!alpha) continue;
            std::uint8_t* p = row + std::ptrdiff_t(x) * 4;
            const std::uint32_t keep = 255 - alpha;
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t over = (argb >> (8 * c)) & 0xffu;
                const std::uint32_t under = (p[c] * keep + 127) / 255;
                p[c] = std::uint8_t(std::min(255u, over + under));
            }
        }
    }
}

} // namespace

struct X11ScreenGrabber::Connection {
    xcb_connection_t* link = nullptr;
    xcb_window_t root = 0;
    // How the root window's pixels come over the wire.
    int bitsPerPixel = 0;
    int scanlinePad = 32;
    bool lsbFirst = true;
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    // XFixes answers for the cursor image.
    bool cursorImages = false;
    // MIT-SHM is there and wanted; cleared when a segment cannot be attached.
    bool sharedMemory = false;
    // The segment, attached on both sides; capacity in bytes.
    xcb_shm_seg_t segment = 0;
    std::uint8_t* shared = nullptr;
    std::size_t capacity = 0;
    // The socket road's pixels when the server's format is not ours.
    std::vector<std::uint32_t> converted;
    // Every top-level window is redirected (automatically): the windows below ours can be
    // read from their own pixmaps.
    bool redirected = false;
    xcb_atom_t pidAtom = 0;
    xcb_atom_t wallpaperAtom = 0;
    // Viewable top-level windows already looked at: ours or not.
    std::unordered_map<xcb_window_t, bool> ours;
    // Of those that are ours and a window manager's frame, our window inside.
    std::unordered_map<xcb_window_t, xcb_window_t> ourClient;

    ~Connection() {
        dropSegment();
        if (link) xcb_disconnect(link);
    }
    bool broken() const { return !link || xcb_connection_has_error(link); }

    // Takes `windows` out of the root's redirection: waiting for the server to have done it (one
    // round trip), or not. A window that is gone meanwhile, or is not redirected (any more), is
    // no matter.
    void unredirect(const std::set<std::uint32_t>& windows, bool wait) {
        std::vector<xcb_void_cookie_t> asked;
        asked.reserve(windows.size());
        for (const std::uint32_t window : windows)
            asked.push_back(xcb_composite_unredirect_window_checked(
                link, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
        for (const xcb_void_cookie_t cookie : asked) {
            if (wait)
                const XcbReply<xcb_generic_error_t> refused(xcb_request_check(link, cookie));
            else
                xcb_discard_reply(link, cookie.sequence);
        }
        if (!wait) xcb_flush(link);
    }

    // Depth 24 in 32-bit pixels, red high: the bytes are already ours.
    bool nativeFormat() const {
        return bitsPerPixel == 32 && lsbFirst && redMask == 0xff0000u && greenMask == 0xff00u &&
               blueMask == 0xffu;
    }

    void dropSegment() {
        if (segment && !broken()) xcb_shm_detach(link, segment);
        if (shared) shmdt(shared);
        segment = 0;
        shared = nullptr;
        capacity = 0;
    }

    // A segment of at least `bytes`, as large as the screen: false when shared memory cannot
    // be used on this connection (the socket road then serves it from now on).
    bool ensureSegment(std::size_t bytes) {
        if (!sharedMemory) return false;
        if (shared && capacity >= bytes) return true;
        dropSegment();
        const auto cookie = xcb_get_geometry(link, root);
        const XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(link, cookie, nullptr));
        if (geometry) bytes = std::max(bytes, std::size_t(geometry->width) * geometry->height * 4);
        // Private to this user: the X server of the same session can attach it, nobody else.
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) {
            sharedMemory = false;
            return false;
        }
        void* address = shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            sharedMemory = false;
            return false;
        }
        const xcb_shm_seg_t made = xcb_generate_id(link);
        const XcbReply<xcb_generic_error_t> error(
            xcb_request_check(link, xcb_shm_attach_checked(link, made, std::uint32_t(id), 0)));
        // Removed once both sides have let go of it, so it never outlives us.
        shmctl(id, IPC_RMID, nullptr);
        if (error) {
            // A server that cannot reach our memory (another machine, another user).
            shmdt(address);
            sharedMemory = false;
            return false;
        }
        segment = made;
        shared = static_cast<std::uint8_t*>(address);
        capacity = bytes;
        return true;
    }
};

X11ScreenGrabber::X11ScreenGrabber(QByteArray displayName, Transfer transfer, View view)
    : name(std::move(displayName)), transfer(transfer), view(view) {}

X11ScreenGrabber::~X11ScreenGrabber() = default;

std::shared_ptr<X11ScreenGrabber::Connection> X11ScreenGrabber::connection() {
    std::lock_guard lock(mutex);
    if (open && !open->broken()) return open;
    open.reset();
    auto made = std::make_shared<Connection>();
    const XcbScreen opened = connectXcb(name);
    if (!opened.x) return nullptr;
    made->link = opened.x;
    const xcb_setup_t* setup = xcb_get_setup(made->link);
    const xcb_screen_t* screen = opened.screen;
    made->root = screen->root;
    made->lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
         xcb_format_next(&formats)) {
        if (formats.data->depth != screen->root_depth) continue;
        made->bitsPerPixel = formats.data->bits_per_pixel;
        made->scanlinePad = formats.data->scanline_pad;
    }
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
         xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id != screen->root_visual) continue;
            made->redMask = visuals.data->red_mask;
            made->greenMask = visuals.data->green_mask;
            made->blueMask = visuals.data->blue_mask;
        }
    }
    const bool forModels = view == View::screenshot;
    const xcb_query_extension_reply_t* fixes =
        forModels ? xcb_get_extension_data(made->link, &xcb_xfixes_id) : nullptr;
    const xcb_query_extension_reply_t* shm = transfer == Transfer::sharedMemory
                                                 ? xcb_get_extension_data(made->link, &xcb_shm_id)
                                                 : nullptr;
    const xcb_query_extension_reply_t* composite =
        forModels ? xcb_get_extension_data(made->link, &xcb_composite_id) : nullptr;
    // The versions and atoms are asked in one round trip.
    std::optional<xcb_xfixes_query_version_cookie_t> fixesVersion;
    std::optional<xcb_shm_query_version_cookie_t> shmVersion;
    std::optional<xcb_composite_query_version_cookie_t> compositeVersion;
    if (fixes && fixes->present) fixesVersion = xcb_xfixes_query_version(made->link, 4, 0);
    if (shm && shm->present) shmVersion = xcb_shm_query_version(made->link);
    if (composite && composite->present)
        compositeVersion = xcb_composite_query_version(made->link, 0, 4);
    const auto pidCookie = xcb_intern_atom(made->link, 0, 11, "_NET_WM_PID");
    const auto wallpaperCookie = xcb_intern_atom(made->link, 0, 13, "_XROOTPMAP_ID");
    if (fixesVersion) {
        const XcbReply<xcb_xfixes_query_version_reply_t> version(
            xcb_xfixes_query_version_reply(made->link, *fixesVersion, nullptr));
        made->cursorImages = version && version->major_version >= 1;
    }
    if (shmVersion) {
        const XcbReply<xcb_shm_query_version_reply_t> version(
            xcb_shm_query_version_reply(made->link, *shmVersion, nullptr));
        made->sharedMemory = version && made->nativeFormat();
    }
    const XcbReply<xcb_intern_atom_reply_t> pid(
        xcb_intern_atom_reply(made->link, pidCookie, nullptr));
    const XcbReply<xcb_intern_atom_reply_t> wallpaper(
        xcb_intern_atom_reply(made->link, wallpaperCookie, nullptr));
    made->pidAtom = pid ? pid->atom : 0;
    made->wallpaperAtom = wallpaper ? wallpaper->atom : 0;
    if (compositeVersion && made->pidAtom && made->nativeFormat()) {
        const XcbReply<xcb_composite_query_version_reply_t> version(
            xcb_composite_query_version_reply(made->link, *compositeVersion, nullptr));
        // Naming a window's pixmap came with 0.2.
        if (version && (version->major_version > 0 || version->minor_version >= 2)) {
            const XcbReply<xcb_generic_error_t> refused(xcb_request_check(
                made->link, xcb_composite_redirect_subwindows_checked(
                                made->link, made->root, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
            made->redirected = !refused;
            if (made->redirected) {
                std::set<std::uint32_t> windows;
                {
                    std::lock_guard sparingLock(sparing);
                    redirecting = made;
                    windows = spared;
                }
                made->unredirect(windows, true);
            }
        }
    }
    open = made;
    return open;
}

void X11ScreenGrabber::prepare() {
    connection();
}

void X11ScreenGrabber::refresh() {
    std::lock_guard lock(mutex);
    open.reset();
}

void X11ScreenGrabber::spare(std::uint32_t window) {
    std::shared_ptr<Connection> x;
    {
        std::lock_guard lock(sparing);
        spared.insert(window);
        x = redirecting.lock();
    }
    // Not waited for: the caller is about to map the window, and the request is on its way
    // before the map. A connection made later takes the window out itself.
    if (x && !x->broken()) x->unredirect({window}, false);
}

void X11ScreenGrabber::forget(std::uint32_t window) {
    std::lock_guard lock(sparing);
    spared.erase(window);
}

namespace {

// Hands each top-level window of this program to the grabber as Qt makes and destroys it.
class OwnWindowSparer final : public QObject {
public:
    OwnWindowSparer(std::weak_ptr<X11ScreenGrabber> grabber, xcb_connection_t* application)
        : grabber(std::move(grabber)), application(application) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::PlatformSurface) return false;
        auto* window = qobject_cast<QWindow*>(watched);
        if (!window || window->parent() || window->type() == Qt::ForeignWindow ||
            window->type() == Qt::Desktop)
            return false;
        const std::shared_ptr<X11ScreenGrabber> to = grabber.lock();
        if (!to) return false;
        const auto id = std::uint32_t(window->winId());
        switch (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType()) {
        case QPlatformSurfaceEvent::SurfaceCreated: {
            // The window is made on Qt's connection and named on the grabber's: the server
            // makes it first.
            xcbSync(application);
            to->spare(id);
            break;
        }
        case QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed:
            to->forget(id);
            break;
        }
        return false;
    }

private:
    std::weak_ptr<X11ScreenGrabber> grabber;
    xcb_connection_t* application;
};

} // namespace

std::unique_ptr<QObject>
X11ScreenGrabber::spareOwnWindows(const std::shared_ptr<X11ScreenGrabber>& grabber) {
    if (!grabber || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    if (!grabber->name.isEmpty() && grabber->name != qgetenv("DISPLAY")) return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return nullptr;
    auto sparer = std::make_unique<OwnWindowSparer>(grabber, x11->connection());
    qGuiApp->installEventFilter(sparer.get());
    return sparer;
}

X11ScreenGrabber::Transfer X11ScreenGrabber::lastTransfer() const {
    return latest.load();
}

std::optional<ScreenGrabber::Screen> X11ScreenGrabber::primaryScreen() {
    // Qt follows the monitors' layout and scaling on its own connection; ask it when it runs
    // on the same X server.
    if (name.isEmpty() && QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            return Screen{QRectF(screen->geometry()), screen->devicePixelRatio()};
    }
    // Otherwise the root window is the screen, one logical pixel per native one.
    const auto x = connection();
    if (!x) return std::nullopt;
    const auto cookie = xcb_get_geometry(x->link, x->root);
    const XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(x->link, cookie, nullptr));
    if (!geometry || !geometry->width || !geometry->height) return std::nullopt;
    return Screen{QRectF(0, 0, geometry->width, geometry->height), 1.0};
}

namespace {

// The part of a grab where one of our windows is the topmost, and what lies below it there.
struct Hidden {
    // In root coordinates, within the grab.
    QRegion region;
    struct Below {
        xcb_window_t window = 0;
        // Its outer rectangle (border included), in root coordinates: where its pixmap lies.
        QRect rect;
        int depth = 0;
        // The part of `region` it covers.
        QRegion shows;
    };
    // Bottom to top.
    std::vector<Below> below;
    xcb_pixmap_t wallpaper = 0;
};

std::optional<std::uint32_t> cardinal(xcb_connection_t* link, xcb_get_property_cookie_t cookie) {
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(link, cookie, nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

} // namespace

// Where our windows show within `area`, and the windows below them; nothing when none of ours
// is there. A few pipelined round trips; which windows are ours is remembered.
static std::optional<Hidden> findHidden(X11ScreenGrabber::Connection& x, const QRect& area,
                                        std::uint32_t ownPid) {
    xcb_connection_t* link = x.link;
    const XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(link, xcb_query_tree(link, x.root), nullptr));
    if (!tree) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());

    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies(
        static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        attributeCookies[std::size_t(i)] = xcb_get_window_attributes(link, children[i]);
    std::vector<char> viewable(std::size_t(count), 0);
    std::vector<int> unknown;
    for (int i = 0; i < count; ++i) {
        const XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(link, attributeCookies[std::size_t(i)], nullptr));
        viewable[std::size_t(i)] = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                                   attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        if (viewable[std::size_t(i)] && !x.ours.count(children[i])) unknown.push_back(i);
    }
    // Windows seen for the first time: their own process id, or (a window manager's frame)
    // that of a window inside.
    if (!unknown.empty()) {
        std::vector<xcb_get_property_cookie_t> pids;
        std::vector<xcb_query_tree_cookie_t> insides;
        for (const int i : unknown) {
            pids.push_back(
                xcb_get_property(link, 0, children[i], x.pidAtom, XCB_ATOM_CARDINAL, 0, 1));
            insides.push_back(xcb_query_tree(link, children[i]));
        }
        struct InnerPid {
            int index = 0;
            xcb_window_t window = 0;
            xcb_get_property_cookie_t cookie{};
        };
        std::vector<InnerPid> innerPids;
        for (std::size_t k = 0; k < unknown.size(); ++k) {
            const std::optional<std::uint32_t> pid = cardinal(link, pids[k]);
            const XcbReply<xcb_query_tree_reply_t> inside(
                xcb_query_tree_reply(link, insides[k], nullptr));
            x.ours[children[unknown[k]]] = pid && *pid == ownPid;
            if (pid || !inside) continue;
            const xcb_window_t* inner = xcb_query_tree_children(inside.get());
            for (int j = 0; j < xcb_query_tree_children_length(inside.get()); ++j)
                innerPids.push_back(
                    {unknown[k], inner[j],
                     xcb_get_property(link, 0, inner[j], x.pidAtom, XCB_ATOM_CARDINAL, 0, 1)});
        }
        for (const InnerPid& inner : innerPids) {
            const std::optional<std::uint32_t> pid = cardinal(link, inner.cookie);
            if (pid && *pid == ownPid) {
                x.ours[children[inner.index]] = true;
                x.ourClient[children[inner.index]] = inner.window;
            }
        }
    }
    // Forget windows that went away.
    if (x.ours.size() > std::size_t(count) * 2 + 16) {
        std::unordered_map<xcb_window_t, bool> kept;
        for (int i = 0; i < count; ++i)
            if (const auto found = x.ours.find(children[i]); found != x.ours.end())
                kept.insert(*found);
        x.ours.swap(kept);
        std::erase_if(x.ourClient, [&](const auto& entry) { return !x.ours.count(entry.first); });
    }
    // Ours to leave out: every window of ours but those the agent is meant to see (by the
    // window's own id, or that of our window inside a frame).
    const QSet<std::uint32_t> keptVisible = AgentVisibleWindows::snapshot();
    std::vector<char> hide(std::size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        if (!x.ours[children[i]]) continue;
        const auto client = x.ourClient.find(children[i]);
        const bool visible = keptVisible.contains(children[i]) ||
                             (client != x.ourClient.end() && keptVisible.contains(client->second));
        hide[std::size_t(i)] = !visible;
    }
    bool anyOurs = false;
    for (int i = 0; i < count && !anyOurs; ++i)
        anyOurs = viewable[std::size_t(i)] && hide[std::size_t(i)];
    if (!anyOurs) return std::nullopt;

    // Where every viewable window is; the drawn shape of ours; the wallpaper.
    std::vector<std::optional<xcb_get_geometry_cookie_t>> geometryCookies(
        static_cast<std::size_t>(count));
    std::vector<std::optional<xcb_shape_get_rectangles_cookie_t>> shapeCookies(
        static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (!viewable[std::size_t(i)]) continue;
        geometryCookies[std::size_t(i)] = xcb_get_geometry(link, children[i]);
        if (hide[std::size_t(i)])
            shapeCookies[std::size_t(i)] =
                xcb_shape_get_rectangles(link, children[i], XCB_SHAPE_SK_BOUNDING);
    }
    const auto wallpaperCookie =
        x.wallpaperAtom ? std::optional(xcb_get_property(link, 0, x.root, x.wallpaperAtom,
                                                         XCB_ATOM_PIXMAP, 0, 1))
                        : std::nullopt;
    struct Placed {
        QRect rect;
        QRegion drawn;
        int depth = 0;
    };
    std::vector<std::optional<Placed>> placed(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (!geometryCookies[std::size_t(i)]) continue;
        const XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(link, *geometryCookies[std::size_t(i)], nullptr));
        XcbReply<xcb_shape_get_rectangles_reply_t> shape;
        if (shapeCookies[std::size_t(i)])
            shape.reset(
                xcb_shape_get_rectangles_reply(link, *shapeCookies[std::size_t(i)], nullptr));
        if (!geometry) continue;
        const int border = geometry->border_width;
        const QRect rect(geometry->x, geometry->y, geometry->width + 2 * border,
                         geometry->height + 2 * border);
        QRegion drawn(rect);
        if (shape) {
            // Relative to the window's origin, inside its border.
            QRegion shaped;
            const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(shape.get());
            for (int r = 0; r < xcb_shape_get_rectangles_rectangles_length(shape.get()); ++r)
                shaped += QRect(geometry->x + border + rects[r].x,
                                geometry->y + border + rects[r].y, rects[r].width, rects[r].height);
            drawn &= shaped;
        }
        placed[std::size_t(i)] = Placed{rect, drawn, geometry->depth};
    }
    Hidden hidden;
    if (wallpaperCookie) hidden.wallpaper = cardinal(link, *wallpaperCookie).value_or(0);
    // From the top: a pixel is ours to hide when the first window over it is ours.
    QRegion covered;
    for (int i = count - 1; i >= 0; --i) {
        if (!placed[std::size_t(i)]) continue;
        const Placed& window = *placed[std::size_t(i)];
        if (hide[std::size_t(i)]) hidden.region += window.drawn - covered;
        covered += window.drawn;
    }
    hidden.region &= area;
    if (hidden.region.isEmpty()) return std::nullopt;
    for (int i = 0; i < count; ++i) {
        if (!placed[std::size_t(i)] || hide[std::size_t(i)]) continue;
        const Placed& window = *placed[std::size_t(i)];
        QRegion shows = hidden.region & window.rect;
        if (!shows.isEmpty())
            hidden.below.push_back({children[i], window.rect, window.depth, std::move(shows)});
    }
    return hidden;
}

// Paints `hidden` of the grab (`bits`, its top left corner at `origin` on the root) again:
// the wallpaper (or black), then the windows below ours from their pixmaps, bottom to top.
static void paintBelow(X11ScreenGrabber::Connection& x, const Hidden& hidden, std::uint8_t* bits,
                       std::ptrdiff_t bytesPerLine, QPoint origin) {
    xcb_connection_t* link = x.link;
    struct Source {
        xcb_get_image_cookie_t cookie;
        QRect from; // root coordinates of the image asked for
        QRegion shows;
        bool blend;
    };
    std::vector<Source> sources;
    // A few rectangles (a ring around the screen is four) are asked for one by one; many at
    // once by their bounding rectangle. `at`: where the drawable's origin is on the root.
    const auto ask = [&](xcb_drawable_t drawable, QPoint at, const QRegion& shows, bool blend) {
        const auto asked = [&](const QRect& rect, QRegion part) {
            sources.push_back(
                {xcb_get_image(link, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable,
                               std::int16_t(rect.x() - at.x()), std::int16_t(rect.y() - at.y()),
                               std::uint16_t(rect.width()), std::uint16_t(rect.height()), ~0u),
                 rect, std::move(part), blend});
        };
        if (shows.rectCount() <= 16) {
            for (const QRect& rect : shows)
                asked(rect, QRegion(rect));
        } else {
            asked(shows.boundingRect(), shows);
        }
    };
    if (hidden.wallpaper) ask(hidden.wallpaper, QPoint(0, 0), hidden.region, false);
    for (const Hidden::Below& below : hidden.below) {
        if (below.depth != 24 && below.depth != 32) continue;
        const xcb_pixmap_t pixmap = xcb_generate_id(link);
        xcb_composite_name_window_pixmap(link, below.window, pixmap);
        ask(pixmap, below.rect.topLeft(), below.shows, below.depth == 32);
        xcb_free_pixmap(link, pixmap);
    }
    // Black first, so a missing wallpaper or a window gone meanwhile shows nothing of ours.
    for (const QRect& rect : hidden.region) {
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            std::fill_n(bits + std::ptrdiff_t(y - origin.y()) * bytesPerLine +
                            std::ptrdiff_t(rect.x() - origin.x()) * 4,
                        std::size_t(rect.width()) * 4, std::uint8_t(0));
    }
    for (const Source& source : sources) {
        xcb_generic_error_t* rawError = nullptr;
        const XcbReply<xcb_get_image_reply_t> image(
            xcb_get_image_reply(link, source.cookie, &rawError));
        const XcbReply<xcb_generic_error_t> error(rawError);
        if (!image || error) continue;
        const std::ptrdiff_t stride = std::ptrdiff_t(source.from.width()) * 4;
        if (xcb_get_image_data_length(image.get()) < stride * source.from.height()) continue;
        const std::uint8_t* data = xcb_get_image_data(image.get());
        for (const QRect& rect : source.shows) {
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                const std::uint8_t* in = data + std::ptrdiff_t(y - source.from.y()) * stride +
                                         std::ptrdiff_t(rect.x() - source.from.x()) * 4;
                std::uint8_t* out = bits + std::ptrdiff_t(y - origin.y()) * bytesPerLine +
                                    std::ptrdiff_t(rect.x() - origin.x()) * 4;
                if (!source.blend) {
                    std::copy_n(in, std::size_t(rect.width()) * 4, out);
                    continue;
                }
                // Premultiplied alpha over what lies below.
                for (int i = 0; i < rect.width(); ++i) {
                    const std::uint32_t keep = 255u - in[4 * i + 3];
                    for (int c = 0; c < 3; ++c)
                        out[4 * i + c] = std::uint8_t(
                            std::min(255u, in[4 * i + c] + (out[4 * i + c] * keep + 127) / 255));
                }
            }
        }
    }
}

void X11ScreenGrabber::grabInto(const QRect& nativeArea,
                                const std::function<void(const Pixels&)>& use) {
    const auto x = connection();
    if (!x) throw std::runtime_error("cannot connect to the X display");
    if (nativeArea.isEmpty()) throw std::runtime_error("the area to capture is empty");
    if (x->bitsPerPixel != 16 && x->bitsPerPixel != 24 && x->bitsPerPixel != 32)
        throw std::runtime_error("the X server's pixel format is not supported");
    std::lock_guard lock(grabbing);

    const int width = nativeArea.width(), height = nativeArea.height();
    const auto left = std::int16_t(nativeArea.x()), top = std::int16_t(nativeArea.y());
    // The cursor's image is asked first, so both answers come in one round trip.
    std::optional<xcb_xfixes_get_cursor_image_cookie_t> cursorCookie;
    if (x->cursorImages) cursorCookie = xcb_xfixes_get_cursor_image(x->link);
    const auto takeCursor = [&]() -> XcbReply<xcb_xfixes_get_cursor_image_reply_t> {
        if (!cursorCookie) return nullptr;
        return XcbReply<xcb_xfixes_get_cursor_image_reply_t>(
            xcb_xfixes_get_cursor_image_reply(x->link, *cursorCookie, nullptr));
    };
    // Where our windows are, before the grab: they don't move in between (we are the one
    // moving them, on the main thread, and a frame or two of difference would only show a
    // sliver of what was below).
    const std::optional<Hidden> hidden =
        x->redirected ? findHidden(*x, nativeArea, std::uint32_t(getpid())) : std::nullopt;
    const auto hand = [&](std::uint8_t* bits, std::ptrdiff_t bytesPerLine,
                          const XcbReply<xcb_xfixes_get_cursor_image_reply_t>& cursor) {
        if (hidden) paintBelow(*x, *hidden, bits, bytesPerLine, nativeArea.topLeft());
        if (cursor)
            drawPointer(bits, width, height, bytesPerLine, nativeArea.x(), nativeArea.y(), *cursor);
        use(Pixels{bits, width, height, bytesPerLine});
    };

    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    if (x->ensureSegment(bytes)) {
        const auto cookie =
            xcb_shm_get_image(x->link, x->root, left, top, std::uint16_t(width),
                              std::uint16_t(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, x->segment, 0);
        xcb_generic_error_t* rawError = nullptr;
        const XcbReply<xcb_shm_get_image_reply_t> reply(
            xcb_shm_get_image_reply(x->link, cookie, &rawError));
        const XcbReply<xcb_generic_error_t> error(rawError);
        const auto cursor = takeCursor();
        if (error) throw refused("the screen image", *error);
        if (!reply) throw std::runtime_error("the X display connection was lost");
        latest = Transfer::sharedMemory;
        hand(x->shared, std::ptrdiff_t(width) * 4, cursor);
        return;
    }

    const auto cookie = xcb_get_image(x->link, XCB_IMAGE_FORMAT_Z_PIXMAP, x->root, left, top,
                                      std::uint16_t(width), std::uint16_t(height), ~0u);
    xcb_generic_error_t* rawError = nullptr;
    const XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(x->link, cookie, &rawError));
    const XcbReply<xcb_generic_error_t> error(rawError);
    const auto cursor = takeCursor();
    if (error) throw refused("the screen image", *error);
    if (!reply) throw std::runtime_error("the X display connection was lost");

    const int bytesPerPixel = x->bitsPerPixel / 8;
    const std::ptrdiff_t stride =
        (width * x->bitsPerPixel + x->scanlinePad - 1) / x->scanlinePad * x->scanlinePad / 8;
    std::uint8_t* data = xcb_get_image_data(reply.get());
    if (xcb_get_image_data_length(reply.get()) < stride * height)
        throw std::runtime_error("the X server sent a short screen image");
    latest = Transfer::socket;
    // The reply is ours to draw on: in the common format it is handed on as it came.
    if (x->nativeFormat()) {
        hand(data, stride, cursor);
        return;
    }
    x->converted.resize(std::size_t(width) * std::size_t(height));
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* in = data + std::ptrdiff_t(row) * stride;
        std::uint32_t* out = x->converted.data() + std::ptrdiff_t(row) * width;
        for (int col = 0; col < width; ++col) {
            const std::uint8_t* p = in + col * bytesPerPixel;
            std::uint32_t pixel = 0;
            for (int b = 0; b < bytesPerPixel; ++b)
                pixel |= std::uint32_t(p[b]) << (x->lsbFirst ? 8 * b : 8 * (bytesPerPixel - 1 - b));
            out[col] = channel(pixel, x->redMask) << 16 | channel(pixel, x->greenMask) << 8 |
                       channel(pixel, x->blueMask);
        }
    }
    hand(reinterpret_cast<std::uint8_t*>(x->converted.data()), std::ptrdiff_t(width) * 4, cursor);
}

QImage X11ScreenGrabber::grab(const QRect& nativeArea) {
    QImage image;
    grabInto(nativeArea, [&](const Pixels& pixels) {
        image = QImage(pixels.width, pixels.height, QImage::Format_RGB32);
        if (image.isNull()) throw std::runtime_error("no memory for the screen image");
        for (int row = 0; row < pixels.height; ++row) {
            const auto* in = reinterpret_cast<const std::uint32_t*>(pixels.row(row));
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(row));
            for (int col = 0; col < pixels.width; ++col)
                out[col] = 0xff000000u | in[col];
        }
    });
    return image;
}

std::optional<QPointF> X11ScreenGrabber::pointerPosition() {
    const std::optional<Screen> screen = primaryScreen();
    const auto x = connection();
    if (!x || !screen) return std::nullopt;
    const auto cookie = xcb_query_pointer(x->link, x->root);
    const XcbReply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(x->link, cookie, nullptr));
    if (!pointer) return std::nullopt;
    return screen->fromNative(QPointF(pointer->root_x, pointer->root_y));
}

} // namespace ixo
