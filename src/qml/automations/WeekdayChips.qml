import QtQuick
import QtQuick.Controls.Basic
import Ixo

// The seven days of a weekly schedule as round chips, Monday first, each with the locale's
// very short name and its full name as tooltip and for assistive tools. A chip adds its day at
// the end of the schedule's list, or takes every mention of it away.
Row {
    id: root

    property SchedulePickerModel picker

    spacing: 5

    Repeater {
        model: 7
        delegate: Rectangle {
            id: chip
            required property int index
            readonly property var entry: root.picker ? root.picker.chips[index] : ({})
            readonly property bool selected: entry.selected === true
            objectName: "chip" + entry.day
            width: 30
            height: 30
            radius: 15
            color: selected ? Theme.ink : Theme.buttonFill
            Behavior on color { ColorAnimation { duration: 180; easing.type: Easing.OutCubic } }

            Accessible.role: Accessible.CheckBox
            Accessible.name: entry.full || ""
            Accessible.checkable: true
            Accessible.checked: selected
            Accessible.onPressAction: chip.toggle()
            Accessible.onToggleAction: chip.toggle()
            ToolTip.visible: mouse.containsMouse
            ToolTip.text: entry.full || ""
            ToolTip.delay: 600

            function toggle() {
                if (root.picker) root.picker.toggleWeekday(entry.day)
            }

            Text {
                anchors.centerIn: parent
                text: chip.entry.short || ""
                font: Theme.sans(12.5, Font.DemiBold)
                color: chip.selected ? Theme.onInk : Theme.ink
            }
            MouseArea {
                id: mouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: chip.toggle()
            }
        }
    }
}
