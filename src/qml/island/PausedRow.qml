import QtQuick
import Ixo

// The row shown while the user has the controls: what the program is doing about it, and
// Carry on, Wait (until the user asks to wait or nudges) and Stop.
Item {
    id: row

    required property IslandViewModel model

    implicitHeight: Math.max(texts.implicitHeight, carry.implicitHeight)

    Row {
        id: line
        width: row.width
        spacing: row.model.looks.rowSpacing

        IslandSymbol {
            id: hand
            anchors.verticalCenter: parent.verticalCenter
            name: "hand.raised.fill"
            accent: true
            width: row.model.looks.rowSymbolSize * row.model.looks.symbolScale
            height: width
        }

        Column {
            id: texts
            anchors.verticalCenter: parent.verticalCenter
            width: line.width - hand.width - buttons.width - 2 * line.spacing
            spacing: row.model.looks.titleSpacing
            Text {
                objectName: "ixo.island.paused.title"
                width: parent.width
                text: row.model.pausedTitle
                elide: Text.ElideRight
                color: row.model.looks.titleColor
                font.family: row.model.looks.fontFamily
                font.pixelSize: row.model.looks.titleSize
                font.weight: row.model.looks.titleWeight
            }
            Text {
                objectName: "ixo.island.paused.subtitle"
                width: parent.width
                text: row.model.pausedSubtitle
                elide: Text.ElideRight
                color: row.model.looks.subtitleColor
                font.family: row.model.looks.fontFamily
                font.pixelSize: row.model.looks.subtitleSize
            }
        }

        Row {
            id: buttons
            anchors.verticalCenter: parent.verticalCenter
            // One spacing for the whole row, the pills included.
            spacing: line.spacing
            PillButton {
                id: carry
                objectName: "ixo.island.carryOn"
                model: row.model
                text: row.model.carryOnLabel
                fill: row.model.greenFill
                onClicked: row.model.carryOn()
            }
            PillButton {
                objectName: "ixo.island.wait"
                model: row.model
                text: row.model.waitLabel
                fill: row.model.quietFill
                visible: row.model.waitOpacity > 0
                opacity: row.model.waitOpacity
                onClicked: row.model.wait()
            }
            PillButton {
                objectName: "ixo.island.stopTask"
                model: row.model
                text: row.model.stopLabel
                fill: row.model.quietFill
                onClicked: row.model.stopTask()
            }
        }
    }
}
