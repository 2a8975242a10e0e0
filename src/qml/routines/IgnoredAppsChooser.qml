import QtQuick
import QtQuick.Controls
import Ixo

// Picks applications routine noticing should never watch: the desktop's visible applications
// with their icons, several at once. "Never Watch" appends the chosen ones that are not listed
// yet, in the list's order; Cancel and Escape change nothing.
Dialog {
    id: root

    required property IgnoredAppsModel apps
    // The ids ticked so far.
    property var chosen: ({})
    readonly property int chosenCount: Object.keys(chosen).length

    objectName: "ignoredAppsChooser"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 380
    modal: true
    title: "Never watch these apps"
    padding: 24
    topPadding: 14

    // Opens with nothing ticked, over the entries as they are now.
    function show() {
        chosen = {}
        apps.reload()
        open()
    }

    function toggle(id) {
        const next = Object.assign({}, chosen)
        if (next[id]) delete next[id]
        else next[id] = true
        chosen = next
    }

    // The ticked ids in the list's order.
    function chosenIds() {
        const ids = []
        for (const app of apps.choices)
            if (chosen[app.id]) ids.push(app.id)
        return ids
    }

    onAccepted: apps.add(chosenIds())

    background: Rectangle {
        radius: 14
        color: Theme.panel
        border.color: Theme.panelBorder
        border.width: 1
    }
    header: Text {
        topPadding: 24
        leftPadding: 24
        rightPadding: 24
        text: root.title
        font: Theme.sans(15, Font.DemiBold)
        color: Theme.ink
        wrapMode: Text.Wrap
    }
    contentItem: Column {
        spacing: 12
        Text {
            objectName: "chooserMessage"
            width: parent.width
            text: "Ixo won't notice anything you do in these apps."
            font: Theme.sans(13)
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
        Rectangle {
            width: parent.width
            height: 300
            radius: 10
            color: Theme.field
            border.color: Theme.fieldBorder
            border.width: 1
            ListView {
                id: list
                objectName: "chooserList"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                model: root.apps.choices
                ScrollBar.vertical: ScrollBar {}
                delegate: Rectangle {
                    id: choice
                    required property var modelData
                    readonly property bool ticked: root.chosen[modelData.id] === true
                    objectName: "choice:" + modelData.id
                    width: ListView.view.width
                    height: 36
                    color: ticked ? Theme.selection : (area.containsMouse ? Theme.hover : "transparent")
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: modelData.name
                    Accessible.checked: ticked
                    Row {
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 10
                        Rectangle {
                            width: 16
                            height: 16
                            anchors.verticalCenter: parent.verticalCenter
                            radius: 4
                            color: choice.ticked ? Theme.ink : Theme.card
                            border.color: choice.ticked ? Theme.ink : Theme.fieldBorder
                            border.width: 1
                            Symbol {
                                anchors.centerIn: parent
                                visible: choice.ticked
                                name: "checkmark"
                                pointSize: 9
                                weight: Font.Bold
                                color: Theme.onInk
                            }
                        }
                        AppIcon {
                            width: 20
                            height: 20
                            anchors.verticalCenter: parent.verticalCenter
                            appId: choice.modelData.id
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            width: list.width - 90
                            text: choice.modelData.name
                            font: Theme.sans(13.5)
                            color: Theme.ink
                            elide: Text.ElideRight
                        }
                    }
                    MouseArea {
                        id: area
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: root.toggle(choice.modelData.id)
                    }
                }
            }
        }
    }
    footer: Item {
        implicitHeight: buttons.implicitHeight + 24
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 24
            spacing: 10
            FlowButton {
                objectName: "cancelChooser"
                kind: "secondary"
                compact: true
                text: "Cancel"
                onClicked: root.reject()
            }
            FlowButton {
                objectName: "neverWatch"
                kind: "primary"
                compact: true
                enabled: root.chosenCount > 0
                text: "Never Watch"
                onClicked: root.accept()
            }
        }
    }
}
