import QtQuick
import Ixo

// The settings sheet's Models pane: the voice model and voice, the computer-use model (from
// the catalogue or an id the user types), its reasoning level and tier, and the models that
// write memories and workflows. Every control writes its setting at once; what it shows comes
// from `pane`, which the sheet makes anew each time it shows the pane, so the custom-id field
// starts empty.
Item {
    id: root

    required property ModelsPaneModel pane

    width: parent ? parent.width : 600
    implicitHeight: cards.implicitHeight

    Column {
        id: cards
        width: root.width
        spacing: 28

        SettingsCard {
            title: "Voice"
            SettingsRow {
                objectName: "voiceModelRow"
                title: "Voice model"
                subtitle: root.pane.voiceModelSubtitle
                FlowDropdown {
                    objectName: "voiceModelDropdown"
                    width: 236
                    options: root.pane.voiceModelOptions
                    selection: root.pane.voiceModel
                    placeholder: root.pane.voiceModel
                    onChosen: (value) => root.pane.voiceModel = value
                }
            }
            RowDivider {}
            SettingsRow {
                objectName: "voiceRow"
                title: "Voice"
                subtitle: root.pane.voiceSubtitle
                FlowDropdown {
                    objectName: "voiceDropdown"
                    width: 236
                    options: root.pane.voiceOptions
                    selection: root.pane.voice
                    onChosen: (value) => root.pane.voice = value
                }
            }
            RowDivider {}
            SettingsRow {
                title: "Direct connection"
                subtitle: "Your voice goes straight to OpenAI over WebRTC instead of through Ixo's server. It holds up better on patchy Wi-Fi, but on a good connection it starts a moment later. If it can't connect, Ixo uses Ixo's server. Applies to your next conversation."
                FlowSwitch {
                    objectName: "directVoiceSwitch"
                    checked: root.pane.directVoice
                    onToggled: (on) => root.pane.directVoice = on
                }
            }
        }

        SettingsCard {
            title: "Computer use"
            SettingsRow {
                objectName: "agentRow"
                title: "Model"
                subtitle: root.pane.agentSubtitle
                FlowDropdown {
                    objectName: "agentDropdown"
                    width: 236
                    options: root.pane.agentOptions
                    selection: root.pane.agentModel
                    placeholder: root.pane.agentModel
                    extraItems: ["Custom model ID…"]
                    onChosen: (value) => root.pane.agentModel = value
                    onExtraChosen: root.pane.showCustomRow()
                }
            }
            // The custom-id row and the rule above it fade in, moving down from the top edge.
            Item {
                id: custom
                objectName: "customRow"
                property real shownAmount: root.pane.customRowShown ? 1 : 0
                Behavior on shownAmount { NumberAnimation { duration: 350; easing.type: Easing.OutCubic } }
                width: parent.width
                height: customColumn.implicitHeight * shownAmount
                visible: shownAmount > 0
                opacity: shownAmount
                clip: true
                Column {
                    id: customColumn
                    width: parent.width
                    y: -12 * (1 - custom.shownAmount)
                    RowDivider {}
                    SettingsRow {
                        title: "Custom model ID"
                        subtitle: "Any OpenAI, Claude or Gemini model with computer use."
                        Row {
                            spacing: 8
                            FlowField {
                                objectName: "customField"
                                anchors.verticalCenter: parent.verticalCenter
                                width: 180
                                placeholder: root.pane.customPlaceholder
                                text: root.pane.customDraft
                                onTextChanged: root.pane.customDraft = text
                                onAccepted: root.pane.useCustom()
                            }
                            FlowButton {
                                objectName: "useCustomButton"
                                anchors.verticalCenter: parent.verticalCenter
                                kind: "secondary"
                                text: "Use"
                                enabled: root.pane.canUseCustom
                                onClicked: root.pane.useCustom()
                            }
                        }
                    }
                }
            }
            RowDivider {}
            SettingsRow {
                objectName: "reasoningRow"
                title: "Reasoning"
                subtitle: root.pane.reasoningSubtitle
                FlowSegmented {
                    objectName: "reasoningSegments"
                    options: root.pane.reasoningOptions
                    selection: root.pane.reasoningEffort
                    onChosen: (value) => root.pane.reasoningEffort = value
                }
            }
            RowDivider {}
            SettingsRow {
                objectName: "ultraFastRow"
                title: "Ultra Fast"
                subtitle: root.pane.ultraFastSubtitle
                FlowSwitch {
                    objectName: "ultraFastSwitch"
                    checked: root.pane.ultraFast
                    onToggled: (on) => root.pane.ultraFast = on
                }
            }
            RowDivider {}
            SettingsRow {
                title: "Instant actions"
                subtitle: "GPT-6 Luna (OpenAI's Decisions API) spots simple requests as you say them, like “go back”, “close this tab”, “scroll down” or “turn it up”, and Ixo does them on the spot, without the computer-use model. Applies to your next conversation."
                FlowSwitch {
                    objectName: "instantActionsSwitch"
                    checked: root.pane.instantActions
                    onToggled: (on) => root.pane.instantActions = on
                }
            }
        }

        SettingsCard {
            title: "Learning"
            SettingsRow {
                title: "Memory model"
                subtitle: "Decides what's worth remembering after each conversation."
                FlowDropdown {
                    objectName: "memoryModelDropdown"
                    width: 236
                    options: root.pane.memoryModelOptions
                    selection: root.pane.memoryModel
                    placeholder: root.pane.memoryModel
                    onChosen: (value) => root.pane.memoryModel = value
                }
            }
            RowDivider {}
            SettingsRow {
                title: "Workflow model"
                subtitle: "Writes up the workflows you teach into clear, reusable steps."
                FlowDropdown {
                    objectName: "workflowModelDropdown"
                    width: 236
                    options: root.pane.workflowModelOptions
                    selection: root.pane.workflowModel
                    placeholder: root.pane.workflowModel
                    onChosen: (value) => root.pane.workflowModel = value
                }
            }
        }
    }
}
