import QtQuick
import Ixo

// "Recent activity": the summaries of past conversations by day, newest first, each with its
// time of day; the summaries can be selected and copied. Nothing in it can be clicked.
Column {
    id: root

    required property ActivityListModel list

    width: parent ? parent.width : 760
    spacing: 16

    FontMetrics {
        id: timeMetrics
        font: Theme.sans(13)
    }

    Text {
        text: "Recent activity"
        font: Theme.sans(15, Font.DemiBold)
        color: Theme.ink
    }

    Rectangle {
        objectName: "activityEmpty"
        visible: root.list.empty
        width: root.width
        height: emptyText.height
        radius: 12
        color: Theme.card
        border.color: Theme.panelBorder
        border.width: 1
        Text {
            id: emptyText
            width: parent.width
            padding: 20
            text: "Nothing yet. What you ask Ixo to do shows up here."
            font: Theme.sans(14)
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
    }

    Repeater {
        model: root.list.days
        Column {
            id: day
            required property var modelData
            objectName: "activityDay"
            width: root.width
            spacing: 8

            Caption {
                objectName: "dayTitle"
                x: 2
                text: day.modelData.title
            }
            Rectangle {
                width: day.width
                height: rows.implicitHeight
                radius: 12
                color: Theme.card
                border.color: Theme.panelBorder
                border.width: 1
                Column {
                    id: rows
                    x: 18
                    width: parent.width - 36
                    Repeater {
                        model: day.modelData.rows
                        Column {
                            id: entry
                            required property var modelData
                            required property int index
                            width: rows.width
                            RowDivider {
                                objectName: "activityDivider"
                                visible: entry.index > 0
                            }
                            Item {
                                objectName: "activityRow"
                                width: entry.width
                                height: summary.height + 28
                                // On the summary's first baseline, its digits in equal cells.
                                DigitsText {
                                    objectName: "time"
                                    y: summary.y + summary.baselineOffset - timeMetrics.ascent
                                    width: 70
                                    text: entry.modelData.time
                                    font: Theme.sans(13)
                                    color: Theme.tertiaryText
                                }
                                TextEdit {
                                    id: summary
                                    objectName: "summary"
                                    x: 70 + 18
                                    y: 14
                                    width: parent.width - x
                                    text: entry.modelData.summary
                                    font: Theme.sans(14)
                                    color: Theme.ink
                                    wrapMode: TextEdit.Wrap
                                    readOnly: true
                                    selectByMouse: true
                                    selectByKeyboard: true
                                    selectionColor: Theme.selection
                                    selectedTextColor: Theme.ink
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
