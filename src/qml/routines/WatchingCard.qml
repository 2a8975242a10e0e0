import QtQuick
import Ixo

// The repeated tasks on their way to a suggestion, one PatternRow each, divided by rules.
SettingsCard {
    id: root

    property var patterns: []
    property string heading

    title: heading
    footer: "Tasks you've repeated, as Ixo saw them. Ixo suggests one once it has seen it 3 "
            + "times on 2 different days. This list is worked out on your computer and stays here."

    Repeater {
        model: root.patterns
        delegate: Column {
            required property var modelData
            required property int index
            width: parent ? parent.width : 0
            RowDivider { objectName: "patternDivider"; visible: index > 0 }
            PatternRow { row: modelData }
        }
    }
}
