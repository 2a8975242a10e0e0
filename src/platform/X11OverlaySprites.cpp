#include "platform/X11OverlaySprites.h"

#include "platform/NativeRatio.h"
#include "platform/XcbReply.h"
#include "platform/XcbScreen.h"

#include "base/Log.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

// After every Qt header, like Xlib's.
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace ixo {

namespace {

// A logical coordinate in the server's pixels, kept within what a request can carry.
std::int16_t nativeCoordinate(double logical, double ratio) {
    const double native = std::round(logical * ratio);
    if (!std::isfinite(native)) return 0;
    return std::int16_t(std::clamp(native, -32768.0, 32767.0));
}

std::uint16_t nativeLength(double logical, double ratio) {
    const double native = std::round(logical * ratio);
    return std::uint16_t(std::clamp(native, 1.0, 8192.0));
}

// Where a colour channel of 8 bits goes in a pixel of a visual with this mask.
struct Channel {
    int shift = 0;
    int bits = 0;

    static Channel of(std::uint32_t mask) {
        Channel channel;
        if (!mask) return channel;
        while (!(mask & 1u)) {
            mask >>= 1;
            ++channel.shift;
        }
        while (mask & 1u) {
            mask >>= 1;
            ++channel.bits;
        }
        return channel;
    }
    std::uint32_t put(int value) const {
        if (bits == 0) return 0;
        const std::uint32_t scaled =
            bits >= 8 ? std::uint32_t(value) << (bits - 8) : std::uint32_t(value) >> (8 - bits);
        return scaled << shift;
    }
};

// How the server lays out the pixels of one depth in an image.
struct Layout {
    std::uint8_t depth = 0;
    int bitsPerPixel = 0;
    int scanlinePad = 32;

    int bytesPerLine(int width) const {
        const int bits = width * bitsPerPixel;
        return (bits + scanlinePad - 1) / scanlinePad * (scanlinePad / 8);
    }
};

} // namespace

struct X11OverlaySprites::Shared {
    // Counts the main thread's placements and ends of sprites; a mover that sees a new count
    // forgets what it sent last and sends the whole state again.
    std::atomic<std::uint64_t> placements{0};
};

struct X11OverlaySprites::Connection {
    xcb_connection_t* x = nullptr;
    xcb_window_t root = 0;
    int screenNumber = 0;
    bool msbFirst = false;
    std::size_t maxRequestBytes = 0;
    bool hasShape = false;

    // The default visual and its layout.
    xcb_visualid_t plainVisual = 0;
    Layout plain;
    Channel red, green, blue;
    // A 32-bit visual with alpha, for a compositor; 0 when the server has none.
    xcb_visualid_t argbVisual = 0;
    xcb_colormap_t argbColormap = 0;
    Layout argb;

    xcb_atom_t compositorSelection = 0;
    xcb_atom_t pid = 0;
    // One graphics context per depth, made on first use.
    xcb_gcontext_t plainContext = 0;
    xcb_gcontext_t argbContext = 0;

    ~Connection() { xcb_disconnect(x); }

    xcb_atom_t atom(const QByteArray& name) const {
        const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            x, xcb_intern_atom(x, 0, std::uint16_t(name.size()), name.constData()), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_NONE);
    }

    bool compositorRuns() const {
        if (!compositorSelection) return false;
        const XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            x, xcb_get_selection_owner(x, compositorSelection), nullptr));
        return owner && owner->owner != XCB_NONE;
    }

    // Errors of requests nobody checks arrive as events: read and drop them.
    void dropEvents() const {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x))
            std::free(event);
    }

    xcb_gcontext_t context(bool translucent, xcb_drawable_t drawable) {
        xcb_gcontext_t& made = translucent ? argbContext : plainContext;
        if (!made) {
            made = xcb_generate_id(x);
            const std::uint32_t values[] = {0, 0};
            xcb_create_gc(x, made, drawable, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
        }
        return made;
    }
};

struct X11OverlaySprites::Sprite {
    xcb_window_t window = 0;
    xcb_pixmap_t pixmap = 0;
    bool translucent = false;
    QSize native;
    // Reused from one paint to the next: the scaled picture, the pixels as the server takes
    // them, and the bounding shape's rows.
    QImage scaled;
    std::vector<std::uint8_t> wire;
    std::vector<xcb_rectangle_t> shape;
};

X11OverlaySprites::X11OverlaySprites(QByteArray displayName)
    : name(std::move(displayName)), shared(std::make_shared<Shared>()) {}

