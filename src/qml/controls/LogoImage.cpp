#include "LogoImage.h"

#include "window/Logo.h"

#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace ixo::qml {

namespace {

// Items paint on their window's render thread: one logo drawn at a time.
QMutex logoPaintLock;

// Read on the first logo drawn, kept for the process.
QSvgRenderer& logo() {
    static QSvgRenderer renderer(Logo::resourcePath());
    return renderer;
}

} // namespace

LogoImage::LogoImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void LogoImage::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, corner)) return;
    corner = radius;
    update();
    Q_EMIT radiusChanged();
}

void LogoImage::paint(QPainter* painter) {
    const QRectF bounds(0, 0, width(), height());
    if (bounds.isEmpty()) return;
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(bounds, corner, corner);
    painter->setClipPath(clip);
    const QMutexLocker locked(&logoPaintLock);
    logo().render(painter, bounds);
}

} // namespace ixo::qml
