#pragma once

#include "platform/ScreenGrabber.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

class QObject;

namespace ixo {

// Screen images from an X server: the root window's pixels over a connection of our own,
// with the pointer drawn in from the server's current cursor image (XFixes) at its hot spot.
//
// The pixels come through one shared-memory segment (MIT-SHM) that the connection keeps from
// one grab to the next: the server writes the image straight into it, so a grab neither
// sends megabytes over the socket nor allocates a screen's worth of memory. The segment is
// as large as the screen and is made again when a larger area is asked for. A server without
// the extension (or one that cannot reach our memory, such as a remote display) gets the
// plain GetImage over the socket instead.
//
// The program's own windows (top-level windows whose _NET_WM_PID is this process, or whose
// window manager frame holds one) are left out: from its connection on (prepare(), which the
// capture calls when it is made, long before the first screenshot) it has the server keep
// every top-level window's contents off screen as well (Composite, automatic redirection: the
// screen looks and behaves as before, nothing is unmapped or moved; the server lets go when the
// connection closes), our own windows taken out again as they are made (spare()), and
// where one of ours is the topmost window it paints the grab again from the windows below
// it, bottom to top, over the desktop's wallpaper (_XROOTPMAP_ID; black where there is none,
// as the root's own background cannot be read back). Our windows are taken by their shape,
// other windows by their rectangles. A server without Composite shows our windows.
//
// The connection is xcb's rather than Xlib's: grabs run on the capture thread while the
// main thread's X clients use Xlib's one process-wide error handler (XErrorTrap), and xcb
// hands each request's error back with its reply instead of through that handler, so a
// refused grab can neither end the process nor disturb a trap on the main thread.
class X11ScreenGrabber final : public ScreenGrabber {
public:
    // How the pixels come from the server: through shared memory when it can, or always over
    // the socket (what a remote display gets; tests choose it to exercise that road).
    enum class Transfer { sharedMemory, socket };
    // What the images show: what the models are shown (the pointer drawn in, the program's
    // own windows left out), or the screen's contents as the server holds them (our windows
    // like any other, no pointer: for tests that look at what the program draws).
    enum class View { screenshot, contents };

    // `displayName` empty: $DISPLAY, and the primary screen as the application's own X
    // connection knows it when Qt runs on X11. Nothing connects until the first use.
    explicit X11ScreenGrabber(QByteArray displayName = {},
                              Transfer transfer = Transfer::sharedMemory,
                              View view = View::screenshot);
    ~X11ScreenGrabber() override;

    std::optional<Screen> primaryScreen() override;
    QImage grab(const QRect& nativeArea) override;
    void grabInto(const QRect& nativeArea, const std::function<void(const Pixels&)>& use) override;
    std::optional<QPointF> pointerPosition() override;
    void prepare() override;
    // Drops the connection, its shared-memory segment and the redirection; the next grab makes
    // new ones.
    void refresh() override;

    // How the latest grab came: through shared memory or over the socket. For tests and logs.
    Transfer lastTransfer() const;

    // Takes a top-level window of this program out of the redirection, now and on every later
    // connection. Screenshots never read our own windows back (they paint what lies below
    // them), so the server need not keep a pixmap of one, make it at each map and composite it
    // at each frame. `window` must already exist on the server; under a window manager its
    // frame, the manager's window, stays redirected. Any thread; never waits for the server.
    void spare(std::uint32_t window);
    // Forgets a spared window as it goes.
    void forget(std::uint32_t window);
    // Spares each top-level window Qt makes for this program as it is made, before its first
    // map. Does nothing (nullptr) when Qt does not run on X11 or `grabber` reads another
    // display. Main thread; stops when the returned object is deleted.
    static std::unique_ptr<QObject>
    spareOwnWindows(const std::shared_ptr<X11ScreenGrabber>& grabber);

    // The X connection and what it keeps between grabs; opaque outside the grabber.
    struct Connection;

private:
    // The open connection, opened on first use; nullptr when there is no X server to reach.
    // Requests run outside the lock: xcb itself is safe from several threads.
    std::shared_ptr<Connection> connection();

    QByteArray name;
    Transfer transfer;
    View view;
    std::mutex mutex;
    std::shared_ptr<Connection> open;
    // The windows spare() took out, and the connection that redirects the others; apart from
    // mutex, so that a window made while the grabber connects does not wait for it.
    std::mutex sparing;
    std::set<std::uint32_t> spared;
    std::weak_ptr<Connection> redirecting;
    // One grab at a time: the segment and the converted pixels are lent to the caller.
    std::mutex grabbing;
    std::atomic<Transfer> latest = Transfer::socket;
};

} // namespace ixo