X11OverlaySprites::~X11OverlaySprites() {
    if (open) {
        for (const auto& [id, sprite] : sprites) {
            xcb_destroy_window(open->x, sprite->window);
            xcb_free_pixmap(open->x, sprite->pixmap);
        }
        xcb_flush(open->x);
    }
    sprites.clear();
    open.reset();
}

X11OverlaySprites::Connection* X11OverlaySprites::connection() const {
    if (tried) return open.get();
    tried = true;
    const XcbScreen opened = connectXcb(name);
    if (!opened.x) {
        Log::info(QStringLiteral("The glow's windows: ") + opened.failure);
        return nullptr;
    }
    xcb_connection_t* x = opened.x;
    const int screenNumber = opened.number;
    const xcb_setup_t* setup = xcb_get_setup(x);
    auto made = std::make_unique<Connection>();
    made->x = x;
    const xcb_screen_t* screen = opened.screen;
    made->root = screen->root;
    made->screenNumber = screenNumber;
    made->msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    made->maxRequestBytes = std::size_t(xcb_get_maximum_request_length(x)) * 4;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(x, &xcb_shape_id);
    made->hasShape = shape && shape->present;

    auto layoutOf = [&](std::uint8_t depth) {
        Layout layout;
        layout.depth = depth;
        xcb_format_iterator_t formats = xcb_setup_pixmap_formats_iterator(setup);
        for (; formats.rem; xcb_format_next(&formats)) {
            if (formats.data->depth != depth) continue;
            layout.bitsPerPixel = formats.data->bits_per_pixel;
            layout.scanlinePad = formats.data->scanline_pad;
        }
        return layout;
    };
    made->plainVisual = screen->root_visual;
    made->plain = layoutOf(screen->root_depth);
    for (xcb_depth_iterator_t depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
         xcb_depth_next(&depths)) {
        for (xcb_visualtype_iterator_t visuals = xcb_depth_visuals_iterator(depths.data);
             visuals.rem; xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t* visual = visuals.data;
            if (visual->visual_id == screen->root_visual) {
                made->red = Channel::of(visual->red_mask);
                made->green = Channel::of(visual->green_mask);
                made->blue = Channel::of(visual->blue_mask);
            }
            if (!made->argbVisual && depths.data->depth == 32 &&
                visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR && visual->red_mask == 0xff0000 &&
                visual->green_mask == 0xff00 && visual->blue_mask == 0xff)
                made->argbVisual = visual->visual_id;
        }
    }
    made->argb = layoutOf(32);
    if (made->argbVisual && made->argb.bitsPerPixel == 32) {
        made->argbColormap = xcb_generate_id(x);
        xcb_create_colormap(x, XCB_COLORMAP_ALLOC_NONE, made->argbColormap, made->root,
                            made->argbVisual);
    } else {
        made->argbVisual = 0;
    }
    if (made->plain.bitsPerPixel != 32 && made->plain.bitsPerPixel != 16)
        Log::info(QStringLiteral("The glow's windows: the screen's %1 bits per pixel are not "
                                 "drawn without a compositor")
                      .arg(made->plain.bitsPerPixel));
    if (!made->hasShape)
        Log::info(QStringLiteral("The glow's windows: the X server has no SHAPE extension"));
    made->compositorSelection =
        made->atom(QByteArrayLiteral("_NET_WM_CM_S") + QByteArray::number(screenNumber));
    made->pid = made->atom(QByteArrayLiteral("_NET_WM_PID"));
    open = std::move(made);
    return open.get();
}

bool X11OverlaySprites::compositing() const {
    Connection* c = connection();
    return c && c->argbVisual && c->compositorRuns();
}

