import QtQuick
import Ixo

// An underlined text link: dims while pressed, no hover or disabled look of its own.
Item {
    id: root

    property string text
    property color color: Theme.ink
    signal clicked()

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    activeFocusOnTab: true
    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: root.clicked()
    Keys.onSpacePressed: clicked()
    Keys.onReturnPressed: clicked()

    Text {
        id: label
        text: root.text
        font: Theme.sans(13, Font.Medium)
        color: root.color
        opacity: area.pressed ? 0.6 : 1
    }
    // The underline, in the link's colour at 0.35.
    Rectangle {
        x: 0
        y: label.baselineOffset + 2
        width: label.implicitWidth
        height: 1
        color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0.35 * root.color.a)
        opacity: label.opacity
    }
    FocusRing {
        controlRadius: 2
        visible: root.activeFocus
    }
    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: root.clicked()
    }
}
