#include "IslandShapeItem.h"

#include "overlay/NotchShape.h"

#include <QPainter>
#include <QQuickWindow>

namespace ixo {

IslandShapeItem::IslandShapeItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    connect(this, &IslandShapeItem::shapeChanged, this, [this] { update(); });
}

void IslandShapeItem::paint(QPainter* painter) {
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1;
    const QRectF shape((width() - shapeWidth) / 2, 0, shapeWidth, shapeHeight);
    const QImage surface = islandSurface(size(), shape, topRadius, bottomRadius, shadowOpacity,
                                         shadowRadius, shadowOffsetY, ratio);
    if (!surface.isNull()) painter->drawImage(QPointF(0, 0), surface);
}

} // namespace ixo
