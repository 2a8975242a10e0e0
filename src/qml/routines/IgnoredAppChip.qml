import QtQuick
import QtQuick.Controls
import Ixo

// One application routine noticing never watches: its icon, its name and a cross that takes it
// off the list, on a capsule.
Rectangle {
    id: root

    required property string appId
    required property string name
    required property string tooltip
    signal remove(string id)

    implicitWidth: row.implicitWidth + 18
    implicitHeight: row.implicitHeight + 10
    radius: height / 2
    color: Theme.buttonFill

    Row {
        id: row
        x: 8
        y: 5
        spacing: 6

        Item {
            width: 16
            height: 16
            anchors.verticalCenter: parent.verticalCenter
            AppIcon {
                id: icon
                objectName: "chipIcon"
                anchors.fill: parent
                appId: root.appId
                visible: found
            }
            // No icon to show: a plain tile in its place.
            Rectangle {
                anchors.fill: parent
                visible: !icon.found
                radius: 4
                color: Theme.divider
            }
        }
        Text {
            objectName: "chipName"
            anchors.verticalCenter: parent.verticalCenter
            text: root.name
            font: Theme.sans(12.5, Font.Medium)
            color: Theme.ink
        }
        Item {
            objectName: "removeButton"
            width: 12
            height: 16
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            Accessible.name: root.tooltip
            Symbol {
                anchors.centerIn: parent
                name: "xmark"
                pointSize: 9
                weight: Font.Bold
                color: Theme.tertiaryText
            }
            MouseArea {
                id: area
                anchors.fill: parent
                anchors.margins: -3
                hoverEnabled: true
                onClicked: root.remove(root.appId)
            }
            ToolTip.visible: area.containsMouse
            ToolTip.delay: 500
            ToolTip.text: root.tooltip
        }
    }
}
