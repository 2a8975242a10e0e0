#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

namespace ixo::qml {

// The ring the settings guide draws around our row: a rounded band 3 wide (corner radius 10) 3
// inside the item, in `color`, over its own glow in the same colour. The glow is the band's
// shadow: blurred with a radius of 4 and 35 % strong at `glow` 0, radius 9 and 90 % at 1.
// Only the band and its glow are painted; what lies inside shows through.
class RowRingItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(RowRingBand)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal glow READ glow WRITE setGlow NOTIFY changed)

public:
    explicit RowRingItem(QQuickItem* parent = nullptr);

    QColor color() const { return colour; }
    void setColor(const QColor& color);
    qreal glow() const { return strength; }
    void setGlow(qreal glow);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    QColor colour = Qt::green;
    qreal strength = 0;
};

} // namespace ixo::qml
