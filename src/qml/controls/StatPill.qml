import QtQuick
import Ixo

// A figure in a bordered capsule: a symbol and a short text.
Rectangle {
    id: root

    property string icon
    property string text

    implicitWidth: row.implicitWidth + 24
    implicitHeight: 30
    radius: height / 2
    color: Theme.card
    border.color: Theme.panelBorder
    border.width: 1

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.icon !== ""
            name: root.icon
            pointSize: 11.5
            weight: Font.DemiBold
            color: Theme.ink
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            font: Theme.sans(13, Font.Medium)
            color: Theme.ink
        }
    }
}
