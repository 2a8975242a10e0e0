#include "platform/X11ScreenGrabber.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <stdexcept>
#include <string>

// After every Qt header, like Xlib's.
#include <xcb/xcb.h>

namespace ixo {

struct X11ScreenGrabber::Connection {
    xcb_connection_t* link = nullptr;
    xcb_window_t root = 0;
    // How the root window's pixels come over the wire.
    int bitsPerPixel = 0;
    int scanlinePad = 32;
    bool lsbFirst = true;
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;

    ~Connection() {
        if (link) xcb_disconnect(link);
    }
    bool broken() const { return !link || xcb_connection_has_error(link); }
};

namespace {

struct Freed {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, Freed>;

int shiftOf(std::uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// One colour channel scaled to 8 bits, whatever its width in the visual.
int channel(std::uint32_t pixel, std::uint32_t mask) {
    if (!mask) return 0;
    const int shift = shiftOf(mask);
    const std::uint32_t max = mask >> shift;
    return int(((pixel & mask) >> shift) * 255u / max);
}

} // namespace

X11ScreenGrabber::X11ScreenGrabber(QByteArray displayName) : name(std::move(displayName)) {}

X11ScreenGrabber::~X11ScreenGrabber() = default;

std::shared_ptr<X11ScreenGrabber::Connection> X11ScreenGrabber::connection() {
    std::lock_guard lock(mutex);
    if (open && !open->broken()) return open;
    open.reset();
    auto made = std::make_shared<Connection>();
    int screenNumber = 0;
    made->link = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (made->broken()) return nullptr;
    const xcb_setup_t* setup = xcb_get_setup(made->link);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) return nullptr;
    const xcb_screen_t* screen = screens.data;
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
    open = made;
    return open;
}

void X11ScreenGrabber::refresh() {
    std::lock_guard lock(mutex);
    open.reset();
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
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(x->link, cookie, nullptr));
    if (!geometry || !geometry->width || !geometry->height) return std::nullopt;
    return Screen{QRectF(0, 0, geometry->width, geometry->height), 1.0};
}

QImage X11ScreenGrabber::grab(const QRect& nativeArea) {
    const auto x = connection();
    if (!x) throw std::runtime_error("cannot connect to the X display");
    if (nativeArea.isEmpty()) throw std::runtime_error("the area to capture is empty");
    if (x->bitsPerPixel != 16 && x->bitsPerPixel != 24 && x->bitsPerPixel != 32)
        throw std::runtime_error("the X server's pixel format is not supported");

    const auto cookie =
        xcb_get_image(x->link, XCB_IMAGE_FORMAT_Z_PIXMAP, x->root, std::int16_t(nativeArea.x()),
                      std::int16_t(nativeArea.y()), std::uint16_t(nativeArea.width()),
                      std::uint16_t(nativeArea.height()), ~0u);
    xcb_generic_error_t* rawError = nullptr;
    const Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(x->link, cookie, &rawError));
    const Reply<xcb_generic_error_t> error(rawError);
    if (error)
        throw std::runtime_error("the X server refused the screen image (error " +
                                 std::to_string(int(error->error_code)) + ")");
    if (!reply) throw std::runtime_error("the X display connection was lost");

    const int width = nativeArea.width(), height = nativeArea.height();
    const int bytesPerPixel = x->bitsPerPixel / 8;
    const int stride =
        (width * x->bitsPerPixel + x->scanlinePad - 1) / x->scanlinePad * x->scanlinePad / 8;
    const std::uint8_t* data = xcb_get_image_data(reply.get());
    if (xcb_get_image_data_length(reply.get()) < stride * height)
        throw std::runtime_error("the X server sent a short screen image");

    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) throw std::runtime_error("no memory for the screen image");
    const bool native = x->bitsPerPixel == 32 && x->lsbFirst && x->redMask == 0xff0000u &&
                        x->greenMask == 0xff00u && x->blueMask == 0xffu &&
                        QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* in = data + std::ptrdiff_t(row) * stride;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(row));
        if (native) {
            // The common case, depth 24 in 32-bit pixels: the bytes are already Qt's.
            for (int col = 0; col < width; ++col)
                out[col] = 0xff000000u | reinterpret_cast<const std::uint32_t*>(in)[col];
            continue;
        }
        for (int col = 0; col < width; ++col) {
            const std::uint8_t* p = in + col * bytesPerPixel;
            std::uint32_t pixel = 0;
            for (int b = 0; b < bytesPerPixel; ++b)
                pixel |= std::uint32_t(p[b]) << (x->lsbFirst ? 8 * b : 8 * (bytesPerPixel - 1 - b));
            out[col] = qRgb(channel(pixel, x->redMask), channel(pixel, x->greenMask),
                            channel(pixel, x->blueMask));
        }
    }
    return image;
}

std::optional<QPointF> X11ScreenGrabber::pointerPosition() {
    const std::optional<Screen> screen = primaryScreen();
    const auto x = connection();
    if (!x || !screen) return std::nullopt;
    const auto cookie = xcb_query_pointer(x->link, x->root);
    const Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(x->link, cookie, nullptr));
    if (!pointer) return std::nullopt;
    return screen->fromNative(QPointF(pointer->root_x, pointer->root_y));
}

} // namespace ixo
