#include "platform/X11CursorBackend.h"

#include "platform/XcbScreen.h"

#include <QFile>
#include <QGuiApplication>
#include <QRect>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace ixo {

namespace {

// Half the side of the square around the pointer that the visibility check compares: the
// cursors of the usual themes reach at most 32 pixels from their hot spot.
constexpr int reach = 32;

// What the check needs of a framebuffer file: an XWD dump, header first (CARD32 fields, most
// significant byte first as Xvfb writes them), then the window name, the colour map and the
// pixels, row after row.
struct Framebuffer {
    qint64 pixels = 0;
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
    quint32 colourMask = 0;
};

std::optional<Framebuffer> readFramebufferHeader(QFile& file) {
    constexpr int fields = 25;
    const QByteArray header = file.read(fields * 4);
    if (header.size() != fields * 4) return std::nullopt;
    const auto field = [&](int index, bool bigEndian) {
        const auto* b = reinterpret_cast<const unsigned char*>(header.constData()) + index * 4;
        return bigEndian ? quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3]
                         : quint32(b[3]) << 24 | quint32(b[2]) << 16 | quint32(b[1]) << 8 | b[0];
    };
    constexpr quint32 xwdVersion = 7;
    bool bigEndian = true;
    if (field(1, true) != xwdVersion) {
        if (field(1, false) != xwdVersion) return std::nullopt;
        bigEndian = false;
    }
    const quint32 headerSize = field(0, bigEndian);
    const quint32 bitsPerPixel = field(11, bigEndian);
    const quint32 colours = field(19, bigEndian);
    constexpr quint32 colourEntry = 12;
    if (headerSize < fields * 4 || headerSize > 65536 || colours > 65536 || bitsPerPixel != 32)
        return std::nullopt;
    Framebuffer framebuffer;
    framebuffer.width = int(field(4, bigEndian));
    framebuffer.height = int(field(5, bigEndian));
    framebuffer.bytesPerLine = int(field(12, bigEndian));
    framebuffer.pixels = qint64(headerSize) + qint64(colours) * colourEntry;
    framebuffer.colourMask = field(14, bigEndian) | field(15, bigEndian) | field(16, bigEndian);
    if (framebuffer.colourMask == 0) framebuffer.colourMask = 0xffffff;
    if (framebuffer.width <= 0 || framebuffer.height <= 0 ||
        framebuffer.bytesPerLine < framebuffer.width * 4)
        return std::nullopt;
    return framebuffer;
}

// The index-th 32-bit pixel of a row or a rectangle of them.
quint32 pixelAt(const char* pixels, int index) {
    quint32 value;
    std::memcpy(&value, pixels + qsizetype(index) * 4, 4);
    return value;
}

} // namespace

struct X11CursorBackend::Connection {
    xcb_connection_t* x = nullptr;
    xcb_window_t root = 0;
    int width = 0;
    int height = 0;

    ~Connection() { xcb_disconnect(x); }
};

X11CursorBackend::X11CursorBackend(QByteArray displayName, QString framebufferFile)
    : name(std::move(displayName)), framebuffer(std::move(framebufferFile)) {}

X11CursorBackend::~X11CursorBackend() {
    show();
    std::lock_guard lock(mutex);
    open.reset();
}

X11CursorBackend::Connection* X11CursorBackend::connection() {
    if (tried) return open.get();
    tried = true;
    const XcbScreen opened = connectXcb(name);
    if (!opened.x) return nullptr;
    open = std::make_unique<Connection>();
    open->x = opened.x;
    open->root = opened.screen->root;
    open->width = opened.screen->width_in_pixels;
    open->height = opened.screen->height_in_pixels;
    return open.get();
}

