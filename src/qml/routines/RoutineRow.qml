import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ixo

// One waiting suggestion: the app's icon, the name, the summary, how often it happens, what
// the user would say, and its four actions; while it is being set up, only a spinner and
// "Setting it up…". `row` is the model's map (RoutineRows::suggestion), `actions` the model
// whose setUp, showIxo, snooze and dismiss take the row's id.
Item {
    id: root

    property var row: ({})
    property var actions

    width: parent ? parent.width : implicitWidth
    implicitHeight: layout.implicitHeight + 36

    function escaped(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    RowLayout {
        id: layout
        y: 18
        width: root.width
        spacing: 14

        AppIconView {
            Layout.alignment: Qt.AlignTop
            appName: root.row.app || ""
        }
        Column {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 4

            Text {
                objectName: "name"
                width: parent.width
                text: root.row.name || ""
                font: Theme.sans(14.5, Font.DemiBold)
                color: Theme.ink
                elide: Text.ElideRight
            }
            Text {
                objectName: "summary"
                width: parent.width
                text: root.row.summary || ""
                font: Theme.sans(13.5)
                color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.82)
                wrapMode: Text.Wrap
                lineHeight: 1.11
            }
            Text {
                objectName: "meta"
                width: parent.width
                text: root.row.meta || ""
                font: Theme.sans(12.5)
                color: Theme.tertiaryText
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 0 }
            Text {
                objectName: "request"
                width: parent.width
                textFormat: Text.StyledText
                text: "<font color=\"" + Theme.secondaryText + "\">Then you'd just say </font>"
                      + "<font color=\"" + Theme.ink + "\">" + root.escaped(root.row.request || "")
                      + "</font>"
                font: Theme.sans(13)
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 6 }
            RowLayout {
                objectName: "actions"
                width: parent.width
                spacing: 8

                RoutineSpinner {
                    objectName: "spinner"
                    visible: root.row.settingUp === true
                }
                Text {
                    visible: root.row.settingUp === true
                    text: "Setting it up\u2026"
                    font: Theme.sans(13, Font.Medium)
                    color: Theme.secondaryText
                }
                FlowButton {
                    objectName: "setUp"
                    visible: root.row.settingUp !== true
                    text: "Set it up"
                    kind: "primary"
                    compact: true
                    ToolTip.visible: hovering
                    ToolTip.delay: 600
                    ToolTip.text: "Ixo writes this up as a workflow from what it saw"
                    onClicked: root.actions.setUp(root.row.id)
                }
                FlowButton {
                    objectName: "showIxo"
                    visible: root.row.settingUp !== true
                    text: "Show Ixo"
                    kind: "secondary"
                    compact: true
                    ToolTip.visible: hovering
                    ToolTip.delay: 600
                    ToolTip.text: "Do it once while Ixo watches, for the most reliable workflow"
                    onClicked: root.actions.showIxo(root.row.id)
                }
                Item {
                    visible: root.row.settingUp !== true
                    Layout.fillWidth: true
                    Layout.minimumWidth: 12
                }
                LinkButton {
                    objectName: "notNow"
                    visible: root.row.settingUp !== true
                    text: "Not now"
                    color: Theme.secondaryText
                    HoverHandler { id: notNowHover }
                    ToolTip.visible: notNowHover.hovered
                    ToolTip.delay: 600
                    ToolTip.text: "Hide it for a week"
                    onClicked: root.actions.snooze(root.row.id)
                }
                LinkButton {
                    objectName: "never"
                    visible: root.row.settingUp !== true
                    text: "Never suggest"
                    color: Theme.secondaryText
                    onClicked: root.actions.dismiss(root.row.id)
                }
                Item {
                    visible: root.row.settingUp === true
                    Layout.fillWidth: true
                }
            }
        }
    }
}
