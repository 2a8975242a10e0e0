import QtQuick
import Ixo

// "Finish setting up Ixo": the four first steps, each with a check mark and "Done" once done or
// a button that takes it, and how many are done.
Rectangle {
    id: root

    // [{id, title, detail, icon, done, button, kind}].
    property var items: []
    property string progress
    signal act(string id)

    width: parent ? parent.width : implicitWidth
    implicitHeight: column.implicitHeight
    height: implicitHeight
    radius: 12
    color: Theme.card
    border.color: Theme.panelBorder
    border.width: 1

    FontMetrics {
        id: progressMetrics
        font: Theme.sans(12.5, Font.Medium)
    }

    Column {
        id: column
        x: 20
        width: parent.width - 40

        Item {
            width: parent.width
            height: title.height + 32
            Text {
                id: title
                y: 16
                text: "Finish setting up Ixo"
                font: Theme.sans(15, Font.DemiBold)
                color: Theme.ink
            }
            // On the title's baseline, its digits in equal cells.
            DigitsText {
                objectName: "setupProgress"
                anchors.right: parent.right
                y: title.y + title.baselineOffset - progressMetrics.ascent
                text: root.progress
                font: Theme.sans(12.5, Font.Medium)
                color: Theme.tertiaryText
            }
        }

        Repeater {
            model: root.items
            Column {
                id: step
                required property var modelData
                objectName: "setupItem." + modelData.id
                width: column.width
                RowDivider {}
                SettingsRow {
                    title: step.modelData.title
                    subtitle: step.modelData.detail
                    subtitleColor: Theme.secondaryText
                    icon: step.modelData.done ? "checkmark" : step.modelData.icon
                    iconTint: step.modelData.done ? Theme.success : Theme.ink
                    Loader {
                        sourceComponent: step.modelData.done ? doneText : button
                    }
                }
                Component {
                    id: doneText
                    Text {
                        objectName: "done"
                        text: "Done"
                        font: Theme.sans(13, Font.DemiBold)
                        color: Theme.success
                    }
                }
                Component {
                    id: button
                    FlowButton {
                        objectName: "setupButton"
                        text: step.modelData.button
                        kind: step.modelData.kind
                        compact: true
                        onClicked: root.act(step.modelData.id)
                    }
                }
            }
        }
    }
}
