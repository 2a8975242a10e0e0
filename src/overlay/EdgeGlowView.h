#pragma once

#include "overlay/DisplayLink.h"
#include "overlay/Drawing.h"
#include "overlay/Layer.h"
#include "overlay/Rgba.h"

#include <QImage>
#include <QObject>
#include <QRegion>
#include <QSize>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace ixo {

class Worker;

// The soft coloured ring that glows along the primary screen's edges while the agent works.
// The colours of the acting or the thinking palette run slowly around the screen (a conic
// gradient about the centre, turning once every 8 s, counter-clockwise) and show only through
// the ring: a rounded line with a wide halo of light that follows the screen's edge and fades
// out toward the top of the screen, gone within 90 points of the top edge.
//
// The controller switches it with update(); the view fades in and out and blends its colours
// itself. The picture is drawn at one pixel per point whatever the screen's ratio: the ring
// is soft, and the item stretches it to its bounds. Its display link runs only while the view
// is in a window and visible or fading out; each tick asks for a new frame (changed()).
//
// A screen-wide ring takes a hundred milliseconds or more to draw, so the view draws it on a
// thread of its own once the glow first shows, never for a size alone. Until it is there the
// frames are clear; when it arrives (ringReady()) a glow that had nothing on screen yet starts
// its fade-in again from nothing. Main thread only.
class EdgeGlowView : public QObject, public Drawing {
    Q_OBJECT
public:
    // Seconds per full turn of the colours.
    static constexpr double spinPeriod = 8;
    // Seconds of the blend between the thinking and the acting colours.
    static constexpr double colorBlend = 0.5;
    // Seconds of the fade in and of the fade out.
    static constexpr double fadeIn = 0.45;
    static constexpr double fadeOut = 0.6;
    // The longest side a ring is drawn for, in points; a larger size draws nothing.
    static constexpr int maxSide = 8192;
    // The ring's measures, in points: its path inset from the edges and its corner radius,
    // the halo's and the line's widths and blurs, and the band at the top that stays dark.
    static constexpr double inset = 1;
    static constexpr double cornerRadius = 14;
    static constexpr double haloWidth = 14;
    static constexpr double haloBlur = 30;
    static constexpr double lineWidth = 3;
    static constexpr double lineBlur = 4;
    static constexpr double darkTop = 90;

    // Invisible, with the acting colours; the colours start turning now.
    explicit EdgeGlowView(QObject* parent = nullptr);
    ~EdgeGlowView() override;

    // `active`: the ring should show (it fades in over 0.45 s or out over 0.6 s, from the
    // opacity on screen). `acting`: the acting colours rather than the thinking ones (blended
    // over 0.5 s from the colours on screen). The first call always sets the colours; a value
    // that did not change starts nothing.
    void update(bool active, bool acting);
    bool isActive() const { return active; }
    // The palette last asked for; none before the first update.
    std::optional<bool> acting() const { return actingNow; }

    // The colours of the gradient, in order: the acting or the thinking palette, opaque, with
    // the first colour once more at the end so that the circle closes without a seam.
    static std::vector<Rgba> colors(bool acting);
    // The ring's mask at one pixel per point for a view of `size` points, cut to whole pixels:
    // white, its alpha the ring's coverage, premultiplied. Null for a side that is zero or
    // less, not finite or above maxSide, and when the image cannot be made.
    static QImage ringImage(QSizeF size);
    // One frame as a still picture (previews): the colours of `acting`, not turned, through
    // the ring of `size`, fully opaque where the ring is. Null where ringImage() is.
    static QImage still(QSize size, bool acting);

    void setSize(QSizeF size) override;
    void moveToWindow(bool inWindow) override;
    // The ring ignores the ratio (see above).
    void setScale(qreal devicePixelRatio) override;
    // The frame at `t`, one pixel per point (ratio 1 on the image); null without a ring.
    QImage render(double t, qreal devicePixelRatio) const override;

    // What is on screen at `t` (seconds of Clock::monotonicSeconds()), for whoever inspects
    // the view (the tests): the opacity, the gradient's colours and how far it has turned
    // (radians, counter-clockwise, 0 to 2π).
    double opacityAt(double t) const;
    std::vector<Rgba> colorsAt(double t) const;
    double rotationAt(double t) const;
    // The ring image for the present size; null until it has been drawn, and while the view has
    // no usable size. Asking starts drawing it if it is not under way.
    const QImage& ring() const;
    // Whether the ring for the present size has been drawn: only once the glow first shows
    // (or its ring or a frame is asked for), never for the size alone.
    bool ringDrawn() const;
    // Whether a ring is being drawn now: the present size's, or one for a size the view had
    // just before (the present one follows it if it was asked for).
    bool ringUnderWay() const;
    // The pixels where the ring is at least half opaque, in points from the view's top left:
    // the window's shape where nothing composites it (fainter halo pixels would show there as
    // a dark fringe rather than light). Empty until the ring is drawn.
    QRegion ringRegion() const;
    // The parts of the view the ring lights, in points from its top left: up to four bands
    // along the edges that don't overlap, each cut to what it lights (a band would be left out
    // where the ring lights nothing, as at the faded top). Only these change from frame to
    // frame; the rest of every frame stays clear. Empty until the ring is drawn.
    QList<QRect> ringBands() const;
    bool isLinkRunning() const { return link.isRunning(); }

Q_SIGNALS:
    // A new frame wants painting.
    void changed();
    void activeChanged(bool active);
    // The ring for the present size has been drawn.
    void ringReady();

private:
    // One pixel the ring covers: where it is in the image, its mask alpha and its angle from
    // the gradient's start, in 1/65536 of a turn.
    struct RingPixel {
        std::uint32_t offset;
        std::uint16_t angle;
        std::uint8_t alpha;
    };
    // A ring drawn for one size: its mask, the pixels it covers, its half-opaque region, its
    // bands, and a clear frame to paint it into (made aside as well: a screen-wide picture
    // takes milliseconds just to be cleared the first time).
    struct Ring {
        QSize size;
        QImage mask;
        std::vector<RingPixel> pixels;
        QRegion region;
        QList<QRect> bands;
        QImage frame;
    };
    // Draws the ring for `size`: any thread. Null when the images cannot be made.
    static std::shared_ptr<Ring> drawRing(QSize size);

    void onTick(double t);
    // Runs the display link when there is something to show, stops it when not.
    void followLink(double now);
    bool wantsFrames(double now) const;

    std::shared_ptr<Layer> layer;
    DisplayLink link;
    double born = 0;
    bool active = false;
    std::optional<bool> actingNow;
    bool inWindow = false;

    // The colour blend: from what was on screen to the new colours, over colorBlend seconds.
    std::vector<Rgba> blendFrom;
    std::vector<Rgba> blendTo;
    double blendStart = 0;

    // Starts drawing the ring for ringSize where it is neither drawn nor under way.
    void makeRing() const;
    void ringArrived(std::shared_ptr<Ring> drawn);
    void fade(double from, double to, double duration, double now);

    // The whole size the view was given, and the ring drawn for it (lazily: see setSize).
    QSize ringSize;
    mutable QSize ringFailedFor;
    std::shared_ptr<const Ring> drawn;
    // The size a ring is being drawn for (empty when none is), and the last size one was asked
    // for.
    mutable QSize drawing;
    mutable QSize asked;
    // The frame painted last, reused: only the ring's pixels are ever written.
    mutable QImage frame;
    // The thread that draws rings, made when the first one is needed. Last: it goes first, and
    // a ring it had not delivered yet goes with it.
    mutable std::unique_ptr<Worker> drawer;
};

} // namespace ixo
