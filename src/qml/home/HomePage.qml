import QtQuick
import Ixo

// The home page: the greeting with the three figures (side by side when they fit, else the
// figures under the greeting), the first steps while any is undone, the card that says how to
// start, the automation that runs next, routine noticing and the recent conversations.
Column {
    id: root

    required property HomePageModel page

    width: parent ? parent.width : 760
    spacing: 32

    // The header is laid out in the model from measured widths.
    Binding {
        target: root.page
        property: "availableWidth"
        value: root.width
    }

    Item {
        id: header
        objectName: "header"
        readonly property bool oneLine: root.page.headerOnOneLine
        width: root.width
        height: oneLine ? Math.max(greeting.height, pills.height)
                        : greeting.height + 14 + pills.height

        Text {
            id: greeting
            objectName: "greeting"
            y: header.oneLine ? (header.height - height) / 2 : 0
            text: root.page.greeting
            font: Theme.serif(36)
            color: Theme.ink
            wrapMode: Text.NoWrap
        }
        Row {
            id: pills
            objectName: "stats"
            x: header.oneLine ? header.width - width : 0
            y: header.oneLine ? (header.height - height) / 2 : greeting.height + 14
            spacing: 8
            Repeater {
                model: root.page.stats
                StatPill {
                    required property var modelData
                    objectName: "stat"
                    icon: modelData.icon
                    text: modelData.text
                }
            }
        }
    }

    SetupCard {
        objectName: "setupCard"
        visible: root.page.setupShown
        items: root.page.setupItems
        progress: root.page.setupProgress
        onAct: id => root.page.runSetup(id)
    }

    HeroCard {
        objectName: "heroCard"
        headline: root.page.heroHeadline
        onTalk: root.page.talk()
        onTeach: root.page.teach()
    }

    Loader {
        objectName: "upNextSlot"
        width: root.width
        active: root.page.upNext !== null
        visible: active && root.page.upNext.shown
        sourceComponent: UpNextCard {
            width: root.width
            card: root.page.upNext
            onOpen: root.page.openAutomations()
        }
    }

    Loader {
        objectName: "routinesSlot"
        width: root.width
        active: root.page.routinesCard !== null
        visible: active && root.page.routinesCard.state !== "none"
        sourceComponent: HomeRoutinesCard {
            width: root.width
            home: root.page.routinesCard
        }
    }

    ActivityList {
        objectName: "activityList"
        list: root.page.activity
    }
}
