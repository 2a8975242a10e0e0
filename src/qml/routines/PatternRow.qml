import QtQuick
import QtQuick.Layouts
import Ixo

// A repeated task still being watched: the app's icon, "In Mail and Firefox", its steps, the
// progress sentence, and on the trailing side "2 of 3" (or "Ready") over a small bar. `row` is
// the model's map (RoutineRows::pattern).
Item {
    id: root

    property var row: ({})

    readonly property color progressColor: root.row.ready ? Theme.accent : Theme.tertiaryText

    width: parent ? parent.width : implicitWidth
    implicitHeight: layout.implicitHeight + 32

    RowLayout {
        id: layout
        y: 16
        width: root.width
        spacing: 14

        AppIconView {
            Layout.alignment: Qt.AlignTop
            appName: root.row.app || ""
        }
        Column {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 4

            Text {
                objectName: "title"
                width: parent.width
                text: root.row.title || ""
                font: Theme.sans(14, Font.DemiBold)
                color: Theme.ink
                elide: Text.ElideRight
            }
            Text {
                objectName: "steps"
                width: parent.width
                visible: text !== ""
                text: root.row.steps || ""
                font: Theme.sans(13)
                color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.82)
                wrapMode: Text.Wrap
                lineHeight: 1.12
            }
            Text {
                objectName: "progress"
                width: parent.width
                text: root.row.progress || ""
                font: Theme.sans(12.5)
                color: root.progressColor
                wrapMode: Text.Wrap
            }
        }
        Column {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            spacing: 6

            DigitsText {
                objectName: "count"
                anchors.right: parent.right
                text: root.row.count || ""
                font: Theme.sans(12, Font.DemiBold)
                color: root.row.ready ? Theme.accent : Theme.secondaryText
            }
            RoutineProgressBar {
                objectName: "bar"
                width: 72
                fraction: root.row.fraction || 0
                tint: Theme.accent
            }
        }
    }
}
