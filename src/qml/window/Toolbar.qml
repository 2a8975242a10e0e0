import QtQuick
import QtQuick.Controls
import Ixo

// The row at the top of the window: the sidebar button and the update indicator at the leading
// end, the talk button at the trailing end. Control+Super+S narrows or widens the sidebar while
// its button is shown.
Item {
    id: toolbar
    required property QtObject model
    signal talk()
    height: 44

    Row {
        x: 12
        spacing: 8
        anchors.verticalCenter: parent.verticalCenter

        Item {
            id: sidebarButton
            objectName: "ixo.sidebar"
            width: 32; height: 26
            anchors.verticalCenter: parent.verticalCenter
            opacity: toolbar.model.sidebarShown ? 1 : 0
            enabled: toolbar.model.sidebarShown
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: toolbar.model.sidebarTooltip
            Accessible.onPressAction: toolbar.model.toggleSidebar()
            Keys.onReturnPressed: toolbar.model.toggleSidebar()
            Keys.onSpacePressed: toolbar.model.toggleSidebar()
            FocusRing {
                controlRadius: 7
                visible: sidebarButton.activeFocus
            }
            Symbol {
                anchors.centerIn: parent
                name: "sidebar.left"
                pointSize: 15
                color: Theme.secondaryText
            }
            MouseArea {
                id: sidebarMouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: toolbar.model.toggleSidebar()
            }
            ToolTip.visible: sidebarMouse.containsMouse && enabled
            ToolTip.text: toolbar.model.sidebarTooltip
            ToolTip.delay: 600
        }

        Item {
            id: update
            objectName: "ixo.update"
            anchors.verticalCenter: parent.verticalCenter
            width: toolbar.model.updateKind === "progress" ? progress.width
                 : toolbar.model.updateKind === "button" ? updateButton.width : 1
            height: toolbar.model.updateKind === "none" ? 1 : 30
            Row {
                id: progress
                visible: toolbar.model.updateKind === "progress"
                spacing: 7
                leftPadding: 10; rightPadding: 10
                height: 30
                BusyIndicator {
                    width: 16; height: 16
                    anchors.verticalCenter: parent.verticalCenter
                    running: progress.visible
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: toolbar.model.updateText
                    font: Theme.sans(12.5, Font.DemiBold)
                    color: Theme.secondaryText
                }
            }
            FlowButton {
                id: updateButton
                visible: toolbar.model.updateKind === "button"
                anchors.verticalCenter: parent.verticalCenter
                kind: "upgrade"
                compact: true
                icon: "arrow.down.circle.fill"
                text: toolbar.model.updateText
                onClicked: toolbar.model.updateClicked()
            }
            HoverHandler { id: updateHover }
            ToolTip.visible: updateHover.hovered && toolbar.model.updateTooltip !== ""
            ToolTip.text: toolbar.model.updateTooltip
            ToolTip.delay: 600
        }
    }

    FlowButton {
        id: talkButton
        objectName: "ixo.talk"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        kind: "primary"
        compact: true
        icon: "waveform"
        text: "Talk to Ixo"
        opacity: toolbar.model.talkShown ? 1 : 0
        enabled: toolbar.model.talkShown
        onClicked: toolbar.talk()
    }

    Shortcut {
        objectName: "ixo.sidebarShortcut"
        sequence: "Ctrl+Meta+S"
        enabled: toolbar.model.sidebarShown
        onActivated: toolbar.model.toggleSidebar()
    }
}
