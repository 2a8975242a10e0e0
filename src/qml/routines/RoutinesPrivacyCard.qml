import QtQuick
import QtQuick.Controls
import Ixo

// Every control of routine noticing in the data and privacy pane: the switch (turning on goes
// through the explanation of what is noted and what never is, as on the routines card; turning
// off deletes the activity log), pausing and resuming, the
// apps never watched, the browsers that still need access, what was recorded with its review
// and folder, and deleting it all after a confirmation.
Item {
    id: root

    required property RoutinesPrivacyCardModel card
    required property IgnoredAppsModel ignoredApps
    required property ActivityReviewModel review

    width: parent ? parent.width : 600
    implicitHeight: settingsCard.implicitHeight

    Component.onCompleted: card.shown()

    SettingsCard {
        id: settingsCard
        width: root.width
        title: "Routines"
        footer: "Noticing pauses while you're talking to Ixo and while your computer is locked. Turning it off deletes the activity log."

        SettingsRow {
            objectName: "noticeRow"
            title: "Notice my routines"
            subtitle: root.card.summary
            subtitleColor: Theme.secondaryText
            FlowSwitch {
                objectName: "noticeSwitch"
                checked: root.card.switchOn
                Accessible.name: "Notice my routines"
                onToggled: (on) => root.card.setSwitch(on)
            }
        }

        Column {
            objectName: "explanationSlot"
            visible: root.card.showExplanation
            width: parent.width
            RowDivider {}
            Loader {
                width: parent.width
                active: root.card.showExplanation
                sourceComponent: RoutinesTurnOn {
                    onCancel: root.card.closeExplanation()
                    onTurnOn: root.card.turnOn()
                }
            }
        }

        Column {
            objectName: "noticingRows"
            visible: root.card.noticing
            width: parent.width

            RowDivider {}
            SettingsRow {
                objectName: "pauseRow"
                title: root.card.pauseTitle
                subtitle: root.card.pauseSubtitle
                subtitleColor: Theme.secondaryText
                Row {
                    spacing: 8
                    FlowButton {
                        objectName: "resumeButton"
                        visible: root.card.paused
                        kind: "primary"
                        compact: true
                        text: "Resume"
                        onClicked: root.card.resume()
                    }
                    FlowButton {
                        objectName: "hourButton"
                        visible: !root.card.paused
                        kind: "secondary"
                        compact: true
                        text: "For an hour"
                        onClicked: root.card.pauseForAnHour()
                    }
                    FlowButton {
                        objectName: "tomorrowButton"
                        visible: !root.card.paused
                        kind: "secondary"
                        compact: true
                        text: "Until tomorrow"
                        onClicked: root.card.pauseUntilTomorrow()
                    }
                }
            }

            RowDivider {}
            IgnoredAppsRow {
                apps: root.ignoredApps
            }

            Repeater {
                model: root.card.browsers
                delegate: Column {
                    required property var modelData
                    objectName: "browser:" + modelData.id
                    width: parent ? parent.width : 0
                    RowDivider {}
                    BrowserAccessRow {
                        browser: parent.modelData
                        onAllow: (id) => root.card.allow(id)
                    }
                }
            }

            RowDivider {}
            SettingsRow {
                objectName: "noticedRow"
                title: "What Ixo has noticed"
                subtitle: root.card.recordedText
                subtitleColor: Theme.secondaryText
                Row {
                    spacing: 8
                    FlowButton {
                        objectName: "reviewButton"
                        kind: "secondary"
                        compact: true
                        text: root.card.reviewButton
                        onClicked: root.card.toggleReview()
                    }
                    FlowButton {
                        objectName: "showFolderButton"
                        kind: "secondary"
                        compact: true
                        text: "Show in Files"
                        onClicked: root.card.showActivityFolder()
                    }
                }
            }
            Item {
                objectName: "reviewSlot"
                visible: root.card.reviewing
                width: parent.width
                height: visible ? reviewView.height + 16 : 0
                opacity: visible ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 200 } }
                ActivityReview {
                    id: reviewView
                    objectName: "activityReview"
                    width: parent.width
                    review: root.review
                }
            }

            RowDivider {}
            SettingsRow {
                objectName: "deleteRow"
                title: "Delete what Ixo noticed"
                subtitle: "The activity log, and the suggestions you haven't set up."
                subtitleColor: Theme.secondaryText
                FlowButton {
                    objectName: "deleteButton"
                    kind: "destructive"
                    compact: true
                    text: "Delete\u2026"
                    onClicked: root.card.askToDelete()
                }
            }
        }
    }

    // Deleting asks first; only "Delete" deletes, any other way out keeps everything.
    Connections {
        target: root.card
        function onChanged() {
            if (root.card.confirmingDelete && !confirm.visible) confirm.open()
            else if (!root.card.confirmingDelete && confirm.visible) confirm.close()
        }
    }
    Dialog {
        id: confirm
        objectName: "deleteDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        title: "Delete what Ixo noticed?"
        padding: 24
        topPadding: 14
        onClosed: root.card.cancelDelete()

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
            text: confirm.title
            font: Theme.sans(15, Font.DemiBold)
            color: Theme.ink
            wrapMode: Text.Wrap
        }
        contentItem: Text {
            objectName: "deleteMessage"
            text: "This deletes the activity log on this computer and the routines you haven't set up. Workflows you've set up stay."
            font: Theme.sans(13)
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
        footer: Item {
            implicitHeight: buttons.implicitHeight + 24
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.rightMargin: 24
                spacing: 10
                FlowButton {
                    objectName: "cancelDelete"
                    kind: "secondary"
                    compact: true
                    text: "Cancel"
                    onClicked: confirm.close()
                }
                FlowButton {
                    objectName: "confirmDelete"
                    kind: "destructive"
                    compact: true
                    text: "Delete"
                    onClicked: root.card.confirmDelete()
                }
            }
        }
    }
}
