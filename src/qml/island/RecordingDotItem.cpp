#include "RecordingDotItem.h"

#include "overlay/IslandRows.h"

#include <QPainter>
#include <QQuickWindow>

namespace ixo {

RecordingDotItem::RecordingDotItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void RecordingDotItem::paint(QPainter* painter) {
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1;
    const QImage dot = IslandRows::recordingDot(size(), ratio);
    if (!dot.isNull()) painter->drawImage(QPointF(0, 0), dot);
}

} // namespace ixo
