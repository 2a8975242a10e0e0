import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ixo

// The home page's glimpse of routine noticing: the waiting suggestion that costs the most time
// under a heading (with "See all N" when there are more), or, while noticing is off, a small
// invitation that can be followed or closed for good, or nothing at all (no room kept).
Item {
    id: root

    required property HomeRoutinesCardModel home

    width: parent ? parent.width : implicitWidth
    visible: home.state !== "none"
    implicitHeight: home.state === "suggestion" ? suggestion.height
                  : home.state === "invitation" ? invitation.implicitHeight : 0
    height: implicitHeight

    Rectangle {
        id: suggestion
        objectName: "suggestion"
        visible: root.home.state === "suggestion"
        width: root.width
        height: visible ? column.implicitHeight : 0
        radius: 12
        color: Theme.card
        border.width: 1
        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.45)

        Column {
            id: column
            x: 20
            width: parent.width - 40

            Item { width: 1; height: 18 }
            RowLayout {
                width: parent.width
                spacing: 6
                Symbol {
                    name: "sparkle.magnifyingglass"
                    pointSize: 15
                    weight: Font.DemiBold
                    color: Theme.ink
                }
                Text {
                    objectName: "heading"
                    text: "Ixo noticed something you do a lot"
                    font: Theme.sans(15, Font.DemiBold)
                    color: Theme.ink
                }
                Item { Layout.fillWidth: true }
                LinkButton {
                    objectName: "seeAll"
                    visible: root.home.seeAllShown
                    text: root.home.seeAllText
                    color: Theme.secondaryText
                    onClicked: root.home.open()
                }
            }
            Item { width: 1; height: 2 }
            RoutineRow {
                objectName: "row"
                row: root.home.row
                actions: root.home
            }
        }
    }

    SettingsCard {
        id: invitation
        objectName: "invitation"
        visible: root.home.state === "invitation"

        SettingsRow {
            icon: "sparkle.magnifyingglass"
            iconTint: Theme.accent
            title: "New: let Ixo notice your routines"
            subtitle: "It spots tasks you repeat and offers to take them over. Private, and off "
                      + "until you turn it on."
            Row {
                spacing: 8
                FlowButton {
                    objectName: "learnMore"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Learn more"
                    kind: "secondary"
                    compact: true
                    onClicked: root.home.open()
                }
                Item {
                    objectName: "hide"
                    width: 26
                    height: 26
                    anchors.verticalCenter: parent.verticalCenter
                    Symbol {
                        anchors.centerIn: parent
                        name: "xmark"
                        pointSize: 10.5
                        weight: Font.Bold
                        color: Theme.tertiaryText
                    }
                    MouseArea {
                        id: hideArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: root.home.hideInvitation()
                    }
                    ToolTip.visible: hideArea.containsMouse
                    ToolTip.delay: 600
                    ToolTip.text: "Hide"
                }
            }
        }
    }
}
