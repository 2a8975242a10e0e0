import QtQuick
import Ixo

// The Memory page under its header: the profile, the facts with the field that adds one (the
// newest first), the places card, and erasing all of it after a confirmation.
Item {
    id: root

    required property MemoryPageModel page

    width: parent ? parent.width : 600
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: 28

        SettingsCard {
            objectName: "aboutCard"
            title: "About you"
            Text {
                objectName: "about"
                width: parent.width
                topPadding: 18
                bottomPadding: 18
                text: root.page.about
                font: Theme.sans(14)
                color: root.page.hasProfile ? Theme.ink : Theme.secondaryText
                wrapMode: Text.Wrap
                lineHeight: 1.15
            }
        }

        SettingsCard {
            objectName: "factsCard"
            title: root.page.factsTitle

            Item {
                width: parent.width
                height: field.height + 32
                FlowField {
                    id: field
                    objectName: "newFact"
                    y: 16
                    width: parent.width - add.width - 10
                    placeholder: root.page.placeholder
                    text: root.page.newFact
                    onTextChanged: root.page.newFact = text
                    onAccepted: root.page.add()
                }
                FlowButton {
                    id: add
                    objectName: "addFact"
                    anchors.right: parent.right
                    anchors.verticalCenter: field.verticalCenter
                    kind: "primary"
                    text: "Add"
                    enabled: root.page.canAdd
                    onClicked: root.page.add()
                }
            }
            Repeater {
                model: root.page.facts
                delegate: Column {
                    required property var modelData
                    objectName: "fact:" + modelData.id
                    width: parent ? parent.width : 0
                    RowDivider {}
                    FactRow {
                        text: parent.modelData.text
                        onDeleteRequested: root.page.removeFact(parent.modelData.id)
                    }
                }
            }
        }

        PlacesCard {
            page: root.page
        }

        Item {
            width: parent.width
            height: forget.height
            FlowButton {
                id: forget
                objectName: "forgetEverything"
                anchors.right: parent.right
                kind: "destructive"
                text: "Forget everything\u2026"
                onClicked: root.page.askToErase()
            }
        }
    }

    EraseConfirmation {
        title: root.page.eraseTitle
        message: root.page.eraseMessage
        wanted: root.page.confirmingErase
        onErase: root.page.confirmErase()
        onDismissed: root.page.cancelErase()
    }
}
