import QtQuick
import Ixo

// A date or a time typed in place over a DateFieldModel: its segments in the locale's order,
// the one in focus marked. Left and right move between segments, up and down step the one in
// focus, digits type into it; Tab leaves the field from its last segment. A click on a segment
// focuses it. Leaving the field drops half-typed digits.
FocusScope {
    id: root

    property DateFieldModel model
    property string accessibleName

    implicitWidth: segments.implicitWidth
    implicitHeight: 36
    activeFocusOnTab: true
    Accessible.role: Accessible.EditableText
    Accessible.name: accessibleName
    Accessible.description: model ? model.text : ""

    onActiveFocusChanged: {
        if (!model) return
        if (!activeFocus) model.blur()
        else if (model.focusedSegment < 0) model.focusFirst()
    }

    Keys.onPressed: (event) => {
        if (!model) return
        switch (event.key) {
        case Qt.Key_Left:
            model.focusPrevious()
            break
        case Qt.Key_Right:
            model.focusNext()
            break
        case Qt.Key_Up:
            model.step(1)
            break
        case Qt.Key_Down:
            model.step(-1)
            break
        case Qt.Key_Tab:
            event.accepted = model.focusNext()
            return
        case Qt.Key_Backtab:
            event.accepted = model.focusPrevious()
            return
        default:
            if (event.text.length === 1 && event.text >= "0" && event.text <= "9")
                model.typeDigit(Number(event.text))
            else if (event.text.length > 0 && event.text.charCodeAt(0) >= 32)
                model.typeText(event.text)
            else {
                event.accepted = false
                return
            }
        }
        event.accepted = true
    }

    // A click beside the segments focuses the field (its first segment).
    MouseArea {
        anchors.fill: parent
        onPressed: root.forceActiveFocus()
    }

    Row {
        id: segments
        anchors.verticalCenter: parent.verticalCenter
        Repeater {
            // One delegate per segment for as long as the field lives: the number of segments
            // never changes, while their texts and focus change with every key and click. A
            // model of the segments themselves would build every delegate anew on each change,
            // the clicked one too, in the middle of its own click.
            model: root.model ? root.model.segments.length : 0
            delegate: Rectangle {
                id: segment
                required property int index
                readonly property var modelData: root.model && index < root.model.segments.length
                                                 ? root.model.segments[index]
                                                 : ({ text: "", editable: false, focused: false })
                readonly property bool marked: modelData.focused && root.activeFocus
                objectName: "part" + index
                width: label.implicitWidth + (modelData.editable ? 2 : 0)
                height: label.implicitHeight + 2
                radius: 4
                color: marked ? Theme.selection : "transparent"
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: segment.modelData.text
                    font: Theme.sans(13.5)
                    color: Theme.ink
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: segment.modelData.editable
                    onPressed: {
                        const field = root.model
                        const at = segment.index
                        root.forceActiveFocus()
                        field.focusSegment(at)
                    }
                }
            }
        }
    }
}
