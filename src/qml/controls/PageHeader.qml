import QtQuick
import Ixo

// A page's display title and the line under it, which wraps.
Column {
    id: root

    property string title
    property string subtitle

    width: parent ? parent.width : implicitWidth
    spacing: 6

    Text {
        text: root.title
        font: Theme.serif(34)
        color: Theme.ink
    }
    Text {
        width: root.width
        visible: root.subtitle !== ""
        text: root.subtitle
        font: Theme.sans(14.5)
        color: Theme.secondaryText
        wrapMode: Text.Wrap
    }
}
