#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

struct _XDisplay;

namespace ixo::test {

// Why a test of Qt windows on a real X server cannot run here (not under with-xvfb, or Qt not
// on its xcb platform); empty when it can.
QString whyNoXvfbWindows();

// What another X client sees of the top-level windows on a display, read with Xlib: for tests
// that check what a program maps, and close a window as a window manager's close button does.
struct XTopLevel {
    std::uint32_t id = 0;
    // _NET_WM_NAME when set, else WM_NAME.
    QString name;
    // Mapped, with its parents mapped (map state IsViewable).
    bool viewable = false;
    // Where it is on the root, border excluded, in the server's pixels.
    QRect frame;
    // WM_NORMAL_HINTS' minimum size, when the hints give one.
    std::optional<QSize> minimumSize;
    // Whether WM_PROTOCOLS lists WM_DELETE_WINDOW.
    bool takesDelete = false;
    // _NET_WM_PID: the process that made it, 0 when not said.
    qint64 pid = 0;
};

// Asks a window manager to place `window` exactly at `area` (root coordinates, the server's
// pixels), as a user would: a position and size the user gave, in WM_NORMAL_HINTS.
void placeWhereAsked(_XDisplay* display, std::uint32_t window, const QRect& area);

// The root window's children on `display` (empty: $DISPLAY); empty when it cannot be opened.
QList<XTopLevel> xTopLevels(const QByteArray& display = {});
// The viewable top-level windows named `name` (of process `pid` when not 0).
QList<XTopLevel> xViewableNamed(const QString& name, qint64 pid = 0,
                                const QByteArray& display = {});
// Sends `window` the window manager's WM_DELETE_WINDOW message. Returns whether it was sent.
bool xSendDelete(std::uint32_t window, const QByteArray& display = {});
// Asks the window manager to minimize another client's `window`, as its own button does.
bool xIconify(std::uint32_t window, const QByteArray& display = {});
// Destroys another client's `window`, as xkill or a tool that closes windows by force does.
bool xDestroy(std::uint32_t window, const QByteArray& display = {});

// What another client of the display sees of windows, on a connection of its own: where a
// window is on the root, its input shape, who has the keyboard; and it can own the selection a
// compositing manager announces itself with.
class XLook {
public:
    explicit XLook(const QByteArray& display = {});
    ~XLook();
    XLook(const XLook&) = delete;
    XLook& operator=(const XLook&) = delete;

    std::uint32_t root() const;
    QPoint onRoot(std::uint32_t window) const;
    // The window's size, without its border; empty when it is gone.
    QSize size(std::uint32_t window) const;
    // The frame a window manager gave a client window, in root coordinates: the client's place
    // and size grown by the decorations the manager says it drew (_NET_FRAME_EXTENTS).
    QRect frame(std::uint32_t window) const;
    // The 32-bit values of the window's property `name` (CARDINAL, WINDOW, ATOM lists); empty
    // when it has none or is gone.
    QList<std::uint32_t> values(std::uint32_t window, const QByteArray& name) const;
    // The atom named `name` (0 when the server has none), to compare with an ATOM list above.
    std::uint32_t atom(const QByteArray& name) const;
    QRegion inputShape(std::uint32_t window) const;
    QRegion boundingShape(std::uint32_t window) const;
    // The window with the X focus (1: wherever the pointer is; 0: none).
    std::uint32_t focus() const;
    // Whether the server keeps the window's contents in a pixmap of its own (redirected by
    // Composite, by any client or for its visual), which it can then name.
    bool keptOffScreen(std::uint32_t window) const;
    // Owns (true) or lets go of _NET_WM_CM_S0, as a compositor starting or stopping does.
    void ownCompositorSelection(bool own);

private:
    struct Link;
    Link* link = nullptr;
};

// Another program's window, on a connection of its own: one colour over `area`, recording the
// button and key presses that reach it. Tests put it below the program's windows to see which
// input passes through them. `pid` (when not 0) is the process it claims to be of
// (_NET_WM_PID); `title` its name, "Ixo test window below" when empty.
class XRecordingWindow {
public:
    XRecordingWindow(const QRect& area, QColor colour, const QByteArray& display = {},
                     qint64 pid = 0, const QString& title = {});
    ~XRecordingWindow();
    XRecordingWindow(const XRecordingWindow&) = delete;
    XRecordingWindow& operator=(const XRecordingWindow&) = delete;

    bool isOpen() const { return window != 0; }
    std::uint32_t id() const { return std::uint32_t(window); }
    // Mapped, with its parents (a window manager's frame) mapped too.
    bool viewable() const;
    // Reads what arrived since the last look into the lists below.
    void poll();
    // Takes the X focus itself, as a program does without a window manager.
    void focus();
    // Goes above the other top-level windows, as a program does without a window manager.
    void raise();
    // Asks the window manager to activate it, as a task bar does.
    void activate();
    // Sets its WM_CLASS: the instance name and the class.
    void setWindowClass(const QByteArray& instance, const QByteArray& windowClass);
    // Asks the window manager to minimize it, as the window's own button does.
    void iconify();
    // Records the user's last input in it at X server time `time` (_NET_WM_USER_TIME), as a
    // program does on each key press: the window manager weighs later activations against it.
    void setUserTime(std::uint32_t time);

    // Where each button press was, in root coordinates.
    QList<QPoint> presses;
    int keyPresses = 0;
    // The text the key presses typed, as the keyboard mapping of the moment reads them.
    QString typed;

private:
    struct Link;
    Link* link = nullptr;
    unsigned long window = 0;
};

} // namespace ixo::test
