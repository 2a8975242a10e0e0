#include "overlay/IslandSymbols.h"

#include "overlay/Drawing.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>

#include <cmath>
#include <numbers>

namespace ixo::IslandSymbols {

namespace {

// Each symbol is drawn on a 24 x 24 grid and scaled into its box.
constexpr double grid = 24;

QPainterPath stroked(const QPainterPath& line, double width, Qt::PenCapStyle cap = Qt::RoundCap) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // A stroke is drawn with the winding rule; as a shape of its own it is made plain.
    QPainterPath stroke = stroker.createStroke(line);
    stroke.setFillRule(Qt::WindingFill);
    return stroke.simplified();
}

QPainterPath roundedPolygon(const std::array<QPointF, 3>& corners, double radius) {
    // The triangle, shrunk by the radius and then grown back by a round stroke: soft corners.
    QPainterPath inner;
    const QPointF centre = (corners[0] + corners[1] + corners[2]) / 3;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const QPointF towards = centre - corners[i];
        const double length = std::hypot(towards.x(), towards.y());
        const QPointF p = corners[i] + towards * (radius * 2 / length);
        if (i == 0)
            inner.moveTo(p);
        else
            inner.lineTo(p);
    }
    inner.closeSubpath();
    return inner.united(stroked(inner, radius * 2));
}

QPainterPath warning() {
    QPainterPath triangle =
        roundedPolygon({QPointF(12, 2), QPointF(23, 21.5), QPointF(1, 21.5)}, 1.6);
    QPainterPath bar, dot;
    bar.addRoundedRect(QRectF(10.9, 8, 2.2, 7.6), 1.1, 1.1);
    dot.addEllipse(QPointF(12, 18.2), 1.35, 1.35);
    return triangle.subtracted(bar.united(dot));
}

QPainterPath clockArrow() {
    // An arc most of the way round, clockwise from the top left, ending in an arrow head.
    const QRectF ring(3.5, 3.5, 17, 17);
    QPainterPath arc;
    arc.arcMoveTo(ring, 150);
    arc.arcTo(ring, 150, -290);
    QPainterPath shape = stroked(arc, 2.2);
    const double a = 150 * std::numbers::pi / 180;
    const QPointF end(12 + 8.5 * std::cos(a), 12 - 8.5 * std::sin(a));
    QPainterPath head;
    head.moveTo(end + QPointF(-3.4, -0.6));
    head.lineTo(end + QPointF(2.2, -3.2));
    head.lineTo(end + QPointF(1.4, 2.9));
    head.closeSubpath();
    QPainterPath hands;
    hands.moveTo(12, 7.5);
    hands.lineTo(12, 12);
    hands.lineTo(15.2, 14);
    return shape.united(head).united(stroked(hands, 2));
}

QPainterPath raisedHand() {
    QPainterPath hand;
    hand.addRoundedRect(QRectF(6, 10, 12, 11.5), 4.5, 4.5);
    const std::array<QRectF, 4> fingers{QRectF(6.2, 4.5, 2.7, 10), QRectF(9.3, 2, 2.7, 12),
                                        QRectF(12.4, 2.8, 2.7, 11), QRectF(15.5, 5.2, 2.5, 9)};
    for (const QRectF& f : fingers) {
        QPainterPath finger;
        finger.addRoundedRect(f, 1.3, 1.3);
        hand = hand.united(finger);
    }
    QPainterPath thumb;
    thumb.moveTo(7, 16);
    thumb.lineTo(3.2, 12.2);
    return hand.united(stroked(thumb, 2.8));
}

QPainterPath sendArrow() {
    QPainterPath disc;
    disc.addEllipse(QPointF(12, 12), 11, 11);
    QPainterPath arrow;
    arrow.moveTo(12, 17.5);
    arrow.lineTo(12, 6.8);
    arrow.moveTo(7.4, 11.2);
    arrow.lineTo(12, 6.6);
    arrow.lineTo(16.6, 11.2);
    return disc.subtracted(stroked(arrow, 2.3));
}

} // namespace

std::optional<IslandSymbol> named(const QString& name) {
    if (name == QLatin1String("exclamationmark.triangle.fill")) return IslandSymbol::warning;
    if (name == QLatin1String("clock.arrow.circlepath")) return IslandSymbol::clockArrow;
    if (name == QLatin1String("hand.raised.fill")) return IslandSymbol::raisedHand;
    if (name == QLatin1String("arrow.up.circle.fill")) return IslandSymbol::sendArrow;
    return std::nullopt;
}

QPainterPath path(IslandSymbol symbol, const QRectF& box) {
    QPainterPath unit;
    switch (symbol) {
    case IslandSymbol::warning:
        unit = warning();
        break;
    case IslandSymbol::clockArrow:
        unit = clockArrow();
        break;
    case IslandSymbol::raisedHand:
        unit = raisedHand();
        break;
    case IslandSymbol::sendArrow:
        unit = sendArrow();
        break;
    }
    const double side = std::min(box.width(), box.height());
    if (!(side > 0) || !std::isfinite(side)) return {};
    QTransform fit;
    fit.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    fit.scale(side / grid, side / grid);
    return fit.map(unit);
}

QImage render(IslandSymbol symbol, QSizeF size, const Rgba& colour,
              const std::optional<std::array<Rgba, 2>>& gradient, qreal ratio) {
    QImage image = clearCanvas(size, ratio);
    if (image.isNull()) return {};
    const QRectF box(QPointF(0, 0), size);
    const QPainterPath outline = path(symbol, box);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(ratio, ratio);
    if (gradient) {
        const QRectF bounds = outline.boundingRect();
        QLinearGradient fill(bounds.topLeft(), bounds.bottomRight());
        fill.setColorAt(0, qColor((*gradient)[0]));
        fill.setColorAt(1, qColor((*gradient)[1]));
        p.fillPath(outline, fill);
    } else {
        p.fillPath(outline, qColor(colour));
    }
    p.end();
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace ixo::IslandSymbols
