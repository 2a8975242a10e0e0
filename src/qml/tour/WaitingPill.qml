import QtQuick
import Ixo

// A spinner and a few words on a quiet capsule, as high as the main button: the tour waits.
Rectangle {
    id: pill

    required property TourPanelModel panel
    property string text

    implicitWidth: row.implicitWidth + 36
    implicitHeight: 42
    radius: height / 2
    color: panel.white(0.07)
    border.width: 1
    border.color: panel.white(0.10)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 9
        TourSpinner {
            anchors.verticalCenter: parent.verticalCenter
            color: pill.panel.white(0.70)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: pill.text
            // A screen reader says the page is waiting, not only the link beside it.
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: pill.panel.white(0.72)
            font: pill.panel.sans(13.5, Font.Medium)
        }
    }
}
