#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <optional>

namespace ixo {

// Small windows of the program's own drawing above every other window, that take no clicks and
// never the keyboard: the glow and the own pointer on each screen, the ring where the agent
// clicks. They are made and drawn on the main thread; a Mover, with a connection of its own,
// moves, shows and hides them from another thread and touches no QObject.
//
// Positions and sizes are global logical pixels (origin at the top left of the primary screen,
// y down); images are drawn at the screen's native resolution.
class OverlaySprites {
public:
    // A sprite; 0 is none.
    using Id = std::uint32_t;

    // What the window system shows of a sprite now, as the server tells it.
    struct State {
        bool shown = false;
        QRectF geometry;
    };

    // Moves, shows and hides sprites, and reads the pointer, from one thread of its own.
    class Mover {
    public:
        virtual ~Mover() = default;
        // Where the pointer is now; none when the desktop cannot say (another X screen).
        virtual std::optional<QPointF> pointer() = 0;
        // Puts the sprite's top left at `at` and shows it above every other window, or hides
        // it. Requests are sent by flush().
        virtual void place(Id sprite, QPointF at, bool shown) = 0;
        virtual void flush() = 0;
    };

    virtual ~OverlaySprites() = default;

    // Translucent pixels blend with what lies below. Without a compositor a sprite shows only
    // where its image is at least half as opaque as its most opaque pixel, there at the
    // image's full colour.
    virtual bool compositing() const = 0;

    // A new hidden sprite of `size`; 0 when none can be made.
    virtual Id create(QSizeF size) = 0;
    // Ends the sprite; an unknown id is ignored.
    virtual void destroy(Id sprite) = 0;
    // Draws `image` (premultiplied, scaled to the sprite's native size) at `opacity` (0 to 1).
    virtual void paint(Id sprite, const QImage& image, double opacity) = 0;
    // As Mover::place, from the main thread, sent at once.
    virtual void place(Id sprite, QPointF at, bool shown) = 0;
    // What the server shows of the sprite now; none for an unknown sprite.
    virtual std::optional<State> state(Id sprite) = 0;

    // A mover with a connection of its own, for one thread; null when none can be made.
    virtual std::unique_ptr<Mover> mover() = 0;
};

// The sprites of the X server the application runs on; null off X11.
std::shared_ptr<OverlaySprites> makeDesktopOverlaySprites();

} // namespace ixo
