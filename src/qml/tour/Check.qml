import QtQuick
import Ixo

// A practice request's mark: an empty ring while open, a green disc with a check once done
// (no ring under it).
Item {
    id: check

    required property TourPanelModel panel
    property bool done: false

    implicitWidth: 19
    implicitHeight: 19

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 1.5
        border.color: check.panel.white(check.done ? 0 : 0.22)
    }
    Item {
        anchors.fill: parent
        visible: scale > 0.001
        scale: check.done ? 1 : 0.00001
        opacity: check.done ? 1 : 0
        Behavior on scale { SpringAnimation { spring: 8; damping: 0.45; epsilon: 0.001 } }
        Behavior on opacity { NumberAnimation { duration: 200 } }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: check.panel.green
        }
        Symbol {
            anchors.centerIn: parent
            name: "checkmark"
            color: "black"
            pointSize: 9.5
            weight: 900
        }
    }
}
