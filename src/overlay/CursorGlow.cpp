#include "overlay/CursorGlow.h"

#include "overlay/Blur.h"
#include "overlay/OrbPalette.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <QTransform>

#include <cmath>

namespace ixo {

namespace {

constexpr int maxPatternSide = 4096;

QPointF unit(QPointF v) {
    const double length = std::hypot(v.x(), v.y());
    return length > 0 ? v / length : QPointF();
}

QPainterPath makeDart() {
    const QPointF tip(0, 0);
    const QPointF rightWing(24.5, 12.5);
    const QPointF leftWing(9.5, 27.5);
    const QPointF notch(13, 15);
    const QPointF centre = (tip + rightWing + leftWing) / 3;

    // The figure is drawn inside the corners and its thick outline brings the edge back out,
    // which rounds every corner.
    const QPointF start = tip + 1.7 * unit(unit(rightWing) + unit(leftWing));
    const QPointF right = rightWing + 2.72 * unit(centre - rightWing);
    const QPointF left = leftWing + 2.72 * unit(centre - leftWing);
    const QPointF control = notch + 1.7 * unit(centre - notch);

    QPainterPath figure;
    figure.setFillRule(Qt::WindingFill);
    figure.moveTo(start);
    figure.lineTo(right);
    figure.quadTo(control, left);
    figure.closeSubpath();

    QPainterPathStroker stroker;
    stroker.setWidth(3.4);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setMiterLimit(10);
    QPainterPath dart = figure.united(stroker.createStroke(figure));
    dart.setFillRule(Qt::WindingFill);
    return dart;
}

// The pointer's pixel space: three pixels per point, the dart's tip at the pointer tip.
QTransform pointerTransform() {
    return QTransform()
        .scale(CursorGlow::pointerScale, CursorGlow::pointerScale)
        .translate(CursorGlow::pointerTip.x(), CursorGlow::pointerTip.y());
}

QImage clearImage(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull()) image.fill(Qt::transparent);
    return image;
}

QImage makePointerImage() {
    const int width = int(CursorGlow::pointerSize.width()) * CursorGlow::pointerScale;
    const int height = int(CursorGlow::pointerSize.height()) * CursorGlow::pointerScale;
    const QImage face = CursorGlow::checkerboard(width, height, CursorGlow::pointerScale);
    QImage image = clearImage(width, height);
    QImage body = clearImage(width, height);
    if (face.isNull() || image.isNull() || body.isNull()) return {};

    const QTransform toPixels = pointerTransform();
    const QPainterPath& dart = CursorGlow::dart();
    const QColor green = qColor(CursorGlow::dartGreen);

    // Six copies of the dart, each a little further right and down, make a solid body behind
    // the face. They share one shadow, so it is cast by the whole body at once.
    {
        QPainter painter(&body);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(toPixels);
        for (int i = 1; i <= 6; ++i) {
            const double t = i / 6.0;
            painter.fillPath(dart.translated(0.9 * t, 1.8 * t), green);
        }
    }
    // Blur 9 of the shadow is a Gaussian of 4.5 pixels; it falls 4.5 pixels below the body.
    const QImage shadow = gaussianShadow(body, 4.5, Rgba{0, 0, 0, 0.3});
    if (shadow.isNull()) return {};

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QPointF(0, 4.5), shadow);
    painter.drawImage(QPointF(0, 0), body);

    // The face pattern fills the whole box upside down: its first row lies along the box's
    // bottom edge.
    painter.save();
    painter.setClipPath(toPixels.map(dart));
    painter.drawImage(QPointF(0, 0), face.mirrored(false, true));
    painter.restore();

    painter.setTransform(toPixels);
    painter.setPen(QPen(green, 0.9, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(dart);
    painter.end();
    return image;
}

QImage makeGlowImage() {
    const int side = int(2 * CursorGlow::glowSize);
    QImage image = clearImage(side, side);
    if (image.isNull()) return {};

    const auto& acting = OrbPalette::forPhase(Phase::acting()).colors;
    const QPointF centre(side / 2.0, side / 2.0);
    const double radius = side / 2.0;
    QRadialGradient gradient(centre, radius);
    gradient.setColorAt(0, qColor(acting[0], 0.55));
    gradient.setColorAt(0.42, qColor(acting[0], 0.3));
    gradient.setColorAt(1, qColor(acting[1], 0));

    // Only the disc is painted: past the radius the gradient does not extend.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(centre, radius, radius);
    painter.end();
    return image;
}

} // namespace

const QPainterPath& CursorGlow::dart() {
    static const QPainterPath path = makeDart();
    return path;
}

const QImage& CursorGlow::pointerImage() {
    static const QImage image = makePointerImage();
    return image;
}

const QImage& CursorGlow::image() {
    static const QImage glow = makeGlowImage();
    return glow;
}

QImage CursorGlow::checkerboard(int width, int height, double scale) {
    if (width <= 0 || height <= 0 || width > maxPatternSide || height > maxPatternSide ||
        !std::isfinite(scale) || scale <= 0)
        return {};
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};

    constexpr double samples[4][2] = {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};
    const double cosine = std::cos(0.5);
    const double sine = std::sin(0.5);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            int dark = 0;
            for (const auto& sample : samples) {
                const double u = (x + sample[0]) / scale;
                const double v = (y + sample[1]) / scale;
                double a = u * cosine + v * sine;
                const double b = v * cosine - u * sine;
                a = a + 1.9 * std::sin(0.3 * b + 0.6);
                const double c = std::sin(0.26 * a);
                // Cell indices stay doubles: a tiny scale may take them past any integer.
                const double cells = std::floor(a / 3.7) + std::floor((b + 2.1 * c) / 3.7);
                if (std::fmod(cells, 2.0) == 0) ++dark;
            }
            const double f = dark / 4.0;
            row[x] = qRgba(int(114 * f + 246 * (1 - f)), int(198 * f + 238 * (1 - f)),
                           int(154 * f + 225 * (1 - f)), 255);
        }
    }
    return image;
}

} // namespace ixo
