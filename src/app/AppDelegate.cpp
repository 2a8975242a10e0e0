#include "app/AppDelegate.h"

#include "app/ConversationServices.h"

#include "service/ProblemReporter.h"

#include "app/Services.h"

#include "account/IxoAccount.h"
#include "account/IxoService.h"
#include "agent/ComputerController.h"
#include "agent/ComputerModels.h"
#include "agent/IxoRelay.h"
#include "agent/LocalTools.h"
#include "agent/UserTakeover.h"
#include "app/HotkeyMonitor.h"
#include "app/InstanceChannel.h"
#include "app/Notifier.h"
#include "app/ReachNotice.h"
#include "app/ScriptConsent.h"
#include "app/StatusItem.h"
#include "app/UpdateCommands.h"
#include "app/WindowOpener.h"
#include "assistant/AppState.h"
#include "assistant/Conversation.h"
#include "assistant/LiveSockets.h"
#include "assistant/MicGate.h"
#include "assistant/SetupNeed.h"
#include "base/Async.h"
#include "base/Log.h"
#include "knowledge/FileMemoryStore.h"
#include "knowledge/FilePlaceStore.h"
#include "knowledge/FileWorkflowStore.h"
#include "knowledge/ModelMemoryDistiller.h"
#include "knowledge/WorkflowCoordinator.h"
#include "overlay/CursorGlow.h"
#include "overlay/DividerWindows.h"
#include "overlay/IslandController.h"
#include "overlay/IslandViewModel.h"
#include "overlay/SystemCursor.h"
#include "platform/AudioBackend.h"
#include "platform/DesktopSnapshot.h"
#include "platform/KeyEventSource.h"
#include "platform/PostedEventLedger.h"
#include "platform/SystemSleep.h"
#include "platform/WebRtcPeer.h"
#include "platform/WindowSystem.h"
#include "platform/X11InputPoster.h"
#include "platform/X11InputWatch.h"
#include "routines/AutomationCenter.h"
#include "routines/AutomationRunner.h"
#include "routines/RoutineCenter.h"
#include "service/ProblemReporter.h"
#include "service/Updater.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "tour/Onboarding.h"
#include "tour/SettingsGuide.h"
#include "tourpanel/TourPanelModel.h"
#include "voice/LiveRTCClient.h"
#include "voice/SocketWarmer.h"
#include "voice/WakeWordListener.h"
#include "window/MainWindow.h"
#include "window/SettingsRouter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWindow>

#include <utility>