OverlaySprites::Id X11OverlaySprites::create(QSizeF size) {
    Connection* c = connection();
    if (!c || !(size.width() > 0) || !(size.height() > 0)) return 0;
    const double ratio = nativeRatio();
    const QSize native(nativeLength(size.width(), ratio), nativeLength(size.height(), ratio));
    auto sprite = std::make_unique<Sprite>();
    sprite->translucent = c->argbVisual && c->compositorRuns();
    sprite->native = native;
    const Layout& layout = sprite->translucent ? c->argb : c->plain;
    xcb_connection_t* x = c->x;

    // The picture is the window's background: the server draws it again by itself wherever
    // the window shows anew.
    sprite->pixmap = xcb_generate_id(x);
    xcb_create_pixmap(x, layout.depth, sprite->pixmap, c->root, std::uint16_t(native.width()),
                      std::uint16_t(native.height()));
    const xcb_gcontext_t context = c->context(sprite->translucent, sprite->pixmap);
    const xcb_rectangle_t whole{0, 0, std::uint16_t(native.width()),
                                std::uint16_t(native.height())};
    xcb_poly_fill_rectangle(x, sprite->pixmap, context, 1, &whole);

    sprite->window = xcb_generate_id(x);
    // In the order of their mask bits.
    std::vector<std::uint32_t> values{sprite->pixmap, 0, 1};
    std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT;
    if (sprite->translucent) {
        mask |= XCB_CW_COLORMAP;
        values.push_back(c->argbColormap);
    }
    const xcb_void_cookie_t created = xcb_create_window_checked(
        x, layout.depth, sprite->window, c->root, 0, 0, std::uint16_t(native.width()),
        std::uint16_t(native.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        sprite->translucent ? c->argbVisual : c->plainVisual, mask, values.data());
    const XcbReply<xcb_generic_error_t> error(xcb_request_check(x, created));
    if (error || xcb_connection_has_error(x)) {
        xcb_free_pixmap(x, sprite->pixmap);
        xcb_flush(x);
        Log::info(QStringLiteral("The glow's windows: the X server made no window (error %1)")
                      .arg(error ? error->error_code : -1));
        return 0;
    }

    if (c->hasShape) {
        // Clicks pass through; nothing shows before the first paint.
        xcb_shape_rectangles(x, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                             sprite->window, 0, 0, 0, nullptr);
        if (!sprite->translucent)
            xcb_shape_rectangles(x, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                                 XCB_CLIP_ORDERING_UNSORTED, sprite->window, 0, 0, 0, nullptr);
    }

    // The marks of the program's own windows, as Qt sets them on its windows.
    const std::uint32_t pid = std::uint32_t(QCoreApplication::applicationPid());
    if (c->pid)
        xcb_change_property(x, XCB_PROP_MODE_REPLACE, sprite->window, c->pid, XCB_ATOM_CARDINAL, 32,
                            1, &pid);
    const QByteArray machine = QSysInfo::machineHostName().toLocal8Bit();
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, sprite->window, XCB_ATOM_WM_CLIENT_MACHINE,
                        XCB_ATOM_STRING, 8, std::uint32_t(machine.size()), machine.constData());
    static constexpr char windowClass[] = "ixo\0Ixo";
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, sprite->window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, sizeof windowClass, windowClass);
    // WM_HINTS: the input field (flag 1) says false: the window never wants the keyboard.
    const std::uint32_t hints[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, sprite->window, XCB_ATOM_WM_HINTS,
                        XCB_ATOM_WM_HINTS, 32, 9, hints);
    xcb_flush(x);

    const Id id = sprite->window;
    sprites.emplace(id, std::move(sprite));
    return id;
}

void X11OverlaySprites::destroy(Id id) {
    const auto found = sprites.find(id);
    if (found == sprites.end() || !open) return;
    xcb_destroy_window(open->x, found->second->window);
    xcb_free_pixmap(open->x, found->second->pixmap);
    xcb_flush(open->x);
    sprites.erase(found);
    shared->placements.fetch_add(1, std::memory_order_release);
}

