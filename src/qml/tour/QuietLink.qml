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
    color: tint
    font: panel.sans(12.5, Font.Medium)

    MouseArea {
        anchors.fill: parent
        anchors.margins: -4
        cursorShape: Qt.PointingHandCursor
        onClicked: link.clicked()
    }
}
