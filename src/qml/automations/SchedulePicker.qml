import QtQuick
import Ixo

// Edits one schedule: its kind, then per kind the day (once), the weekdays (weekly) or the day
// of the month (monthly), and the time. Every change goes straight into the picker's model.
Column {
    id: root

    property SchedulePickerModel picker

    readonly property int kind: picker ? picker.kind : -1

    spacing: 12

    FlowSegmented {
        objectName: "kinds"
        options: root.picker ? root.picker.kindOptions : []
        selection: root.kind
        onChosen: (value) => root.picker.kind = value
    }

    Row {
        objectName: "when"
        spacing: 10

        FieldBox {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.kind === 0
            width: 118
            DateField {
                objectName: "dayField"
                anchors.fill: parent
                model: root.picker ? root.picker.dayField : null
                accessibleName: "Day"
            }
        }
        WeekdayChips {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.kind === 3
            picker: root.picker
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.kind === 4
            text: "On the"
            font: Theme.sans(13)
            color: Theme.secondaryText
        }
        FlowDropdown {
            objectName: "monthDay"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.kind === 4
            width: 120
            options: root.picker ? root.picker.monthDays : []
            selection: root.picker ? root.picker.dayOfMonth : 1
            onChosen: (value) => root.picker.dayOfMonth = value
        }
        Text {
            objectName: "timeLead"
            anchors.verticalCenter: parent.verticalCenter
            text: root.picker ? root.picker.timeLead : ""
            font: Theme.sans(13)
            color: Theme.secondaryText
        }
        FieldBox {
            anchors.verticalCenter: parent.verticalCenter
            width: 82
            DateField {
                objectName: "timeField"
                anchors.fill: parent
                model: root.picker ? root.picker.timeField : null
                accessibleName: "Time"
            }
        }
    }
}
