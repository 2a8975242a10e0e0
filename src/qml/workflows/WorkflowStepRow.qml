import QtQuick
import QtQuick.Controls
import Ixo

// One step of a workflow's draft: its position in a tinted circle, its text (editable, growing
// downwards as it wraps), "asks first" when the step asks the user before it acts, and a
// remove button that shows only while the pointer is over the row.
Item {
    id: root

    required property QtObject row
    required property int index
    required property string stepId
    required property int number
    required property string instruction
    required property bool confirm

    readonly property bool hovered: root.row.hoveredStep === root.stepId

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(field.implicitHeight, circle.height) + 12

    HoverHandler {
        onHoveredChanged: root.row.hoverStep(root.stepId, hovered)
    }

    Rectangle {
        objectName: "highlight"
        anchors.fill: parent
        radius: 10
        color: root.hovered ? Theme.hover : "transparent"
    }

    Rectangle {
        id: circle
        x: 10
        // Level with the first line of the text.
        y: 6
        width: 22; height: 22
        radius: 11
        color: Theme.buttonFill
        DigitsText {
            anchors.centerIn: parent
            text: String(root.number)
            font: Theme.sans(11, Font.Bold)
            color: Theme.secondaryText
        }
    }

    TextEdit {
        id: field
        objectName: "stepField"
        x: circle.x + circle.width + 10
        y: 8
        width: badge.visible ? badge.x - 10 - x : remove.x - 10 - x
        text: root.instruction
        font: Theme.sans(13.5)
        color: Theme.ink
        selectionColor: Theme.selection
        selectedTextColor: Theme.ink
        wrapMode: TextEdit.Wrap
        selectByMouse: true
        onTextChanged: if (text !== root.instruction) root.row.setStepInstruction(root.index, text)
        Accessible.name: "Describe this step"

        Text {
            anchors.fill: parent
            text: "Describe this step"
            font: field.font
            color: Theme.tertiaryText
            visible: field.text === "" && field.preeditText === ""
        }
    }

    Rectangle {
        id: badge
        objectName: "asksFirst"
        visible: root.confirm
        x: remove.x - 10 - width
        y: field.y + 1
        width: badgeText.implicitWidth + 14
        height: badgeText.implicitHeight + 6
        radius: height / 2
        color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.12)
        Text {
            id: badgeText
            anchors.centerIn: parent
            text: "asks first"
            font: Theme.sans(10.5, Font.DemiBold)
            color: Theme.warning
        }
    }

    Item {
        id: remove
        objectName: "removeStep"
        x: root.width - 10 - width
        y: field.y
        width: 18; height: 18
        opacity: root.hovered ? 1 : 0
        Symbol {
            anchors.centerIn: parent
            name: "minus.circle"
            pointSize: 13
            color: Theme.tertiaryText
        }
        MouseArea {
            id: removeArea
            anchors.fill: parent
            anchors.margins: -4
            hoverEnabled: true
            enabled: remove.opacity > 0
            cursorShape: Qt.PointingHandCursor
            onClicked: root.row.removeStep(root.stepId)
        }
        ToolTip.visible: removeArea.containsMouse && remove.opacity > 0
        ToolTip.text: "Remove step"
        ToolTip.delay: 600
        Accessible.role: Accessible.Button
        Accessible.name: "Remove step"
        Accessible.onPressAction: root.row.removeStep(root.stepId)
    }
}
