import QtQuick
import Ixo

// A browser whose front tab routine noticing may not read yet, with the button that asks for
// it. `browser` is one map of RoutineRows::browser: {id, name, denied, title, subtitle,
// button}. The routines card and the privacy card both list them; the row goes away by itself
// once the routine centre stops listing the browser.
SettingsRow {
    id: root

    required property var browser
    signal allow(string id)

    title: browser.title
    subtitle: browser.subtitle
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