CursorAccess X11CursorBackend::access() {
    std::lock_guard lock(mutex);
    if (decided) return *decided;
    CursorAccess answer;
    Connection* connected = connection();
    const xcb_query_extension_reply_t* extension =
        connected ? xcb_get_extension_data(connected->x, &xcb_xfixes_id) : nullptr;
    if (!connected) {
        answer.reason = QStringLiteral("no display");
    } else if (!extension || !extension->present) {
        answer.reason = QStringLiteral("no XFixes");
    } else {
        // The server takes no other XFixes request from a client before this one.
        xcb_generic_error_t* error = nullptr;
        xcb_xfixes_query_version_reply_t* version = xcb_xfixes_query_version_reply(
            connected->x, xcb_xfixes_query_version(connected->x, 6, 0), &error);
        if (error) {
            answer.answer = CursorAccess::Answer::Refused;
            answer.status = error->error_code;
        } else if (!version) {
            answer.reason = QStringLiteral("no display");
        } else if (version->major_version < 4) {
            answer.reason = QStringLiteral("XFixes %1.%2, 4 needed")
                                .arg(version->major_version)
                                .arg(version->minor_version);
        } else {
            answer.answer = CursorAccess::Answer::Allowed;
        }
        std::free(error);
        std::free(version);
    }
    decided = answer;
    return answer;
}

bool X11CursorBackend::hide() {
    std::lock_guard lock(mutex);
    if (hidden) return true;
    if (!decided || decided->answer != CursorAccess::Answer::Allowed || !open) return false;
    // Checked, so that "hidden" means the server has done it.
    xcb_generic_error_t* error =
        xcb_request_check(open->x, xcb_xfixes_hide_cursor_checked(open->x, open->root));
    const bool failed = error || xcb_connection_has_error(open->x);
    std::free(error);
    if (failed) return false;
    hidden = true;
    return true;
}

void X11CursorBackend::show() {
    std::lock_guard lock(mutex);
    if (!hidden || !open) return;
    hidden = false;
    std::free(xcb_request_check(open->x, xcb_xfixes_show_cursor_checked(open->x, open->root)));
}

std::optional<bool> X11CursorBackend::isVisible() {
    if (framebuffer.isEmpty()) return std::nullopt;
    std::lock_guard lock(mutex);
    Connection* connected = connection();
    if (!connected) return std::nullopt;

    xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(
        connected->x, xcb_query_pointer(connected->x, connected->root), nullptr);
    if (!pointer) return std::nullopt;
    const bool onScreen = pointer->same_screen;
    const QRect around =
        QRect(pointer->root_x - reach, pointer->root_y - reach, 2 * reach, 2 * reach) &
        QRect(0, 0, connected->width, connected->height);
    std::free(pointer);
    if (!onScreen || around.isEmpty()) return std::nullopt;

    QFile file(framebuffer);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const std::optional<Framebuffer> frame = readFramebufferHeader(file);
    if (!frame || frame->width != connected->width || frame->height != connected->height)
        return std::nullopt;
    // The framebuffer first: a GetImage lifts a cursor drawn in software off the framebuffer
    // while it copies, and the server puts it back only once idle.
    const int stride = around.width() * 4;
    QByteArray drawn;
    for (int y = 0; y < around.height(); ++y) {
        if (!file.seek(frame->pixels + qint64(around.y() + y) * frame->bytesPerLine +
                       around.x() * 4))
            return std::nullopt;
        const QByteArray row = file.read(stride);
        if (row.size() != stride) return std::nullopt;
        drawn += row;
    }

    // The root's own pixels, which never include the cursor.
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        connected->x,
        xcb_get_image(connected->x, XCB_IMAGE_FORMAT_Z_PIXMAP, connected->root, qint16(around.x()),
                      qint16(around.y()), quint16(around.width()), quint16(around.height()), ~0u),
        nullptr);
    if (!image) return std::nullopt;
    std::optional<bool> visible;
    if (xcb_get_image_data_length(image) >= stride * around.height()) {
        const char* pixels = reinterpret_cast<const char*>(xcb_get_image_data(image));
        const int count = around.width() * around.height();
        bool differs = false;
        for (int i = 0; i < count && !differs; ++i)
            differs = (pixelAt(drawn.constData(), i) ^ pixelAt(pixels, i)) & frame->colourMask;
        visible = differs;
    }
    std::free(image);
    return visible;
}

std::shared_ptr<CursorBackend> makeDesktopCursorBackend() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    return std::make_shared<X11CursorBackend>(
        QByteArray(), qEnvironmentVariable(X11CursorBackend::framebufferVariable));
}

} // namespace ixo
