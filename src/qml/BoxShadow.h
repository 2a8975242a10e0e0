#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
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
// The picture is made by the core's roundedBoxShadow() for the panel's core box and kept until
// a measure changes; the scene graph draws it as a texture in the pieces of
// stretchedShadowPieces(). No picture the item's size is painted or copied, which for a panel
// the window's size had cost a good part of the window's first frame.
class BoxShadow : public QQuickItem {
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

Q_SIGNALS:
    void shapeChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void changed();

    qreal corner = 0;
    qreal blur = 0;
    QColor colour = Qt::black;
    // Read and written only in updatePaintNode(), while the scene graph holds the main thread.
    QImage picture;
    QSizeF pictureBox;
    qreal pictureRatio = 0;
    // A measure changed since the picture was made.
    bool shapeDirty = true;
};

} // namespace ixo
