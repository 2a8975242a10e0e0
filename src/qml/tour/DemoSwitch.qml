import QtQuick

// A small switch that flips on and off by itself, showing what to do with ours in the list.
// `on` comes from the guide's clock; the switch only draws it.
Item {
    id: root

    property bool on: false
    property color green: "green"
    property bool animated: true

    width: 30
    height: 18
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.on ? root.green : Qt.rgba(1, 1, 1, 0.22)
    }
    Rectangle {
        objectName: "knob"
        width: root.height - 4
        height: width
        radius: width / 2
        y: 2
        x: (root.width - width) / 2 + (root.on ? 6 : -6)
        color: "white"
        Behavior on x {
            enabled: root.animated
            SpringAnimation { spring: 4; damping: 0.3; epsilon: 0.05 }
        }
    }
}
