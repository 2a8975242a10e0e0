import QtQuick
import Ixo

// The mark of the keyboard's focus around a control: a 2-wide ring in the accent colour, 3
// outside the control's edge. The control shows it while it has the active focus; a click
// gives these controls no focus, so only the keyboard brings it up.
Rectangle {
    // The control's own corner radius; the ring follows it at its distance.
    property real controlRadius: 9

    anchors.fill: parent
    anchors.margins: -3
    radius: controlRadius + 3
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    visible: false
}
