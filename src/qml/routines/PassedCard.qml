import QtQuick
import QtQuick.Layouts
import Ixo

// The suggestions Ixo passed on or the user asked it not to make, folded under a header that
// opens and closes the list; each row offers "Suggest it". `card` is the routines card's model.
SettingsCard {
    id: root

    property var card

    Item {
        objectName: "passedHeader"
        width: parent ? parent.width : 0
        implicitHeight: header.implicitHeight + 30
        height: implicitHeight

        RowLayout {
            id: header
            y: 15
            width: parent.width
            spacing: 10
            Text {
                objectName: "passedTitle"
                text: root.card.passedTitle
                font: Theme.sans(14, Font.Medium)
                color: Theme.ink
            }
            Text {
                Layout.fillWidth: true
                text: "Routines it didn't think worth taking over, or you asked it not to suggest"
                font: Theme.sans(12.5)
                color: Theme.tertiaryText
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Symbol {
                objectName: "chevron"
                name: "chevron.down"
                pointSize: 11
                weight: Font.Bold
                color: Theme.tertiaryText
                rotation: root.card.passedOpen ? 180 : 0
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: root.card.togglePassed()
        }
    }

    Repeater {
        model: root.card.passedOpen ? root.card.passed : []
        delegate: Column {
            required property var modelData
            width: parent ? parent.width : 0
            RowDivider {}
            SettingsRow {
                objectName: "passedRow"
                title: modelData.name
                subtitle: modelData.subtitle
                iconTint: Theme.ink
                FlowButton {
                    objectName: "suggestAgain"
                    text: "Suggest it"
                    kind: "secondary"
                    compact: true
                    onClicked: root.card.suggestAgain(modelData.id)
                }
            }
        }
    }
}
