#pragma once

#include "platform/CursorBackend.h"

#include <QByteArray>

#include <memory>
#include <mutex>

namespace ixo {

// The X server's cursor, hidden and shown with XFixes (version 4 or later) on the root window.
//
// The server counts hides per client and takes a show only from the client that hid, and it
// shows the cursor again by itself when that client's connection closes. So one connection of
// our own does both, and it lives as long as the backend: when the process ends, however it
// ends, the cursor comes back. Every request runs under the backend's lock, and at most one hide
// is outstanding.
//
// X11 has no request that tells whether the cursor is drawn. A test server that exposes its
// framebuffer (Xvfb -fbdir) can: the framebuffer holds the cursor where the server drew it, a
// GetImage of the root never does, so pixels that differ between the two around the pointer
// are the cursor.
class X11CursorBackend final : public CursorBackend {
public:
    // `displayName` empty: $DISPLAY. `framebuffer`: the file of a server started with -fbdir
    // (its "Xvfb_screen0"), or empty. Nothing connects until the first use.
    explicit X11CursorBackend(QByteArray displayName = {}, QString framebuffer = {});
    // Closing the connection gives back a cursor still hidden.
    ~X11CursorBackend() override;

    CursorAccess access() override;
    bool hide() override;
    void show() override;
    std::optional<bool> isVisible() override;

    // The environment variable through which a test launcher names its server's framebuffer.
    static constexpr const char* framebufferVariable = "IXO_XVFB_FRAMEBUFFER";

private:
    struct Connection;
    // Under `mutex`: the connection, opened on first use; null when no X server answers.
    Connection* connection();

    QByteArray name;
    QString framebuffer;
    std::mutex mutex;
    std::unique_ptr<Connection> open;
    bool tried = false;
    std::optional<CursorAccess> decided;
    bool hidden = false;
};

} // namespace ixo