void X11OverlaySprites::paint(Id id, const QImage& image, double opacity) {
    const auto found = sprites.find(id);
    if (found == sprites.end() || !open) return;
    Connection* c = open.get();
    Sprite& sprite = *found->second;
    const QSize native = sprite.native;
    if (!std::isfinite(opacity)) opacity = 0;
    opacity = std::clamp(opacity, 0.0, 1.0);

    if (sprite.scaled.size() != native)
        sprite.scaled = QImage(native, QImage::Format_ARGB32_Premultiplied);
    sprite.scaled.fill(Qt::transparent);
    if (!image.isNull()) {
        QPainter painter(&sprite.scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Without a compositor the window shows its pixels at full colour.
        painter.setOpacity(sprite.translucent ? opacity : 1.0);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(native)), image,
                          QRectF(QPointF(0, 0), QSizeF(image.size())));
    }

    const Layout& layout = sprite.translucent ? c->argb : c->plain;
    const int stride = layout.bytesPerLine(native.width());
    sprite.wire.resize(std::size_t(stride) * std::size_t(native.height()));
    std::fill(sprite.wire.begin(), sprite.wire.end(), std::uint8_t(0));
    auto store = [&](std::uint8_t* at, std::uint32_t pixel) {
        if (layout.bitsPerPixel == 32) {
            if (c->msbFirst)
                qToBigEndian(pixel, at);
            else
                qToLittleEndian(pixel, at);
        } else if (layout.bitsPerPixel == 16) {
            if (c->msbFirst)
                qToBigEndian(std::uint16_t(pixel), at);
            else
                qToLittleEndian(std::uint16_t(pixel), at);
        }
    };
    const int bytesPerPixel = layout.bitsPerPixel / 8;

    if (sprite.translucent) {
        for (int y = 0; y < native.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(sprite.scaled.constScanLine(y));
            std::uint8_t* out = sprite.wire.data() + std::size_t(y) * std::size_t(stride);
            for (int px = 0; px < native.width(); ++px)
                store(out + px * 4, row[px]);
        }
    } else {
        // Shown: the pixels at least half as opaque as the most opaque one, and only while the
        // sprite is at least half visible.
        int highest = 0;
        for (int y = 0; y < native.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(sprite.scaled.constScanLine(y));
            for (int px = 0; px < native.width(); ++px)
                highest = std::max(highest, qAlpha(row[px]));
        }
        sprite.shape.clear();
        const bool drawn = opacity >= 0.5 && highest > 0;
        for (int y = 0; drawn && y < native.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(sprite.scaled.constScanLine(y));
            std::uint8_t* out = sprite.wire.data() + std::size_t(y) * std::size_t(stride);
            int start = -1;
            for (int px = 0; px <= native.width(); ++px) {
                const bool in = px < native.width() && 2 * qAlpha(row[px]) >= highest;
                if (in) {
                    const QRgb colour = qUnpremultiply(row[px]);
                    if (bytesPerPixel > 0)
                        store(out + px * bytesPerPixel, c->red.put(qRed(colour)) |
                                                            c->green.put(qGreen(colour)) |
                                                            c->blue.put(qBlue(colour)));
                    if (start < 0) start = px;
                } else if (start >= 0) {
                    sprite.shape.push_back(
                        {std::int16_t(start), std::int16_t(y), std::uint16_t(px - start), 1});
                    start = -1;
                }
            }
        }
        if (c->hasShape)
            xcb_shape_rectangles(c->x, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                                 XCB_CLIP_ORDERING_YX_BANDED, sprite.window, 0, 0,
                                 std::uint32_t(sprite.shape.size()), sprite.shape.data());
    }

    if (bytesPerPixel > 0 && stride > 0) {
        const xcb_gcontext_t context = c->context(sprite.translucent, sprite.pixmap);
        // Rows in requests the server takes, each well below its largest.
        constexpr std::size_t header = 64;
        const std::size_t room = std::min<std::size_t>(c->maxRequestBytes, 4u << 20);
        const int rowsPerRequest =
            room > header ? std::max(1, int((room - header) / std::size_t(stride))) : 1;
        for (int y = 0; y < native.height(); y += rowsPerRequest) {
            const int rows = std::min(rowsPerRequest, native.height() - y);
            xcb_put_image(c->x, XCB_IMAGE_FORMAT_Z_PIXMAP, sprite.pixmap, context,
                          std::uint16_t(native.width()), std::uint16_t(rows), 0, std::int16_t(y), 0,
                          layout.depth, std::uint32_t(stride * rows),
                          sprite.wire.data() + std::size_t(y) * std::size_t(stride));
        }
    }
    // The window shows its background again.
    xcb_clear_area(c->x, 0, sprite.window, 0, 0, 0, 0);
    xcb_flush(c->x);
    c->dropEvents();
}

void X11OverlaySprites::place(Id id, QPointF at, bool shown) {
    const auto found = sprites.find(id);
    if (found == sprites.end() || !open) return;
    xcb_connection_t* x = open->x;
    const xcb_window_t window = found->second->window;
    if (shown) {
        const double ratio = nativeRatio();
        const std::uint32_t values[] = {
            std::uint32_t(std::int32_t(nativeCoordinate(at.x(), ratio))),
            std::uint32_t(std::int32_t(nativeCoordinate(at.y(), ratio))), XCB_STACK_MODE_ABOVE};
        xcb_configure_window(
            x, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_STACK_MODE,
            values);
        xcb_map_window(x, window);
    } else {
        xcb_unmap_window(x, window);
    }
    xcbSync(x);
    open->dropEvents();
    shared->placements.fetch_add(1, std::memory_order_release);
}

