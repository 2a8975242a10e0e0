import QtQuick
import QtQuick.Controls
import Ixo

// One saved workflow: the header line (icon, stored name, its size, inputs and runs, then
// "Schedule…", "Run" and the chevron), a tap on which opens the editor below it.
Column {
    id: root

    required property WorkflowRowModel row

    width: parent ? parent.width : implicitWidth
    spacing: 0

    Item {
        id: header
        objectName: "header"
        width: root.width
        height: Math.max(icon.height, texts.implicitHeight, run.height) + 32

        // The whole line is one tap target; the buttons over it keep their own clicks.
        MouseArea {
            objectName: "headerTap"
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.row.toggle()
        }

        AppIconView {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            width: 34; height: 34
            appName: root.row.appName
        }
        Column {
            id: texts
            anchors.left: icon.right
            anchors.leftMargin: 14
            anchors.right: schedule.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text {
                objectName: "name"
                width: parent.width
                text: root.row.name
                font: Theme.sans(14.5, Font.DemiBold)
                color: Theme.ink
                elide: Text.ElideRight
            }
            Text {
                objectName: "meta"
                width: parent.width
                text: root.row.meta
                font: Theme.sans(12.5)
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
        }
        FlowButton {
            id: schedule
            objectName: "schedule"
            anchors.right: run.left
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            kind: "secondary"
            compact: true
            text: "Schedule\u2026"
            onClicked: root.row.schedule()
            ToolTip.visible: hovering
            ToolTip.delay: 600
            ToolTip.text: "Have Ixo run it by itself on a schedule"
        }
        FlowButton {
            id: run
            objectName: "run"
            anchors.right: chevron.left
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            kind: "secondary"
            compact: true
            text: "Run"
            onClicked: root.row.run()
        }
        Symbol {
            id: chevron
            objectName: "chevron"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.down"
            pointSize: 11
            weight: Font.Bold
            color: Theme.tertiaryText
            rotation: root.row.expanded ? 180 : 0
            Behavior on rotation { SpringAnimation { spring: 4; damping: 0.5 } }
        }
    }

    Loader {
        id: editor
        objectName: "editorSlot"
        width: root.width
        active: root.row.expanded
        visible: active
        sourceComponent: WorkflowEditor {
            row: root.row
        }
        // It fades in as it opens.
        onLoaded: {
            item.opacity = 0
            appear.restart()
        }
        NumberAnimation {
            id: appear
            target: editor.item
            property: "opacity"
            to: 1
            duration: 180
            easing.type: Easing.OutQuad
        }
    }
}
