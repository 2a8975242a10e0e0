#include "BoxShadow.h"

#include "overlay/Blur.h"

#include <QPainter>
#include <QQuickWindow>

namespace ixo {

BoxShadow::BoxShadow(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { picture = {}; });
    connect(this, &QQuickItem::heightChanged, this, [this] { picture = {}; });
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
    if (picture.isNull() || box != pictureBox || ratio != pictureRatio) {
        const QColor c = colour.toRgb();
        picture = roundedBoxShadow(box, corner, blur,
                                   Rgba{c.redF(), c.greenF(), c.blueF(), c.alphaF()}, ratio);
        pictureBox = box;
        pictureRatio = ratio;
    }
    if (picture.isNull()) return;
    painter->drawImage(QRectF(0, 0, width(), height()), picture);
}

} // namespace ixo
