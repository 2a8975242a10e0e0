#pragma once

#include "assistant/ColumnDividers.h"
#include "overlay/DisplayLink.h"
#include "overlay/DividerView.h"
#include "platform/OverlaySprites.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>

#include <functional>
#include <memory>
#include <vector>

namespace ixo {

// The dividers between the columns of agents that work side by side, as sprites: one per
// rectangle, 8 points wide and as tall as the rectangle, its top left at the rectangle's, above
// every other window, on every workspace, taking no clicks. Each shows a DividerView.
//
// A divider fades in over 0.4 s when shown and out over 0.4 s when hidden (linearly, from the
// opacity on screen); a faded-out divider's sprite is destroyed. While any divider is on
// screen a DisplayLink repaints the sprites every frame (60 a second): the view's frame, at
// two pixels per point, painted at the window's fade. A frame that would look the same as the
// last is not painted again. The link stops once the last sprite is gone. Without a compositor
// a sprite shows only its pixels at least half as opaque as its most opaque one: the line
// shows, most of its glow does not. Main thread only.
class DividerWindows : public QObject, public ColumnDividers {
    Q_OBJECT
public:
    // The fade in and the fade out, in seconds.
    static constexpr double fade = 0.4;
    // The tallest divider drawn, in points; a taller rectangle shows nothing.
    static constexpr double maxHeight = 8192;

    // `sprites` may be null: then nothing is ever shown.
    explicit DividerWindows(std::shared_ptr<OverlaySprites> sprites, QObject* parent = nullptr);
    // Takes every divider off the screen at once.
    ~DividerWindows() override;

    // Rectangles whose corner is not finite or whose height is not positive, finite and at
    // most maxHeight are skipped, as are those whose sprite cannot be made.
    void show(const QList<QRectF>& dividers) override;
    void hide() override;

    // Called once new dividers are on screen, which puts them above every other window: what
    // must stay above them (the island, whose panels lie across the columns) is raised again.
    std::function<void()> afterShow;

    // The sprites of the dividers shown now (not those fading out after a hide), in order.
    std::vector<OverlaySprites::Id> shown() const;
    // Every sprite still on screen, fading out ones included.
    std::vector<OverlaySprites::Id> onScreen() const;
    bool isLinkRunning() const { return link.isRunning(); }
    // Pixels per point of the pictures of a divider `height` points tall.
    static double pictureRatio(double height);

private:
    struct Divider {
        OverlaySprites::Id sprite = 0;
        std::unique_ptr<DividerView> view;
        double ratio = 2;
        // The window's fade: from `from` at `start` to `to` over `fade` seconds.
        double from = 0;
        double to = 1;
        double start = 0;
        bool leaving = false;
        // The fade and the breathing of the last paint.
        double paintedAlpha = -1;
        double paintedBreath = -1;

        double alphaAt(double t) const;
    };

    void frame(double t);
    // Starts the fade out of every divider shown now, from its opacity at `now`.
    void leave(double now);
    void paint(Divider& divider, double t);

    std::shared_ptr<OverlaySprites> sprites;
    std::vector<Divider> dividers;
    DisplayLink link;
};

} // namespace ixo
