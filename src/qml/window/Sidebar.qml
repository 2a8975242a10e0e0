import QtQuick
import Ixo

// The column of pages beside the content panel: the logo, one entry per page, and at its foot
// Settings (with the warning dot while a grant is missing) and Help. 232 wide, or 64 narrowed
// to its icons.
Item {
    id: sidebar
    objectName: "ixo.sidebarColumn"
    required property WindowHost host
    required property QtObject router
    required property QtObject mainView
    readonly property bool collapsed: router.sidebarCollapsed

    width: collapsed ? 64 : 232
    clip: true
    Behavior on width { NumberAnimation { duration: 360; easing.type: Easing.OutCubic } }

    Column {
        id: top
        x: 10
        width: sidebar.width - 20
        spacing: 0

        Item {
            width: parent.width
            height: 4 + 26 + 20
            Row {
                y: 4
                spacing: 9
                x: sidebar.collapsed ? (parent.width - mark.width) / 2 : 10
                IxoMark { id: mark; size: 26 }
                Text {
                    visible: !sidebar.collapsed
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Ixo"
                    font: Theme.sans(20, Font.Bold)
                    color: Theme.ink
                }
            }
        }

        Item {
            width: parent.width
            height: pageEntries.height

            // The selected page's highlight: one shape that glides to the chosen entry.
            Rectangle {
                objectName: "ixo.sidebarSelection"
                width: parent.width
                height: 36
                radius: 9
                color: Theme.selection
                y: sidebar.host.page * (36 + pageEntries.spacing)
                Behavior on y { NumberAnimation { duration: 340; easing.type: Easing.OutCubic } }
            }

            Column {
                id: pageEntries
                width: parent.width
                spacing: 2
                Repeater {
                    model: sidebar.host.pages
                    SidebarItem {
                        required property var modelData
                        objectName: "ixo.page." + modelData.raw
                        width: parent.width
                        title: modelData.title
                        icon: modelData.icon
                        collapsed: sidebar.collapsed
                        sharedHighlight: true
                        accessibleRole: Accessible.PageTab
                        selected: sidebar.host.page === modelData.page
                        onClicked: sidebar.mainView.showPage(modelData.page)
                    }
                }
            }
        }
    }

    Column {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        x: 10
        width: sidebar.width - 20
        spacing: 2
        SidebarItem {
            objectName: "ixo.settings"
            width: parent.width
            title: "Settings"
            icon: "gearshape"
            collapsed: sidebar.collapsed
            badge: sidebar.mainView.settingsBadge
            onClicked: sidebar.mainView.openSettings()
        }
        SidebarItem {
            objectName: "ixo.help"
            width: parent.width
            title: "Help"
            icon: "questionmark.circle"
            collapsed: sidebar.collapsed
            onClicked: sidebar.mainView.openHelp()
        }
    }
}
