#pragma once

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ixo {

// An application's window as it is shown on the screen now.
struct ShownWindow {
    // The client window (not the manager's frame).
    std::uint32_t id = 0;
    // The process that made it (_NET_WM_PID); 0 when the window doesn't say.
    qint64 pid = 0;
    // _NET_WM_NAME, else WM_NAME; empty when it has neither.
    QString title;
    // Where it is, in global logical pixels.
    QRectF bounds;
};

// The window manager's client windows that are shown (mapped and viewable), top first, on the X
// server at `display` (empty: $DISPLAY). None when the server or the window manager can't say.
// One connection of its own and a few round trips: any thread.
std::optional<std::vector<ShownWindow>> shownWindows(const QByteArray& display = {});

// The topmost of `windows` (top first) that holds `point`, passing over the windows of process
// `passOver` (0: none), such as the program's own click-through overlays; none when no window
// holds it.
std::optional<ShownWindow> windowAt(const std::vector<ShownWindow>& windows, QPointF point,
                                    qint64 passOver = 0);

// Lists the windows shown now; shownWindows() on the desktop, a script in tests.
using ShownWindowLister = std::function<std::optional<std::vector<ShownWindow>>()>;

} // namespace ixo
