#include "FlowLayoutItem.h"

#include "pages/FlowLayout.h"

#include <limits>

namespace ixo::qml {

FlowLayoutItem::FlowLayoutItem(QQuickItem* parent) : QQuickItem(parent) {}

void FlowLayoutItem::setSpacing(qreal spacing) {
    if (spacing == gap) return;
    gap = spacing;
    Q_EMIT spacingChanged();
    polish();
}

void FlowLayoutItem::watch(QQuickItem* child) {
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
}

void FlowLayoutItem::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemChildAddedChange) {
        watch(data.item);
        polish();
    } else if (change == ItemChildRemovedChange) {
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void FlowLayoutItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width()) polish();
}

void FlowLayoutItem::updatePolish() {
    QList<QQuickItem*> placed;
    QList<QSizeF> sizes;
    for (QQuickItem* child : childItems()) {
        const QSizeF size(child->implicitWidth(), child->implicitHeight());
        if (!child->isVisible() || size.isEmpty()) continue;
        placed.append(child);
        sizes.append(size);
    }
    const qreal unbounded = std::numeric_limits<qreal>::infinity();
    const FlowArrangement arrangement = arrangeFlow(sizes, width() > 0 ? width() : unbounded, gap);
    for (qsizetype i = 0; i < placed.size(); ++i) {
        placed[i]->setPosition(arrangement.origins[i]);
        placed[i]->setSize(sizes[i]);
    }
    setImplicitWidth(arrangeFlow(sizes, unbounded, gap).size.width());
    setImplicitHeight(arrangement.size.height());
}

} // namespace ixo::qml
