import QtQuick
import Ixo

// The settings sheet's Permissions pane: the three grants Ixo needs, each "Allowed" or with a
// button that asks for it, and, where the desktop keeps grants that can go stale, a card that
// resets them while Accessibility or Screen Recording is missing. The rows follow the grants,
// which the window polls while it is shown.
Item {
    id: root

    required property PermissionsPaneModel pane

    width: parent ? parent.width : 600
    implicitHeight: cards.implicitHeight

    Column {
        id: cards
        width: root.width
        spacing: 28

        SettingsCard {
            footer: "After allowing Screen Recording, you may need to quit and reopen Ixo."
            // By count, so a change of a grant redraws the rows in place (and animates)
            // instead of making them anew.
            Repeater {
                model: root.pane.rows.length
                Column {
                    id: entry
                    required property int index
                    readonly property var modelData: root.pane.rows[index]
                    width: parent ? parent.width : 0
                    RowDivider { visible: entry.index > 0 }
                    PermissionRow {
                        objectName: "permissionRow" + entry.index
                        title: entry.modelData.title
                        detail: entry.modelData.detail
                        icon: entry.modelData.icon
                        granted: entry.modelData.granted
                        onAllow: root.pane.allow(entry.index)
                    }
                }
            }
        }

        SettingsCard {
            objectName: "resetCard"
            visible: root.pane.resetShown
            footer: "Reset clears Ixo's entries in Accessibility and Screen Recording, then asks again. Switch Ixo on when the desktop's settings open, and reopen Ixo if the desktop asks."
            SettingsRow {
                title: "Already switched on?"
                subtitle: "After installing a new copy of Ixo, the desktop can show Ixo as allowed while still refusing it, so Ixo can't click, type or see your screen."
                icon: "arrow.counterclockwise"
                iconTint: Theme.warning
                FlowButton {
                    objectName: "resetButton"
                    kind: "secondary"
                    text: "Reset…"
                    onClicked: root.pane.reset()
                }
            }
        }
    }

    // One grant: its name and why, the icon tinted by whether it is granted, and "Allowed" or
    // "Allow…". A change of the grant turns the one into the other in place, with a spring.
    component PermissionRow: SettingsRow {
        id: row
        property string detail
        property bool granted
        signal allow()

        subtitle: detail
        iconTint: granted ? Theme.success : Theme.warning

        Item {
            implicitWidth: Math.max(allowed.implicitWidth * allowed.opacity,
                                    allowButton.implicitWidth * allowButton.opacity)
            implicitHeight: Math.max(allowed.implicitHeight, allowButton.implicitHeight)
            width: implicitWidth
            height: implicitHeight

            Row {
                id: allowed
                objectName: "allowedLabel"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 5
                visible: opacity > 0
                opacity: row.granted ? 1 : 0
                scale: row.granted ? 1 : 0.00001
                Behavior on opacity { NumberAnimation { duration: 350; easing.type: Easing.OutBack } }
                Behavior on scale { NumberAnimation { duration: 350; easing.type: Easing.OutBack; easing.overshoot: 1.2 } }
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "checkmark.circle.fill"
                    pointSize: 13
                    color: Theme.success
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Allowed"
                    font: Theme.sans(13, Font.DemiBold)
                    color: Theme.success
                }
            }
            FlowButton {
                id: allowButton
                objectName: "allowButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: opacity > 0
                opacity: row.granted ? 0 : 1
                Behavior on opacity { NumberAnimation { duration: 350; easing.type: Easing.OutCubic } }
                kind: "primary"
                text: "Allow…"
                onClicked: row.allow()
            }
        }
    }
}
