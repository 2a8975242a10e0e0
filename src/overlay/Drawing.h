#pragma once

#include <QImage>
#include <QSizeF>

namespace ixo {

// A view of the overlay that draws itself: the bird, the voice indicator, the ribbon. The Qt
// Quick item that shows one (src/qml) tells it its size, its pixels per point and whether it
// is visible in a window, and asks it for the picture at a time of Clock's monotonic clock.
// Everything the picture shows is decided here, in the core library; the item only paints
// the image. Main thread only.
class Drawing {
public:
    virtual ~Drawing() = default;

    // The view's bounds changed (points). Lays out what depends on the size.
    virtual void setSize(QSizeF size) = 0;
    // The view was put into a visible window (true) or taken out of it / hidden (false).
    virtual void moveToWindow(bool inWindow) = 0;
    // Pixels per point of the window the view is in.
    virtual void setScale(qreal devicePixelRatio) = 0;
    // The picture at time `t` (seconds of Clock::monotonicSeconds()), at `devicePixelRatio`
    // pixels per point, with that ratio set on the image. An empty or non-finite size gives
    // an empty image.
    virtual QImage render(double t, qreal devicePixelRatio) const = 0;
};

// A clear picture of `size` points at `ratio` pixels per point (whole pixels, rounded up), for
// a drawing to paint into; null when the size or the ratio is not positive and finite.
QImage clearCanvas(QSizeF size, qreal ratio);

} // namespace ixo
