import QtQuick
import Ixo

// The account step: create an account or sign in, or ask for a reset link. The form is the
// panel model's sign-in form, made afresh each time this page shows; the tour moves on by
// itself once the account is signed in.
TalkPage {
    id: page

    readonly property SignInModel form: panel.signIn

    Item {
        width: page.width
        height: 14
    }
    Column {
        width: page.width
        spacing: 8
        visible: page.form !== null

        NotchField {
            id: email
            objectName: "ixo.tour.email"
            width: page.width
            panel: page.panel
            placeholder: page.panel.emailPlaceholder
            text: page.form ? page.form.email : ""
            onEdited: text => page.form.email = text
            onAccepted: page.form.emailReturn()
        }
        NotchField {
            id: password
            objectName: "ixo.tour.password"
            width: page.width
            panel: page.panel
            secret: true
            placeholder: page.form ? page.form.passwordPlaceholder : ""
            text: page.form ? page.form.password : ""
            onEdited: text => page.form.password = text
            onAccepted: page.form.submit()
        }
        Item {
            width: page.width
            height: forgot.implicitHeight
            visible: page.form && !page.form.creating
            QuietLink {
                id: forgot
                objectName: "ixo.tour.forgot"
                anchors.right: parent.right
                panel: page.panel
                title: page.panel.forgotTitle
                onClicked: page.form.resetPassword()
            }
        }
        Text {
            objectName: "ixo.tour.message"
            width: page.width
            visible: text.length > 0
            text: page.panel.signInMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: page.panel.signInMessageIsError ? page.panel.errorColor : page.panel.mint
            font: page.panel.sans(12.5)
        }
        Item {
            width: page.width
            height: 42 + 8

            CreamButton {
                id: submit
                objectName: "ixo.tour.submit"
                y: 8
                panel: page.panel
                title: page.form ? page.form.submitTitle : ""
                busy: page.form ? page.form.busy : false
                enabled: !busy
                opacity: page.panel.signInSubmitOpacity
                onClicked: page.form.submit()
            }
            QuietLink {
                objectName: "ixo.tour.notNow"
                x: submit.width + 18
                anchors.verticalCenter: submit.verticalCenter
                panel: page.panel
                title: page.panel.notNowTitle
                onClicked: page.panel.pause()
            }
            QuietLink {
                objectName: "ixo.tour.switchMode"
                anchors.right: parent.right
                anchors.verticalCenter: submit.verticalCenter
                panel: page.panel
                title: page.form ? page.form.switchTitle : ""
                tint: Qt.rgba(page.panel.mint.r, page.panel.mint.g, page.panel.mint.b, 0.9)
                onClicked: page.form.toggleMode()
            }
        }
    }

    Connections {
        target: page.panel
        function onFocusRequested(field) {
            if (field === "password") password.input.forceActiveFocus()
            else email.input.forceActiveFocus()
        }
    }
}
