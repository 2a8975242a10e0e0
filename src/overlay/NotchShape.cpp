#include "overlay/NotchShape.h"

#include "overlay/Blur.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ixo {

QPainterPath notchShape(const QRectF& rect, double topRadius, double bottomRadius) {
    const double w = rect.width(), h = rect.height();
    const double t = std::max(0.0, std::min(topRadius, w * 0.25));
    const double b = std::max(0.0, std::min({bottomRadius, (w - 2 * t) * 0.5, h - t}));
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

QImage islandSurface(QSizeF canvas, const QRectF& shape, double topRadius, double bottomRadius,
                     double shadowOpacity, double shadowRadius, double shadowOffsetY, qreal ratio) {
    if (!(canvas.width() > 0) || !(canvas.height() > 0) || !std::isfinite(canvas.width()) ||
        !std::isfinite(canvas.height()) || !(ratio > 0) || !std::isfinite(ratio))
        return {};
    const QSize pixels(int(std::ceil(canvas.width() * ratio)),
                       int(std::ceil(canvas.height() * ratio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!shape.isValid() || !std::isfinite(shape.width()) || !std::isfinite(shape.height())) {
        image.setDevicePixelRatio(ratio);
        return image;
    }
    const QPainterPath path = notchShape(shape, topRadius, bottomRadius);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(ratio, ratio);
    if (shadowOpacity > 0) {
        QImage source(pixels, QImage::Format_ARGB32_Premultiplied);
        source.fill(Qt::transparent);
        {
            QPainter s(&source);
            s.setRenderHint(QPainter::Antialiasing);
            s.scale(ratio, ratio);
            s.fillPath(path, Qt::black);
        }
        // A radius r blurs like a Gaussian of sigma r / 2, as the layers' shadows do.
        const QImage shadow = gaussianShadow(source, shadowRadius / 2 * ratio,
                                             Rgba{0, 0, 0, std::min(1.0, shadowOpacity)});
        p.save();
        p.resetTransform();
        p.drawImage(QPointF(0, shadowOffsetY * ratio), shadow);
        p.restore();
    }
    p.fillPath(path, Qt::black);
    p.end();
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace ixo
