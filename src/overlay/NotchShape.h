#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace ixo {

// The island's outline in `rect` (y down): the top corners flare outward into the screen's
// edge as concave shoulders of radius t = min(top, width / 4), the sides run straight down,
// and the bottom corners are rounded with radius b = min(bottom, (width - 2t) / 2,
// height - t). Radii below zero count as zero.
QPainterPath notchShape(const QRectF& rect, double topRadius, double bottomRadius);

// The shoulder and bottom radii notchShape() draws for a card of `size`: t and b above.
QPointF notchRadii(QSizeF size, double topRadius, double bottomRadius);

// The island's black card as the panel paints it: the outline of `shape` (points, in an image
// of `canvas` points) filled black, over a black shadow of `shadowOpacity`, blurred by
// `shadowRadius` and moved down by `shadowOffsetY`. `ratio` pixels per point, set on the image.
// An empty or non-finite canvas gives a null image.
QImage islandSurface(QSizeF canvas, const QRectF& shape, double topRadius, double bottomRadius,
                     double shadowOpacity, double shadowRadius, double shadowOffsetY, qreal ratio);

// Past its shoulders and bottom corners each side of the card casts the same shadow all along,
// as a rounded box's does (roundedBoxShadowCore()). So a large card's shadow is blurred for a
// small card with the same radii and margins, and stretched over the canvas by
// drawStretchedShadow(), which keeps `edge` points at each end of each side as they are.
// Blurring the whole canvas held the main thread for 10 to 25 ms at each frame of the
// island's growth. A card that reaches outside its canvas is its own core. `ratio` pixels per
// point: the core's sides are whole pixels.
struct NotchShadowCore {
    QSizeF canvas;
    QRectF shape;
    // The radii notchShape() draws for the large card, kept by the small one.
    double topRadius = 0;
    double bottomRadius = 0;
    double edge = 0;
    bool operator==(const NotchShadowCore&) const = default;
};
NotchShadowCore notchShadowCore(QSizeF canvas, const QRectF& shape, double topRadius,
                                double bottomRadius, double shadowRadius, qreal ratio);
// The core card's outline blurred by `shadowRadius`, black and opaque where the blur is whole:
// the painter's opacity makes it the shadow's. `ratio` pixels per point, set on the image. Null
// for an empty or non-finite core.
QImage notchShadowPicture(const NotchShadowCore& core, double shadowRadius, qreal ratio);
// Paints the card on `painter`, its canvas from (0, 0) in points: `shadow` (the
// notchShadowPicture() of this card's notchShadowCore(), whose edge is `edge`) stretched over
// the canvas, moved down by `shadowOffsetY` and at `shadowOpacity`, then the outline filled
// black. No shadow is drawn for a null picture or an opacity of zero.
void paintIslandSurface(QPainter& painter, QSizeF canvas, const QRectF& shape, double topRadius,
                        double bottomRadius, double shadowOpacity, double shadowOffsetY,
                        const QImage& shadow, double edge);

} // namespace ixo
