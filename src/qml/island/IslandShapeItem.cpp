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
    const NotchShadowCore core =
        notchShadowCore(size(), shape, topRadius, bottomRadius, shadowRadius, ratio);
    if (shadowOpacity > 0 &&
        (!(core == shadowCore) || shadowBlur != shadowRadius || shadowRatio != ratio)) {
        shadow = notchShadowPicture(core, shadowRadius, ratio);
        shadowCore = core;
        shadowBlur = shadowRadius;
        shadowRatio = ratio;
    }
    paintIslandSurface(*painter, size(), shape, topRadius, bottomRadius, shadowOpacity,
                       shadowOffsetY, shadow, core.edge);
}

} // namespace ixo
