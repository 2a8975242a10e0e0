import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Ixo

// The window's button: a filled or outlined rounded label in one of five kinds ("primary" moves
// the user forward, "secondary" is neutral, "destructive" signs out, deletes or erases,
// "upgrade" and "onForest" for the plan offer and the green card). `compact` is the smaller
// size of rows and toolbars; `fullWidth` stretches it to its container. While `busy` the label
// gives way to a spinner and clicks do nothing.
Item {
    id: root

    property string text
    property string icon
    property string kind: "primary"
    property bool compact: false
    property bool fullWidth: false
    property bool busy: false
    signal clicked()

    // Hovering shows only while enabled.
    readonly property bool hovering: area.containsMouse && enabled
    readonly property bool pressed: area.pressed && enabled
    readonly property var look: Looks.button(kind, compact, hovering, pressed, enabled, Theme.dark)
    readonly property var restLook: Looks.button(kind, compact, false, false, enabled, Theme.dark)
    readonly property var hoverLook: Looks.button(kind, compact, true, false, enabled, Theme.dark)

    // 0 at rest, 1 hovered; eased so the fill fades, while a switch of the palette lands at once.
    property real hoverAmount: hovering ? 1 : 0
    Behavior on hoverAmount { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }

    implicitWidth: label.naturalWidth + 2 * look.inset
    implicitHeight: look.height
    width: fullWidth && parent ? parent.width : implicitWidth
    height: look.height
    Layout.fillWidth: fullWidth
    Layout.preferredHeight: look.height
    opacity: look.opacity
    scale: look.scale
    Behavior on scale { NumberAnimation { duration: 220; easing.type: Easing.OutBack; easing.overshoot: 1.2 } }

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: root.activate()
    Keys.onSpacePressed: activate()
    Keys.onReturnPressed: activate()

    function activate() {
        if (enabled && !busy) clicked()
    }

    function mix(a, b, t) {
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
                       a.a + (b.a - a.a) * t)
    }

    // The shadow: the shape's colour 1 below it.
    Rectangle {
        x: 0; y: 1; width: parent.width; height: parent.height
        radius: root.look.radius
        color: root.look.shadow
        visible: root.look.shadow.a > 0
    }

    Rectangle {
        objectName: "fill"
        anchors.fill: parent
        radius: root.look.radius
        color: root.mix(root.restLook.fill, root.hoverLook.fill, root.hoverAmount)
        border.width: 1
        border.color: root.look.border
    }

    // The symbol and the text, centred; the text is cut short when the button is too narrow.
    Item {
        id: label
        readonly property real iconRoom: symbol.visible ? symbol.implicitWidth + 6 : 0
        readonly property real naturalWidth: iconRoom + title.implicitWidth
        anchors.centerIn: parent
        width: Math.min(naturalWidth, root.width - 2 * root.look.inset)
        height: parent.height
        visible: !root.busy

        Symbol {
            id: symbol
            anchors.verticalCenter: parent.verticalCenter
            visible: root.icon !== ""
            name: root.icon
            color: root.look.label
            pointSize: root.look.fontSize
        }
        Text {
            id: title
            objectName: "label"
            x: label.iconRoom
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, label.width - label.iconRoom)
            text: root.text
            font: Theme.sans(root.look.fontSize, Font.DemiBold)
            color: root.look.label
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    // The busy spinner: three quarters of a ring, turning.
    Shape {
        id: spinner
        objectName: "spinner"
        anchors.centerIn: parent
        width: 16; height: 16
        visible: root.busy
        ShapePath {
            strokeColor: root.look.label
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            startX: 8; startY: 1
            PathArc { x: 1; y: 8; radiusX: 7; radiusY: 7; useLargeArc: true }
        }
        RotationAnimation on rotation {
            running: spinner.visible
            from: 0; to: 360; duration: 900
            loops: Animation.Infinite
        }
    }

    FocusRing {
        controlRadius: root.look.radius
        visible: root.activeFocus
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.activate()
    }
}
