#pragma once

#include "app/ReachNotice.h"
#include "app/StatusMenu.h"
#include "app/UrlCommands.h"
#include "base/Clock.h"
#include "platform/DesktopWindows.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace ixo {

class AppState;
class AutomationRunner;
class Conversation;
class CursorGlow;
class DividerWindows;
class UserTakeover;
class HotkeyMonitor;
class IslandController;
class InstanceChannel;
class IxoAccount;
class Permissions;
class PostedEventLedger;
class SettingsGuide;
class Services;
class Settings;
class SettingsRouter;
class StatusItem;
class TourPanelModel;
class WindowOpener;

// Owns everything that lives for the whole process and starts the background services in
// a fixed order once the application is up. Also the target of URL commands.
class AppDelegate : public QObject, public UrlCommandTarget {
    Q_OBJECT
public:
    // `instance` is this copy's end of the single-instance channel (may be null in tests);
    // `services` the composition root's services, which must outlive the delegate.
    AppDelegate(QStringList arguments, InstanceChannel* instance, Services& services,
                QObject* parent = nullptr);
    ~AppDelegate() override;

    // How long the start waits for the grants' first reading before it goes on without them.
    static constexpr Clock::Duration grantsWaitAtStart = seconds(1);

    // The start-up sequence, run once the event loop is about to start.
    QCoro::Task<void> applicationDidFinishLaunching();
    // The last step before the process ends normally.
    void applicationWillTerminate();
    // Another launch asked this copy to come forward: what is on screen comes forward (the
    // main window, from minimized or from behind other windows, or the tour); with nothing on
    // screen a conversation starts, unless one is open.
    void applicationShouldHandleReopen();
    // Runs what another launch handed over (`handle`: a reopen or its command address) on that
    // launch's behalf: a window it brings forward comes forward for `launch`, and the launch's
    // startup notification ends.
    void handleLaunch(const LaunchActivation& launch, const std::function<void()>& handle);
    // Called as the start-up passes each of its stages, the last "status item" once the icon
    // has been asked to show (the process entry logs where the start-up's time went).
    std::function<void(const char* stage)> startUpStage;

    AppState& state() const { return *conversationState; }
    // Where the main window is: its page, pane and sidebar. Lives as long as the delegate.
    SettingsRouter& router() const { return *navigation; }

    // What the status-area menu shows right now.
    StatusMenu::Inputs menuInputs() const;
    // A chosen menu entry.
    void perform(StatusMenu::Action action);

    // UrlCommandTarget
    void triggered() override;
    bool conversationOpen() const override;
    void begin(const std::optional<QString>& typed) override;
    void end(const QString& reason) override;
    void simulateSpeech(const QString& text) override;
    void openWindow(std::optional<Page> page, std::optional<Pane> pane) override;
    QList<Automation> automations() const override;
    void runAutomation(const QString& id) override;

private:
    void setUpStatusItem();
    // Where the desktop has no status area, or a new launch cannot reach this copy: how else
    // to reach Ixo, in one notification, once the start has shown what it shows.
    void tellHowToReach();
    // What opening Ixo again leads to now.
    ReachNotice::Reopen reopenLeadsTo() const;
    void startHotkeys();
    void createConversation();
    void startTakeover();
    void startIsland();
    // Hooks the wake phrase up to the conversation and starts listening for it.
    void startWakeWord();
    // Fills the automation centre's hooks and starts its scheduler.
    void startAutomations();
    // Fills the routine centre's hooks, follows the island and the automations for it and
    // starts it.
    void startRoutines();
    // A runner of one automation on the conversation's computer controller and screen gate,
    // telling `acting` when it drives the screen.
    std::unique_ptr<AutomationRunner> makeAutomationRunner(std::function<void(bool)> acting);
    // Hands the updater its busy test and starts its checks.
    void startUpdates();
    // Whether the user is using Ixo, so that an update must not restart it now: a
    // conversation, a task, a recording or its write-up, an automation, the tour, or the main
    // window in front with the keyboard.
    bool busyForUpdate() const;
    // Hooks the welcome tour up to the settings and the conversation state.
    void followTour();
    // Makes the settings guide beside the island and hands it to the tour's hooks.
    void startGuide();
    // Shows the welcome tour: from the welcome step with `over`, else where it was left.
    void startTour(bool over);
    // Logs what a user asked for that this build cannot do yet.
    static void unavailable(const QString& what);

    QStringList arguments;
    InstanceChannel* instance;
    // The launch whose request is being handled, while it is.
    std::optional<LaunchActivation> launching;
    Services& services;
    std::unique_ptr<AppState> conversationState;
    Settings& settings;
    Permissions& permissions;
    IxoAccount& account;
    std::shared_ptr<PostedEventLedger> postedEvents;
    std::unique_ptr<SettingsRouter> navigation;
    // Makes and shows the main window; its conversations start through begin().
    std::unique_ptr<WindowOpener> windows;
    HotkeyMonitor* hotkeys = nullptr;
    std::unique_ptr<StatusItem> statusItem;
    // The status area shows the icon.
    bool statusArea = true;
    // The notice of how to reach Ixo, and its click.
    std::unique_ptr<ReachNotice> reach;
    // Outlives the conversation, whose screen gate waits on it.
    std::unique_ptr<UserTakeover> takeover;
    std::unique_ptr<Conversation> conversation;
    // The agents' dividers the conversation shows; the island stays above them.
    std::shared_ptr<DividerWindows> dividers;
    // What the island shows of the welcome tour; outlives the island.
    std::unique_ptr<TourPanelModel> tourPanel;
    // The island's windows over the state, the takeover and the conversation.
    std::unique_ptr<IslandController> island;
    // The welcome tour's card beside the desktop's settings (under the island where the desktop
    // has none), reached by the tour through Services::tourHooks; goes before the island.
    std::unique_ptr<SettingsGuide> guide;
    // The glow and own pointer that follow the mouse while the agent drives, switched by the
    // island: goes first.
    std::unique_ptr<CursorGlow> cursorGlow;
};

} // namespace ixo
