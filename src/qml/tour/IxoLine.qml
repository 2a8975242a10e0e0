import QtQuick
import Ixo

// A tour line typed out a character at a time: the whole line laid out unseen underneath, so
// the block has its final size from the start, and the typed part on top.
Item {
    id: root

    required property TourPanelModel panel
    readonly property TypedLine line: panel.line

    implicitHeight: whole.implicitHeight

    Text {
        id: whole
        width: root.width
        text: root.line.fullText
        textFormat: Text.StyledText
        wrapMode: Text.Wrap
        opacity: 0
        color: "white"
        font: root.panel.serif(28)
        Accessible.name: root.line.plainText
    }
    Text {
        objectName: "ixo.tour.line"
        width: root.width
        text: root.line.shownText
        textFormat: Text.StyledText
        wrapMode: Text.Wrap
        color: "white"
        font: root.panel.serif(28)
        Accessible.ignored: true
    }
}
