#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <optional>

namespace ixo {

// Reads what the desktop shows. Geometry is in global logical pixels (Qt's device-independent
// pixels, origin at the top left of the primary screen); images come at the screen's native
// resolution.
class ScreenGrabber {
public:
    struct Screen {
        // The primary screen, in global logical pixels.
        QRectF geometry;
        // Native pixels per logical pixel (2 on a doubled display).
        double devicePixelRatio = 1;

        // A logical rectangle of this screen in native desktop pixels: the screen keeps its
        // origin and its size grows by the ratio, as Qt lays out scaled screens.
        QRectF toNative(const QRectF& logical) const {
            const QPointF origin = geometry.topLeft();
            return {origin + (logical.topLeft() - origin) * devicePixelRatio,
                    logical.size() * devicePixelRatio};
        }
        QPointF fromNative(const QPointF& native) const {
            const QPointF origin = geometry.topLeft();
            return origin + (native - origin) / devicePixelRatio;
        }
    };

    // Pixels a grabber lends for the length of one call: 4 bytes a pixel, blue, green, red and
    // one unused byte, in that order (QImage::Format_RGB32's bytes on a little-endian
    // machine); `bytesPerLine` from one row to the next.
    struct Pixels {
        const std::uint8_t* bits = nullptr;
        int width = 0;
        int height = 0;
        std::ptrdiff_t bytesPerLine = 0;

        const std::uint8_t* row(int y) const { return bits + std::ptrdiff_t(y) * bytesPerLine; }
    };

    virtual ~ScreenGrabber() = default;

    // The primary screen, or nullopt when there is no display to capture. Main thread; quick
    // (what the platform already knows, or one short question to the display server).
    virtual std::optional<Screen> primaryScreen() = 0;

    // Copies `nativeArea` of the desktop (native pixels, global) into an image of the same
    // size, the pointer drawn in where the display shows it. Throws std::runtime_error with the
    // display server's reason when it cannot. Runs on the capture thread; never on the main thread,
    // since a full screen is megabytes.
    virtual QImage grab(const QRect& nativeArea) = 0;

    // The same grab, handed to `use` on the calling thread without a copy: the pixels are the
    // grabber's own and stay valid only until `use` returns. The pointer is drawn in where the
    // display shows it. Throws as grab() does, and whatever `use` throws. By default a copy
    // made with grab().
    virtual void grabInto(const QRect& nativeArea, const std::function<void(const Pixels&)>& use);

    // Where the pointer is, in global logical pixels; nullopt when the display cannot say.
    // Main thread.
    virtual std::optional<QPointF> pointerPosition() = 0;

    // Makes ready what the first grab would otherwise set up (the connection, and on X11 the
    // redirection that lets our own windows be left out), so that the first screenshot finds
    // the other windows' contents in place. Runs on the capture thread; errors are kept for
    // the grab to report.
    virtual void prepare() {}

    // Drops what the grabber keeps between grabs (its connection and shared memory), so the
    // next grab starts afresh. Called after a failed capture, before it is tried once more. Any
    // thread.
    virtual void refresh() {}
};

} // namespace ixo
