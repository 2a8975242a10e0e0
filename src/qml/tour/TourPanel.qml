import QtQuick
import Ixo

// The welcome tour inside the island's dark surface: the page of the current step, with the
// step counter at the top trailing corner. Every step is a new page, also from one grant to
// the next, sliding up a little as it fades in.
Item {
    id: root

    required property TourPanelModel panel

    implicitWidth: panel.width
    implicitHeight: holder.implicitHeight + 2 + 22
    width: panel.width

    Item {
        id: holder
        x: 26
        y: 2
        width: root.width - 52
        implicitHeight: loader.item ? loader.item.implicitHeight : 0
        height: implicitHeight

        Loader {
            id: loader
            width: parent.width
            Component.onCompleted: sourceComponent = root.pageFor(root.panel.page)
            onLoaded: {
                item.opacity = 0
                item.y = 8
                arrive.restart()
                root.panel.pageShown()
            }
        }
        ParallelAnimation {
            id: arrive
            NumberAnimation {
                target: loader.item
                property: "y"
                to: 0
                duration: 420
                easing.type: Easing.OutCubic
            }
            NumberAnimation {
                target: loader.item
                property: "opacity"
                to: 1
                duration: 300
                easing.type: Easing.OutCubic
            }
        }
    }

    DigitsText {
        objectName: "ixo.tour.counter"
        visible: text.length > 0
        anchors.right: parent.right
        anchors.rightMargin: 24
        y: 10
        text: root.panel.counter
        color: root.panel.white(0.32)
        font: root.panel.sans(11.5, Font.Medium)
    }

    // A new step replaces the page even when the page is of the same kind.
    Connections {
        target: root.panel
        function onStepChanged() {
            loader.sourceComponent = undefined
            loader.sourceComponent = root.pageFor(root.panel.page)
        }
    }

    function pageFor(page) {
        switch (page) {
        case "welcome": return welcome
        case "signIn": return signIn
        case "permission": return permission
        case "shortcut": return shortcut
        case "tryIt": return tryIt
        case "done": return done
        }
        return null
    }

    Component { id: welcome; WelcomePage { panel: root.panel } }
    Component { id: signIn; SignInPage { panel: root.panel } }
    Component { id: permission; PermissionPage { panel: root.panel } }
    Component { id: shortcut; ShortcutPage { panel: root.panel } }
    Component { id: tryIt; TryItPage { panel: root.panel } }
    Component { id: done; DonePage { panel: root.panel } }
}
