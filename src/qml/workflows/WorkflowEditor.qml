import QtQuick
import QtQuick.Controls
import Ixo

// The editor under an open workflow row: what the write-up learned (summary, inputs, where it
// starts, notes, trigger phrases) read-only; the name and the steps of the draft editable; and
// the save, discard and delete actions. A save or delete that failed says why under the
// actions.
Column {
    id: root

    required property WorkflowRowModel row

    width: parent ? parent.width : implicitWidth
    spacing: 16
    bottomPadding: 18

    Text {
        objectName: "summary"
        width: root.width
        text: root.row.summary
        font: Theme.sans(13.5)
        color: Theme.secondaryText
        wrapMode: Text.Wrap
    }

    Row {
        width: root.width
        spacing: 10
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Name"
            font: Theme.sans(12.5, Font.DemiBold)
            color: Theme.secondaryText
        }
        FlowField {
            id: nameField
            objectName: "nameField"
            width: root.width - x
            placeholder: "Workflow name"
            text: root.row.draftName
            onTextChanged: if (text !== root.row.draftName) root.row.draftName = text
            // A discard or a save puts the draft's name back in the field.
            Connections {
                target: root.row
                function onDraftChanged() {
                    if (nameField.text !== root.row.draftName) nameField.text = root.row.draftName
                }
            }
        }
    }

    Column {
        objectName: "inputs"
        visible: root.row.inputs.length > 0
        width: root.width
        spacing: 8
        AutomationLabel { text: "Asks for" }
        FlowLayout {
            width: root.width
            spacing: 6
            Repeater {
                model: root.row.inputs
                Rectangle {
                    required property var modelData
                    implicitWidth: chip.implicitWidth + 20
                    implicitHeight: chip.implicitHeight + 10
                    radius: height / 2
                    color: Theme.buttonFill
                    Text {
                        id: chip
                        anchors.centerIn: parent
                        text: modelData.text
                        font: Theme.sans(12, Font.Medium)
                        color: Theme.ink
                    }
                    HoverHandler { id: chipHover }
                    ToolTip.visible: chipHover.hovered && modelData.tooltip !== ""
                    ToolTip.delay: 600
                    ToolTip.text: modelData.tooltip
                }
            }
        }
    }

    Row {
        objectName: "start"
        visible: root.row.startText !== ""
        width: root.width
        spacing: 6
        AutomationLabel {
            id: startLabel
            anchors.verticalCenter: parent.verticalCenter
            text: "Starts in"
        }
        Text {
            objectName: "startText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, root.width - startLabel.width - 6)
            text: root.row.startText
            font: root.row.startIsAddress ? Theme.mono(12.5) : Theme.sans(12.5)
            color: Theme.ink
            elide: Text.ElideMiddle
            maximumLineCount: 1
        }
    }

    Column {
        objectName: "steps"
        width: root.width
        spacing: 8
        AutomationLabel { text: "Steps" }
        Repeater {
            model: root.row.steps
            WorkflowStepRow {
                row: root.row
                width: root.width
            }
        }
        Item {
            objectName: "addStep"
            width: addRow.implicitWidth + 10
            height: addRow.implicitHeight + 4
            Row {
                id: addRow
                x: 10
                y: 2
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "plus"
                    pointSize: 12.5
                    color: Theme.secondaryText
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Add a step"
                    font: Theme.sans(12.5, Font.Medium)
                    color: Theme.secondaryText
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.row.addStep()
            }
            Accessible.role: Accessible.Button
            Accessible.name: "Add a step"
            Accessible.onPressAction: root.row.addStep()
        }
    }

    Column {
        objectName: "notes"
        visible: root.row.notes.length > 0
        width: root.width
        spacing: 6
        AutomationLabel { text: "Notes" }
        Repeater {
            model: root.row.notes
            Text {
                required property string modelData
                width: root.width
                text: modelData
                font: Theme.sans(13)
                color: Theme.ink
                wrapMode: Text.Wrap
            }
        }
    }

    Column {
        objectName: "phrases"
        visible: root.row.phraseLine !== ""
        width: root.width
        spacing: 6
        AutomationLabel { text: "Try saying" }
        Text {
            width: root.width
            text: root.row.phraseLine
            font: Theme.sans(13)
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
    }

    Item {
        objectName: "actions"
        width: root.width
        height: deleteButton.height
        Row {
            spacing: 10
            opacity: root.row.dirty ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
            // Busy until the store says the file is written.
            FlowButton {
                objectName: "saveChanges"
                kind: "primary"
                text: "Save changes"
                busy: root.row.saving
                enabled: root.row.dirty
                onClicked: root.row.save()
            }
            FlowButton {
                objectName: "discard"
                kind: "secondary"
                text: "Discard"
                enabled: root.row.dirty && !root.row.saving
                onClicked: root.row.discard()
            }
        }
        FlowButton {
            id: deleteButton
            objectName: "deleteWorkflow"
            anchors.right: parent.right
            kind: "destructive"
            text: "Delete workflow\u2026"
            onClicked: root.row.requestDelete()
        }
    }

    Row {
        objectName: "problem"
        visible: root.row.problem !== ""
        width: root.width
        spacing: 6
        Symbol {
            id: problemIcon
            name: "exclamationmark.triangle.fill"
            pointSize: 13
            color: Theme.warning
        }
        Text {
            objectName: "problemText"
            width: root.width - problemIcon.width - 6
            text: root.row.problem
            font: Theme.sans(13)
            color: Theme.warning
            wrapMode: Text.Wrap
        }
    }
}
