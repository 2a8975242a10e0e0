#pragma once

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace ixo {

// A top-level window of an application, as the window manager manages it.
struct DesktopWindow {
    // The process that made it (_NET_WM_PID); 0 when the window doesn't say.
    qint64 pid = 0;
    // The application's own window (the client window, not the manager's frame).
    std::uint32_t id = 0;

    // One window is one X window, whatever pid it claims.
    friend bool operator==(const DesktopWindow& a, const DesktopWindow& b) { return a.id == b.id; }
};

// A launch of the program as the window manager's focus rules weigh it: the user's act that
// started it. A running copy that a launch hands over to brings its window forward on the
// launch's behalf with these, not with its own last input, which may be hours old.
struct LaunchActivation {
    // The startup-notification id the launcher gave (DESKTOP_STARTUP_ID); empty when none.
    QByteArray startupId;
    // The X server time of the launch: the one in the startup id, else the server's time when
    // the launch looked; 0 when not known.
    std::uint32_t userTime = 0;

    friend bool operator==(const LaunchActivation&, const LaunchActivation&) = default;
};

// Longest startup-notification id passed on, in bytes. Launchers make ids of a few dozen; one
// far longer is no launcher's, and would not fit the line a launch hands over.
inline constexpr qsizetype maxStartupIdLength = 256;

// Whether `id` is a startup-notification id as X messages carry it: printable ASCII without
// spaces, at most maxStartupIdLength bytes.
bool isStartupId(const QByteArray& id);

// The time a startup-notification id carries ("..._TIME<decimal>", as launchers make them);
// 0 when it carries none, or a number that is no X time.
std::uint32_t startupIdTime(const QByteArray& startupId);

// This launch: `startupId` (the launcher's, read before Qt takes it out of the environment) and
// its time, else the X server's time now on `display` (empty: $DISPLAY); the time is 0 without
// an X server. An id that is not isStartupId() is dropped, and the server's time taken.
LaunchActivation launchActivation(const QByteArray& startupId, const QByteArray& display = {});

// A managed window as the window list describes it.
struct ListedWindow {
    DesktopWindow window;
    // WM_CLASS: the class ("Gnome-control-center") and the instance name.
    QString windowClass;
    QString instanceName;
    // The window with the manager's decorations around it, in global logical pixels.
    QRectF frame;
    // Not on screen now: minimized (_NET_WM_STATE_HIDDEN), or unmapped (on another desktop).
    bool hidden = false;
};

// The window that the manager stacks on top of the other applications' ordinary windows.
struct StackedWindow {
    DesktopWindow window;
    // False for a window that never takes the keyboard (WM_HINTS input False, without
    // WM_TAKE_FOCUS), as a clock or a meter that only shows something: the manager never makes
    // it the active window, so it is in front only by being on top.
    bool takesFocus = true;

    friend bool operator==(const StackedWindow&, const StackedWindow&) = default;
};

// Other applications' windows, through the window manager's EWMH protocol: which one is in
// front, bringing one to the front, and moving one. Positions are global logical pixels,
// origin at the top left of the primary screen, y down. Main thread; each call is a few quick
// round trips to the X server. A window that has gone meanwhile is ignored, never an error.
class DesktopWindows {
public:
    virtual ~DesktopWindows() = default;

    // The active window (_NET_ACTIVE_WINDOW); none when there is none, when it is one of this
    // program's own windows (the island, panels and dividers are never another application's),
    // or without a window manager that publishes it.
    virtual std::optional<DesktopWindow> front() = 0;
    // The top-most of the managed windows (_NET_CLIENT_LIST_STACKING) that is another
    // application's ordinary window: shown, a normal window or a dialog (no dock, desktop,
    // panel, notification or splash screen), not kept above the others (_NET_WM_STATE_ABOVE),
    // and not one of this program's own. None when no such window is shown, or without a
    // manager that publishes the stacking.
    virtual std::optional<StackedWindow> top() = 0;
    // The window is still there: the window manager still manages it (_NET_CLIENT_LIST).
    virtual bool isOpen(const DesktopWindow& window) = 0;
    // The X server still has `window`, managed or not: another client may destroy any window,
    // one of this program's own too, and the toolkit is not told.
    virtual bool exists(std::uint32_t window) = 0;
    // Asks the window manager to make the window the active one: its application's window in
    // front of every other, raised, with the keyboard.
    virtual void activate(const DesktopWindow& window) = 0;
    // Asks the window manager to make `window`, one of this program's own, the active window for
    // `launch`: as an application (source 1) with the launch's time, so the manager's
    // focus-stealing rules weigh the launch and not this program's last input; the manager
    // brings it back from minimized and to the front. False when the request was not made: the
    // launch has no time, no manager runs or it does not take _NET_ACTIVE_WINDOW, or the window
    // is not managed (yet); the caller activates it its own way then.
    virtual bool activateForLaunch(std::uint32_t window, const LaunchActivation& launch) = 0;
    // Ends the startup notification `startupId` ("remove"): the launch handed over to the copy
    // that runs instead of showing a window of its own, so the launcher stops showing it as
    // starting.
    virtual void endStartup(const QByteArray& startupId) = 0;
    // Moves and resizes the window so that its frame, the manager's decorations included,
    // covers `frame` as nearly as the window allows.
    virtual void place(const DesktopWindow& window, const QRectF& frame) = 0;
    // The managed windows whose WM_CLASS class or instance name is one of `classes` (letter
    // case ignored), front to back as the manager stacks them (_NET_CLIENT_LIST_STACKING).
    // Empty without a manager that publishes the stacking, or when none matches.
    virtual std::vector<ListedWindow> windowsOfClass(const QStringList& classes) = 0;
};

// The windows of the X server at `display` (empty: $DISPLAY); null off X11 or when it can't be
// reached. `ownPid` is the process whose windows front() leaves out; 0: this one.
std::shared_ptr<DesktopWindows> makeDesktopWindows(qint64 ownPid = 0,
                                                   const QByteArray& display = {});

} // namespace ixo
