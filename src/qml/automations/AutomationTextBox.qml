import QtQuick
import QtQuick.Controls.Basic
import Ixo

// The box in which the user writes what an automation does: a plain multi-line field that
// shows at least 3 and at most 8 lines and then scrolls, in a rounded frame at least
// `minHeight` tall whose outline turns green while it has the keyboard focus. Every keystroke
// is in `text` at once; a click anywhere in the frame puts the caret into the text.
FocusScope {
    id: root

    property alias text: area.text
    property string placeholder
    property real minHeight: 74
    readonly property bool focused: area.activeFocus

    readonly property real lineHeight: Math.ceil(metrics.height)
    // The text's own height, between 3 and 8 lines.
    readonly property real textHeight: Math.min(Math.max(area.contentHeight, 3 * lineHeight),
                                                8 * lineHeight)

    implicitWidth: 420
    implicitHeight: Math.max(minHeight, textHeight + 22)

    FontMetrics { id: metrics; font: area.font }

    Rectangle {
        objectName: "frame"
        anchors.fill: parent
        radius: 10
        color: Theme.field
        border.color: root.focused ? Theme.focus : Theme.fieldBorder
        border.width: root.focused ? 1.5 : 1
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.IBeamCursor
        onPressed: (mouse) => {
            area.forceActiveFocus()
            mouse.accepted = false
        }
    }

    ScrollView {
        id: scroll
        objectName: "scroll"
        x: 13; y: 11
        width: parent.width - 26
        height: root.textHeight
        clip: true
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        TextArea {
            id: area
            objectName: "area"
            focus: true
            padding: 0
            leftPadding: 0
            rightPadding: 0
            topPadding: 0
            bottomPadding: 0
            background: null
            wrapMode: TextEdit.Wrap
            font: Theme.sans(14)
            color: Theme.ink
            selectionColor: Theme.selection
            selectedTextColor: Theme.ink
            placeholderText: root.placeholder
            placeholderTextColor: Theme.tertiaryText
            selectByMouse: true
            Accessible.name: root.placeholder
        }
    }
}
