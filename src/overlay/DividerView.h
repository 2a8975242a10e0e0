#pragma once

#include "overlay/Drawing.h"
#include "overlay/Layer.h"
#include "overlay/Rgba.h"

#include <QImage>
#include <QSizeF>

#include <array>
#include <memory>

namespace ixo {

// The picture of one divider between two screen columns: a 2-point line in the middle of a
// narrow view, full height, in a vertical gradient of the cool wave colours (light blue at the
// top, violet at the bottom) that fades in and out at its ends, with a soft light-blue glow
// around it. The line breathes: its opacity eases from 0.55 to 1 and back, 1.6 s each way,
// for as long as the view lives. A layer tree (see render()). Main thread only.
class DividerView : public Drawing {
public:
    // The view's width and the line's, in points.
    static constexpr double viewWidth = 8;
    static constexpr double lineWidth = 2;
    // Where the gradient is fully opaque: from 15 % to 85 % of the height.
    static constexpr double fadeStop = 0.15;
    // The glow: a shadow without offset.
    static constexpr double glowRadius = 4;
    static constexpr double glowOpacity = 0.9;
    // The breathing: the line's opacity from low to high in `breathHalf` seconds, then back.
    static constexpr double breathLow = 0.55;
    static constexpr double breathHigh = 1;
    static constexpr double breathHalf = 1.6;

    // A view of `size` points whose breathing starts at `start` (seconds of
    // Clock::monotonicSeconds()).
    DividerView(QSizeF size, double start);

    // The line's two colours, top and bottom: the cool wave pair, opaque.
    static std::array<Rgba, 2> colors();

    void setSize(QSizeF size) override;
    // Nothing to do: the view keeps no frame clock of its own (whoever shows it asks for
    // frames), and each render names its ratio.
    void moveToWindow(bool inWindow) override;
    void setScale(qreal devicePixelRatio) override;
    // The frame at `t`; null for an empty, non-finite or too large size, or a ratio that is
    // not positive and finite. What renderLayerTree draws of root() at `t`, put together from
    // the line and its glow, each drawn once per size and ratio: the breathing only changes
    // the opacity they are laid down with, so a frame costs no blur.
    QImage render(double t, qreal devicePixelRatio) const override;

    // The line's opacity at `t`: the breathing.
    double breathingAt(double t) const;

    QSizeF size() const { return viewSize; }
    double start() const { return born; }
    // Read-only views of the tree, for whoever inspects it (the tests).
    const Layer& root() const { return *rootLayer; }
    const Layer& line() const { return *lineLayer; }

private:
    // The line alone at full opacity, and its glow, at one ratio.
    struct Parts {
        qreal ratio = 0;
        QImage line;
        QImage glow;
    };

    void layout();
    const Parts& parts(qreal devicePixelRatio) const;

    std::shared_ptr<Layer> rootLayer;
    std::shared_ptr<Layer> lineLayer;
    // The same line without glow or breathing, the source of the parts.
    std::shared_ptr<Layer> bareRoot;
    std::shared_ptr<Layer> bareLine;
    QSizeF viewSize;
    double born;
    mutable Parts cached;
};

} // namespace ixo
