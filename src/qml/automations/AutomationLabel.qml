import QtQuick
import Ixo

// The small caption above a field of the automation editors, in capitals the same in every
// locale: "When" reads WHEN, in Turkish too.
Item {
    id: root

    property string text

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    Text {
        id: label
        objectName: "label"
        text: Looks.caption(root.text)
        font: Looks.tracked(10.5, Font.DemiBold, 0.8)
        color: Theme.tertiaryText
    }
}
