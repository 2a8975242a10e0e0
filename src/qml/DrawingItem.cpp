#include "DrawingItem.h"

#include <QGuiApplication>
#include <QPainter>
#include <QQuickWindow>
#include <QScreen>

namespace ixo {

DrawingItem::DrawingItem(const DrawingFactory& makeDrawing, QQuickItem* parent, Repaint repaint)
    : QQuickPaintedItem(parent), shown(makeDrawing(levels)), repaint(repaint) {
    Q_ASSERT(shown);
    connect(&frames, &DisplayLink::tick, this, [this] {
        copyState();
        update();
    });
    updateScale();
}

DrawingItem::~DrawingItem() {
    // The window may outlive the item; its signals must not reach a half-destroyed one.
    QObject::disconnect(windowVisibility);
    frames.stop();
}

void DrawingItem::setAppState(AppState* appState) {
    if (state == appState) return;
    state = appState;
    Q_EMIT appStateChanged();
}

void DrawingItem::copyState() {
    levels.setPhase(state ? state->phase() : Phase::idle());
    levels.setMuted(state && state->muted());
    levels.setMicLevel(state ? state->micLevel() : 0.0f);
    levels.setOutputLevel(state ? state->outputLevel() : 0.0f);
}

void DrawingItem::paint(QPainter* painter) {
    const qreal ratio = scale.value_or(2);
    painter->drawImage(boundingRect(), shown->render(Clock::monotonicSeconds(), ratio));
}

void DrawingItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) shown->setSize(newGeometry.size());
}

void DrawingItem::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    switch (change) {
    case ItemSceneChange:
        followWindow(value.window);
        break;
    case ItemVisibleHasChanged:
        updateOnScreen();
        break;
    case ItemDevicePixelRatioHasChanged:
        updateScale();
        break;
    default:
        break;
    }
}

void DrawingItem::followWindow(QQuickWindow* window) {
    QObject::disconnect(windowVisibility);
    followed = window;
    if (window)
        windowVisibility =
            connect(window, &QWindow::visibleChanged, this, &DrawingItem::updateOnScreen);
    updateScale();
    updateOnScreen();
}

void DrawingItem::updateScale() {
    qreal ratio = 2;
    if (followed)
        ratio = followed->effectiveDevicePixelRatio();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        ratio = screen->devicePixelRatio();
    if (!(ratio > 0)) ratio = 2;
    if (scale == ratio) return;
    scale = ratio;
    shown->setScale(ratio);
    update();
}

void DrawingItem::updateOnScreen() {
    const bool now = isVisible() && followed && followed->isVisible();
    if (now == onScreen) return;
    onScreen = now;
    shown->moveToWindow(now);
    if (now) {
        if (repaint == Repaint::everyFrame) frames.start();
        update();
    } else {
        frames.stop();
    }
}

} // namespace ixo
