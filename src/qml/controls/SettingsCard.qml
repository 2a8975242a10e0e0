import QtQuick
import Ixo

// A titled, bordered card holding rows stacked without spacing (rows bring their own vertical
// inset), with an optional footnote. Fills its container's width; an empty title or footer
// is not shown.
Column {
    id: root

    property string title
    property string footer
    default property alias content: stack.data

    width: parent ? parent.width : implicitWidth
    spacing: 10

    Text {
        x: 2
        visible: root.title !== ""
        text: root.title
        font: Theme.sans(13.5, Font.DemiBold)
        color: Theme.ink
    }
    Rectangle {
        objectName: "card"
        width: root.width
        height: stack.implicitHeight
        radius: 12
        color: Theme.card
        border.color: Theme.panelBorder
        border.width: 1
        Column {
            id: stack
            x: 20
            width: parent.width - 40
        }
    }
    Text {
        x: 2
        width: root.width - 4
        visible: root.footer !== ""
        text: root.footer
        font: Theme.sans(12.5)
        color: Theme.tertiaryText
        wrapMode: Text.Wrap
        lineHeight: 1.12
    }
}
