import QtQuick
import Ixo

// A browser whose front tab Ixo may not read yet, with the button that asks for it. `row` is
// the model's map (RoutineRows::browser); `onAllow` is called with the browser's id.
SettingsRow {
    id: root

    property var row: ({})
    signal allow(string id)

    icon: "safari"
    iconTint: Theme.warning
    title: row.title || ""
    subtitle: row.subtitle || ""

    FlowButton {
        text: root.row.button || ""
        kind: "secondary"
        compact: true
        onClicked: root.allow(root.row.id)
    }
}
