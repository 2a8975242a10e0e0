import QtQuick
import QtQuick.Controls
import Ixo

// What routine noticing recorded, newest first, one line each with its time: a box 260 high
// that scrolls, or "Nothing yet." at its natural height when there is nothing. Each line's text
// can be selected and copied.
Item {
    id: root

    required property ActivityReviewModel review

    width: parent ? parent.width : 400
    implicitHeight: review.empty ? nothing.implicitHeight : 260
    height: implicitHeight

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Theme.buttonFill
    }

    Text {
        id: nothing
        objectName: "nothingYet"
        visible: root.review.empty
        width: root.width
        padding: 14
        text: "Nothing yet."
        font: Theme.sans(13)
        color: Theme.secondaryText
    }

    FontMetrics {
        id: timeMetrics
        font: Theme.sans(12)
    }

    ListView {
        id: list
        objectName: "reviewList"
        visible: !root.review.empty
        anchors.fill: parent
        topMargin: 14
        bottomMargin: 14
        leftMargin: 14
        rightMargin: 14
        spacing: 7
        clip: true
        model: root.review
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AlwaysOn
        }

        delegate: Item {
            id: row
            required property string time
            required property string line
            width: ListView.view.width - 28
            height: Math.max(lineText.height, timeText.y + timeText.height)

            // The time, on the first line's baseline, its digits in equal cells.
            DigitsText {
                id: timeText
                objectName: "time"
                y: Math.max(0, lineText.baselineOffset - timeMetrics.ascent)
                width: 84
                text: row.time
                font: Theme.sans(12)
                color: Theme.tertiaryText
            }
            TextEdit {
                id: lineText
                objectName: "line"
                x: 84 + 12
                width: row.width - x
                text: row.line
                font: Theme.sans(12.5)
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
