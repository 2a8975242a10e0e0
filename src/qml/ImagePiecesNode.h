#pragma once

#include <QSGTransformNode>

class QQuickWindow;
class QSGImageNode;

namespace ixo {

// The image nodes an item draws its pictures with, kept from frame to frame: a change of the
// item's size moves and stretches the pieces it has, and a piece is added or removed only when
// their number changes.
//
// The holder is a transform node (at identity), not a plain node: the software renderer places
// a node added after the first frame by the state of its nearest transform, clip or opacity
// node, and under a plain one it has none, so such a piece was drawn in the window's
// coordinates, in its top-left corner.
class ImagePiecesNode : public QSGTransformNode {
public:
    // Exactly `count` image pieces, the first ones those already there; a new one filters
    // linearly and owns no texture.
    void resize(QQuickWindow& window, int count);
    QSGImageNode* piece(int index) const;
};

} // namespace ixo
