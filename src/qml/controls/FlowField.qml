import QtQuick
import Ixo

// A one-line text field in a rounded frame, 38 high; the outline turns green while it has the
// keyboard focus (call forceActiveFocus() on it). `password` hides what is typed.
FocusScope {
    id: root

    property alias text: input.text
    property string placeholder
    property bool password: false
    signal accepted()

    readonly property bool hovering: hover.hovered
    readonly property bool focused: input.activeFocus
    // 0 without focus, 1 with it, eased; a switch of the palette lands at once.
    property real focusAmount: focused ? 1 : 0
    Behavior on focusAmount { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
    // The outline it settles on.
    readonly property var look: Looks.field(focused, hovering, Theme.dark)
    readonly property var restLook: Looks.field(false, hovering, Theme.dark)
    readonly property var focusLook: Looks.field(true, hovering, Theme.dark)

    implicitWidth: 240
    implicitHeight: 38
    // Tab and Shift+Tab move between a form's fields.
    activeFocusOnTab: true

    function mix(a, b, t) {
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
                       a.a + (b.a - a.a) * t)
    }

    HoverHandler { id: hover; cursorShape: Qt.IBeamCursor }

    Rectangle {
        id: frame
        objectName: "frame"
        anchors.fill: parent
        radius: 10
        color: root.restLook.fill
        border.color: root.mix(root.restLook.stroke, root.focusLook.stroke, root.focusAmount)
        border.width: root.restLook.strokeWidth
                      + (root.focusLook.strokeWidth - root.restLook.strokeWidth) * root.focusAmount
    }

    Text {
        anchors.fill: input
        verticalAlignment: Text.AlignVCenter
        text: root.placeholder
        font: input.font
        color: Theme.tertiaryText
        elide: Text.ElideRight
        visible: input.text === "" && input.preeditText === ""
    }

    TextInput {
        id: input
        objectName: "input"
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        focus: true
        verticalAlignment: TextInput.AlignVCenter
        font: Theme.sans(14)
        color: Theme.ink
        selectionColor: Theme.selection
        selectedTextColor: Theme.ink
        echoMode: root.password ? TextInput.Password : TextInput.Normal
        clip: true
        selectByMouse: true
        onAccepted: root.accepted()
        Accessible.name: root.placeholder
        // Read out as a field to type in, not as text.
        Accessible.role: Accessible.EditableText
        Accessible.editable: !readOnly
        Accessible.passwordEdit: root.password
    }
}
