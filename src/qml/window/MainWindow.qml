import QtQuick
import Ixo

// The main window's whole content: the main view under the toolbar row, and over both, while
// a pane is open, the settings sheet. The toolbar stays above the sheet's backdrop so its talk
// button keeps working while the sheet is open.
Rectangle {
    id: window
    objectName: "ixo.window"
    required property WindowHost host
    required property QtObject toolbar
    required property QtObject mainView
    required property QtObject router

    // Set by the window once the rest of the content is made. The settings sheet waits for it,
    // so a window opened on a pane makes the sheet at once in a turn of its own: made between
    // frames with the rest, its segmented markers and the open entry's highlight would glide
    // into place from where they were before the layout.
    property bool contentMade: false

    color: Theme.canvas

    // What last had the keyboard's focus while no sheet was there, given back when the sheet
    // closes. Not while one is: closing it disables what had the focus, and the focus moves on
    // by itself.
    property Item focusOutsideSheet: null
    // The last control of the sheet or the toolbar that had the focus while the sheet shows.
    property Item focusOverSheet: null
    readonly property Item focusNow: Window.window ? Window.window.activeFocusItem : null
    onFocusNowChanged: {
        if (!focusNow) return
        if (!window.mainView.sheetShown) {
            if (!sheet.active) focusOutsideSheet = focusNow
            focusOverSheet = null
            return
        }
        if (!window.holds(content, focusNow)) {
            focusOverSheet = focusNow
            return
        }
        // Only what Tab lands on: the views below set their own focus as they are made.
        if (!focusNow.activeFocusOnTab) return
        // Behind the sheet's backdrop nothing takes a click, so nothing there keeps the focus:
        // it goes on, the way it was going, to the next control over the backdrop.
        const forward = !focusOverSheet || focusOverSheet.nextItemInFocusChain(true) === focusNow
        let next = focusNow
        let steps = 0
        do {
            next = next.nextItemInFocusChain(forward)
        } while (next && next !== focusNow && window.holds(content, next) && ++steps < 1000)
        // Once the window has done moving the focus there.
        if (next && next !== focusNow && !window.holds(content, next))
            Qt.callLater(() => next.forceActiveFocus(forward ? Qt.TabFocusReason
                                                             : Qt.BacktabFocusReason))
    }
    function holds(ancestor, item) {
        for (let up = item; up; up = up.parent)
            if (up === ancestor) return true
        return false
    }
    readonly property bool sheetOpen: window.mainView.sheetShown
    onSheetOpenChanged: {
        if (sheetOpen) return
        // Once the view under the sheet takes the focus again.
        Qt.callLater(() => {
            if (window.focusOutsideSheet && !window.mainView.sheetShown)
                window.focusOutsideSheet.forceActiveFocus()
        })
    }

    MainView {
        id: content
        anchors.fill: parent
        anchors.topMargin: bar.height
        host: window.host
        mainView: window.mainView
        router: window.router
        // A new model each time the view is shown: the view starts over with empty fields.
        signInView: Component {
            SignInView {
                signIn: window.host.newSignInModel()
            }
        }
        workflowsPage: window.host.hasWorkflows ? workflows : null
        Component {
            id: workflows
            WorkflowsPage {
                page: window.host.newWorkflowsPageModel()
            }
        }
        // A new page model each time the page is shown: no row open, no question pending.
        automationsPage: window.host.hasAutomations ? automations : null
        memoryPage: window.host.hasMemory ? memory : null
        homePage: window.host.hasHome ? home : null
    }

    Component {
        id: memory
        MemoryPage {
            page: window.host.newMemoryPageModel()
        }
    }

    Component {
        id: home
        HomePage {
            page: window.host.newHomePageModel()
        }
    }

    Component {
        id: automations
        AutomationsPage {
            id: automationsView
            page: window.host.newAutomationsPageModel()
            composer: Component {
                AutomationComposer {
                    id: composerView
                    // One model for as long as the composer shows: had it depended on the page,
                    // each change of the list would have made a new one, dropping what was
                    // typed and the done() of the one that created the automation.
                    // It takes drafts only while this view lives: QML keeps the model until
                    // its collector runs, and it must leave the next draft to the next view.
                    model: window.host.newAutomationComposerModel(composerView, false)
                    Binding {
                        target: composerView.model
                        property: "canCancel"
                        value: automationsView.page.composerCanCancel
                    }
                    Connections {
                        target: composerView.model
                        function onDone() { automationsView.page.closeComposer() }
                    }
                }
            }
            scheduleEditor: Component {
                Column {
                    property QtObject picker
                    spacing: 12
                    SchedulePicker { picker: parent.picker }
                    ScheduleSummary { picker: parent.picker }
                }
            }
        }
    }

    Loader {
        id: sheet
        objectName: "ixo.sheetSlot"
        anchors.fill: parent
        active: window.contentMade && (window.mainView.sheetShown || opacity > 0)
        // While it fades out it takes no more clicks.
        enabled: window.mainView.sheetShown
        opacity: window.mainView.sheetShown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
        sourceComponent: SettingsSheet {
            host: window.host
            mainView: window.mainView
            generalPane: Component {
                GeneralPane {
                    pane: window.host.newGeneralPaneModel()
                }
            }
            modelsPane: Component {
                ModelsPane {
                    pane: window.host.newModelsPaneModel()
                }
            }
            permissionsPane: Component {
                PermissionsPane {
                    pane: window.host.newPermissionsPaneModel()
                }
            }
            accountPane: Component {
                AccountPane {
                    pane: window.host.newAccountPaneModel()
                }
            }
            privacyPane: window.host.hasPrivacy ? privacy : null
        }
    }

    Component {
        id: privacy
        PrivacyPane {
            pane: window.host.newPrivacyPaneModel()
        }
    }

    Toolbar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        model: window.toolbar
        onTalk: window.host.talk()
    }
}
