import QtQuick
import QtQuick.Controls
import Ixo

// The window's content below the toolbar: the sign-in view while signed out; otherwise the
// sidebar and the panel with the current page. The pages come from the page slots, which stay
// empty (the page header alone) until their pages exist.
Item {
    id: view
    objectName: "ixo.mainView"
    required property WindowHost host
    required property QtObject mainView
    required property QtObject router
    // The sign-in view, shown while signed out.
    property Component signInView: null
    // What each page's slot shows under its header; none: the header alone.
    property Component homePage: null
    property Component workflowsPage: null
    property Component automationsPage: null
    property Component memoryPage: null

    Loader {
        id: signIn
        objectName: "ixo.signInSlot"
        anchors.fill: parent
        active: !view.mainView.signedIn
        // Made between frames: the window shows its toolbar first.
        asynchronous: true
        opacity: active ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.OutQuad } }
        sourceComponent: view.signInView
    }

    Item {
        id: pages
        anchors.fill: parent
        visible: opacity > 0
        opacity: view.mainView.signedIn ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.OutQuad } }

        Sidebar {
            id: sidebar
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            host: view.host
            mainView: view.mainView
            router: view.router
        }

        // Black at 3 %, radius 8, 2 down.
        BoxShadow {
            x: panel.x - reach
            y: panel.y - reach + 2
            width: panel.width + 2 * reach
            height: panel.height + 2 * reach
            cornerRadius: panel.radius
            shadowRadius: 8
            color: Qt.rgba(0, 0, 0, 0.03)
        }

        Rectangle {
            id: panel
            objectName: "ixo.contentPanel"
            anchors.left: sidebar.right
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.rightMargin: 8
            anchors.bottomMargin: 8
            radius: 12
            color: Theme.panel
            border.color: Theme.panelBorder
            border.width: 1
            clip: true

            Flickable {
                id: scroller
                anchors.fill: parent
                anchors.margins: 1
                contentWidth: width
                contentHeight: column.y + column.height + 48
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                FocusFollower { flickable: scroller }

                Column {
                    id: column
                    objectName: "ixo.pageColumn"
                    width: Math.min(760, scroller.width - 96)
                    x: (scroller.width - width) / 2
                    y: 40
                    spacing: 30

                    // A new page opens at its top, not where the page before was scrolled
                    // to, and rises 6 points into place as it fades in.
                    Connections {
                        target: view.host
                        function onPageChanged() {
                            scroller.cancelFlick()
                            scroller.contentY = 0
                            arrival.restart()
                        }
                    }
                    ParallelAnimation {
                        id: arrival
                        NumberAnimation {
                            target: column; property: "opacity"; from: 0; to: 1
                            duration: 200; easing.type: Easing.OutQuad
                        }
                        NumberAnimation {
                            target: column; property: "y"; from: 46; to: 40
                            duration: 200; easing.type: Easing.OutQuad
                        }
                    }

                    PageHeader {
                        objectName: "ixo.pageHeader"
                        visible: view.host.page !== Navigation.Home
                        width: parent.width
                        title: view.host.pageTitle(view.host.page)
                        subtitle: view.host.pageSubtitle(view.host.page)
                    }
                    Loader {
                        objectName: "ixo.pageSlot." + view.host.pageRawValue(view.host.page)
                        width: parent.width
                        // Signed out the pages are hidden under the sign-in view: none is made.
                        active: view.mainView.signedIn
                        // Made between frames, a few ms at a time; a loader hands over its item
                        // before the item's children and bindings are done, so the page shows
                        // once it is whole.
                        asynchronous: true
                        visible: status === Loader.Ready
                        sourceComponent: [view.homePage, view.workflowsPage,
                                          view.automationsPage, view.memoryPage][view.host.page]
                    }
                }
            }
        }
    }
}
