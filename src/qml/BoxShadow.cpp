#include "BoxShadow.h"

#include "overlay/Blur.h"

#include <QPainter>
#include <QQuickWindow>

namespace ixo {

BoxShadow::BoxShadow(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void BoxShadow::setCornerRadius(qreal radius) {
    if (qFuzzyCompare(corner, radius)) return;
    corner = radius;
    changed();
}

void BoxShadow::setShadowRadius(qreal radius) {
    if (qFuzzyCompare(blur, radius)) return;
    blur = radius;
    changed();
}

void BoxShadow::setColor(const QColor& color) {
    if (colour == color) return;
    colour = color;
    changed();
}

qreal BoxShadow::reach() const {
    return shadowReach(blur);
}

void BoxShadow::changed() {
    picture = {};
    Q_EMIT shapeChanged();
    update();
}

void BoxShadow::paint(QPainter* painter) {
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSizeF box(width() - 2 * reach(), height() - 2 * reach());
    // Made for the smallest box with the same corners and stretched: a resize that keeps the
    // core box keeps the picture.
    const QSizeF core = roundedBoxShadowCore(box, corner, blur);
    if (picture.isNull() || core != pictureBox || ratio != pictureRatio) {
        const QColor c = colour.toRgb();
        picture = roundedBoxShadow(core, corner, blur,
                                   Rgba{c.redF(), c.greenF(), c.blueF(), c.alphaF()}, ratio);
        pictureBox = core;
        pictureRatio = ratio;
    }
    if (picture.isNull()) return;
    drawStretchedShadow(*painter, picture, QRectF(0, 0, width(), height()),
                        stretchedShadowEdge(corner, blur));
}

} // namespace ixo
