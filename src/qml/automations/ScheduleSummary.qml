import QtQuick
import Ixo

// One line under a schedule picker: the schedule in words and, dimmer, when it first runs; or
// in the warning colour why it never would.
Item {
    id: root

    property SchedulePickerModel picker

    readonly property bool warns: picker ? picker.summaryWarns : false

    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    width: parent ? parent.width : implicitWidth
    implicitWidth: icon.implicitWidth + 7 + line.implicitWidth
    implicitHeight: Math.max(icon.implicitHeight, line.implicitHeight)

    Symbol {
        id: icon
        anchors.verticalCenter: parent.verticalCenter
        name: "calendar"
        pointSize: 12
        weight: Font.DemiBold
        color: Theme.accent
    }
    Text {
        id: line
        objectName: "summary"
        x: icon.implicitWidth + 7
        width: root.width - x
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.StyledText
        wrapMode: Text.Wrap
        font: Theme.sans(13, Font.Medium)
        color: root.warns ? Theme.warning : Theme.accent
        text: !root.picker ? ""
              : root.escaped(root.picker.summaryText)
                + (root.picker.summaryDetail === "" ? ""
                   : "<font color=\"" + Theme.secondaryText + "\">"
                     + root.escaped(root.picker.summaryDetail) + "</font>")
    }
}
