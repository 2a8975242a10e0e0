import QtQuick
import Ixo

// What the window shows while nobody is signed in: one panel in the middle in which the user
// creates an account or signs in, or asks for a password-reset link. Everything it shows and
// does comes from `signIn`, which the window makes anew each time it shows this view.
Item {
    id: root

    required property SignInModel signIn

    Component.onCompleted: emailField.forceActiveFocus()

    Connections {
        target: root.signIn
        function onFocusRequested(field) {
            (field === "password" ? passwordField : emailField).forceActiveFocus()
        }
    }

    // Black at 5 %, radius 20, 8 down.
    BoxShadow {
        x: panel.x - reach
        y: panel.y - reach + 8
        width: panel.width + 2 * reach
        height: panel.height + 2 * reach
        cornerRadius: panel.radius
        shadowRadius: 20
        color: Qt.rgba(0, 0, 0, 0.05)
    }

    Rectangle {
        id: panel
        objectName: "panel"
        anchors.centerIn: parent
        width: 440
        height: content.implicitHeight + 80
        radius: 18
        color: Theme.panel
        border.color: Theme.panelBorder
        border.width: 1

        Column {
            id: content
            x: 40; y: 40
            width: 360

            IxoMark { size: 46 }
            Item { width: 1; height: 24 }
            Text {
                objectName: "title"
                width: parent.width
                text: root.signIn.title
                font: Theme.serif(34)
                color: Theme.ink
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 6; visible: subtitle.visible }
            Text {
                id: subtitle
                objectName: "subtitle"
                width: parent.width
                visible: root.signIn.subtitle !== ""
                text: root.signIn.subtitle
                font: Theme.sans(14.5)
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                lineHeightMode: Text.FixedHeight
                lineHeight: fontMetrics.height + 2
                FontMetrics { id: fontMetrics; font: Theme.sans(14.5) }
            }
            Item { width: 1; height: 28 }
            Column {
                width: parent.width
                spacing: 16
                Column {
                    width: parent.width
                    spacing: 7
                    Text { text: "Email"; font: Theme.sans(13, Font.Medium); color: Theme.ink }
                    FlowField {
                        id: emailField
                        objectName: "emailField"
                        width: parent.width
                        placeholder: "you@example.com"
                        text: root.signIn.email
                        onTextChanged: root.signIn.email = text
                        onAccepted: root.signIn.emailReturn()
                    }
                }
                Column {
                    width: parent.width
                    spacing: 7
                    Text { text: "Password"; font: Theme.sans(13, Font.Medium); color: Theme.ink }
                    FlowField {
                        id: passwordField
                        objectName: "passwordField"
                        width: parent.width
                        password: true
                        placeholder: root.signIn.passwordPlaceholder
                        text: root.signIn.password
                        onTextChanged: root.signIn.password = text
                        onAccepted: root.signIn.submit()
                    }
                }
            }
            Message { objectName: "error"; text: root.signIn.error; color: Theme.danger }
            Message { objectName: "notice"; text: root.signIn.notice; color: Theme.success }
            Item { width: 1; height: 22 }
            FlowButton {
                objectName: "submit"
                width: parent.width
                kind: "primary"
                fullWidth: true
                text: root.signIn.submitTitle
                busy: root.signIn.busy
                enabled: root.signIn.canSubmit && !root.signIn.busy
                onClicked: root.signIn.submit()
            }
            Item { width: 1; height: 16; visible: forgot.visible }
            LinkButton {
                id: forgot
                objectName: "forgot"
                visible: !root.signIn.creating
                enabled: !root.signIn.busy
                text: "Forgot your password?"
                color: Theme.secondaryText
                onClicked: root.signIn.resetPassword()
            }
            Item { width: 1; height: 22 }
            RowDivider {}
            Item { width: 1; height: 22 }
            Row {
                spacing: 5
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.signIn.promptText
                    font: Theme.sans(13)
                    color: Theme.secondaryText
                }
                LinkButton {
                    objectName: "switchMode"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.signIn.switchTitle
                    color: Theme.ink
                    onClicked: root.signIn.toggleMode()
                }
            }
        }
    }

    // A message under the fields, 14 below them; it fades in and out.
    component Message: Item {
        id: message
        property alias text: label.text
        property alias color: label.color
        width: parent.width
        height: label.text === "" ? 0 : label.implicitHeight + 14
        opacity: label.text === "" ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
        Text {
            id: label
            y: 14
            width: parent.width
            font: Theme.sans(13)
            wrapMode: Text.Wrap
        }
    }
}
