import QtQuick
import Ixo

// Our icon, which the user can drag from the card straight into the settings list: a drag of
// our desktop entry's file. It glides to and fro while `gliding`.
DragSource {
    id: root

    property bool gliding: false
    // 0 at rest (2 right), 1 out (4 left).
    property real glide: 0

    SequentialAnimation on glide {
        running: root.gliding
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 900; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1; to: 0; duration: 900; easing.type: Easing.InOutQuad }
    }

    IxoMark {
        x: 1 + 2 - 6 * root.glide
        y: 1
        size: root.width - 2
    }
}
