import QtQuick
import QtQuick.Controls
import Ixo

// The settings over the whole window: a dimmed backdrop that closes the sheet when clicked, and
// the centred panel with the panes' navigation (in groups, the version at its foot) and the
// open pane's title, subtitle, close button and content. Escape closes it too. Each pane's
// content comes from its slot; a slot without a component shows nothing below the header.
// It takes the keyboard's focus as it opens (a screen reader hears the dialog's name; Tab goes
// on to its first pane).
FocusScope {
    id: sheet
    objectName: "ixo.sheet"
    required property WindowHost host
    required property QtObject mainView
    property Component generalPane: null
    property Component modelsPane: null
    property Component permissionsPane: null
    property Component accountPane: null
    property Component privacyPane: null

    // The pane shown: the open one, kept while the sheet fades out after it closed. Bound from
    // the start, so that the entries know it as they are made and the open one's highlight is
    // there at once rather than fading in.
    property int pane: sheet.host.pane
    Binding on pane {
        when: sheet.host.pane >= 0
        value: sheet.host.pane
        restoreMode: Binding.RestoreNone
    }

    readonly property size panelSize: mainView.sheetPanelSize(width, height)

    Accessible.role: Accessible.Dialog
    Accessible.name: "Settings"
    Component.onCompleted: sheet.forceActiveFocus()

    Rectangle {
        objectName: "ixo.sheet.backdrop"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.24)
        MouseArea {
            anchors.fill: parent
            onClicked: sheet.mainView.closeSheet()
        }
    }

    // Black at 18 %, radius 30, 14 down.
    BoxShadow {
        x: panel.x - reach
        y: panel.y - reach + 14
        width: panel.width + 2 * reach
        height: panel.height + 2 * reach
        cornerRadius: panel.radius
        shadowRadius: 30
        color: Qt.rgba(0, 0, 0, 0.18)
    }

    Rectangle {
        id: panel
        objectName: "ixo.sheet.panel"
        width: sheet.panelSize.width
        height: sheet.panelSize.height
        anchors.centerIn: parent
        radius: 16
        color: Theme.panel
        clip: true

        // Clicks inside the panel, on its background included, stay in it.
        MouseArea { anchors.fill: parent }

        Rectangle {
            id: navigation
            objectName: "ixo.sheet.navigation"
            width: 224
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            color: Theme.canvas

            Column {
                x: 12
                y: 24
                width: parent.width - 24
                Repeater {
                    model: sheet.host.paneGroups
                    Column {
                        id: group
                        required property var modelData
                        required property int index
                        width: parent.width
                        topPadding: index === 0 ? 0 : 20
                        Item {
                            width: parent.width
                            height: caption.height + 8
                            Caption {
                                id: caption
                                x: 10
                                text: group.modelData.title
                            }
                        }
                        Column {
                            width: parent.width
                            spacing: 2
                            Repeater {
                                model: group.modelData.panes
                                SidebarItem {
                                    required property var modelData
                                    objectName: "ixo.pane." + modelData.raw
                                    width: parent.width
                                    title: modelData.title
                                    icon: modelData.icon
                                    accessibleRole: Accessible.PageTab
                                    selected: sheet.pane === modelData.pane
                                    badge: modelData.pane === Navigation.Permissions
                                           && sheet.mainView.settingsBadge
                                    onClicked: sheet.mainView.showPane(modelData.pane)
                                }
                            }
                        }
                    }
                }
            }

            Text {
                objectName: "ixo.sheet.version"
                x: 12 + 10
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 18
                text: sheet.mainView.versionText
                font: Theme.sans(12)
                color: Theme.tertiaryText
            }
        }

        Rectangle {
            id: rule
            anchors.left: navigation.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: 1
            color: Theme.panelBorder
        }

        Item {
            id: detail
            objectName: "ixo.sheet.detail"
            anchors.left: rule.right
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom

            Item {
                id: header
                width: parent.width
                height: headerText.height + 26 + 20
                Column {
                    id: headerText
                    x: 32
                    y: 26
                    width: parent.width - 64 - 16 - 28
                    spacing: 4
                    Text {
                        objectName: "ixo.sheet.title"
                        text: sheet.host.paneTitle(sheet.pane)
                        font: Theme.serif(30)
                        color: Theme.ink
                    }
                    Text {
                        width: parent.width
                        text: sheet.host.paneSubtitle(sheet.pane)
                        font: Theme.sans(13.5)
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                    }
                }
                Rectangle {
                    id: close
                    objectName: "ixo.sheet.close"
                    x: parent.width - 32 - width
                    y: 26
                    width: 28; height: 28; radius: 14
                    color: Theme.buttonFill
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: "Close"
                    Accessible.onPressAction: sheet.mainView.closeSheet()
                    Keys.onReturnPressed: sheet.mainView.closeSheet()
                    Keys.onSpacePressed: sheet.mainView.closeSheet()
                    FocusRing {
                        controlRadius: 14
                        visible: close.activeFocus
                    }
                    Symbol {
                        anchors.centerIn: parent
                        name: "xmark"
                        pointSize: 12
                        weight: Font.DemiBold
                        color: Theme.secondaryText
                    }
                    MouseArea {
                        id: closeMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: sheet.mainView.closeSheet()
                    }
                    ToolTip.visible: closeMouse.containsMouse
                    ToolTip.text: "Close"
                    ToolTip.delay: 600
                }
            }

            Flickable {
                id: scroller
                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                clip: true
                contentWidth: width
                contentHeight: paneSlot.height + 32
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                // Another pane opens at its top, not where the one before was scrolled to.
                Connections {
                    target: sheet
                    function onPaneChanged() {
                        scroller.cancelFlick()
                        scroller.contentY = 0
                    }
                }

                FocusFollower { flickable: scroller }

                Loader {
                    id: paneSlot
                    objectName: "ixo.paneSlot." + sheet.host.paneRawValue(sheet.pane)
                    x: 32
                    width: scroller.width - 64
                    sourceComponent: [sheet.generalPane, sheet.modelsPane, sheet.permissionsPane,
                                      sheet.accountPane, sheet.privacyPane][sheet.pane] || null
                }
            }
        }

        // The 1-point border inside the edge, above the content it clips.
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: "transparent"
            border.color: Theme.panelBorder
            border.width: 1
        }
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: sheet.mainView.closeSheet()
    }
}
