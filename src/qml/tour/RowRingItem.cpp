#include "qml/tour/RowRingItem.h"

#include "overlay/Blur.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace ixo::qml {

RowRingItem::RowRingItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void RowRingItem::setColor(const QColor& color) {
    if (color == colour) return;
    colour = color;
    update();
    Q_EMIT changed();
}

void RowRingItem::setGlow(qreal glow) {
    const qreal bounded = std::isfinite(glow) ? std::clamp(glow, 0.0, 1.0) : 0.0;
    if (bounded == strength) return;
    strength = bounded;
    update();
    Q_EMIT changed();
}

void RowRingItem::paint(QPainter* painter) {
    const QSizeF size(width(), height());
    if (size.width() < 14 || size.height() < 14) return;
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // The band: a 3-wide stroke inside the edge of the rounded rectangle 3 inside the item, so
    // that its glow has room around it.
    QPainterPath band;
    band.addRoundedRect(QRectF(QPointF(4.5, 4.5), size - QSizeF(9, 9)), 8.5, 8.5);

    QImage shape((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    shape.setDevicePixelRatio(ratio);
    shape.fill(Qt::transparent);
    {
        QPainter drawing(&shape);
        drawing.setRenderHint(QPainter::Antialiasing);
        drawing.setPen(QPen(Qt::black, 3));
        drawing.setBrush(Qt::NoBrush);
        drawing.drawPath(band);
    }
    const double radius = 4 + 5 * strength;
    const double alpha = 0.35 + 0.55 * strength;
    const Rgba glowColour{colour.redF(), colour.greenF(), colour.blueF(), alpha};
    QImage glowImage = gaussianShadow(shape, radius * 0.5 * ratio, glowColour);
    glowImage.setDevicePixelRatio(ratio);
    painter->drawImage(QPointF(0, 0), glowImage);

    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(colour, 3));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(band);
}

} // namespace ixo::qml
