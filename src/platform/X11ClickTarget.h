#pragma once

#include <QColor>
#include <QPointF>
#include <QRect>
#include <QRegion>

#include <cstdint>
#include <memory>
#include <optional>

namespace ixo {

// The island tests' view of the X server, on a connection of its own: a plain window of one
// colour that counts the left-button presses reaching it (shown outside the window manager's
// care, like the island, so that the island stacks above it), and what the server says about
// the windows on top: which one a point falls in, the input shape it holds for a window,
// whether another client holds the keyboard, and whether the layout has a key.
//
// Positions are global logical pixels; the server's device pixels are worked out with the
// primary screen's device pixel ratio. Main thread only.
class X11ClickTarget {
public:
    ~X11ClickTarget();
    X11ClickTarget(const X11ClickTarget&) = delete;
    X11ClickTarget& operator=(const X11ClickTarget&) = delete;

    // Connects to `displayName` (empty: $DISPLAY); none when the server can't be reached or
    // lacks the shape extension.
    static std::unique_ptr<X11ClickTarget> open(const QByteArray& displayName = {});

    // Maps the target window over `frame` in `colour`, on top of what is there now; false when
    // the server refused it. Its presses count from 0.
    bool show(const QRect& frame, const QColor& colour);
    // Unmaps and destroys it; nothing when it isn't shown.
    void hide();
    // The target window's id; 0 while it isn't shown.
    std::uint32_t id() const;
    // The left-button presses that reached the target so far (events the server has sent are
    // read first).
    int presses();

    // The top-level window the point lies in as the server finds it from the root window
    // (XTranslateCoordinates, which honours input shapes); 0 for the root itself or on error.
    std::uint32_t topWindowAt(QPointF point);
    // The input shape the server holds for `window`, in its own logical pixels; none when it
    // can't be read (the window is gone).
    std::optional<QRegion> inputShape(std::uint32_t window);
    // Another client holds the keyboard grab: our own grab comes back AlreadyGrabbed. A grab we
    // get is let go at once.
    bool keyboardGrabbedElsewhere();
    // The keyboard layout has a key for `keysym`.
    bool hasKey(std::uint32_t keysym);

    class State;

private:
    explicit X11ClickTarget(std::unique_ptr<State> state);
    std::unique_ptr<State> state;
};

} // namespace ixo
