#pragma once

#include "platform/DesktopWindows.h"

#include <QUrl>

#include <functional>
#include <memory>

namespace ixo {

class ActivityLog;
class AutomationCenter;
class ChimePlayer;
class DesktopOpener;
class FileMemoryStore;
class FilePlaceStore;
class FileWorkflowStore;
class IxoAccount;
class Permissions;
class RoutineCenter;
class Settings;
class SettingsRouter;
class Theme;
class Updater;
class WakeWordListener;
struct Workflow;

// The program's one ordinary window, as the application delegate sees it. Made once, on the
// first request to show it, and kept until the process ends: closing it only hides it, and
// present() shows the same window again with its page kept. Main thread only.
class MainWindow {
public:
    virtual ~MainWindow() = default;

    // Refreshes the grants and polls them while the window is shown, shows the window and
    // brings it to the front with the keyboard focus, from minimized too. Again while shown:
    // restarts the poll and brings the window forward. `launch`: another launch of the program
    // asked for it, on whose behalf it comes forward, so the window manager lets it past the
    // window the user was in.
    virtual void present(const LaunchActivation& launch = {}) = 0;
    // Hides the window as the window manager's close does: the poll stops, the settings
    // sheet closes.
    virtual void hide() = 0;
    virtual bool isShown() const = 0;
    // Shown and holding the keyboard focus: the user is working in it.
    virtual bool isActive() const = 0;
};

// What the window is built from: the shared services (each must outlive the window) and the
// delegate's three ways into a conversation.
struct MainWindowParts {
    Settings* settings = nullptr;
    Permissions* permissions = nullptr;
    IxoAccount* account = nullptr;
    SettingsRouter* router = nullptr;
    Theme* theme = nullptr;
    Updater* updater = nullptr;
    DesktopOpener* opener = nullptr;
    // The user's automations for the Automations page (no page without the centre).
    AutomationCenter* automations = nullptr;
    // The saved workflows the Workflows page lists and edits; none: the page shows no list.
    FileWorkflowStore* workflows = nullptr;
    // What Ixo remembers about the user and the sites it has used (the Memory page, the home
    // page's counts, the Data and privacy pane).
    FileMemoryStore* memory = nullptr;
    FilePlaceStore* places = nullptr;
    // Routine noticing and the activity it records (the routines cards, the privacy pane).
    RoutineCenter* routines = nullptr;
    ActivityLog* activityLog = nullptr;
    // The wake phrase's listener and the chimes (the General pane).
    WakeWordListener* wakeWord = nullptr;
    ChimePlayer* chimes = nullptr;
    // The desktop's windows, through which a launch's request brings the window forward; none:
    // it asks Qt.
    DesktopWindows* desktopWindows = nullptr;
    // The product's web site, which the sidebar's Help entry opens.
    QUrl site;
    // Start a conversation, one that teaches a workflow, one that runs a saved workflow.
    std::function<void()> onTalk;
    std::function<void()> onTeach;
    std::function<void(const Workflow&)> onRunWorkflow;
    // Sets the automation composer's draft to an empty instruction with this workflow's id,
    // for the Automations page to take over ("Schedule…" on a workflow row).
    std::function<void(const QString& workflowID)> draftAutomation;
};

// Makes the window. The program hands one in from its entry point (the UI library builds the
// real one); tools, renderers and most tests have none.
using MainWindowFactory = std::function<std::unique_ptr<MainWindow>(MainWindowParts)>;

} // namespace ixo
