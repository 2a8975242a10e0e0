import QtQuick
import Ixo

// The question waiting for the user's answer: the message as it came, why an Allow did not
// count (posted input, or Ixo busy on the desktop), then Allow and Stop.
// Return answers Allow and Escape answers Stop while it shows.
Rectangle {
    id: row

    required property IslandViewModel model

    implicitHeight: column.implicitHeight + 2 * model.looks.confirmPadding
    radius: model.looks.confirmRadius
    color: model.looks.confirmFill

    Column {
        id: column
        x: row.model.looks.confirmPadding
        y: row.model.looks.confirmPadding
        width: row.width - 2 * row.model.looks.confirmPadding
        spacing: row.model.looks.confirmSpacing

        Row {
            width: parent.width
            spacing: row.model.looks.labelSpacing
            IslandSymbol {
                id: hand
                name: "hand.raised.fill"
                color: row.model.looks.confirmColor
                width: row.model.looks.confirmSize * row.model.looks.symbolScale
                height: width
            }
            Text {
                id: message
                objectName: "ixo.island.confirm.message"
                width: parent.width - hand.width - parent.spacing
                text: row.model.confirmMessage
                // A screen reader reads the question before its answers, and before any word
                // on why an answer did not count.
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: row.model.looks.confirmColor
                font.family: row.model.looks.fontFamily
                font.pixelSize: row.model.looks.confirmSize
                font.weight: row.model.looks.confirmWeight
            }
        }

        // Said once an Allow did not count; the question stays open. A screen reader reads
        // it too, or its user would press Allow again and again in silence.
        Text {
            objectName: "ixo.island.confirm.refusal"
            width: parent.width
            visible: text.length > 0
            text: row.model.confirmRefusal
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: row.model.looks.confirmColor
            opacity: 0.75
            font.family: row.model.looks.fontFamily
            font.pixelSize: row.model.looks.confirmSize
        }

        Row {
            spacing: row.model.looks.confirmButtonSpacing
            PillButton {
                objectName: "ixo.island.allow"
                model: row.model
                text: row.model.allowLabel
                fill: row.model.greenFill
                onClicked: row.model.allow()
            }
            PillButton {
                objectName: "ixo.island.stop"
                model: row.model
                text: row.model.stopLabel
                fill: row.model.quietFill
                onClicked: row.model.deny()
            }
        }
    }

    // While the question shows it holds the keyboard: when the panel has it (the field had
    // it a moment ago), Return and Escape answer.
    focus: true
    Component.onCompleted: forceActiveFocus()
    Keys.onReturnPressed: row.model.allow()
    Keys.onEnterPressed: row.model.allow()
    Keys.onEscapePressed: row.model.deny()
}
