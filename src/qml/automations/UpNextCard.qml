import QtQuick
import Ixo

// The home page's card of the automation that runs next, with a way to the Automations page.
// Takes no room at all while nothing is scheduled.
SettingsCard {
    id: root

    // An UpNextCardModel.
    required property QtObject card
    signal open()

    visible: card.shown
    height: visible ? implicitHeight : 0

    SettingsRow {
        objectName: "upNextRow"
        title: root.card.title
        subtitle: root.card.subtitle
        subtitleColor: Theme.secondaryText
        icon: "clock.arrow.circlepath"
        iconTint: Theme.accent
        FlowButton {
            objectName: "automationsButton"
            kind: "secondary"
            compact: true
            text: "Automations"
            onClicked: root.open()
        }
    }
}
