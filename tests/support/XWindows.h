#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

namespace ixo::test {

// What another X client sees of the top-level windows on a display, read with Xlib: for tests
// that check what a program maps, and close a window as a window manager's close button does.
struct XTopLevel {
    std::uint32_t id = 0;
    // _NET_WM_NAME when set, else WM_NAME.
    QString name;
    // Mapped, with its parents mapped (map state IsViewable).
    bool viewable = false;
    // WM_NORMAL_HINTS' minimum size, when the hints give one.
    std::optional<QSize> minimumSize;
    // Whether WM_PROTOCOLS lists WM_DELETE_WINDOW.
    bool takesDelete = false;
    // _NET_WM_PID: the process that made it, 0 when not said.
    qint64 pid = 0;
};

// The root window's children on `display` (empty: $DISPLAY); empty when it cannot be opened.
QList<XTopLevel> xTopLevels(const QByteArray& display = {});
// The viewable top-level windows named `name` (of process `pid` when not 0).
QList<XTopLevel> xViewableNamed(const QString& name, qint64 pid = 0,
                                const QByteArray& display = {});
// Sends `window` the window manager's WM_DELETE_WINDOW message. Returns whether it was sent.
bool xSendDelete(std::uint32_t window, const QByteArray& display = {});

} // namespace ixo::test