namespace ixo {

AppDelegate::AppDelegate(QStringList arguments, InstanceChannel* instance, Services& services,
                         QObject* parent)
    : QObject(parent), arguments(std::move(arguments)), instance(instance), services(services),
      conversationState(std::make_unique<AppState>()), settings(*services.settings),
      permissions(*services.permissions), account(*services.account),
      postedEvents(services.postedEvents),
      navigation(std::make_unique<SettingsRouter>(*services.settings)) {
    MainWindowParts parts;
    parts.settings = services.settings.get();
    parts.permissions = services.permissions.get();
    parts.account = services.account.get();
    parts.router = navigation.get();
    parts.theme = services.theme.get();
    parts.updater = services.updater.get();
    parts.opener = services.opener.get();
    parts.automations = services.automations.get();
    parts.workflows = services.workflows.get();
    parts.memory = services.memory.get();
    parts.places = services.places.get();
    parts.routines = services.routines.get();
    parts.activityLog = services.activityLog.get();
    parts.wakeWord = services.wakeWord.get();
    parts.chimes = services.chimes.get();
    parts.draftAutomation = [centre = services.automations.get()](const QString& workflowID) {
        if (centre) centre->setDraft(AutomationCenter::Draft{QString(), workflowID});
    };
    parts.desktopWindows = services.desktopWindows.get();
    parts.site = IxoService::site();
    windows = std::make_unique<WindowOpener>(
        services.mainWindows, std::move(parts),
        [this](const std::optional<QString>& typed) { begin(typed); });
    // A click on the notice of how to reach Ixo does what opening it again does.
    if (services.notifier)
        reach = std::make_unique<ReachNotice>(*services.notifier,
                                              [this] { applicationShouldHandleReopen(); });
    // The shell-script consent's notification is a question the conversation waits on while it
    // is on screen.
    if (services.scriptConsent) showConsentIn(*services.scriptConsent, *conversationState);
}

AppDelegate::~AppDelegate() {
    services.localTools->parts().openIxo = nullptr; // it reaches this delegate
    if (services.scriptConsent) services.scriptConsent->whileOnScreen(nullptr);
    // The conversation keeps the dividers; the island goes with this delegate.
    if (dividers) dividers->afterShow = nullptr;
    // The tour outlives the delegate; its guide does not.
    if (services.tourHooks) {
        services.tourHooks->showGuide = nullptr;
        services.tourHooks->guideDone = nullptr;
        services.tourHooks->hideGuide = nullptr;
    }
    // So do the wake phrase's hooks; the listener outlives the delegate.
    if (WakeWordListener* listener = services.wakeWord.get()) {
        listener->onWake = nullptr;
        listener->onRelease = nullptr;
        listener->setOnLevel(nullptr);
    }
}

void AppDelegate::createConversation() {
    // Until the island exists, the delegate creates the conversation controller itself.
    takeover = std::make_unique<UserTakeover>(this->services.inputWatch);
    auto sockets = std::make_shared<WarmSockets>(account);
    sockets->warmer().watch(*services.sleep);
    Conversation::Services services = conversationServices(this->services, *conversationState);
    services.sockets = std::move(sockets);
    services.takeover = takeover.get();
    services.directVoice = [](const QString& token) -> std::shared_ptr<LiveTransport> {
        return LiveRTCClient::create(token);
    };
    // The first offer of a process pays for its DTLS certificate: paid now, off the main thread.
    if (settings.directVoice()) WebRtcPeer::warmUp();
    dividers = std::make_shared<DividerWindows>(this->services.overlaySprites);
    services.dividers = dividers;
    conversation = std::make_unique<Conversation>(std::move(services));
    // A conversation the user opens stops a running automation first.
    conversation->stopAutomation = [centre = this->services.automations.get()] {
        if (centre) centre->stop();
    };
    // Asked to open the product itself, the models get the main window.
    this->services.localTools->parts().openIxo = [this] { openWindow(Page::Home, std::nullopt); };
    // While the tour runs, it takes what it can show itself; the main window gets the rest.
    conversation->onNeedsSetup = [this](SetupNeed need) {
        if (this->services.tour && this->services.tour->needs(need)) return;
        if (need == SetupNeed::signIn)
            openWindow(Page::Home, std::nullopt);
        else
            openWindow(std::nullopt, Pane::Permissions);
    };
    conversation->onUserWords = [this](const QString& words) {
        if (this->services.tour) this->services.tour->heard(words);
    };
}

QCoro::Task<void> AppDelegate::applicationDidFinishLaunching() {
    QPointer<AppDelegate> self(this);
    // Problem reports first: the log's end must still be the previous run's.
    if (services.reporter) services.reporter->start();
    Log::rotate();
    const auto passed = [this](const char* stage) {
        if (startUpStage) startUpStage(stage);
    };
    passed("reports");
    const QString version = QCoreApplication::applicationVersion();
    // The grants as first read (a read started with the services), waited for only briefly:
    // the microphone's is the sound server's to give, and one that took the connection but
    // says nothing would hold everything on screen for as long as the check waits for it.
    std::function<QCoro::Task<void>(CancellationToken)> reading = [this](CancellationToken) {
        return permissions.firstReading();
    };
    const bool read = co_await withTimeout(grantsWaitAtStart, std::move(reading));
    if (!self) co_return;
    Log::info(QStringLiteral("Ixo ") + (version.isEmpty() ? QStringLiteral("?") : version) +
              QStringLiteral(" launched from ") + QCoreApplication::applicationFilePath() +
              QStringLiteral(" · ") +
              (read ? Permissions::describe(permissions.grants())
                    : QStringLiteral("the grants are still being read")));
    if (!read) {
        connect(
            &permissions, &Permissions::refreshed, this,
            [this] {
                Log::info(QStringLiteral("Grants read: ") +
                          Permissions::describe(permissions.grants()));
            },
            Qt::SingleShotConnection);
    }
    passed("grants");

    // The stages that follow take a turn of the event loop each, so none holds the main
    // thread for the whole start.
    createConversation();
    passed("conversation");
    startIsland();
    startGuide();
    startTakeover();
    passed("island");
    co_await nextTurn();
    if (!self) co_return;
    // The background services first, routines before automations (whose running state the
    // routines follow), then what the user reaches them by.
    startRoutines();
    startAutomations();
    startUpdates();
    followTour();
    passed("background");
    setUpStatusItem();
    co_await nextTurn();
    if (!self) co_return;
    startHotkeys();
    // The hot keys follow their settings and the accessibility grant; restarted after the
    // change has been stored, never at start-up itself.
    auto restart = [this] {
        QMetaObject::invokeMethod(
            this, [this] { startHotkeys(); }, Qt::QueuedConnection);
    };
    connect(&settings, &Settings::triggerChanged, this, restart);
    connect(&settings, &Settings::fallbackHotkeyChanged, this, restart);
    connect(&permissions, &Permissions::accessibilityChanged, this, [restart](bool granted) {
        if (granted) restart();
    });
    co_await nextTurn();
    if (!self) co_return;
    startWakeWord();

    if (instance) {
        connect(instance, &InstanceChannel::urlRequested, this,
                [this](const QString& address, const LaunchActivation& launch) {
                    // The developer's switch as the settings were read: no settings file is
                    // opened on the main thread, which would wait on the disk.
                    UrlCommands::Options options;
                    options.allowSimulate = [this] {
                        return UrlCommands::simulateAllowedIn(
                            settings.storedValue(QStringLiteral("allowSimulate")));
                    };
                    handleLaunch(launch, [&] { UrlCommands::handle(address, *this, options); });
                });
        connect(instance, &InstanceChannel::activateRequested, this,
                [this](const LaunchActivation& launch) {
                    handleLaunch(launch, [this] { applicationShouldHandleReopen(); });
                });
    }

    // What to show first: the tour at every launch until it has been finished once (so a
    // restart in the middle resumes it), or from the start when asked for on the command line.
    // Whether the user is signed in is known only once the stored session has been read.
    co_await account.start();
    if (!self) co_return;
    const bool fromStart = arguments.contains(QStringLiteral("--onboarding"));
    if (settings.onboarded() && !fromStart) {
        // Whether a grant is missing decides it: waited for here, with Ixo already on screen.
        co_await permissions.firstReading();
        if (!self) co_return;
        if (!account.signedIn() || !permissions.allGranted()) {
            Log::info(account.signedIn()
                          ? QStringLiteral("A grant is missing: the main window opens")
                          : QStringLiteral("Signed out: the main window opens"));
            settings.applyLaunchAtLogin();
            openWindow(Page::Home, std::nullopt);
        }
    } else {
        settings.applyLaunchAtLogin();
        startTour(fromStart);
    }
    // Only now is it known what opening Ixo again leads to.
    tellHowToReach();
}

void AppDelegate::followTour() {
    Onboarding* tour = services.tour.get();
    if (!tour) return;
    tour->onFinish = [this] {
        settings.setOnboarded(true);
        state().setTour(false);
        Log::info(QStringLiteral("Welcome tour finished"));
    };
    tour->onPause = [this, tour] {
        state().setTour(false);
        Log::info(QStringLiteral("Welcome tour put away at ") + Onboarding::rawValue(tour->step()));
    };
    // The try-it page's hint follows whether the island is open.
    auto listening = [this, tour] { tour->setListening(state().visible()); };
    connect(conversationState.get(), &AppState::visibleChanged, tour, listening);
    listening();
    // The island copies the tour's tucked flag into the state itself (IslandController).
}

void AppDelegate::startTour(bool over) {
    Onboarding* tour = services.tour.get();
    if (!tour) {
        unavailable(QStringLiteral("the welcome tour"));
        return;
    }
    // The tour takes the screen: the main window goes.
    if (MainWindow* window = windows->window()) window->hide();
    tour->start(over);
    // A tour that ended inside start (nothing left to show) leaves the island alone.
    if (!tour->isActive()) return;
    state().setTour(true);
    Log::info(QStringLiteral("Welcome tour shown at ") + Onboarding::rawValue(tour->step()));
}

void AppDelegate::applicationWillTerminate() {
    if (services.reporter) services.reporter->markCleanExit();
    // Never leave the user without a cursor.
    if (services.systemCursor) services.systemCursor->show();
    Log::flush();
}

void AppDelegate::applicationShouldHandleReopen() {
    // Minimized counts as shown: the user left it there, and gets it back.
    const MainWindow* window = windows->window();
    if (window && window->isShown()) {
        windows->open(std::nullopt, std::nullopt, launching.value_or(LaunchActivation{}));
        return;
    }
    if (state().tour()) {
        if (island) island->bringForward();
        return;
    }
    if (!conversationOpen()) begin(std::nullopt);
}

void AppDelegate::handleLaunch(const LaunchActivation& launch,
                               const std::function<void()>& handle) {
    const std::optional<LaunchActivation> outer = std::exchange(launching, launch);
    handle();
    launching = outer;
    if (!launch.startupId.isEmpty() && services.desktopWindows)
        services.desktopWindows->endStartup(launch.startupId);
}

void AppDelegate::startTakeover() {
    // A running automation stops first; otherwise the conversation's tasks.
    takeover->onStop = [this] {
        AutomationCenter* centre = services.automations.get();
        if (centre && centre->running())
            centre->stop();
        else if (conversation)
            conversation->stopTasks(false);
    };
    auto follow = [this] { takeover->setTaskRunning(state().taskActive()); };
    connect(conversationState.get(), &AppState::taskActiveChanged, this, follow);
    follow();
}

void AppDelegate::startIsland() {
    IslandController::Parts parts;
    parts.state = conversationState.get();
    parts.takeover = takeover.get();
    parts.tour = services.tour.get();
    if (services.tour && services.account)
        tourPanel = std::make_unique<TourPanelModel>(*services.tour, settings, *services.account);
    parts.tourPanel = tourPanel.get();
    parts.windows = services.windowSystem;
    parts.witness = services.pressWitness;
    parts.factory = services.islandWindows;
    parts.actions = IslandController::typedCommands(
        conversationState.get(),
        [assistant = QPointer<Conversation>(conversation.get())](const QString& text) {
            if (assistant) assistant->sendTyped(text);
        });
    island = std::make_unique<IslandController>(std::move(parts));
    // The dividers go on top of everything as they show; the island's panels lie across them.
    if (dividers) dividers->afterShow = [shown = island.get()] { shown->raise(); };

    CursorGlow::Parts glowParts;
    glowParts.sprites = services.overlaySprites;
    glowParts.windows = services.windowSystem;
    glowParts.cursor = services.systemCursor.get();
    glowParts.settings = &settings;
    glowParts.input = services.pointerWatch;
    glowParts.session = services.loginSession.get();
    cursorGlow = std::make_unique<CursorGlow>(std::move(glowParts));
    connect(island.get(), &IslandController::cursorGlowWantedChanged, cursorGlow.get(),
            &CursorGlow::update);
    cursorGlow->update(island->cursorGlowWanted());
    // The conversation is made once, before the island, and keeps its computer for its life.
    if (conversation) cursorGlow->listenTo(conversation->computer().clicks());
}

void AppDelegate::startGuide() {
    SettingsGuide::Services parts;
    parts.windows = services.desktopWindows;
    parts.windowSystem = services.windowSystem;
    parts.ax = services.accessibility;
    parts.trusted = [grants = &permissions] { return grants->accessibility(); };
    // Where the island is drawn now: its panel's place plus the drawn outline inside it.
    parts.island = [shown = island.get()]() -> std::optional<QRectF> {
        if (!shown || !shown->panel() || !shown->view()) return std::nullopt;
        const QRectF drawn = shown->view()->drawnFrame();
        if (drawn.isEmpty()) return std::nullopt;
        return drawn.translated(shown->panel()->position());
    };
    parts.windowFactory = services.guideWindows;
    parts.appName = QCoreApplication::applicationName();
    parts.settingsProgram = &SettingsGuide::settingsProgramOnThisDesktop;
    guide = std::make_unique<SettingsGuide>(std::move(parts));
    if (!services.tourHooks) return;
    services.tourHooks->showGuide = [card = guide.get()](Onboarding::Step step) {
        card->show(step);
    };
    services.tourHooks->guideDone = [card = guide.get()](Onboarding::Step step) {
        card->done(step);
    };
    services.tourHooks->hideGuide = [card = guide.get()] { card->hide(); };
}

void AppDelegate::startWakeWord() {
    WakeWordListener* listener = services.wakeWord.get();
    if (!listener) return;
    // The phrase opens a conversation whose microphone gate takes the audio from just before
    // it and what the user goes on saying, until the conversation's own microphone starts.
    listener->onWake = [this](const QList<QByteArray>& heard) -> WakeEngineControl::Feed {
        if (!conversation) return {};
        const std::shared_ptr<MicGate> gate = conversation->beginFromWakeWord(heard);
        if (!gate) return {};
        return [gate](const QByteArray& chunk) { return gate->pushEarly(chunk); };
    };
    listener->onRelease = [this] {
        if (conversation) conversation->startDeferredAudio();
    };
    // Levels come from the engine's thread; the island shows them from the main one.
    listener->setOnLevel([this](float level) {
        QMetaObject::invokeMethod(
            this, [this, level] { state().setMicLevel(level); }, Qt::QueuedConnection);
    });
    auto follow = [this, listener] { listener->setSessionActive(state().visible()); };
    connect(conversationState.get(), &AppState::visibleChanged, listener, follow);
    follow();
    listener->start();
}

void AppDelegate::setUpStatusItem() {
    statusItem = std::make_unique<StatusItem>();
    statusItem->inputs = [this] { return menuInputs(); };
    statusItem->onAction = [this](StatusMenu::Action action) { perform(action); };
    if (!statusItem->show()) {
        Log::info(QStringLiteral("This desktop has no status area; Ixo runs without its icon"));
        statusArea = false;
    }
    if (startUpStage) startUpStage("status item");
    auto follow = [this] { statusItem->update(state().visible(), state().phase()); };
    connect(conversationState.get(), &AppState::visibleChanged, this, follow);
    connect(conversationState.get(), &AppState::phaseChanged, this, follow);
    follow();
}

void AppDelegate::tellHowToReach() {
    if (!reach) return;
    // The way without a status area is told once for the user, not at every launch: at login it
    // would come again each day, and a desktop without a status area stays one. Kept only once
    // the notification was shown.
    static const QString told = QStringLiteral("toldNoStatusArea");
    ReachNotice::Situation situation;
    situation.statusArea = statusArea;
    situation.unreachable = instance ? instance->problem() : QString();
    situation.toldBefore = settings.storedValue(told).toBool();
    if (!situation.statusArea) situation.launcherActions = ReachNotice::launcherOffersActions();
    situation.reopen = reopenLeadsTo();
    reach->tell(situation, [store = QPointer<Settings>(&settings)] {
        if (store) store->setStoredValue(told, true);
    });
}

ReachNotice::Reopen AppDelegate::reopenLeadsTo() const {
    // As applicationShouldHandleReopen() goes, with the conversation's own checks after it.
    using R = ReachNotice::Reopen;
    if (state().tour()) return R::Tour;
    if (!account.signedIn()) return R::SignIn;
    const MainWindow* window = windows->window();
    if (window && window->isShown()) return R::Window;
    if (!permissions.microphone()) return R::Microphone;
    return R::Talk;
}

void AppDelegate::startHotkeys() {
    if (!hotkeys) {
        std::shared_ptr<KeyEventSource> source = services.keySource;
        hotkeys = new HotkeyMonitor(source, postedEvents, this);
        hotkeys->onTrigger = [this] { triggered(); };
        // The tour's shortcut page lights its first key on a single tap.
        hotkeys->onTap = [this] {
            if (services.tour) services.tour->shortcutTapped();
        };
        hotkeys->onEscape = [this] {
            // A running automation stops first. With the island up, Escape stops the running
            // task first; with none it puts the island away.
            AutomationCenter* centre = services.automations.get();
            if (centre && centre->running()) {
                centre->stop();
                return;
            }
            if (!state().visible() || !conversation) return;
            if (state().taskActive())
                conversation->stopTasks(false);
            else
                conversation->end(QStringLiteral("escape"));
        };
        if (!source)
            Log::info(QStringLiteral("Hot keys are off: this desktop session is not X11"));
        else if (!source->isAvailable())
            Log::info(QStringLiteral("Hot keys are off: ") + source->unavailableReason());
    }
    hotkeys->trigger = settings.trigger();
    hotkeys->start(settings.fallbackHotkey());
}

StatusMenu::Inputs AppDelegate::menuInputs() const {
    StatusMenu::Inputs in;
    in.conversationOpen = conversationOpen();
    in.triggerGlyph = settings.trigger().glyph();
    in.noticeRoutines = settings.noticeRoutines();
    in.computerModel = settings.computerModel();
    in.ultraFast = settings.ultraFastOn();
    in.voiceModel = settings.voiceModel();
    in.voice = settings.voice();
    in.permissionsGranted = permissions.allGranted();
    in.shellScripts = settings.shellScripts();
    in.onboarded = settings.onboarded();
    in.tourActive = state().tour();
    if (const WorkflowCoordinator* coordinator = services.coordinator.get())
        in.recordingWorkflow = coordinator->isRecording();
    if (const Updater* updater = services.updater.get()) UpdateCommands::describe(*updater, in);
    if (AutomationCenter* centre = services.automations.get())
        in.runningAutomation = centre->runningName();
    if (const RoutineCenter* routines = services.routines.get()) {
        in.routinesWaiting = static_cast<int>(routines->waiting().size());
        using Kind = RoutineCenter::Status::Kind;
        switch (routines->status().kind) {
        case Kind::Off:
            in.routineStatus = StatusMenu::RoutineStatus::Off;
            break;
        case Kind::NeedsAccessibility:
            in.routineStatus = StatusMenu::RoutineStatus::WaitingForAccessibility;
            break;
        case Kind::Paused:
            in.routineStatus = StatusMenu::RoutineStatus::Paused;
            in.routinesPausedUntil = routines->status().until;
            break;
        case Kind::Watching:
            in.routineStatus = StatusMenu::RoutineStatus::Watching;
            break;
        }
    }
    return in;
}

void AppDelegate::perform(StatusMenu::Action action) {
    using A = StatusMenu::Action;
    switch (action) {
    case A::Quit:
        QCoreApplication::quit();
        return;
    case A::ToggleTalk:
        triggered();
        return;
    case A::TypeCommand:
        if (!conversationOpen()) begin(std::nullopt);
        state().setTyping(true);
        return;
    case A::OpenHome:
        openWindow(Page::Home, std::nullopt);
        return;
    case A::OpenGeneral:
        openWindow(std::nullopt, Pane::General);
        return;
    case A::OpenMemory:
        openWindow(Page::Memory, std::nullopt);
        return;
    case A::OpenPermissions:
        openWindow(std::nullopt, Pane::Permissions);
        return;
    case A::ResetShellScripts:
        settings.setShellScripts(Settings::ShellScripts::NotAsked);
        return;
    case A::OpenWorkflows:
        openWindow(Page::Workflows, std::nullopt);
        return;
    case A::OpenAutomations:
        openWindow(Page::Automations, std::nullopt);
        return;
    case A::InstallUpdate:
    case A::DownloadUpdate:
    case A::CheckForUpdates:
        if (Updater* updater = services.updater.get())
            UpdateCommands::perform(action, *updater,
                                    [this] { openWindow(std::nullopt, Pane::General); });
        return;
    case A::StopAutomation:
        if (AutomationCenter* centre = services.automations.get()) centre->stop();
        return;
    case A::TeachWorkflow:
        begin(WindowOpener::teachRequest());
        return;
    case A::ResumeRoutines:
        if (RoutineCenter* routines = services.routines.get()) routines->resume();
        return;
    case A::PauseRoutines:
        if (RoutineCenter* routines = services.routines.get()) routines->pause(1);
        return;
    case A::ResumeTour:
        startTour(false);
        return;
    case A::ReplayTour:
        startTour(true);
        return;
    case A::None:
        return;
    }
}

void AppDelegate::unavailable(const QString& what) {
    Log::info(QStringLiteral("Not available in this build yet: ") + what);
}

void AppDelegate::triggered() {
    // The welcome tour takes the trigger first: before its shortcut step no conversation opens.
    if (services.tour && !services.tour->shortcutTriggered()) return;
    if (conversation) conversation->toggle();
}

bool AppDelegate::conversationOpen() const {
    return conversation && conversation->isOpen();
}

void AppDelegate::begin(const std::optional<QString>& typed) {
    if (conversation) conversation->begin(typed);
}

void AppDelegate::end(const QString& reason) {
    if (conversation) conversation->end(reason);
}

void AppDelegate::simulateSpeech(const QString& text) {
    if (conversation) conversation->simulateSpeech(text);
}

void AppDelegate::openWindow(std::optional<Page> page, std::optional<Pane> pane) {
    windows->open(page, pane, launching.value_or(LaunchActivation{}));
}

QList<UrlCommandTarget::Automation> AppDelegate::automations() const {
    QList<UrlCommandTarget::Automation> listed;
    if (const AutomationCenter* centre = services.automations.get()) {
        for (const ixo::Automation& automation : centre->automations())
            listed.append(UrlCommandTarget::Automation{automation.id, automation.name});
    }
    return listed;
}

void AppDelegate::runAutomation(const QString& id) {
    if (AutomationCenter* centre = services.automations.get()) centre->runNow(id);
}

void AppDelegate::startAutomations() {
    AutomationCenter* centre = services.automations.get();
    if (!centre) return;
    centre->isConversationOpen = [this] { return conversationOpen(); };
    centre->endConversation = [this] { end(QStringLiteral("an automation is starting")); };
    centre->makeRunner = [self =
                              QPointer<AppDelegate>(this)]() -> std::unique_ptr<AutomationRunner> {
        if (!self) return nullptr;
        return self->makeAutomationRunner([self](bool acting) {
            if (!self || self->conversationOpen()) return;
            self->state().setPhase(acting ? Phase::acting() : Phase::thinking());
        });
    };
    centre->showRunning = [this](const std::optional<QString>& name) {
        state().setAutomation(name);
        if (conversationOpen()) return;
        if (name) {
            if (MainWindow* window = windows->window()) window->hide();
            state().setPhase(Phase::thinking());
            state().setTaskActive(true);
            state().setVisible(true);
        } else {
            state().setVisible(false);
            state().setTaskActive(false);
            state().setPhase(Phase::idle());
        }
    };
    centre->showAutomations = [this] { openWindow(Page::Automations, std::nullopt); };
    centre->start();
}

void AppDelegate::startRoutines() {
    RoutineCenter* centre = services.routines.get();
    if (!centre) return;
    centre->say = [coordinator = services.coordinator.get()](const QString& text) {
        if (coordinator && coordinator->say) coordinator->say(text);
    };
    centre->isConversationOpen = [this] { return conversationOpen(); };
    centre->teach = [this](const RoutineSuggestion& suggestion) {
        windows->startFromSettings(WindowOpener::teachRequest(suggestion.name));
    };
    // The suggestions are listed beside the workflows until they have a page of their own.
    centre->showSuggestions = [this] { openWindow(Page::Workflows, std::nullopt); };
    // Nothing is watched while the island is shown or an automation drives the computer.
    auto follow = [this, centre] {
        const AutomationCenter* automations = services.automations.get();
        const bool active = state().visible() || (automations && automations->running());
        if (centre->conversationActive == active) return;
        centre->conversationActive = active;
        centre->refresh();
    };
    connect(conversationState.get(), &AppState::visibleChanged, centre, follow);
    if (AutomationCenter* automations = services.automations.get())
        connect(automations, &AutomationCenter::runningChanged, centre, follow);
    centre->conversationActive = state().visible();
    centre->start();
}

void AppDelegate::startUpdates() {
    Updater* updater = services.updater.get();
    if (!updater) return;
    updater->setBusyTest([self = QPointer<AppDelegate>(this)] {
        // Gone: the application is ending, which is no time to swap its files.
        return !self || self->busyForUpdate();
    });
    updater->start();
}

bool AppDelegate::busyForUpdate() const {
    if (conversationOpen() || state().taskActive() || state().tour()) return true;
    if (const WorkflowCoordinator* coordinator = services.coordinator.get())
        if (coordinator->isRecording()) return true;
    if (const AutomationCenter* centre = services.automations.get())
        if (centre->running()) return true;
    if (const FileWorkflowStore* store = services.workflows.get())
        if (!store->drafting().isEmpty()) return true;
    const MainWindow* window = windows->window();
    return window && window->isActive();
}

std::unique_ptr<AutomationRunner>
AppDelegate::makeAutomationRunner(std::function<void(bool)> acting) {
    if (!conversation) return nullptr;
    AutomationAgentRunner::Parts parts;
    parts.settings = &settings;
    parts.knowledge.memory = services.memory.get();
    parts.knowledge.places = services.places.get();
    parts.knowledge.workflows = services.workflows.get();
    parts.computer = &conversation->computer();
    parts.gate = &conversation->screenGate();
    parts.takeover = takeover.get();
    parts.permissions = &permissions;
    parts.tools = services.localTools;
    parts.pages = PageTrail::frontPageOf(services.accessibility, services.unreadableBrowsers);
    if (IxoRelay* relay = services.relay.get())
        parts.sessions = [relay, settings = &settings](const QString& model,
                                                       const QString& instructions,
                                                       const QJsonArray& tools) {
            return ComputerModels::session(model, instructions, tools, *settings, *relay);
        };
    parts.acting = std::move(acting);
    return std::make_unique<AutomationAgentRunner>(std::move(parts));
}

} // namespace ixo
