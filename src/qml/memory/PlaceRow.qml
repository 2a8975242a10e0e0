import QtQuick
import Ixo

// One site Ixo has worked on: its name, host and last use on one line, its best pages below in
// at most two lines, and the delete button that shows while the pointer is over the row.
Item {
    id: root

    property var site: ({})
    signal deleteRequested()
    readonly property bool hovering: hover.hovered

    width: parent ? parent.width : 400
    implicitHeight: Math.max(texts.implicitHeight, remove.height) + 26

    HoverHandler { id: hover }
    FontMetrics { id: metrics; font: name.font }

    Symbol {
        id: mark
        x: 0
        y: 13 + (metrics.height - height) / 2
        name: "globe"
        pointSize: 11
        weight: Font.DemiBold
        color: Theme.accent
    }
    Column {
        id: texts
        x: mark.width + 12
        y: 13
        width: root.width - x - 12 - remove.width
        spacing: 3
        Item {
            width: parent.width
            height: name.implicitHeight
            Text {
                id: name
                width: Math.min(implicitWidth, parent.width - used.implicitWidth - 8)
                text: root.site.name || ""
                font: Theme.sans(13.5, Font.DemiBold)
                color: Theme.ink
                elide: Text.ElideRight
            }
            Text {
                x: name.width + 6
                width: Math.max(0, parent.width - x - used.implicitWidth - 8)
                anchors.baseline: name.baseline
                text: root.site.host || ""
                font: Theme.sans(12.5)
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
            Text {
                id: used
                objectName: "lastUsed"
                anchors.right: parent.right
                anchors.baseline: name.baseline
                text: root.site.lastUsed || ""
                font: Theme.sans(12)
                color: Theme.tertiaryText
            }
        }
        Text {
            objectName: "placeDetail"
            width: parent.width
            text: root.site.detail || ""
            font: Theme.sans(12.5)
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
    HoverDeleteButton {
        id: remove
        objectName: "forgetSite"
        anchors.right: parent.right
        y: 13 + (metrics.height - height) / 2
        shown: root.hovering
        help: "Forget this site"
        onClicked: root.deleteRequested()
    }
}
