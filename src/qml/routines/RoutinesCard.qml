import QtQuick
import QtQuick.Controls
import Ixo

// The routines card of the Workflows page. While noticing is off: the invitation, and on
// request the explanation with "Turn on". While it is on: the suggestions with the state of
// noticing and its controls, the browsers that need permission, the tasks being watched and
// the suggestions Ixo passed on. `card` is made by the page each time it shows the card.
Column {
    id: root

    required property RoutinesCardModel card

    width: parent ? parent.width : implicitWidth
    spacing: 28

    Component.onCompleted: {
        card.shown()
        if (card.noticing) card.noticedShown()
    }
    Connections {
        target: root.card
        property bool wasNoticing: root.card.noticing
        function onChanged() {
            if (root.card.noticing && !wasNoticing) root.card.noticedShown()
            wasNoticing = root.card.noticing
        }
    }

    // ---- Noticing off: the invitation ----
    SettingsCard {
        objectName: "invitation"
        visible: !root.card.noticing
        footer: root.card.invitationFooter

        SettingsRow {
            icon: "sparkle.magnifyingglass"
            iconTint: Theme.accent
            title: "Let Ixo notice your routines"
            subtitle: "Ixo spots the tasks you do again and again, and offers to take them over. "
                      + "Then you just ask."
            FlowButton {
                objectName: "turnOnEllipsis"
                visible: !root.card.explaining
                text: "Turn on\u2026"
                kind: "primary"
                onClicked: root.card.explain()
            }
        }
        RoutinesTurnOn {
            objectName: "explanation"
            visible: root.card.explaining
            onCancel: root.card.cancelExplanation()
            onTurnOn: root.card.turnOn()
        }
    }

    // ---- Noticing on: suggestions, status, browsers ----
    SettingsCard {
        objectName: "suggestionsCard"
        visible: root.card.noticing
        title: root.card.suggestionsTitle
        footer: "Noticing stays on this computer, pauses while you talk to Ixo, and never records "
                + "what you type or your screen."

        Repeater {
            model: root.card.suggestions
            delegate: Column {
                required property var modelData
                required property int index
                width: parent ? parent.width : 0
                RowDivider { objectName: "suggestionDivider"; visible: index > 0 }
                RoutineRow { objectName: "suggestionRow"; row: modelData; actions: root.card }
            }
        }
        RowDivider {
            objectName: "statusDivider"
            visible: root.card.suggestions.length > 0
        }
        SettingsRow {
            objectName: "status"
            icon: root.card.statusIcon
            iconTint: Theme[root.card.statusTint]
            title: root.card.statusTitle
            subtitle: root.card.statusSubtitle

            Row {
                spacing: 8
                FlowButton {
                    objectName: "resume"
                    visible: root.card.statusAccessory === "resume"
                    text: "Resume"
                    kind: "primary"
                    compact: true
                    onClicked: root.card.resume()
                }
                FlowButton {
                    objectName: "allow"
                    visible: root.card.statusAccessory === "allow"
                    text: "Allow\u2026"
                    kind: "primary"
                    compact: true
                    onClicked: root.card.allowAccessibility()
                }
                FlowButton {
                    objectName: "lookNow"
                    visible: root.card.statusAccessory === "controls" && root.card.lookNowShown
                    enabled: root.card.lookNowEnabled
                    text: "Look now"
                    kind: "secondary"
                    compact: true
                    onClicked: root.card.lookNow()
                }
                FlowButton {
                    objectName: "pause"
                    visible: root.card.statusAccessory === "controls"
                    text: "Pause"
                    kind: "secondary"
                    compact: true
                    ToolTip.visible: hovering
                    ToolTip.delay: 600
                    ToolTip.text: "Stop noticing for an hour"
                    onClicked: root.card.pause()
                }
                FlowButton {
                    objectName: "privacy"
                    visible: root.card.statusAccessory === "controls"
                    text: "Privacy\u2026"
                    kind: "secondary"
                    compact: true
                    onClicked: root.card.privacy()
                }
            }
        }
        Repeater {
            model: root.card.browsers
            delegate: Column {
                required property var modelData
                width: parent ? parent.width : 0
                RowDivider { objectName: "browserDivider" }
                BrowserAccessRow {
                    browser: parent.modelData
                    onAllow: (id) => root.card.allowBrowser(id)
                }
            }
        }
    }

    WatchingCard {
        objectName: "watching"
        visible: root.card.noticing && root.card.patterns.length > 0
        heading: root.card.watchingTitle
        patterns: root.card.patterns
    }

    PassedCard {
        objectName: "passed"
        visible: root.card.noticing && root.card.passed.length > 0
        card: root.card
    }
}
