#include "ImagePiecesNode.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

namespace ixo {

void ImagePiecesNode::resize(QQuickWindow& window, int count) {
    while (childCount() > count) {
        QSGNode* last = lastChild();
        removeChildNode(last);
        delete last;
    }
    while (childCount() < count) {
        QSGImageNode* image = window.createImageNode();
        image->setFiltering(QSGTexture::Linear);
        image->setOwnsTexture(false);
        appendChildNode(image);
    }
}

QSGImageNode* ImagePiecesNode::piece(int index) const {
    return static_cast<QSGImageNode*>(childAtIndex(index));
}

} // namespace ixo
