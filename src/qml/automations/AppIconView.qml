import QtQuick
import Ixo

// An application's icon, 34 points square; when the name finds no installed application, the
// "flowchart" symbol on a circle tinted with the accent colour.
Item {
    id: root

    property string appName

    implicitWidth: 34
    implicitHeight: 34

    AppIcon {
        id: icon
        objectName: "icon"
        anchors.fill: parent
        appName: root.appName
        visible: found
    }
    Rectangle {
        objectName: "fallback"
        anchors.fill: parent
        visible: !icon.found
        radius: width / 2
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
        Symbol {
            anchors.centerIn: parent
            name: "flowchart"
            pointSize: 14
            weight: Font.Medium
            color: Theme.accent
        }
    }
}
