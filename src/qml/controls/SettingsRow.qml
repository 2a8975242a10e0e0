import QtQuick
import QtQuick.Layouts
import Ixo

// A row of a card: an optional symbol on a tinted tile, the title and an optional subtitle
// that wraps, and an accessory (a switch, a button, a dropdown) at its natural size.
Item {
    id: root

    property string title
    property string subtitle
    property color subtitleColor: Theme.secondaryText
    property string icon
    property color iconTint: Theme.accent
    default property alias accessory: accessoryBox.data

    // A switch or a menu in the accessory is read out by the row's title (alone it would say
    // only "on" or its current choice): they look for this up their parents.
    readonly property string accessoryName: title

    width: parent ? parent.width : implicitWidth
    implicitWidth: layout.implicitWidth
    implicitHeight: layout.implicitHeight + 30

    RowLayout {
        id: layout
        x: 0; y: 15
        width: root.width
        spacing: 14

        Rectangle {
            objectName: "tile"
            visible: root.icon !== ""
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            radius: 9
            color: Qt.rgba(root.iconTint.r, root.iconTint.g, root.iconTint.b, 0.1)
            Symbol {
                anchors.centerIn: parent
                name: root.icon
                pointSize: 13.5
                weight: Font.Medium
                color: root.iconTint
            }
        }
        Column {
            objectName: "texts"
            Layout.fillWidth: true
            spacing: 3
            Text {
                width: parent.width
                text: root.title
                font: Theme.sans(14, Font.Medium)
                color: Theme.ink
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                visible: root.subtitle !== ""
                text: root.subtitle
                font: Theme.sans(13)
                color: root.subtitleColor
                wrapMode: Text.Wrap
                lineHeight: 1.08
            }
        }
        Item {
            id: accessoryBox
            objectName: "accessory"
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            Layout.preferredWidth: implicitWidth
            Layout.preferredHeight: implicitHeight
        }
    }
}
