import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Ixo

// The settings sheet's General pane: the shortcut and the hang-up time, the wake phrase, what
// Ixo may do on its own, the listening chime, opening at login, and the version with its
// updates. Every control writes its setting at once; what it shows comes from `pane`, which the
// sheet makes anew each time it shows the pane.
Item {
    id: root

    required property GeneralPaneModel pane

    width: parent ? parent.width : 600
    implicitHeight: cards.implicitHeight

    // A change of the chime plays it while the pane is shown; showing the pane plays nothing.
    Connections {
        target: root.pane
        function onChimeChosen() { root.pane.playChosenChime() }
    }

    component PaneSwitch: FlowSwitch {
        opacity: enabled ? 1 : 0.5
    }

    Column {
        id: cards
        width: root.width
        spacing: 28

        SettingsCard {
            SettingsRow {
                objectName: "shortcutRow"
                title: "Shortcut"
                subtitle: root.pane.shortcutSubtitle
                FlowDropdown {
                    objectName: "triggerDropdown"
                    width: 236
                    options: root.pane.triggerOptions
                    selection: root.pane.trigger
                    onChosen: (value) => root.pane.trigger = value
                }
            }
            RowDivider {}
            SettingsRow {
                title: "Backup shortcut"
                subtitle: "Press Ctrl+Alt+Space. Works even before Accessibility is allowed."
                PaneSwitch {
                    objectName: "fallbackHotkeySwitch"
                    checked: root.pane.fallbackHotkey
                    onToggled: (on) => root.pane.fallbackHotkey = on
                }
            }
            RowDivider {}
            SettingsRow {
                title: "Hang up after"
                subtitle: "Ixo ends the conversation after this much silence."
                FlowDropdown {
                    objectName: "idleDropdown"
                    width: 160
                    options: root.pane.silenceOptions
                    selection: root.pane.idleTimeout
                    placeholder: root.pane.idlePlaceholder
                    onChosen: (value) => root.pane.idleTimeout = value
                }
            }
            RowDivider {}
            SettingsRow {
                title: "Your name"
                subtitle: "Ixo uses it when it talks to you and signs messages for you."
                FlowField {
                    objectName: "nameField"
                    width: 200
                    placeholder: "Your name"
                    text: root.pane.userName
                    onTextChanged: root.pane.userName = text
                }
            }
        }

        SettingsCard {
            title: "Hands-free"
            footer: "Pauses during calls, while your computer is locked and while you're talking to Ixo."
            SettingsRow {
                objectName: "wakeRow"
                title: "Listen for “Hey Ixo”"
                subtitle: root.pane.wakeSummary
                subtitleColor: Theme[root.pane.wakeColor]
                Row {
                    spacing: 10
                    FlowButton {
                        objectName: "allowWakeButton"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.pane.wakeNeedsPermission
                        kind: "secondary"
                        text: "Allow…"
                        onClicked: root.pane.allowWake()
                    }
                    PaneSwitch {
                        objectName: "wakeWordSwitch"
                        anchors.verticalCenter: parent.verticalCenter
                        checked: root.pane.wakeWord
                        onToggled: (on) => root.pane.wakeWord = on
                    }
                }
            }
            RowDivider {}
            SettingsRow {
                title: "Listen on battery"
                subtitle: "When this is off, Ixo listens only while your computer is plugged in."
                PaneSwitch {
                    objectName: "wakeOnBatterySwitch"
                    enabled: root.pane.wakeWord
                    checked: root.pane.wakeOnBattery
                    onToggled: (on) => root.pane.wakeOnBattery = on
                }
            }
        }

        SettingsCard {
            title: "Behaviour"
            SettingsRow {
                title: "Ask before risky actions"
                subtitle: "Ixo checks with you before sending, deleting or buying anything."
                PaneSwitch {
                    objectName: "confirmRiskySwitch"
                    checked: root.pane.confirmRisky
                    onToggled: (on) => root.pane.confirmRisky = on
                }
            }
            RowDivider {}
            SettingsRow {
                objectName: "signInRow"
                title: "Sign in for me"
                subtitle: root.pane.signInSubtitle
                PaneSwitch {
                    objectName: "autoSignInSwitch"
                    checked: root.pane.autoSignIn
                    onToggled: (on) => root.pane.autoSignIn = on
                }
            }
            RowDivider {}
            SettingsRow {
                title: "Ixo's pointer"
                subtitle: "While Ixo works, its own pointer, a green-and-cream checked dart, takes the place of yours, so it's plain who's moving it. Move the mouse and yours comes straight back."
                PaneSwitch {
                    objectName: "ixoPointerSwitch"
                    checked: root.pane.ixoPointer
                    onToggled: (on) => root.pane.ixoPointer = on
                }
            }
            RowDivider {}
            SettingsRow {
                title: "Listening chime"
                subtitle: "Play a soft sound when Ixo is ready to listen."
                PaneSwitch {
                    objectName: "playChimeSwitch"
                    checked: root.pane.playChime
                    onToggled: (on) => root.pane.playChime = on
                }
            }
            RowDivider {}
            SettingsRow {
                objectName: "chimeRow"
                title: "Chime"
                subtitle: root.pane.chimeSubtitle
                Row {
                    objectName: "chimeChooser"
                    spacing: 8
                    enabled: root.pane.playChime
                    opacity: enabled ? 1 : 0.5
                    FlowButton {
                        id: playButton
                        objectName: "playChimeButton"
                        anchors.verticalCenter: parent.verticalCenter
                        kind: "secondary"
                        icon: "play.fill"
                        Accessible.name: "Play the chime"
                        onClicked: root.pane.playChosenChime()
                        HoverHandler { id: playHover }
                        ToolTip.visible: playHover.hovered
                        ToolTip.text: "Play"
                        ToolTip.delay: 600
                    }
                    FlowDropdown {
                        objectName: "chimeDropdown"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 170
                        options: root.pane.chimeOptions
                        selection: root.pane.chime
                        onChosen: (value) => root.pane.chime = value
                    }
                }
            }
            RowDivider {}
            SettingsRow {
                title: "Open at login"
                subtitle: "Keep Ixo one double-tap away."
                PaneSwitch {
                    objectName: "launchAtLoginSwitch"
                    checked: root.pane.launchAtLogin
                    onToggled: (on) => root.pane.launchAtLogin = on
                }
            }
        }

        SettingsCard {
            title: "Updates"
            SettingsRow {
                objectName: "versionRow"
                title: root.pane.versionTitle
                subtitle: root.pane.updateSummary
                subtitleColor: Theme[root.pane.updateSummaryColor]
                Item {
                    id: updateAccessory
                    readonly property string shown: root.pane.updateAccessory
                    implicitWidth: updateButtons.implicitWidth
                    implicitHeight: updateButtons.implicitHeight
                    width: implicitWidth
                    height: implicitHeight
                    Row {
                        id: updateButtons
                        Spinner {
                            objectName: "updateProgress"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: updateAccessory.shown === "progress"
                        }
                        FlowButton {
                            objectName: "restartButton"
                            visible: updateAccessory.shown === "restart"
                            kind: "primary"
                            text: "Restart now"
                            onClicked: root.pane.restartNow()
                        }
                        FlowButton {
                            objectName: "downloadButton"
                            visible: updateAccessory.shown === "download"
                            kind: "primary"
                            text: "Download…"
                            onClicked: root.pane.download()
                        }
                        FlowButton {
                            objectName: "checkButton"
                            visible: updateAccessory.shown === "check"
                            enabled: root.pane.canCheck
                            kind: "secondary"
                            text: "Check now"
                            onClicked: root.pane.checkNow()
                        }
                    }
                }
            }
            RowDivider {}
            SettingsRow {
                title: "Update automatically"
                subtitle: "Ixo downloads new versions by itself and restarts into them when you're not using it."
                PaneSwitch {
                    objectName: "autoUpdateSwitch"
                    checked: root.pane.autoUpdate
                    onToggled: (on) => root.pane.autoUpdate = on
                }
            }
        }
    }

    // The small indeterminate progress ring of the update row. `spinning` false holds it still.
    component Spinner: Item {
        id: spinner
        property bool spinning: true
        implicitWidth: 16
        implicitHeight: 16
        width: 16
        height: 16
        onSpinningChanged: if (!spinning) ring.rotation = 0
        Shape {
            id: ring
            anchors.fill: parent
            ShapePath {
                strokeColor: Theme.secondaryText
                strokeWidth: 2
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                startX: 8; startY: 1
                PathArc { x: 1; y: 8; radiusX: 7; radiusY: 7; useLargeArc: true }
            }
            RotationAnimation on rotation {
                running: spinner.spinning && spinner.visible
                from: 0; to: 360; duration: 900
                loops: Animation.Infinite
            }
        }
    }
}
