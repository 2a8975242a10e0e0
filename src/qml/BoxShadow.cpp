#include "BoxShadow.h"

#include "ImagePiecesNode.h"
#include "overlay/Blur.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGNode>
#include <QSGTexture>

#include <memory>

namespace ixo {

namespace {

// The shadow's pieces over the one texture of its picture, which goes with the node.
class ShadowNode : public ImagePiecesNode {
public:
    std::unique_ptr<QSGTexture> texture;
};

} // namespace

BoxShadow::BoxShadow(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
}

void BoxShadow::setCornerRadius(qreal radius) {
    if (qFuzzyCompare(corner, radius)) return;
    corner = radius;
    changed();
}

void BoxShadow::setShadowRadius(qreal radius) {
    if (qFuzzyCompare(blur, radius)) return;
    blur = radius;
    changed();
}

void BoxShadow::setColor(const QColor& color) {
    if (colour == color) return;
    colour = color;
    changed();
}

qreal BoxShadow::reach() const {
    return shadowReach(blur);
}

void BoxShadow::changed() {
    shapeDirty = true;
    Q_EMIT shapeChanged();
    update();
}

void BoxShadow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) update();
}

void BoxShadow::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemDevicePixelRatioHasChanged) update();
}

QSGNode* BoxShadow::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<ShadowNode*>(old);
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSizeF box(width() - 2 * reach(), height() - 2 * reach());
    // Made for the smallest box with the same corners and stretched: a resize that keeps the
    // core box keeps the picture.
    const QSizeF core = roundedBoxShadowCore(box, corner, blur);
    bool newPicture = false;
    if (shapeDirty || picture.isNull() || core != pictureBox || ratio != pictureRatio) {
        const QColor c = colour.toRgb();
        picture = roundedBoxShadow(core, corner, blur,
                                   Rgba{c.redF(), c.greenF(), c.blueF(), c.alphaF()}, ratio);
        pictureBox = core;
        pictureRatio = ratio;
        shapeDirty = false;
        newPicture = true;
    }
    const std::vector<ShadowPiece> pieces =
        picture.isNull() || !window()
            ? std::vector<ShadowPiece>{}
            : stretchedShadowPieces(picture.size(), ratio, QRectF(0, 0, width(), height()),
                                    stretchedShadowEdge(corner, blur));
    if (pieces.empty()) {
        delete node;
        return nullptr;
    }
    if (!node) node = new ShadowNode;
    // The old texture goes once no piece shows it any more.
    std::unique_ptr<QSGTexture> retired;
    if (newPicture || !node->texture) {
        retired = std::move(node->texture);
        node->texture.reset(window()->createTextureFromImage(picture));
    }
    if (!node->texture) {
        delete node;
        return nullptr;
    }
    // The pieces move with the item's size; the nodes stay (see ImagePiecesNode).
    node->resize(*window(), int(pieces.size()));
    for (int i = 0; i < int(pieces.size()); ++i) {
        QSGImageNode* image = node->piece(i);
        image->setTexture(node->texture.get());
        image->setSourceRect(pieces[std::size_t(i)].from);
        image->setRect(pieces[std::size_t(i)].to);
    }
    return node;
}

} // namespace ixo
