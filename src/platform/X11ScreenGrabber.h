#pragma once

#include "platform/ScreenGrabber.h"

#include <QByteArray>

#include <memory>
#include <mutex>

namespace ixo {

// Screen images from an X server: a GetImage of the root window over a connection of our own.
//
// The connection is xcb's rather than Xlib's: grabs run on the capture thread while the
// main thread's X clients use Xlib's one process-wide error handler (XErrorTrap), and xcb
// hands each request's error back with its reply instead of through that handler, so a
// refused grab can neither end the process nor disturb a trap on the main thread.
//
// The X server's image holds no pointer: it is drawn by the server apart from the screen's
// contents, so screenshots show the desktop without it.
class X11ScreenGrabber final : public ScreenGrabber {
public:
    // `displayName` empty: $DISPLAY, and the primary screen as the application's own X
    // connection knows it when Qt runs on X11. Nothing connects until the first use.
    explicit X11ScreenGrabber(QByteArray displayName = {});
    ~X11ScreenGrabber() override;

    std::optional<Screen> primaryScreen() override;
    QImage grab(const QRect& nativeArea) override;
    std::optional<QPointF> pointerPosition() override;
    void refresh() override;

private:
    struct Connection;
    // The open connection, opened on first use; nullptr when there is no X server to reach.
    // Requests run outside the lock: xcb itself is safe from several threads.
    std::shared_ptr<Connection> connection();

    QByteArray name;
    std::mutex mutex;
    std::shared_ptr<Connection> open;
};

} // namespace ixo
