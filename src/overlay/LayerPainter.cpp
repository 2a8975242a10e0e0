#include "overlay/LayerPainter.h"

#include "overlay/Blur.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace ixo {

namespace {

// Larger pictures than this are refused: an overlay view is never near it, and a size from a
// broken layout must not allocate gigabytes.
constexpr int maxSide = 8192;

struct Canvas {
    QSize pixels;
    qreal ratio;
};

QImage blank(QSize pixels) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The shadow of `source`: its alpha blurred by a Gaussian of `sigma` pixels, in `colour`.
// Only the part that holds something, widened by the blur's reach, is blurred.
QImage shadowOf(const QImage& source, double sigma, const Rgba& colour) {
    const int w = source.width(), h = source.height();
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (qAlpha(row[x]) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    QImage out = blank(source.size());
    if (right < 0 || colour.a <= 0) return out;
    const int reach = sigma > 0 ? int(std::ceil(3 * sigma)) : 0;
    const QRect region = QRect(QPoint(left, top), QPoint(right, bottom))
                             .adjusted(-reach, -reach, reach, reach)
                             .intersected(source.rect());
    QPainter p(&out);
    p.drawImage(region.topLeft(), gaussianShadow(source.copy(region), sigma, colour));
    return out;
}

QGradientStops stopsOf(const LayerState& s) {
    QGradientStops stops;
    const std::size_t n = s.colors.size();
    for (std::size_t i = 0; i < n; ++i) {
        double at = s.locations.size() == n ? s.locations[i] : (n > 1 ? double(i) / (n - 1) : 0);
        stops.append({std::clamp(std::isfinite(at) ? at : 0.0, 0.0, 1.0), qColor(s.colors[i])});
    }
    return stops;
}

QPainterPath roundedBounds(const LayerState& s) {
    QPainterPath path;
    const double r = std::max(0.0, std::isfinite(s.cornerRadius) ? s.cornerRadius : 0.0);
    if (r > 0)
        path.addRoundedRect(s.bounds, r, r);
    else
        path.addRect(s.bounds);
    return path;
}

void drawLayer(QPainter& p, const Layer& layer, double t, const QTransform& parentToDevice,
               const Canvas& canvas);

// The layer's own drawing and its sublayers, with `toDevice` mapping its space to pixels.
void drawContent(QPainter& q, const Layer& layer, const LayerState& s, double t,
                 const QTransform& toDevice, const Canvas& canvas) {
    q.save();
    q.setTransform(toDevice);
    const QRectF& r = s.bounds;
    if (s.masksToBounds) q.setClipPath(roundedBounds(s), Qt::IntersectClip);
    if (s.backgroundColor.a > 0) q.fillPath(roundedBounds(s), qColor(s.backgroundColor));

    if (s.gradient != LayerState::Gradient::None && !s.colors.empty() && !r.isEmpty()) {
        const QPointF start(r.x() + s.startPoint.x() * r.width(),
                            r.y() + s.startPoint.y() * r.height());
        const QPointF end(r.x() + s.endPoint.x() * r.width(), r.y() + s.endPoint.y() * r.height());
        if (s.gradient == LayerState::Gradient::Axial) {
            QLinearGradient g(start, end);
            g.setStops(stopsOf(s));
            q.fillRect(r, g);
        } else {
            const double rx = std::abs(end.x() - start.x()), ry = std::abs(end.y() - start.y());
            if (rx > 0 && ry > 0) {
                QRadialGradient g(QPointF(0, 0), 1);
                g.setStops(stopsOf(s));
                QBrush brush(g);
                brush.setTransform(QTransform::fromScale(rx, ry) *
                                   QTransform::fromTranslate(start.x(), start.y()));
                // Nothing past the last stop: only the ellipse the gradient spans is painted.
                QPainterPath ellipse;
                ellipse.addEllipse(start, rx, ry);
                QPainterPath box;
                box.addRect(r);
                q.fillPath(ellipse.intersected(box), brush);
            }
        }
    }

    if (!s.contents.isNull() && !r.isEmpty()) {
        QSizeF fitted = QSizeF(s.contents.size()).scaled(r.size(), Qt::KeepAspectRatio);
        const QRectF target(r.center().x() - fitted.width() / 2,
                            r.center().y() - fitted.height() / 2, fitted.width(), fitted.height());
        q.save();
        // Images are stored top row first; undo the flip so they stand upright.
        q.translate(0, target.top() + target.bottom());
        q.scale(1, -1);
        q.setRenderHint(QPainter::SmoothPixmapTransform);
        q.drawImage(target, s.contents);
        q.restore();
    }

    if (!s.path.isEmpty()) {
        QPainterPath path = s.path;
        path.setFillRule(s.fillRule);
        if (s.fillColor.a > 0) q.fillPath(path, qColor(s.fillColor));
        if (s.strokeColor.a > 0 && s.lineWidth > 0 && std::isfinite(s.lineWidth)) {
            QPen pen(qColor(s.strokeColor), s.lineWidth, Qt::SolidLine, s.lineCap, s.lineJoin);
            q.strokePath(path, pen);
        }
    }

    for (const auto& child : layer.sublayers())
        drawLayer(q, *child, t, toDevice, canvas);
    q.restore();
}

// A mask whose alpha is exactly its (rounded) box, opaque inside and clear outside: it cuts
// like a clip path, without drawing the layer aside first.
std::optional<QPainterPath> maskAsClip(const Layer& mask, double t,
                                       const QTransform& layerToDevice) {
    if (!mask.sublayers().empty() || mask.mask()) return std::nullopt;
    const LayerState m = mask.presentation(t);
    const bool plainBox = m.backgroundColor.a >= 1 && m.opacity >= 1 && m.path.isEmpty() &&
                          m.gradient == LayerState::Gradient::None && m.contents.isNull() &&
                          (m.shadowOpacity <= 0 || m.shadowColor.a <= 0);
    if (!plainBox) return std::nullopt;
    const QRectF& b = m.bounds;
    const QTransform local = QTransform::fromTranslate(-(b.x() + m.anchorPoint.x() * b.width()),
                                                       -(b.y() + m.anchorPoint.y() * b.height())) *
                             m.transform.matrix() *
                             QTransform::fromTranslate(m.position.x(), m.position.y());
    return (local * layerToDevice).map(roundedBounds(m));
}

void drawLayer(QPainter& p, const Layer& layer, double t, const QTransform& parentToDevice,
               const Canvas& canvas) {
    const LayerState s = layer.presentation(t);
    if (!(s.opacity > 0)) return;
    const QRectF& b = s.bounds;
    const QTransform local = QTransform::fromTranslate(-(b.x() + s.anchorPoint.x() * b.width()),
                                                       -(b.y() + s.anchorPoint.y() * b.height())) *
                             s.transform.matrix() *
                             QTransform::fromTranslate(s.position.x(), s.position.y());
    const QTransform toDevice = local * parentToDevice;
    if (!toDevice.isInvertible()) return; // scaled flat: nothing to see
    const double opacity = std::min(1.0, s.opacity);

    const bool grouped = opacity < 1 && !layer.sublayers().empty();
    const bool shadow = s.shadowOpacity > 0 && s.shadowColor.a > 0;
    std::optional<QPainterPath> clip;
    if (layer.mask()) clip = maskAsClip(*layer.mask(), t, toDevice);
    if (!grouped && !shadow && (!layer.mask() || clip)) {
        p.save();
        if (clip) p.setClipPath(*clip, Qt::IntersectClip);
        p.setOpacity(p.opacity() * opacity);
        drawContent(p, layer, s, t, toDevice, canvas);
        p.restore();
        return;
    }

    // The layer and its sublayers as one picture, so the mask, the shadow and the opacity
    // apply to the whole.
    QImage picture = blank(canvas.pixels);
    {
        QPainter q(&picture);
        q.setRenderHint(QPainter::Antialiasing);
        if (clip) q.setClipPath(*clip);
        drawContent(q, layer, s, t, toDevice, canvas);
        if (const auto& mask = clip ? nullptr : layer.mask()) {
            QImage cut = blank(canvas.pixels);
            {
                QPainter m(&cut);
                m.setRenderHint(QPainter::Antialiasing);
                drawLayer(m, *mask, t, toDevice, canvas);
            }
            q.resetTransform();
            q.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            q.drawImage(0, 0, cut);
        }
    }
    p.save();
    p.resetTransform();
    p.setOpacity(p.opacity() * opacity);
    if (shadow) {
        const double radius = std::isfinite(s.shadowRadius) ? std::max(0.0, s.shadowRadius) : 0;
        const Rgba colour{s.shadowColor.r, s.shadowColor.g, s.shadowColor.b,
                          s.shadowColor.a * std::min(1.0, s.shadowOpacity)};
        const QImage cast = shadowOf(picture, radius / 2 * canvas.ratio, colour);
        // Offsets are in points with y up, like everything in the tree.
        p.drawImage(QPointF(s.shadowOffset.x() * canvas.ratio, -s.shadowOffset.y() * canvas.ratio),
                    cast);
    }
    p.drawImage(0, 0, picture);
    p.restore();
}

} // namespace

QImage renderLayerTree(const Layer& root, QSizeF size, qreal devicePixelRatio, double t) {
    const double w = size.width(), h = size.height(), ratio = devicePixelRatio;
    if (!(w > 0 && h > 0 && ratio > 0) || !std::isfinite(w) || !std::isfinite(h) ||
        !std::isfinite(ratio))
        return {};
    const double pw = std::ceil(w * ratio), ph = std::ceil(h * ratio);
    if (pw > maxSide || ph > maxSide) return {};
    const Canvas canvas{QSize(int(pw), int(ph)), ratio};
    QImage image = blank(canvas.pixels);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Points with y up to pixels with y down.
        const QTransform flip(ratio, 0, 0, -ratio, 0, h * ratio);
        drawLayer(p, root, t, flip, canvas);
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace ixo
