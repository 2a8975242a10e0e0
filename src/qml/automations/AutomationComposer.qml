import QtQuick
import Ixo

// The card in which the user writes a new automation: what to do (words, a saved workflow or
// both, with examples to start from while nothing is written), when, and the two options;
// "Create automation" stays disabled until the automation could run.
SettingsCard {
    id: root

    property AutomationComposerModel model

    title: "New automation"
    footer: "Or just say \u201CHey Ixo, every Friday at 4, \u2026\u201D and Ixo sets it up."

    Column {
        width: parent.width
        topPadding: 20
        bottomPadding: 20
        spacing: 20

        // What to do.
        Column {
            width: parent.width
            spacing: 10

            AutomationLabel {
                objectName: "instructionLabel"
                text: root.model ? root.model.instructionLabel : ""
            }
            AutomationTextBox {
                objectName: "instruction"
                width: parent.width
                minHeight: 74
                placeholder: root.model ? root.model.placeholder : ""
                text: root.model ? root.model.instruction : ""
                onTextChanged: if (root.model) root.model.instruction = text
            }
            Row {
                objectName: "workflowRow"
                visible: root.model !== null && root.model.workflowOptions.length > 0
                spacing: 10
                Text {
                    objectName: "workflowLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.model ? root.model.workflowLabel : ""
                    font: Theme.sans(13)
                    color: Theme.secondaryText
                }
                FlowDropdown {
                    objectName: "workflow"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 280
                    options: root.model ? root.model.workflowOptions : []
                    selection: root.model ? root.model.workflowID : ""
                    onChosen: (value) => root.model.workflowID = value
                }
            }
            FlowLayout {
                objectName: "examples"
                width: parent.width
                spacing: 7
                opacity: root.model && root.model.examplesShown ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

                Repeater {
                    model: root.model ? root.model.exampleTitles : []
                    delegate: Rectangle {
                        id: chip
                        required property string modelData
                        required property int index
                        objectName: "example" + index
                        implicitWidth: chipLabel.implicitWidth + 22
                        implicitHeight: chipLabel.implicitHeight + 12
                        radius: height / 2
                        color: Theme.buttonFill
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData
                        Accessible.onPressAction: root.model.pickExample(index)

                        Row {
                            id: chipLabel
                            anchors.centerIn: parent
                            spacing: 5
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "sparkle"
                                pointSize: 10
                                weight: Font.DemiBold
                                color: Theme.ink
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: chip.modelData
                                font: Theme.sans(12.5, Font.Medium)
                                color: Theme.ink
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: root.model.pickExample(chip.index)
                        }
                    }
                }
            }
        }

        RowDivider {}

        // When.
        Column {
            width: parent.width
            spacing: 12
            AutomationLabel { text: "When" }
            SchedulePicker {
                objectName: "picker"
                picker: root.model ? root.model.picker : null
            }
            ScheduleSummary {
                objectName: "summary"
                picker: root.model ? root.model.picker : null
            }
        }

        RowDivider {}

        // The options.
        Column {
            width: parent.width
            SettingsRow {
                title: "Wait until I'm not using the computer"
                subtitle: "Ixo needs the mouse and keyboard, so it waits until you've stepped away for a moment."
                subtitleColor: Theme.secondaryText
                iconTint: Theme.ink
                FlowSwitch {
                    objectName: "waitUntilIdle"
                    Accessible.name: "Wait until I'm not using the computer"
                    checked: root.model ? root.model.waitUntilIdle : true
                    onToggled: (on) => root.model.waitUntilIdle = on
                }
            }
            SettingsRow {
                title: "Can send, submit or buy without asking"
                subtitle: root.model ? root.model.riskySubtitle : ""
                subtitleColor: Theme.secondaryText
                iconTint: Theme.ink
                FlowSwitch {
                    objectName: "allowRisky"
                    Accessible.name: "Can send, submit or buy without asking"
                    checked: root.model ? root.model.allowRisky : false
                    onToggled: (on) => root.model.allowRisky = on
                }
            }
        }

        Text {
            objectName: "saveError"
            width: parent.width
            visible: text !== ""
            text: root.model ? root.model.saveError : ""
            color: Theme.danger
            wrapMode: Text.WordWrap
            font: Theme.sans(13)
        }

        // The buttons, at the trailing edge.
        Item {
            width: parent.width
            height: buttons.height
            Row {
                id: buttons
                anchors.right: parent.right
                spacing: 10
                FlowButton {
                    objectName: "cancel"
                    visible: root.model !== null && root.model.canCancel
                    text: "Cancel"
                    kind: "secondary"
                    onClicked: root.model.cancel()
                }
                FlowButton {
                    objectName: "create"
                    text: "Create automation"
                    kind: "primary"
                    enabled: root.model !== null && root.model.valid
                    busy: root.model !== null && root.model.saving
                    onClicked: root.model.create()
                }
            }
        }
    }
}
