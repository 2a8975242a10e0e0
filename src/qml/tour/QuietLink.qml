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
    color: tint
    font: panel.sans(12.5, Font.Medium)

    MouseArea {
        anchors.fill: parent
        anchors.margins: -4
        cursorShape: Qt.PointingHandCursor
        onClicked: link.clicked()
    }
}
