#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

namespace ixo {

// The soft shadow a rounded panel casts. It covers the panel grown by `reach` on every side
// and paints a blurred rounded rectangle the panel's size, centred in it; QML places it behind
// the panel, moved by the shadow's offset:
//
//     BoxShadow {
//         x: panel.x - reach; y: panel.y - reach + 2
//         width: panel.width + 2 * reach; height: panel.height + 2 * reach
//         cornerRadius: 12; shadowRadius: 8; color: Qt.rgba(0, 0, 0, 0.03)
//     }
//
// The picture is made by the core's roundedBoxShadow() and kept until a measure changes.
class BoxShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY shapeChanged)
    Q_PROPERTY(qreal shadowRadius READ shadowRadius WRITE setShadowRadius NOTIFY shapeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
    // How far the shadow reaches past the panel's edge, in points.
    Q_PROPERTY(qreal reach READ reach NOTIFY shapeChanged)

public:
    explicit BoxShadow(QQuickItem* parent = nullptr);

    qreal cornerRadius() const { return corner; }
    void setCornerRadius(qreal radius);
    qreal shadowRadius() const { return blur; }
    void setShadowRadius(qreal radius);
    QColor color() const { return colour; }
    void setColor(const QColor& color);
    qreal reach() const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void shapeChanged();

private:
    void changed();

    qreal corner = 0;
    qreal blur = 0;
    QColor colour = Qt::black;
    QImage picture;
    QSizeF pictureBox;
    qreal pictureRatio = 0;
};

} // namespace ixo
