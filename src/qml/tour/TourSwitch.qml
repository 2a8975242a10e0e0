import QtQuick
import Ixo

// A small switch in the tour's green; it reports a click and shows what it is bound to.
Item {
    id: toggle

    required property TourPanelModel panel
    property bool checked: false
    signal toggled()

    implicitWidth: 32
    implicitHeight: 19
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: checked

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: toggle.checked ? toggle.panel.green : toggle.panel.white(0.22)
    }
    Rectangle {
        width: toggle.height - 4
        height: width
        radius: width / 2
        y: 2
        x: toggle.checked ? toggle.width - width - 2 : 2
        color: "white"
        Behavior on x { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: toggle.toggled()
    }
}
