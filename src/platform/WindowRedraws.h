#pragma once

#include "platform/DesktopWindows.h"

#include <QByteArray>

#include <functional>
#include <memory>

namespace ixo {

// Whether another application's window has drawn itself since it was moved or resized. The
// window manager configures the window at once, but its contents at the new size exist only
// once the application has painted them, a moment later; until then the screen shows its old
// contents at the old size, or nothing, where it now stands. Main thread.
class WindowRedraws {
public:
    // One window, followed from watch() until the watch goes.
    class Watch {
    public:
        virtual ~Watch() = default;
        // Calls `then` once the window has been configured since the watch began and, when
        // that gave it a new size, its application has drawn at that size: at once when it
        // already has. Not its drawing: the background the server paints over what the resize
        // exposed, in the window or in a window inside it (also one made after the watch
        // began), nor a picture the application drew for its old size and put on the screen
        // late. A window only moved keeps its contents and is done at its configure; a window
        // that closes or is hidden is done too, since there is nothing more to wait for.
        // Nothing is called while nothing configures the window, nor after the watch has
        // gone, nor for a drawing of a window that holds too many windows to tell its drawing
        // from their backgrounds. A later call replaces the earlier `then`.
        virtual void whenRedrawn(std::function<void()> then) = 0;
    };

    virtual ~WindowRedraws() = default;

    // Begins to follow `window`. Call it before asking for the move, so that neither the
    // configure nor the drawing after it can come first. Null when the window cannot be
    // followed (it has gone, or the server cannot tell when a window draws): then there is
    // nothing to wait for. One quick round trip to the X server; the windows inside it are
    // learnt afterwards, without waiting.
    virtual std::unique_ptr<Watch> watch(const DesktopWindow& window) = 0;
};

// The windows of the X server at `display` (empty: $DISPLAY), through its DAMAGE extension; null
// off X11, when it can't be reached, or when it lacks the extension.
std::shared_ptr<WindowRedraws> makeWindowRedraws(const QByteArray& display = {});

} // namespace ixo
