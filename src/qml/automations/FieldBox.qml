import QtQuick
import Ixo

// The frame of a date or time field: 36 high, 10 in on both sides, a rounded field-coloured
// rectangle with a one-point outline.
Rectangle {
    id: root

    default property alias content: holder.data

    implicitWidth: 120
    implicitHeight: 36
    height: 36
    radius: 10
    color: Theme.field
    border.color: Theme.fieldBorder
    border.width: 1

    Item {
        id: holder
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
    }
}
