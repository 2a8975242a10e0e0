import QtQuick
import Ixo

// The applications routine noticing never watches: a row with the button that adds some through
// the chooser, then a chip for each installed one (none, and no space, when none is installed).
Column {
    id: root

    required property IgnoredAppsModel apps

    width: parent ? parent.width : implicitWidth

    SettingsRow {
        objectName: "ignoredAppsRow"
        title: "Apps Ixo never watches"
        subtitle: "Password managers and messaging apps are on the list to start with."
        subtitleColor: Theme.secondaryText
        FlowButton {
            objectName: "addAppButton"
            kind: "secondary"
            compact: true
            text: "Add app\u2026"
            onClicked: chooser.show()
        }
    }
    Item {
        objectName: "chips"
        visible: root.apps.apps.length > 0
        width: root.width
        height: visible ? flow.implicitHeight + 16 : 0
        FlowLayout {
            id: flow
            width: parent.width
            spacing: 6
            Repeater {
                model: root.apps.apps
                delegate: IgnoredAppChip {
                    required property var modelData
                    objectName: "chip:" + modelData.id
                    appId: modelData.id
                    name: modelData.name
                    tooltip: modelData.tooltip
                    onRemove: (id) => root.apps.remove(id)
                }
            }
        }
    }

    IgnoredAppsChooser {
        id: chooser
        apps: root.apps
    }
}
