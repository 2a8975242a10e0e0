#include "overlay/NotchShape.h"

#include "overlay/Blur.h"
#include "overlay/Drawing.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ixo {

QPointF notchRadii(QSizeF size, double topRadius, double bottomRadius) {
    const double w = size.width(), h = size.height();
    const double t = std::max(0.0, std::min(topRadius, w * 0.25));
    const double b = std::max(0.0, std::min({bottomRadius, (w - 2 * t) * 0.5, h - t}));
    return {t, b};
}

QPainterPath notchShape(const QRectF& rect, double topRadius, double bottomRadius) {
    const QPointF radii = notchRadii(rect.size(), topRadius, bottomRadius);
    const double t = radii.x(), b = radii.y();
    const double minX = rect.left(), maxX = rect.right(), minY = rect.top(), maxY = rect.bottom();
    QPainterPath path;
    path.moveTo(minX, minY);
    path.quadTo(minX + t, minY, minX + t, minY + t);
    path.lineTo(minX + t, maxY - b);
    path.quadTo(minX + t, maxY, minX + t + b, maxY);
    path.lineTo(maxX - t - b, maxY);
    path.quadTo(maxX - t, maxY, maxX - t, maxY - b);
    path.lineTo(maxX - t, minY + t);
    path.quadTo(maxX - t, minY, maxX, minY);
    path.closeSubpath();
    return path;
}

namespace {

bool finiteSize(QSizeF size) {
    return size.width() > 0 && size.height() > 0 && std::isfinite(size.width()) &&
           std::isfinite(size.height());
}

bool usableShape(const QRectF& shape) {
    return shape.isValid() && std::isfinite(shape.left()) && std::isfinite(shape.top()) &&
           std::isfinite(shape.width()) && std::isfinite(shape.height());
}

} // namespace

NotchShadowCore notchShadowCore(QSizeF canvas, const QRectF& shape, double topRadius,
                                double bottomRadius, double shadowRadius, qreal ratio) {
    const QPointF radii = notchRadii(shape.size(), topRadius, bottomRadius);
    NotchShadowCore core{canvas, shape, radii.x(), radii.y(), 0};
    if (!finiteSize(canvas) || !usableShape(shape) || !(ratio > 0) || !std::isfinite(ratio))
        return core;
    const double left = shape.left(), top = shape.top();
    const double right = canvas.width() - shape.right(), bottom = canvas.height() - shape.bottom();
    if (std::min({left, top, right, bottom}) < 0) return core;
    const double t = core.topRadius, b = core.bottomRadius;
    // What is not the same all along a side: the margin, the shoulder and the corner, the
    // blur's reach past them and the pixels a kernel and an antialiased arc round up to.
    core.edge = std::max({left, top, right, bottom}) + t + b + shadowReach(shadowRadius) + 2;
    const double enough = 2 * core.edge + 4;
    // No shorter than what keeps the radii unclamped, and whole pixels whatever the card's
    // length: a card growing by fractions of a point keeps its core (the far end of a side may
    // then sit a fraction of a pixel off).
    const auto whole = [ratio](double points) { return std::ceil(points * ratio) / ratio; };
    const double width = std::min(
        shape.width(), whole(std::max({enough - left - right, 4 * t + 1, 2 * (t + b) + 1})));
    const double height =
        std::min(shape.height(), whole(std::max(enough - top - bottom, t + b + 1)));
    core.canvas = QSizeF(left + width + right, top + height + bottom);
    core.shape = QRectF(left, top, width, height);
    return core;
}

QImage notchShadowPicture(const NotchShadowCore& core, double shadowRadius, qreal ratio) {
    if (!usableShape(core.shape)) return {};
    QImage source = clearCanvas(core.canvas, ratio);
    if (source.isNull()) return {};
    {
        QPainter s(&source);
        s.setRenderHint(QPainter::Antialiasing);
        s.scale(ratio, ratio);
        s.fillPath(notchShape(core.shape, core.topRadius, core.bottomRadius), Qt::black);
    }
    // A radius r blurs like a Gaussian of sigma r / 2, as the layers' shadows do.
    QImage shadow = gaussianShadow(source, shadowRadius / 2 * ratio, Rgba{0, 0, 0, 1});
    shadow.setDevicePixelRatio(ratio);
    return shadow;
}

void paintIslandSurface(QPainter& painter, QSizeF canvas, const QRectF& shape, double topRadius,
                        double bottomRadius, double shadowOpacity, double shadowOffsetY,
                        const QImage& shadow, double edge) {
    if (!usableShape(shape)) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (shadowOpacity > 0 && !shadow.isNull()) {
        const double opacity = painter.opacity();
        painter.setOpacity(opacity * std::min(1.0, shadowOpacity));
        // Over the pixels the canvas covers, which end past a fraction of a pixel.
        const double ratio = shadow.devicePixelRatio();
        const QSizeF covered(std::ceil(canvas.width() * ratio) / ratio,
                             std::ceil(canvas.height() * ratio) / ratio);
        drawStretchedShadow(painter, shadow, QRectF(QPointF(0, shadowOffsetY), covered), edge);
        painter.setOpacity(opacity);
    }
    painter.fillPath(notchShape(shape, topRadius, bottomRadius), Qt::black);
    painter.restore();
}

QImage islandSurface(QSizeF canvas, const QRectF& shape, double topRadius, double bottomRadius,
                     double shadowOpacity, double shadowRadius, double shadowOffsetY, qreal ratio) {
    QImage image = clearCanvas(canvas, ratio);
    if (image.isNull()) return {};
    image.setDevicePixelRatio(ratio);
    if (!usableShape(shape)) return image;
    QImage shadow;
    const NotchShadowCore core =
        notchShadowCore(canvas, shape, topRadius, bottomRadius, shadowRadius, ratio);
    if (shadowOpacity > 0) shadow = notchShadowPicture(core, shadowRadius, ratio);
    QPainter p(&image);
    paintIslandSurface(p, canvas, shape, topRadius, bottomRadius, shadowOpacity, shadowOffsetY,
                       shadow, core.edge);
    return image;
}

} // namespace ixo
