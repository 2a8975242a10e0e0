#pragma once

#include <QQuickItem>
#include <QtQml/qqml.h>

namespace ixo::qml {

// A wrapping row of chips: `FlowLayout { spacing: 7; Chip {} Chip {} }`. Children keep their
// implicit size and are placed by arrangeFlow() (pages/FlowLayout.h) within the item's width
// (on one row while the item has no width of its own). The implicit width is that of one row,
// the implicit height that of the rows at the current width. Hidden children and children
// without a size (a Repeater, which only makes the chips) take no place.
class FlowLayoutItem : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(FlowLayout)
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
    explicit FlowLayoutItem(QQuickItem* parent = nullptr);

    qreal spacing() const { return gap; }
    void setSpacing(qreal spacing);

Q_SIGNALS:
    void spacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;

private:
    void watch(QQuickItem* child);

    qreal gap = 0;
};

} // namespace ixo::qml
