import QtQuick
import Ixo

// A borderless text button of the tour, in `tint` (white at 45 % unless a page says otherwise).
Text {
    id: link

    required property TourPanelModel panel
    property string title
    property color tint: panel.white(0.45)
    signal clicked()

    text: title
    textFormat: Text.PlainText
    // A button to screen readers and other assistive tools, found and pressed by its title.
    Accessible.role: Accessible.Button
    Accessible.name: link.title
    Accessible.onPressAction: link.clicked()
    // Reached with Tab, underlined while it has the keyboard; Space or Return presses it then.
    activeFocusOnTab: true
    Keys.onSpacePressed: link.clicked()
    Keys.onReturnPressed: link.clicked()
    Keys.onEnterPressed: link.clicked()
    color: tint
    font: panel.sans(12.5, Font.Medium)

    Rectangle {
        visible: link.activeFocus
        width: parent.width
        height: 1
        y: parent.height - 1
        color: link.tint
    }

    MouseArea {
        anchors.fill: parent
        anchors.margins: -4
        cursorShape: Qt.PointingHandCursor
        onClicked: link.clicked()
    }
}
