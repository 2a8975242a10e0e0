import QtQuick
import Ixo

// One run of an automation: the outcome's symbol in its colour, then "Done 5 minutes ago"
// (semibold), the duration when it is known and the run's own summary. Compact: one line, cut
// short, as the row's status; otherwise up to three lines, as in the run history.
Row {
    id: root

    // A run line of AutomationRowModel: {icon, color, lead, rest, richText}.
    required property var run
    property bool compact: false
    readonly property color textColor: compact
        ? Theme.secondaryText
        : Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.85)

    spacing: 7

    FontMetrics { id: metrics; font: Theme.sans(12.5) }

    Symbol {
        id: mark
        objectName: "runIcon"
        y: Math.max(0, (metrics.height - height) / 2)
        name: root.run.icon
        pointSize: 11.5
        weight: Font.DemiBold
        color: Theme[root.run.color]
    }
    // Compact: the lead and the rest side by side on one line, the rest cut short.
    Row {
        visible: root.compact
        width: root.width - mark.width - root.spacing
        Text {
            id: first
            objectName: "runLead"
            text: root.run.lead
            font: Theme.sans(12.5, Font.DemiBold)
            color: root.textColor
        }
        Text {
            objectName: "runRest"
            width: Math.max(0, parent.width - first.width)
            text: root.run.rest
            font: Theme.sans(12.5)
            color: root.textColor
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    // In full: one text whose parts wrap together.
    Text {
        objectName: "runText"
        visible: !root.compact
        width: root.width - mark.width - root.spacing
        textFormat: Text.RichText
        text: root.run.richText
        font: Theme.sans(12.5)
        color: root.textColor
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
    }
}
