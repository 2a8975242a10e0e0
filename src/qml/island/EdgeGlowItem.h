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

private:
    QMetaObject::Connection repaints;
};

} // namespace ixo
