import QtQuick
import Ixo

// A thin bar of progress: a capsule track, and over it a capsule in `tint` as long as the
// fraction of the width (clamped to 0…1) and never shorter than a 6-point stub.
Item {
    id: root

    property real fraction
    property color tint: Theme.accent

    implicitWidth: 72
    implicitHeight: 6
    height: 6

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.selection
    }
    Rectangle {
        objectName: "fill"
        readonly property real shown: isFinite(root.fraction)
                                      ? Math.min(Math.max(root.fraction, 0), 1) : 0
        width: Math.max(6, root.width * shown)
        height: parent.height
        radius: height / 2
        color: root.tint
    }
}
