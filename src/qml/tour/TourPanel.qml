import QtQuick
import Ixo

// The welcome tour inside the island's dark surface: the page of the current step, with the
// step counter at the top trailing corner. Every step is a new page, also from one grant to
// the next, sliding up a little as it fades in while the page it replaces fades out.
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
        implicitHeight: root.current ? root.current.implicitHeight : 0
        height: implicitHeight

        // The current step's page; first, so that assistive tools meet it before a leaving one.
        Item {
            id: pages
            width: parent.width
        }
        // The pages of earlier steps while they fade out, over the new one but taking no input.
        Item {
            id: leaving
            width: parent.width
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

    // The slot of the current step's page.
    property Item current: null
    // The slot of the next step's page while it is made between frames; the current page stays
    // until the next is whole.
    property Item coming: null

    Component.onCompleted: root.replacePage()
    // A new step replaces the page even when the page is of the same kind.
    Connections {
        target: root.panel
        // The shown page keeps the words and controls of its step while it fades out: the new
        // step's come with its own page.
        function onStepLeaving() { if (root.current) root.current.freeze() }
        function onStepChanged() { root.replacePage() }
    }

    function replacePage() {
        if (root.coming) root.coming.destroy()
        const page = root.pageFor(root.panel.page)
        root.coming = page ? slot.createObject(pages, { page: page }) : null
        if (!root.coming) {
            if (root.current) root.current.leave(leaving)
            root.current = null
        } else if (root.coming.made) {
            root.arrive(root.coming)
        }
    }

    function arrive(entry) {
        if (entry !== root.coming) return
        root.coming = null
        if (root.current) root.current.leave(leaving)
        root.current = entry
        root.panel.pageShown()
    }

    // Every text under `item` keeps the words it shows now, its binding dropped.
    function keepTexts(item) {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            if (typeof child.text === "string" && child.font !== undefined) child.text = child.text
            root.keepTexts(child)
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

    // One step's page. It slides up a little as it fades in; replaced, it only fades out,
    // taking no input meanwhile, and goes once it has faded.
    Component {
        id: slot
        Item {
            id: entry
            property Component page
            property bool gone: false
            readonly property bool made: content.status === Loader.Ready
            readonly property bool shown: root.current === entry

            objectName: gone ? "ixo.tour.leavingPage"
                             : shown ? "ixo.tour.page" : "ixo.tour.comingPage"
            width: parent ? parent.width : 0
            implicitHeight: content.height
            visible: made
            opacity: 0
            y: 8

            Loader {
                id: content
                width: parent.width
                enabled: !entry.gone
                // Made between frames, a few ms at a time.
                asynchronous: true
                sourceComponent: entry.page
                onLoaded: root.arrive(entry)
            }
            ParallelAnimation {
                running: entry.shown && !entry.gone
                NumberAnimation {
                    target: entry
                    property: "y"
                    to: 0
                    duration: 420
                    easing.type: Easing.OutCubic
                }
                NumberAnimation {
                    target: entry
                    property: "opacity"
                    to: 1
                    duration: 300
                    easing.type: Easing.OutCubic
                }
            }
            NumberAnimation {
                id: fadeOut
                target: entry
                property: "opacity"
                to: 0
                duration: 300
                easing.type: Easing.OutCubic
                onFinished: entry.destroy()
            }

            // From now on the page reads the panel as it is this moment, not the tour.
            function freeze() {
                root.keepTexts(entry)
                if (content.item) content.item.panel = root.panel.frozen(entry)
            }

            function leave(into) {
                entry.gone = true
                entry.parent = into
                fadeOut.start()
            }
        }
    }

    Component { id: welcome; WelcomePage { panel: root.panel } }
    Component { id: signIn; SignInPage { panel: root.panel } }
    Component { id: permission; PermissionPage { panel: root.panel } }
    Component { id: shortcut; ShortcutPage { panel: root.panel } }
    Component { id: tryIt; TryItPage { panel: root.panel } }
    Component { id: done; DonePage { panel: root.panel } }
}
