import QtQuick
import QtQuick.Controls
import Ixo

// The settings sheet's Account pane: the signed-in address, a password-reset link, and
// signing out after the user confirms it. What it shows comes from `pane`, which the sheet
// makes anew each time it shows the pane.
Item {
    id: root

    required property AccountPaneModel pane

    width: parent ? parent.width : 600
    implicitHeight: card.implicitHeight

    SettingsCard {
        id: card
        width: root.width

        SettingsRow {
            objectName: "emailRow"
            title: "Email"
            subtitle: root.pane.email
            icon: "envelope"
            iconTint: Theme.ink
        }
        RowDivider {}
        SettingsRow {
            objectName: "passwordRow"
            title: "Password"
            subtitle: root.pane.passwordSubtitle
            subtitleColor: Theme[root.pane.passwordSubtitleColor]
            icon: "key"
            iconTint: Theme.ink
            FlowButton {
                objectName: "changeButton"
                kind: "secondary"
                text: root.pane.changeTitle
                enabled: !root.pane.sending
                onClicked: root.pane.changePassword()
            }
        }
        RowDivider {}
        SettingsRow {
            objectName: "signOutRow"
            title: "Sign out"
            subtitle: "Ixo stops until you sign in again. Your memory and workflows stay on this computer."
            icon: "rectangle.portrait.and.arrow.right"
            iconTint: Theme.ink
            FlowButton {
                objectName: "signOutButton"
                kind: "destructive"
                text: "Sign out…"
                onClicked: confirm.open()
            }
        }
    }

    // Signing out asks first; Escape and Cancel keep the session.
    Dialog {
        id: confirm
        objectName: "signOutDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 340
        modal: true
        title: "Sign out of Ixo?"
        padding: 24
        topPadding: 22
        onAccepted: root.pane.signOut()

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
            objectName: "signOutMessage"
            text: "You can sign back in any time."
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
                    objectName: "cancelSignOut"
                    kind: "secondary"
                    compact: true
                    text: "Cancel"
                    onClicked: confirm.reject()
                }
                FlowButton {
                    objectName: "confirmSignOut"
                    kind: "destructive"
                    compact: true
                    text: "Sign out"
                    onClicked: confirm.accept()
                }
            }
        }
    }
}
