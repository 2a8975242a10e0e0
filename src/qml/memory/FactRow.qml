import QtQuick
import Ixo

// One remembered fact: a sparkle, the text wrapping over as many lines as it needs, and the
// delete button that shows while the pointer is over the row.
Item {
    id: root

    property string text
    signal deleteRequested()
    readonly property bool hovering: hover.hovered

    width: parent ? parent.width : 400
    implicitHeight: Math.max(label.implicitHeight, remove.height) + 26

    HoverHandler { id: hover }
    FontMetrics { id: metrics; font: label.font }

    Symbol {
        id: mark
        x: 0
        y: 13 + (metrics.height - height) / 2
        name: "sparkle"
        pointSize: 11
        weight: Font.DemiBold
        color: Theme.accent
    }
    Text {
        id: label
        objectName: "factText"
        x: mark.width + 12
        y: 13
        width: root.width - x - 12 - remove.width
        text: root.text
        font: Theme.sans(13.5)
        color: Theme.ink
        wrapMode: Text.Wrap
    }
    HoverDeleteButton {
        id: remove
        objectName: "forgetFact"
        anchors.right: parent.right
        y: 13 + (metrics.height - height) / 2
        shown: root.hovering
        help: "Forget this"
        onClicked: root.deleteRequested()
    }
}
