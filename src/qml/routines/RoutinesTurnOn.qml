import QtQuick
import QtQuick.Layouts
import Ixo

// The explanation before routine noticing is turned on: the four points, then "Not now" and
// "Turn on". The host decides what the buttons do (the routines card and the privacy card
// both show it).
Item {
    id: root

    signal cancel()
    signal turnOn()

    width: parent ? parent.width : implicitWidth
    implicitHeight: stack.implicitHeight + 36

    Column {
        id: stack
        y: 18
        width: root.width
        spacing: 18

        RoutinesPromise {}
        RowLayout {
            width: parent.width
            spacing: 10
            Item { Layout.fillWidth: true }
            FlowButton {
                objectName: "notNow"
                text: "Not now"
                kind: "secondary"
                onClicked: root.cancel()
            }
            FlowButton {
                objectName: "turnOn"
                text: "Turn on"
                kind: "primary"
                onClicked: root.turnOn()
            }
        }
    }
}
