import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Ixo

// The Workflows page under its header: the teach card, the routines card (when the page has
// the routine centre), the write-ups in progress with the last write-up failure, every saved workflow as a row with
// its editor (or the empty card), and the confirmation before a workflow is deleted.
Column {
    id: root

    required property WorkflowsPageModel page
    // The write-ups' spinners turn; a still picture of the page stops them.
    property bool spinning: true

    width: parent ? parent.width : implicitWidth
    spacing: 28

    SettingsCard {
        objectName: "teachCard"
        SettingsRow {
            icon: "graduationcap.fill"
            iconTint: Theme.accent
            title: "Teach Ixo a workflow"
            subtitle: "Say \u201CHey Ixo, learn how to\u2026\u201D, then do the task yourself or talk Ixo through it. Say \u201Cthat's it\u201D and Ixo writes it up."
            FlowButton {
                objectName: "teach"
                kind: "primary"
                text: "Teach\u2026"
                onClicked: root.page.teach()
            }
        }
    }

    Loader {
        objectName: "routinesCard"
        width: root.width
        active: root.page.routinesCard !== null
        visible: active
        sourceComponent: RoutinesCard {
            card: root.page.routinesCard
        }
    }

    SettingsCard {
        objectName: "writeUpCard"
        visible: root.page.writeUpShown
        Repeater {
            model: root.page.writeUps
            Item {
                required property string modelData
                width: parent ? parent.width : 0
                height: writeUp.implicitHeight + 32
                // A small spinner: three quarters of a ring, turning.
                Shape {
                    id: spinner
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14; height: 14
                    ShapePath {
                        strokeColor: Theme.secondaryText
                        strokeWidth: 2
                        fillColor: "transparent"
                        capStyle: ShapePath.RoundCap
                        startX: 7; startY: 1
                        PathArc { x: 1; y: 7; radiusX: 6; radiusY: 6; useLargeArc: true }
                    }
                    RotationAnimation on rotation {
                        running: root.spinning && root.visible
                        from: 0; to: 360; duration: 900
                        loops: Animation.Infinite
                    }
                }
                Text {
                    id: writeUp
                    objectName: "writeUp"
                    anchors.left: spinner.right
                    anchors.leftMargin: 12
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData
                    font: Theme.sans(13.5, Font.Medium)
                    color: Theme.ink
                    elide: Text.ElideRight
                }
            }
        }
        Item {
            visible: root.page.lastError !== ""
            width: parent ? parent.width : 0
            height: visible ? errorText.implicitHeight + 32 : 0
            Symbol {
                id: errorIcon
                y: 16 + 2
                name: "exclamationmark.triangle.fill"
                pointSize: 13
                color: Theme.warning
            }
            Text {
                id: errorText
                objectName: "lastError"
                anchors.left: errorIcon.right
                anchors.leftMargin: 6
                anchors.right: parent.right
                y: 16
                text: root.page.lastError
                font: Theme.sans(13)
                color: Theme.warning
                wrapMode: Text.Wrap
            }
        }
    }

    SettingsCard {
        objectName: "emptyCard"
        visible: root.page.empty
        Column {
            width: parent ? parent.width : 0
            topPadding: 20
            bottomPadding: 20
            spacing: 6
            Text {
                width: parent.width
                text: "No workflows yet"
                font: Theme.sans(14.5, Font.DemiBold)
                color: Theme.ink
            }
            Text {
                width: parent.width
                text: "Teach Ixo something you do often, like creating a work order, filing an invoice or onboarding a customer. Next time, \u201Cdo the work order for Wendale's Trek\u201D is enough."
                font: Theme.sans(13)
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
        }
    }

    SettingsCard {
        objectName: "listCard"
        visible: !root.page.empty
        title: root.page.listTitle
        footer: "Each workflow is a file in Ixo's Workflows folder, so you can back it up or share it."
        Repeater {
            model: root.page.rows
            Column {
                required property var modelData
                required property int index
                width: parent ? parent.width : 0
                RowDivider {
                    objectName: "divider"
                    visible: index > 0
                }
                WorkflowRow {
                    objectName: "row." + modelData.workflowId
                    row: modelData
                }
            }
        }
    }

    // Deleting asks first; Escape and Cancel keep the workflow. Once confirmed the dialog stays,
    // its button busy, until the store has deleted the workflow or said why it could not.
    Dialog {
        id: confirm
        objectName: "deleteDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        title: root.page.deleteTitle
        padding: 24
        topPadding: 22
        closePolicy: root.page.deleting ? Popup.NoAutoClose
                                        : Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onRejected: root.page.cancelDelete()
        onClosed: if (root.page.confirmingDelete) root.page.cancelDelete()

        // Shown exactly while a workflow waits for the confirmation or its delete.
        Connections {
            target: root.page
            function onPendingDeleteChanged() {
                if (root.page.confirmingDelete) confirm.open()
                else confirm.close()
            }
        }

        background: Rectangle {
            radius: 14
            color: Theme.panel
            border.color: Theme.panelBorder
            border.width: 1
        }
        header: Text {
            objectName: "deleteTitle"
            topPadding: 24
            leftPadding: 24
            rightPadding: 24
            text: confirm.title
            font: Theme.sans(15, Font.DemiBold)
            color: Theme.ink
            wrapMode: Text.Wrap
        }
        contentItem: Text {
            objectName: "deleteMessage"
            text: "Ixo will forget this workflow and its recorded lesson."
            font: Theme.sans(13)
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
        footer: Item {
            implicitHeight: buttons.implicitHeight + 24
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.rightMargin: 24
                spacing: 10
                FlowButton {
                    objectName: "cancelDelete"
                    kind: "secondary"
                    compact: true
                    text: "Cancel"
                    enabled: !root.page.deleting
                    onClicked: confirm.reject()
                }
                FlowButton {
                    objectName: "confirmDelete"
                    kind: "destructive"
                    compact: true
                    text: "Delete workflow"
                    busy: root.page.deleting
                    onClicked: root.page.confirmDelete()
                }
            }
        }
    }
}
