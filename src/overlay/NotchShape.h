#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRectF>

namespace ixo {

// The island's outline in `rect` (y down): the top corners flare outward into the screen's
// edge as concave shoulders of radius t = min(top, width / 4), the sides run straight down,
// and the bottom corners are rounded with radius b = min(bottom, (width - 2t) / 2,
// height - t). Radii below zero count as zero.
QPainterPath notchShape(const QRectF& rect, double topRadius, double bottomRadius);

// The island's black card as the panel paints it: the outline of `shape` (points, in an image
// of `canvas` points) filled black, over a black shadow of `shadowOpacity`, blurred by
// `shadowRadius` and moved down by `shadowOffsetY`. `ratio` pixels per point, set on the image.
// An empty or non-finite canvas gives a null image.
QImage islandSurface(QSizeF canvas, const QRectF& shape, double topRadius, double bottomRadius,
                     double shadowOpacity, double shadowRadius, double shadowOffsetY, qreal ratio);

} // namespace ixo
