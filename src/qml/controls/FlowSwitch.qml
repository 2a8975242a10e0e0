import QtQuick
import Ixo

// The on/off switch: a 40 by 24 capsule whose knob slides and whose track turns green. A click
// reports the new value with toggled(); a caller that binds `checked` writes it there.
Item {
    id: root

    property bool checked: false
    // What it turns on, read out as its name: the title of the settings row it sits in.
    readonly property string rowTitle: {
        for (let up = root.parent; up; up = up.parent)
            if (up.accessoryName !== undefined) return up.accessoryName
        return ""
    }
    signal toggled(bool checked)

    // 0 off, 1 on; the knob and the track's colour follow it with a short spring.
    property real onAmount: checked ? 1 : 0
    Behavior on onAmount { NumberAnimation { duration: 280; easing.type: Easing.OutBack; easing.overshoot: 0.9 } }

    implicitWidth: 40
    implicitHeight: 24
    activeFocusOnTab: true
    Accessible.role: Accessible.CheckBox
    Accessible.name: rowTitle
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onToggleAction: root.flip()
    Accessible.onPressAction: root.flip()
    Keys.onSpacePressed: flip()

    function flip() {
        const value = !checked
        toggled(value)
        // Nobody wrote the new value back (no binding, or one that ignores it): keep it here.
        if (checked !== value) checked = value
    }

    function mix(a, b, t) {
        t = Math.max(0, Math.min(1, t))
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1)
    }

    Rectangle {
        id: track
        objectName: "track"
        anchors.fill: parent
        radius: height / 2
        color: root.mix(Looks.switchTrack(false, Theme.dark), Looks.switchTrack(true, Theme.dark),
                        root.onAmount)
    }
    // The knob's shadow, then the knob: 19 across, 2.5 in from the track.
    Rectangle {
        x: knob.x; y: knob.y + 1
        width: 19; height: 19; radius: 9.5
        color: Qt.rgba(0, 0, 0, 0.2)
    }
    Rectangle {
        id: knob
        objectName: "knob"
        x: 2.5 + root.onAmount * (root.width - 5 - width)
        y: 2.5
        width: 19; height: 19; radius: 9.5
        color: "white"
    }
    FocusRing {
        controlRadius: root.height / 2
        visible: root.activeFocus
    }
    MouseArea {
        anchors.fill: parent
        onClicked: root.flip()
    }
}
