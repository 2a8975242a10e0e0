import QtQuick
import Ixo

// A one-line field made for the island's dark surface: white text on a faint rounded panel.
// `secret` masks what is typed.
Rectangle {
    id: field

    required property TourPanelModel panel
    property alias text: input.text
    property string placeholder
    property bool secret: false
    readonly property alias input: input
    signal edited(string text)
    signal accepted()

    implicitHeight: 38
    radius: 12
    color: panel.white(0.08)
    border.width: 1
    border.color: panel.white(0.10)

    TextInput {
        id: input
        x: 14
        width: field.width - 28
        anchors.verticalCenter: parent.verticalCenter
        clip: true
        color: "white"
        selectionColor: field.panel.white(0.25)
        font: field.panel.sans(14)
        echoMode: field.secret ? TextInput.Password : TextInput.Normal
        passwordCharacter: "\u2022"
        // Tab and Shift+Tab move between a form's fields.
        activeFocusOnTab: true
        onTextEdited: field.edited(text)
        onAccepted: field.accepted()
        // Named by its placeholder for screen readers (the placeholder is its only label). Qt
        // hands assistive tools a field's typed text even when it shows only dots, so a secret
        // field stays off the bus.
        Accessible.role: Accessible.EditableText
        Accessible.name: field.placeholder
        Accessible.ignored: field.secret

        Text {
            anchors.fill: parent
            verticalAlignment: Text.AlignVCenter
            visible: input.text.length === 0
            text: field.placeholder
            color: field.panel.white(0.35)
            font: input.font
            elide: Text.ElideRight
        }
    }
}