std::optional<OverlaySprites::State> X11OverlaySprites::state(Id id) {
    const auto found = sprites.find(id);
    if (found == sprites.end() || !open) return std::nullopt;
    xcb_connection_t* x = open->x;
    const xcb_window_t window = found->second->window;
    const xcb_get_window_attributes_cookie_t attributesAsked = xcb_get_window_attributes(x, window);
    const xcb_get_geometry_cookie_t geometryAsked = xcb_get_geometry(x, window);
    const xcb_translate_coordinates_cookie_t placeAsked =
        xcb_translate_coordinates(x, window, open->root, 0, 0);
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(x, attributesAsked, nullptr));
    const XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(x, geometryAsked, nullptr));
    const XcbReply<xcb_translate_coordinates_reply_t> onRoot(
        xcb_translate_coordinates_reply(x, placeAsked, nullptr));
    if (!attributes || !geometry || !onRoot) return std::nullopt;
    const double ratio = nativeRatio();
    State state;
    state.shown = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    state.geometry = QRectF(onRoot->dst_x / ratio, onRoot->dst_y / ratio, geometry->width / ratio,
                            geometry->height / ratio);
    return state;
}

// Moves, shows and hides the sprites' windows on a connection of its own; the windows are the
// server's, so any client may configure them.
class X11OverlaySprites::XMover final : public Mover {
public:
    XMover(xcb_connection_t* x, xcb_window_t root, double ratio, std::shared_ptr<Shared> shared)
        : x(x), root(root), ratio(ratio), shared(std::move(shared)) {
        sent.reserve(16);
    }
    ~XMover() override { xcb_disconnect(x); }

    std::optional<QPointF> pointer() override {
        xcb_query_pointer_reply_t* reply =
            xcb_query_pointer_reply(x, xcb_query_pointer(x, root), nullptr);
        // Errors of earlier requests (a sprite ended meanwhile) came in with the reply.
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(x))
            std::free(event);
        if (!reply) return std::nullopt;
        const bool sameScreen = reply->same_screen;
        const QPointF at(reply->root_x / ratio, reply->root_y / ratio);
        std::free(reply);
        if (!sameScreen) return std::nullopt;
        return at;
    }

    void place(Id sprite, QPointF at, bool shown) override {
        const std::uint64_t placements = shared->placements.load(std::memory_order_acquire);
        if (placements != seen) {
            seen = placements;
            for (Sent& entry : sent)
                entry.known = false;
        }
        Sent* entry = nullptr;
        for (Sent& candidate : sent)
            if (candidate.sprite == sprite) entry = &candidate;
        if (!entry) {
            Sent fresh;
            fresh.sprite = sprite;
            entry = &sent.emplace_back(fresh);
        }

        if (!shown) {
            if (!entry->known || entry->shown) {
                xcb_unmap_window(x, sprite);
                dirty = true;
            }
            entry->known = true;
            entry->shown = false;
            return;
        }
        const std::int16_t nx = nativeCoordinate(at.x(), ratio);
        const std::int16_t ny = nativeCoordinate(at.y(), ratio);
        const bool maps = !entry->known || !entry->shown;
        if (maps || nx != entry->x || ny != entry->y) {
            const std::uint32_t values[] = {std::uint32_t(std::int32_t(nx)),
                                            std::uint32_t(std::int32_t(ny)), XCB_STACK_MODE_ABOVE};
            std::uint16_t mask = XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
            if (maps) mask |= XCB_CONFIG_WINDOW_STACK_MODE;
            xcb_configure_window(x, sprite, mask, values);
            dirty = true;
        }
        if (maps) xcb_map_window(x, sprite);
        *entry = Sent{sprite, true, true, nx, ny};
    }

    // Waits for the server when something was sent. The main thread and the mover talk to the
    // server on two connections, whose requests it may take in any order; waiting on both
    // sides makes a hide sent after a show stay a hide.
    void flush() override {
        if (!dirty) return;
        dirty = false;
        xcbSync(x);
    }

private:
    // What this mover last sent for a sprite.
    struct Sent {
        Id sprite = 0;
        bool known = false;
        bool shown = false;
        std::int16_t x = 0;
        std::int16_t y = 0;
    };

    xcb_connection_t* x;
    xcb_window_t root;
    double ratio;
    std::shared_ptr<Shared> shared;
    std::uint64_t seen = 0;
    std::vector<Sent> sent;
    bool dirty = false;
};

std::unique_ptr<OverlaySprites::Mover> X11OverlaySprites::mover() {
    const Connection* c = connection();
    if (!c) return nullptr;
    xcb_connection_t* x = xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    if (xcb_connection_has_error(x)) {
        xcb_disconnect(x);
        Log::info(QStringLiteral("The glow's windows: no second connection to the X server"));
        return nullptr;
    }
    return std::make_unique<XMover>(x, c->root, nativeRatio(), shared);
}

std::shared_ptr<OverlaySprites> makeDesktopOverlaySprites() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    return std::make_shared<X11OverlaySprites>();
}

} // namespace ixo
