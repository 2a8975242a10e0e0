import QtQuick
import Ixo

// A browser whose front tab routine noticing may not read yet, with the button that asks for
// it. `browser` is one entry of the card's `browsers`: {id, name, denied, title, subtitle,
// button}. The row goes away by itself once the routine centre stops listing the browser.
SettingsRow {
    id: root

    required property var browser
    signal allow(string id)

    title: browser.title
    subtitle: browser.subtitle
    subtitleColor: Theme.secondaryText
    icon: "safari"
    iconTint: Theme.warning

    FlowButton {
        objectName: "allowButton"
        kind: "secondary"
        compact: true
        text: root.browser.button
        onClicked: root.allow(root.browser.id)
    }
}
