import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ixo

// One automation of the Automations page. The header (icon, name, schedule line, live status,
// Run now or Stop, the on/off switch, the chevron) always shows the stored automation; a click
// on it outside the controls asks the page to open or close the row. Open, the editor below
// changes the row's draft: name, instruction, schedule, the two options; it lists the recent
// runs and ends with Save changes and Discard while edited, else Skip next run, and Delete….
Item {
    id: root

    // An AutomationRowModel.
    required property QtObject row
    // The schedule picker and its summary, given by whoever builds the row; the item made
    // gets the row's SchedulePickerModel in its `picker` property. None: the schedule's
    // summary alone.
    property Component scheduleEditor: null
    // The running spinner turns (pictures of the row hold it still).
    property bool animate: true
    signal toggle()
    signal deleteRequested()

    // A standard check box in the window's colours.
    component Check: CheckBox {
        font: Theme.sans(13)
        palette.windowText: Theme.ink
        palette.text: Theme.ink
        palette.base: Theme.field
        palette.light: Theme.hover
        palette.mid: Theme.fieldBorder
        palette.highlight: Theme.focus
    }

    width: parent ? parent.width : implicitWidth
    implicitHeight: column.implicitHeight
    height: implicitHeight

    Column {
        id: column
        width: root.width

        // ---- Header ----
        Item {
            id: header
            objectName: "header"
            width: parent.width
            implicitHeight: headerRow.implicitHeight + 32
            // A Tab stop, so the keyboard opens and closes the row as a click on it does.
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: root.row.name
            Accessible.onPressAction: root.toggle()
            Keys.onReturnPressed: root.toggle()
            Keys.onSpacePressed: root.toggle()

            MouseArea {
                objectName: "headerArea"
                anchors.fill: parent
                onClicked: root.toggle()
            }
            FocusRing {
                controlRadius: 10
                visible: header.activeFocus
            }

            RowLayout {
                id: headerRow
                y: 16
                width: parent.width
                spacing: 14

                Item {
                    objectName: "icon"
                    Layout.preferredWidth: 34
                    Layout.preferredHeight: 34
                    Layout.alignment: Qt.AlignVCenter
                    AppIconView {
                        anchors.fill: parent
                        visible: root.row.iconApp !== ""
                        appName: root.row.iconApp
                    }
                    Rectangle {
                        objectName: "clockIcon"
                        anchors.fill: parent
                        visible: root.row.iconApp === ""
                        radius: width / 2
                        readonly property color tint: root.row.enabled ? Theme.accent : Theme.tertiaryText
                        color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
                        Symbol {
                            anchors.centerIn: parent
                            name: "clock.arrow.circlepath"
                            pointSize: 14
                            weight: Font.DemiBold
                            color: parent.tint
                        }
                    }
                }

                Column {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 3
                    Text {
                        objectName: "name"
                        width: parent.width
                        text: root.row.name
                        font: Theme.sans(14.5, Font.DemiBold)
                        color: root.row.enabled ? Theme.ink : Theme.secondaryText
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "scheduleLine"
                        width: parent.width
                        text: root.row.scheduleLine
                        font: Theme.sans(12.5)
                        color: Theme.secondaryText
                        elide: Text.ElideRight
                    }
                    Row {
                        objectName: "running"
                        visible: root.row.status === "running"
                        spacing: 6
                        // A small spinner: a faint ring with a dot going round it.
                        Item {
                            id: spinner
                            objectName: "spinner"
                            width: 12; height: 12
                            anchors.verticalCenter: parent.verticalCenter
                            Rectangle {
                                anchors.fill: parent
                                radius: width / 2
                                color: "transparent"
                                border.width: 1.8
                                border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.25)
                            }
                            Rectangle {
                                x: (parent.width - width) / 2
                                width: 3.6; height: 3.6; radius: 1.8
                                color: Theme.accent
                            }
                            RotationAnimator on rotation {
                                from: 0; to: 360
                                duration: 900
                                loops: Animation.Infinite
                                running: spinner.visible && root.animate
                            }
                        }
                        Text {
                            text: root.row.statusText
                            font: Theme.sans(12.5, Font.Medium)
                            color: Theme.accent
                        }
                    }
                    Row {
                        objectName: "waiting"
                        visible: root.row.status === "waiting"
                        spacing: 5
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "hourglass"
                            pointSize: 12
                            weight: Font.Medium
                            color: Theme.warning
                        }
                        Text {
                            text: root.row.statusText
                            font: Theme.sans(12.5, Font.Medium)
                            color: Theme.warning
                        }
                    }
                    Loader {
                        objectName: "lastRun"
                        width: parent.width
                        active: root.row.status === "run"
                        visible: active
                        sourceComponent: RunLine {
                            width: parent ? parent.width : 0
                            run: root.row.statusRun
                            compact: true
                        }
                    }
                }

                FlowButton {
                    objectName: "stopButton"
                    visible: root.row.running
                    Layout.alignment: Qt.AlignVCenter
                    kind: "destructive"
                    compact: true
                    text: "Stop"
                    onClicked: root.row.stop()
                }
                FlowButton {
                    objectName: "runNowButton"
                    visible: !root.row.running
                    enabled: root.row.runNowEnabled
                    Layout.alignment: Qt.AlignVCenter
                    kind: "secondary"
                    compact: true
                    text: "Run now"
                    ToolTip.visible: hovering
                    ToolTip.delay: 600
                    ToolTip.text: "Ixo does it straight away"
                    onClicked: root.row.runNow()
                }
                FlowSwitch {
                    objectName: "enabledSwitch"
                    Layout.alignment: Qt.AlignVCenter
                    checked: root.row.enabled
                    Accessible.name: root.row.name
                    onToggled: (value) => root.row.setEnabled(value)
                    HoverHandler { id: switchHover }
                    ToolTip.visible: switchHover.hovered
                    ToolTip.delay: 600
                    ToolTip.text: root.row.switchTip
                }
                Symbol {
                    objectName: "chevron"
                    Layout.alignment: Qt.AlignVCenter
                    name: "chevron.down"
                    pointSize: 11
                    weight: Font.Bold
                    color: Theme.tertiaryText
                    rotation: root.row.expanded ? 180 : 0
                    Behavior on rotation { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
                }
            }
        }

        // ---- Editor ----
        Item {
            id: editorBox
            objectName: "editor"
            width: parent.width
            visible: root.row.expanded || opacity > 0
            opacity: root.row.expanded ? 1 : 0
            height: root.row.expanded ? editor.implicitHeight + 18 : 0
            clip: true
            Behavior on opacity { NumberAnimation { duration: 220; easing.type: Easing.OutQuad } }

            Column {
                id: editor
                width: parent.width
                spacing: 18
                y: root.row.expanded ? 0 : -12
                Behavior on y { NumberAnimation { duration: 260; easing.type: Easing.OutQuad } }

                Column {
                    width: parent.width
                    spacing: 8
                    AutomationLabel { text: "Name" }
                    FlowField {
                        objectName: "nameField"
                        width: parent.width
                        placeholder: "Name"
                        text: root.row.draftName
                        onTextChanged: if (text !== root.row.draftName) root.row.draftName = text
                    }
                }
                Column {
                    width: parent.width
                    spacing: 8
                    AutomationLabel {
                        objectName: "instructionLabel"
                        text: root.row.instructionLabel
                    }
                    AutomationTextBox {
                        objectName: "instructionBox"
                        width: parent.width
                        minHeight: 60
                        placeholder: root.row.instructionPlaceholder
                        text: root.row.draftInstruction
                        onTextChanged: if (text !== root.row.draftInstruction) root.row.draftInstruction = text
                    }
                }
                Column {
                    width: parent.width
                    spacing: 12
                    AutomationLabel { text: "When" }
                    // The schedule picker with its summary.
                    Loader {
                        objectName: "scheduleSlot"
                        width: parent.width
                        active: root.scheduleEditor !== null && editorBox.visible
                        visible: active
                        sourceComponent: root.scheduleEditor
                        onLoaded: if (item.hasOwnProperty("picker")) item.picker = root.row.schedule
                    }
                    Text {
                        objectName: "scheduleSummary"
                        visible: root.scheduleEditor === null
                        width: parent.width
                        text: root.row.schedule.summaryText
                        font: Theme.sans(12.5)
                        color: root.row.schedule.summaryWarns ? Theme.warning : Theme.secondaryText
                        wrapMode: Text.Wrap
                    }
                }
                Flow {
                    width: parent.width
                    spacing: 18
                    Check {
                        objectName: "waitCheck"
                        text: "Wait until I'm not using the computer"
                        checked: root.row.draftWaitUntilIdle
                        onToggled: root.row.draftWaitUntilIdle = checked
                    }
                    Check {
                        objectName: "riskyCheck"
                        text: "Can send, submit or buy without asking"
                        checked: root.row.draftAllowRisky
                        onToggled: root.row.draftAllowRisky = checked
                    }
                }
                Column {
                    objectName: "history"
                    visible: root.row.runs.length > 0
                    width: parent.width
                    spacing: 9
                    AutomationLabel { text: "Recent runs" }
                    Repeater {
                        model: root.row.runs
                        delegate: RunLine {
                            required property var modelData
                            width: parent ? parent.width : 0
                            run: modelData
                        }
                    }
                }
                Item {
                    objectName: "footer"
                    width: parent.width
                    implicitHeight: 36
                    height: implicitHeight
                    Row {
                        spacing: 10
                        opacity: root.row.dirty ? 1 : 0
                        visible: opacity > 0
                        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
                        FlowButton {
                            objectName: "saveButton"
                            enabled: root.row.dirty
                            kind: "primary"
                            text: "Save changes"
                            onClicked: root.row.save()
                        }
                        FlowButton {
                            objectName: "discardButton"
                            enabled: root.row.dirty
                            kind: "secondary"
                            text: "Discard"
                            onClicked: root.row.discard()
                        }
                    }
                    FlowButton {
                        objectName: "skipButton"
                        opacity: root.row.showSkip ? 1 : 0
                        visible: opacity > 0
                        enabled: root.row.showSkip
                        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
                        kind: "secondary"
                        text: "Skip next run"
                        onClicked: root.row.skip()
                    }
                    FlowButton {
                        objectName: "deleteButton"
                        anchors.right: parent.right
                        kind: "destructive"
                        text: "Delete\u2026"
                        onClicked: root.deleteRequested()
                    }
                }
            }
        }
    }
}
