import QtQuick
import Ixo

// "Done" with a check before it, in mint, as high as the main button it stands in for.
Item {
    id: mark

    required property TourPanelModel panel

    implicitWidth: row.implicitWidth
    implicitHeight: 42

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "checkmark.circle.fill"
            color: mark.panel.mint
            pointSize: 14
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: mark.panel.doneTitle
            color: mark.panel.mint
            font: mark.panel.sans(14, Font.DemiBold)
        }
    }
}
