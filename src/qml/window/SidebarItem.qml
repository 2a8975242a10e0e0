import QtQuick
import QtQuick.Controls
import Ixo

// One entry of the sidebar and of the settings sheet's navigation: an icon and, while expanded,
// the title and the warning dot; a rounded highlight when selected or hovered.
Item {
    id: entry
    property string title
    property string icon
    property bool selected: false
    property bool collapsed: false
    property bool badge: false
    // The selection is drawn by the column, one highlight that glides between its entries;
    // the entry itself shows only the hover.
    property bool sharedHighlight: false
    // A page or a pane is a tab of the window; Settings and Help are buttons.
    property int accessibleRole: Accessible.Button
    signal clicked()

    implicitHeight: 36
    height: 36

    activeFocusOnTab: true
    Accessible.role: accessibleRole
    Accessible.name: title
    Accessible.selectable: accessibleRole === Accessible.PageTab
    Accessible.selected: selected
    Accessible.onPressAction: entry.clicked()
    Keys.onReturnPressed: entry.clicked()
    Keys.onSpacePressed: entry.clicked()

    readonly property color textColour: selected ? Theme.ink
                                                 : Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.78)

    Rectangle {
        anchors.fill: parent
        radius: 9
        readonly property bool ownSelection: entry.selected && !entry.sharedHighlight
        color: ownSelection ? Theme.selection : Theme.hover
        opacity: ownSelection || (!entry.selected && mouse.containsMouse) ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }

    Row {
        id: row
        spacing: 11
        anchors.verticalCenter: parent.verticalCenter
        x: entry.collapsed ? (entry.width - iconBox.width) / 2 : 10
        Item {
            id: iconBox
            width: 20; height: 20
            anchors.verticalCenter: parent.verticalCenter
            Symbol {
                anchors.centerIn: parent
                name: entry.icon
                color: entry.textColour
                pointSize: 15
                weight: entry.selected ? Font.DemiBold : Font.Normal
            }
            Rectangle {
                visible: entry.collapsed && entry.badge
                width: 6; height: 6; radius: 3
                color: Theme.warning
                x: parent.width - 3; y: -1 - 3 + 3
            }
        }
        Text {
            visible: !entry.collapsed
            anchors.verticalCenter: parent.verticalCenter
            text: entry.title
            font: Theme.sans(14, entry.selected ? Font.DemiBold : Font.Medium)
            color: entry.textColour
        }
    }
    Rectangle {
        visible: !entry.collapsed && entry.badge
        width: 7; height: 7; radius: 3.5
        color: Theme.warning
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        anchors.rightMargin: 10
    }

    FocusRing {
        controlRadius: 9
        visible: entry.activeFocus
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: entry.clicked()
    }
    ToolTip.visible: entry.collapsed && mouse.containsMouse
    ToolTip.text: entry.title
    ToolTip.delay: 600
}
