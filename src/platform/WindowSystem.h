#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QString>

#include <memory>
#include <optional>

class QWindow;

namespace ixo {

// One screen as the desktop lays it out. Coordinates are global logical pixels, origin at the
// top left of the primary screen, y downwards.
struct ScreenRecord {
    QString name;
    QRectF geometry;
    // The geometry less the desktop's panels and docks (their struts).
    QRectF available;
    // The strips beside a camera housing at the top edge, where the display has one, and how
    // far the safe area starts below the top. X11 reports neither: no auxiliary areas, inset 0.
    std::optional<QRectF> auxiliaryTopLeft;
    std::optional<QRectF> auxiliaryTopRight;
    double safeAreaTop = 0;

    friend bool operator==(const ScreenRecord&, const ScreenRecord&) = default;
};

// What the overlays need of the desktop's window system beyond what Qt offers: which screens
// there are and where the pointer is, whether a compositor blends translucent windows, the
// parts of a window that take clicks and that are drawn at all, stacking, and the keyboard
// focus taken for a moment and handed back. Regions are in the window's own logical pixels.
// Main thread only.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // The screens, the primary one first; empty when there is none.
    virtual QList<ScreenRecord> screens() const = 0;
    // Where the pointer is, in global logical pixels; none when the desktop cannot say.
    virtual std::optional<QPointF> pointer() const = 0;
    // A compositor runs: translucent windows blend with what lies below them. Without one a
    // transparent pixel of a window shows as black.
    virtual bool compositing() const = 0;

    // Clicks reach `window` only inside `region`; an empty region lets every click pass to
    // whatever lies below.
    virtual void setInputRegion(QWindow& window, const QRegion& region) = 0;
    // Only `shape` of `window` is drawn on screen (outside it the desktop shows); none: the
    // whole window; an empty region: nothing at all.
    virtual void setBoundingShape(QWindow& window, const std::optional<QRegion>& shape) = 0;
    // Puts a shown window above every other window.
    virtual void raise(QWindow& window) = 0;

    // Gives `window` (shown) the keyboard, remembering which window had it, so that
    // giveFocusBack() can return it. Taken again for another window of ours (a rebuilt panel),
    // the first remembered window stays the one to return to.
    virtual void takeFocus(QWindow& window) = 0;
    // `window` has the keyboard now.
    virtual bool holdsFocus(const QWindow& window) const = 0;
    // Hands the keyboard back to the window that had it before the last takeFocus(), and
    // forgets it.
    virtual void giveFocusBack() = 0;
};

// The desktop's window system, chosen by the platform the application runs on: X11 ("xcb")
// today. Null on any other platform, where the overlays are not shown.
std::shared_ptr<WindowSystem> makeDesktopWindowSystem();

} // namespace ixo
