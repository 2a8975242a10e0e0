import QtQuick
import Ixo

// The tour's main button: its title in ink on a cream capsule. While busy a spinner takes the
// title's place, which keeps its room, so the button never changes width. It shrinks a little
// on a spring while pressed.
Item {
    id: button

    required property TourPanelModel panel
    property string title
    property bool busy: false
    signal clicked()

    implicitWidth: label.implicitWidth + 44
    implicitHeight: 42
    scale: press.value
    // Screen readers and other assistive tools find and press it by its title.
    Accessible.role: Accessible.Button
    Accessible.name: button.title
    Accessible.onPressAction: button.clicked()
    // Reached with Tab; Space or Return presses it then, as a click does.
    activeFocusOnTab: true
    Keys.onSpacePressed: button.clicked()
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    PressSpring {
        id: press
        pressed: area.pressed
        pressedScale: 0.96
        response: 0.2
        damping: 0.6
    }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: button.panel.cream
    }
    // Where the keyboard is, once Tab brought it here.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: height / 2
        color: "transparent"
        border.width: 2
        border.color: button.panel.mint
        visible: button.activeFocus
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: button.title
        opacity: button.busy ? 0 : 1
        color: button.panel.ink
        font: button.panel.sans(14.5, Font.DemiBold)
    }
    TourSpinner {
        anchors.centerIn: parent
        visible: button.busy
        color: button.panel.ink
    }
    MouseArea {
        id: area
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
