import QtQuick
import Ixo

// A key cap of the trigger key, 72 x 60: its sign and name at the trailing side; lit (pressed
// down, mint to green, glowing) once the user has tapped it.
Item {
    id: cap

    required property TourPanelModel panel
    property bool lit: false

    implicitWidth: 72
    implicitHeight: 60

    Item {
        id: body
        width: 72
        height: 60
        y: cap.lit ? 2 : 0
        Behavior on y { SpringAnimation { spring: 10; damping: 0.35; epsilon: 0.01 } }

        BoxShadow {
            x: -reach
            y: -reach
            width: body.width + 2 * reach
            height: body.height + 2 * reach
            cornerRadius: 14
            shadowRadius: 12
            color: Qt.rgba(cap.panel.green.r, cap.panel.green.g, cap.panel.green.b, 0.5)
            opacity: cap.lit ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
        }
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: cap.panel.white(0.08)
            border.width: 1
            border.color: cap.panel.white(0.14)
            visible: !cap.lit
        }
        Rectangle {
            anchors.fill: parent
            radius: 14
            visible: cap.lit
            gradient: Gradient {
                GradientStop { position: 0; color: cap.panel.mint }
                GradientStop { position: 1; color: cap.panel.green }
            }
        }
        Text {
            objectName: "ixo.tour.keySymbol"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 10
            text: cap.panel.keySymbol
            color: cap.lit ? cap.panel.ink : cap.panel.white(0.85)
            font.pixelSize: 18
            font.weight: Font.Medium
        }
        Text {
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 10
            text: cap.panel.keyName
            color: cap.lit ? cap.panel.ink : cap.panel.white(0.85)
            font: cap.panel.sans(11.5, Font.Medium)
        }
    }
}
