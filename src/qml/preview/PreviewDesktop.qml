import QtQuick
import QtQuick.Shapes
import Ixo

// The desktop behind the island's pictures: a soft diagonal gradient, a translucent top bar
// as high as the notch with the notch in its middle, and the bar's menu titles and clock.
Item {
    id: desktop
    readonly property real barHeight: 32

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: desktop.width; y2: desktop.height
                GradientStop { position: 0; color: Qt.rgba(0.72, 0.78, 0.90, 1) }
                GradientStop { position: 1; color: Qt.rgba(0.86, 0.82, 0.90, 1) }
            }
            startX: 0; startY: 0
            PathLine { x: desktop.width; y: 0 }
            PathLine { x: desktop.width; y: desktop.height }
            PathLine { x: 0; y: desktop.height }
            PathLine { x: 0; y: 0 }
        }
    }

    Rectangle {
        width: parent.width
        height: desktop.barHeight
        color: Qt.rgba(1, 1, 1, 0.55)
    }

    IslandShapeItem {
        x: (desktop.width - width) / 2
        width: 185
        height: desktop.barHeight
        shapeWidth: 185
        shapeHeight: desktop.barHeight
        topRadius: 6
        bottomRadius: 12
    }

    Row {
        width: parent.width
        height: desktop.barHeight
        Text {
            id: menus
            height: parent.height
            verticalAlignment: Text.AlignVCenter
            text: "  Mail   File   Edit   View"
            font: Theme.sans(13, Font.Medium)
            color: Qt.rgba(0, 0, 0, 0.75)
        }
        Item {
            width: parent.width - menus.width - clock.width
            height: 1
        }
        Text {
            id: clock
            height: parent.height
            verticalAlignment: Text.AlignVCenter
            text: "Fri 31 Oct  10:24  "
            font: Theme.sans(13, Font.Medium)
            color: Qt.rgba(0, 0, 0, 0.75)
        }
    }
}
