import QtQuick
import QtQuick.Controls
import Ixo

// The Automations page under its heading: the composer (or, once there are automations and
// none is being written, the new-automation row), then the list of automations with one row
// open at a time, and the question before one is deleted.
Column {
    id: root

    // An AutomationsPageModel, made afresh each time the page is shown.
    required property QtObject page
    // The new-automation composer; it reads `root.page.composerCanCancel` and calls
    // `root.page.closeComposer()` when done. None: the composer's place stays empty.
    property Component composer: null
    // The schedule picker of a row's editor, made for the row's `schedule` model.
    property Component scheduleEditor: null
    // The rows' running spinners turn.
    property bool animate: true

    width: parent ? parent.width : implicitWidth
    spacing: 28

    Loader {
        objectName: "composerSlot"
        width: parent.width
        active: root.page.showComposer && root.composer !== null
        visible: active
        sourceComponent: root.composer
    }

    SettingsCard {
        objectName: "newAutomationCard"
        visible: !root.page.showComposer
        SettingsRow {
            title: "New automation"
            subtitle: "Tell Ixo what to do and when, and it does it by itself. Or just say \u201CHey Ixo, every Friday at 4, \u2026\u201D"
            subtitleColor: Theme.secondaryText
            icon: "plus"
            iconTint: Theme.accent
            FlowButton {
                objectName: "newButton"
                kind: "primary"
                text: "New\u2026"
                onClicked: root.page.openComposer()
            }
        }
    }

    SettingsCard {
        objectName: "listCard"
        visible: root.page.showList
        title: root.page.listTitle
        footer: root.page.listFooter

        Repeater {
            model: root.page.rows
            delegate: Column {
                id: entry
                required property QtObject modelData
                required property int index
                width: parent ? parent.width : 0
                RowDivider { visible: entry.index > 0 }
                AutomationRow {
                    objectName: "row." + entry.modelData.automationId
                    row: entry.modelData
                    scheduleEditor: root.scheduleEditor
                    animate: root.animate
                    onToggle: root.page.toggle(entry.modelData.automationId)
                    onDeleteRequested: root.page.requestDelete(entry.modelData.automationId)
                }
            }
        }
    }

    // Deleting asks first; Escape and Cancel keep the automation.
    Dialog {
        id: confirm
        objectName: "deleteDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        visible: root.page.deletePending
        title: root.page.deleteTitle
        padding: 24
        topPadding: 22
        onClosed: root.page.cancelDelete()

        background: Rectangle {
            radius: 14
            color: Theme.panel
            border.color: Theme.panelBorder
            border.width: 1
        }
        header: Text {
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
            text: "Ixo will stop running it and forget its history."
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
                    onClicked: root.page.cancelDelete()
                }
                FlowButton {
                    objectName: "confirmDelete"
                    kind: "destructive"
                    compact: true
                    text: "Delete automation"
                    onClicked: root.page.confirmDelete()
                }
            }
        }
    }
}
