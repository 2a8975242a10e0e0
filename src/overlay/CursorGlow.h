#pragma once

#include "overlay/Rgba.h"
#include "platform/OverlaySprites.h"

#include <QImage>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>
#include <vector>

namespace ixo {

class ClickNotice;
class InputWatch;
class LoginSession;
class Settings;
class SystemCursor;
class WindowSystem;

// The program's own pointer and the soft glow around it, shown while the agent drives the
// mouse, and a ring where the agent clicks.
//
// While on, every screen has a glow sprite and a pointer sprite; a follow step on a thread of
// its own (every 8 ms, on Clock) asks where the pointer is and moves the two sprites of the
// screen under it there, hiding the others. The own pointer stands in for the real cursor,
// which SystemCursor hides, until the user moves or clicks the mouse: then the real cursor is
// back at once, until the agent's next posted event takes over again. Locking the screen or
// switching users gives the pointer back too.
//
// Two coordinate spaces meet here. An event location is a global logical point, origin at the
// top left of the first screen, y down (what input events and WindowSystem report). A frame is
// a screen's rectangle with y up: origin at the bottom left of the first screen, `top` being
// the first screen's bottom edge in event locations; the event location (x, y) is the point
// (x, top - y).
//
// Main thread, except where a member says otherwise. The images and measures are static: each
// image is drawn once, on first use, and kept for the life of the process.
class CursorGlow : public QObject {
    Q_OBJECT

public:
    // What the glow works with; every part may be null: no sprites, no screens or no cursor
    // make a glow that shows nothing, no settings allow the own pointer, no input watch never
    // hands the pointer back, no session never hears of a lock.
    struct Parts {
        std::shared_ptr<OverlaySprites> sprites;
        std::shared_ptr<WindowSystem> windows;
        SystemCursor* cursor = nullptr;
        Settings* settings = nullptr;
        // A watch of the glow's own (each watch has one handler).
        std::shared_ptr<InputWatch> input;
        LoginSession* session = nullptr;
    };

    // One screen's sprites.
    struct Overlay {
        // The screen in frame coordinates (y up).
        QRectF frame;
        OverlaySprites::Id glow = 0;
        OverlaySprites::Id pointer = 0;
    };

    static constexpr double followPeriod = 0.008;
    static constexpr double fadeIn = 0.3;
    static constexpr double fadeOut = 0.35;
    static constexpr double hideDelay = 0.4;
    static constexpr double ringSize = 32;
    static constexpr double ringDuration = 0.45;
    static constexpr double pressDuration = 0.24;

    explicit CursorGlow(Parts parts, QObject* parent = nullptr);
    ~CursorGlow() override;

    // Switches the glow on or off; nothing when it already is.
    void update(bool active);
    bool isActive() const;
    // The user holds the pointer: the own pointer is hidden and the real cursor shown until the
    // agent's next posted event.
    bool userHasPointer() const;
    // The own pointer may show now: true between a take-over and the next give-back or forced
    // show. Where it shows is up to the follow step. Any thread.
    bool pointerWanted() const;

    // Plays the ring at `point` (an event location) and presses the own pointer. Ignored while
    // off, and for a point that is not finite or lies on no screen.
    void clicked(QPointF point);
    // Calls clicked() for every click `notice` announces, for as long as both live.
    void listenTo(const ClickNotice& notice);

    // The screens' sprites, in the window system's order; empty before the first switch-on.
    const std::vector<Overlay>& overlays() const { return made; }
    // The first screen's bottom edge in event locations at the last switch-on; 0 without one.
    double top() const { return topEdge; }
    // Hides the glow and the rings for good while leaving the follow step to place the glow
    // as usual: a test of the placement that the user does not see.
    void silenceEffects();

    // `point` (an event location) relative to `frame` with y up, when the frame holds it
    // (half-open on both axes).
    static std::optional<QPointF> local(QPointF point, const QRectF& frame, double top);
    // local() plus glowOffset: where the glow's centre goes.
    static std::optional<QPointF> position(QPointF point, const QRectF& frame, double top);
    // A screen's geometry (event locations) as a frame, for `top`.
    static QRectF frameOf(const QRectF& geometry, double top);

    // The own pointer's box, in points, and its tip measured from the box's top-left corner.
    static constexpr QSizeF pointerSize{34, 37};
    static constexpr QPointF pointerTip{4, 4};
    // Pixels per point of the pointer image.
    static constexpr int pointerScale = 3;
    // The dart's body and outline colour.
    static constexpr Rgba dartGreen{43 / 255.0, 125 / 255.0, 90 / 255.0, 1};

    // Side of the glow's square, in points; its image has two pixels per point.
    static constexpr double glowSize = 52;
    // Where the glow sits relative to the pointer.
    static constexpr QPointF glowOffset{4, -7};

    // The dart outline in pointer coordinates: origin at the tip, x right, y down, points. A
    // rounded arrow head hugging the tip (0, 0), the wings (24.5, 12.5) and (9.5, 27.5) and
    // the notch (13, 15), corners rounded by 1.7; non-zero winding.
    static const QPainterPath& dart();

    // The own pointer at three pixels per point, 102 × 111, premultiplied: the dart's pale
    // checkered face over a dark-green body extruded down and to the right, with a soft
    // shadow below it. Null when it could not be made.
    static const QImage& pointerImage();

    // The glow, 104 × 104, premultiplied: a radial gradient in the acting colours that fades
    // out at the circle's edge; the corners stay clear. Null when it could not be made.
    static const QImage& image();

    // The dart's face: a warped, anti-aliased two-colour checker board of `width` × `height`
    // pixels at `scale` pixels per pattern unit, opaque, first row at the top. A size or
    // scale that is zero, negative or not finite, or a side above 4096 pixels, gives a null
    // image.
    static QImage checkerboard(int width, int height, double scale);

private:
    class Private;
    std::unique_ptr<Private> d;
    std::vector<Overlay> made;
    double topEdge = 0;
};

} // namespace ixo
