import QtQuick
import Ixo

// A small tracked label in capitals over a group of controls.
Item {
    id: root

    property string text

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    Text {
        id: label
        objectName: "label"
        text: Looks.caption(root.text)
        font: Looks.captionFont()
        color: Theme.tertiaryText
    }
}
