import QtQuick
import Ixo

// The settings sheet's Data and privacy pane: what leaves the computer with the reports switch,
// the routines card, where each stored file lives with "Show in Files", and erasing the memory
// after a confirmation. The sheet makes its model anew each time it shows the pane.
Item {
    id: root

    required property PrivacyPaneModel pane

    width: parent ? parent.width : 600
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: 28

        SettingsCard {
            objectName: "leavingCard"
            title: "What leaves your computer"
            // A fixed count, so the rows (and the switch's slide) stay while their texts change.
            Repeater {
                model: 8
                delegate: Column {
                    id: leavingRow
                    required property int index
                    readonly property var row: root.pane.leaving[index]
                    width: parent ? parent.width : 0
                    RowDivider { visible: leavingRow.index > 0 }
                    SettingsRow {
                        objectName: "leaving:" + leavingRow.index
                        title: leavingRow.row.title
                        subtitle: leavingRow.row.subtitle
                        icon: leavingRow.row.icon
                        iconTint: Theme.accent
                        FlowSwitch {
                            objectName: "reportsSwitch"
                            visible: leavingRow.index === 7
                            checked: root.pane.sendReports
                            Accessible.name: "Crash and error reports"
                            onToggled: (on) => root.pane.sendReports = on
                        }
                    }
                }
            }
        }

        Loader {
            objectName: "routinesCardSlot"
            width: parent.width
            active: root.pane.routinesCard !== null
            visible: active
            sourceComponent: RoutinesPrivacyCard {
                card: root.pane.routinesCard
                ignoredApps: root.pane.ignoredApps
                review: root.pane.review
            }
        }

        SettingsCard {
            objectName: "storedCard"
            title: "Stored on this computer"
            Repeater {
                model: 6
                delegate: Column {
                    id: storedRow
                    required property int index
                    readonly property var row: root.pane.stored[index]
                    readonly property bool erase: row.key === "erase"
                    width: parent ? parent.width : 0
                    RowDivider { visible: storedRow.index > 0 }
                    SettingsRow {
                        objectName: "stored:" + storedRow.row.key
                        title: storedRow.row.title
                        subtitle: storedRow.row.subtitle
                        FlowButton {
                            objectName: storedRow.erase ? "eraseButton" : "show:" + storedRow.row.key
                            kind: storedRow.erase ? "destructive" : "secondary"
                            text: storedRow.erase ? "Erase\u2026" : "Show in Files"
                            onClicked: storedRow.erase ? root.pane.askToErase()
                                                       : root.pane.show(storedRow.row.key)
                        }
                    }
                }
            }
        }
    }

    EraseConfirmation {
        title: root.pane.eraseTitle
        message: root.pane.eraseMessage
        wanted: root.pane.confirmingErase
        onErase: root.pane.confirmErase()
        onDismissed: root.pane.cancelErase()
    }
}
