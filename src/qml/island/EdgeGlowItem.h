#pragma once

#include "overlay/EdgeGlowView.h"
#include "qml/DrawingItem.h"

#include <QPointer>
#include <QtQml/qqml.h>

namespace ixo {

namespace qml {

// The edge glow as QML sees it: the island controller owns the one glow and hands it to the
// edge-glow window's content.
struct EdgeGlowViewForeign {
    Q_GADGET
    QML_FOREIGN(ixo::EdgeGlowView)
    QML_NAMED_ELEMENT(EdgeGlowView)
    QML_UNCREATABLE("The island controller owns the edge glow and hands it to its window.")
};

} // namespace qml

// Shows an edge glow that someone else owns: `EdgeGlowItem { glow: ...; anchors.fill: parent }`.
// The item tells the glow its size and whether it is on screen, and repaints whenever the glow
// has a new frame (the glow's own display link runs only while it shows). Without a glow, or
// once the glow is gone, it draws nothing.
//
// It shows only the glow's bands along the screen's edges, each as a picture of its own, never
// a screen-wide one: the middle of the screen stays clear, and a screen-wide picture costs
// tens of milliseconds of the main thread to fill, copy and draw at the first frame.
class EdgeGlowItem : public DrawingItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(EdgeGlowItem)
    Q_PROPERTY(ixo::EdgeGlowView* glow READ glow WRITE setGlow NOTIFY glowChanged)

public:
    explicit EdgeGlowItem(QQuickItem* parent = nullptr);
    ~EdgeGlowItem() override;

    EdgeGlowView* glow() const;
    void setGlow(EdgeGlowView* glow);

Q_SIGNALS:
    void glowChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    QMetaObject::Connection repaints;
};

} // namespace ixo
