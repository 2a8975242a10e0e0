import QtQuick
import Ixo

// The content of the edge-glow window: the ring around the screen's edges, filling the window.
Item {
    id: overlay
    objectName: "ixo.edgeGlow"
    required property EdgeGlowView glow

    EdgeGlowItem {
        objectName: "ixo.edgeGlow.ring"
        anchors.fill: parent
        glow: overlay.glow
    }
}
