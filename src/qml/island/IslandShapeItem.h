#pragma once

#include "overlay/NotchShape.h"

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

namespace ixo {

// The island's black card: the notch outline of shapeWidth x shapeHeight, hanging from the
// item's top edge and centred in it, over its shadow. The item is wider and taller than the
// card by the shadow's reach. The drawing is the core's (paintIslandSurface); this item keeps
// the blurred shadow of its card's core and blurs again only when the core changes, which a
// card growing or shrinking past its corners does not do.
class IslandShapeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double shapeWidth MEMBER shapeWidth NOTIFY shapeChanged)
    Q_PROPERTY(double shapeHeight MEMBER shapeHeight NOTIFY shapeChanged)
    Q_PROPERTY(double topRadius MEMBER topRadius NOTIFY shapeChanged)
    Q_PROPERTY(double bottomRadius MEMBER bottomRadius NOTIFY shapeChanged)
    Q_PROPERTY(double shadowOpacity MEMBER shadowOpacity NOTIFY shapeChanged)
    Q_PROPERTY(double shadowRadius MEMBER shadowRadius NOTIFY shapeChanged)
    Q_PROPERTY(double shadowOffsetY MEMBER shadowOffsetY NOTIFY shapeChanged)

public:
    explicit IslandShapeItem(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void shapeChanged();

private:
    double shapeWidth = 0;
    double shapeHeight = 0;
    double topRadius = 0;
    double bottomRadius = 0;
    double shadowOpacity = 0;
    double shadowRadius = 0;
    double shadowOffsetY = 0;

    // The shadow picture and what it was blurred for.
    QImage shadow;
    NotchShadowCore shadowCore;
    double shadowBlur = -1;
    qreal shadowRatio = 0;
};

} // namespace ixo
