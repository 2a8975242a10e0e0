#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace ixo {

// Whether the desktop lets the program hide the pointer's cursor.
struct CursorAccess {
    enum class Answer {
        Allowed,
        // The means are missing: `reason` says what ("no display", "no XFixes").
        Unavailable,
        // The desktop turned the request down: `status` is its error code.
        Refused
    };
    Answer answer = Answer::Unavailable;
    QString reason;
    int status = 0;
};

// The desktop's real cursor: hidden while the program draws a pointer of its own, always given
// back. An implementation hides at most once at a time: a second hide() while hidden does
// nothing, show() without a hide does nothing. Safe from any thread.
class CursorBackend {
public:
    virtual ~CursorBackend() = default;

    // Whether hiding is possible here; works it out on the first call (the owner asks once).
    virtual CursorAccess access() = 0;
    // Hides the cursor; true when it is hidden afterwards (also when it already was). False when
    // access() did not allow it or the desktop turned the request down.
    virtual bool hide() = 0;
    // Shows the cursor again if this backend hid it.
    virtual void show() = 0;
    // Whether the cursor is drawn on the screen now; none when the desktop cannot tell.
    virtual std::optional<bool> isVisible() = 0;
};

// The cursor of the X server the application runs on; none off X11.
std::shared_ptr<CursorBackend> makeDesktopCursorBackend();

} // namespace ixo
