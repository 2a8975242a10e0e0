import QtQuick
import QtQuick.Controls
import Ixo

// The delete button of a fact or a site row: a trash symbol on a 26-point round fill that
// fades in while the pointer is over its row (`shown`) and out again, with the row's help text.
Item {
    id: root

    property bool shown: false
    property string help
    signal clicked()

    implicitWidth: 26
    implicitHeight: 26
    opacity: shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }

    Accessible.role: Accessible.Button
    Accessible.name: help
    Accessible.onPressAction: root.clicked()

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.buttonFill
    }
    Symbol {
        anchors.centerIn: parent
        name: "trash"
        pointSize: 12
        color: Theme.secondaryText
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }
    ToolTip.visible: area.containsMouse
    ToolTip.text: help
    ToolTip.delay: 600
}
