#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct xcb_connection_t;
struct xcb_screen_t;

namespace ixo {

// A connection of its own to an X server and the screen its display name picks.
struct XcbScreen {
    // Null when no server answers at the name or it has no such screen; `failure` says which.
    xcb_connection_t* x = nullptr;
    const xcb_screen_t* screen = nullptr;
    int number = 0;
    QString failure;
};

// Connects to `displayName` (empty: $DISPLAY). The caller owns the connection it answers and
// ends it with xcb_disconnect(); on failure nothing is left open.
XcbScreen connectXcb(const QByteArray& displayName);

// Sends what is queued on `x` and waits until the server has carried it out (one round trip).
// The server may take the requests of two connections in any order; a sync on the first
// before the second asks makes the first's come first.
void xcbSync(xcb_connection_t* x);

// Whether the server hands this client the pixels of `root` (one pixel is asked for): the
// screen-capture grant as X11 has it. False when the request fails.
bool xcbCanReadPixels(xcb_connection_t* x, std::uint32_t root);

// Whether a fresh connection to `displayName` may capture the screen; false with no display.
bool screenCaptureAllowed(const QByteArray& displayName);

// The atom named `name`; 0 when the server does not answer.
std::uint32_t xcbAtom(xcb_connection_t* x, const QByteArray& name);

// The 32-bit values of a window's property (a CARDINAL, WINDOW or ATOM list, whatever its
// type), at most `max` of them. Empty when the window has no such property or it has another
// format; none when the request failed: the window is gone, or the connection.
std::optional<std::vector<std::uint32_t>> xcbValues(xcb_connection_t* x, std::uint32_t window,
                                                    std::uint32_t property,
                                                    std::uint32_t max = 1024);

// A window manager runs on the screen of `root` (its _NET_SUPPORTING_WM_CHECK window names
// itself, so it is not a dead manager's leftover) and lists `hint` among the EWMH hints it
// supports (_NET_SUPPORTED).
bool xcbManagerSupports(xcb_connection_t* x, std::uint32_t root, std::uint32_t hint);

// A window the window manager lists as its client, with what was asked of it.
struct XcbClient {
    std::uint32_t id = 0;
    // Whether it has a WM_CLASS; its two parts as the window set them ("instance\0class\0").
    bool classed = false;
    QByteArray instance;
    QByteArray windowClass;
    // _NET_WM_NAME, else WM_NAME (up to 4 KiB); empty when it has neither.
    QByteArray title;
};

// Which of the manager's client lists is read.
enum class XcbClientList {
    // _NET_CLIENT_LIST_STACKING: bottom to top.
    Stacking,
    // The stacking list, else _NET_CLIENT_LIST where that is missing or empty.
    StackingElseMapping,
    // _NET_CLIENT_LIST: oldest first, in the order the windows were mapped.
    Mapping,
};

// What is read of every listed window besides its id.
struct XcbClientFields {
    bool wmClass = false;
    bool title = false;
};

// The client windows of the manager on the screen of `root`, in the list's own order, up to
// 65536 of them. Each property is asked of every window before any answer is waited for: one
// round trip for the whole list. A window gone meanwhile keeps its id and reads as having no
// class or title. None when the list's request failed.
std::optional<std::vector<XcbClient>> xcbClients(xcb_connection_t* x, std::uint32_t root,
                                                 XcbClientList list, XcbClientFields fields);

} // namespace ixo
