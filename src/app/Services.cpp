#include "app/Services.h"

#include "accessibility/AX.h"
#include "account/IxoAccount.h"
#include "account/IxoService.h"
#include "account/Keychain.h"
#include "agent/ClipboardGuard.h"
#include "agent/IxoRelay.h"
#include "agent/LocalTools.h"
#include "agent/PressWitness.h"
#include "agent/ScreenCapture.h"
#include "agent/TeachingCapture.h"
#include "agent/ToolOpener.h"
#include "app/KeptSettingsNotice.h"
#include "app/Notifier.h"
#include "app/NotifierNotices.h"
#include "app/ScriptConsent.h"
#include "app/SingleInstance.h"
#include "base/Log.h"
#include "base/Worker.h"
#include "knowledge/FileMemoryStore.h"
#include "knowledge/FilePlaceStore.h"
#include "knowledge/FileWorkflowStore.h"
#include "knowledge/ModelMemoryDistiller.h"
#include "knowledge/PageTrail.h"
#include "knowledge/WorkflowCoordinator.h"
#include "overlay/SystemCursor.h"
#include "platform/AppRelaunch.h"
#include "platform/Appearance.h"
#include "platform/AtspiBackend.h"
#include "platform/AudioBackend.h"
#include "platform/CursorBackend.h"
#include "platform/DesktopOpener.h"
#include "platform/DesktopSnapshot.h"
#include "platform/DesktopWindows.h"
#include "platform/FolderSwap.h"
#include "platform/KeepAwake.h"
#include "platform/KeyEventSource.h"
#include "platform/LoginSession.h"
#include "platform/OverlaySprites.h"
#include "platform/PermissionProbes.h"
#include "platform/PostedEventLedger.h"
#include "platform/PowerSource.h"
#include "platform/ScreenLock.h"
#include "platform/ScreenSaver.h"
#include "platform/SecretStore.h"
#include "platform/ShownWindows.h"
#include "platform/SymbolLookup.h"
#include "platform/SystemSleep.h"
#include "platform/WindowRedraws.h"
#include "platform/WindowSystem.h"
#include "platform/X11InputPoster.h"
#include "platform/X11InputWatch.h"
#include "platform/X11ScreenGrabber.h"
#include "routines/ActivityLog.h"
#include "routines/AutomationCenter.h"
#include "routines/RoutineCenter.h"
#include "routines/RoutineWatcher.h"
#include "routines/UserIdle.h"
#include "service/IdleUpdater.h"
#include "service/ProblemReport.h"
#include "service/ProblemReporter.h"
#include "service/ReleaseUpdater.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "tour/Errands.h"
#include "tour/Onboarding.h"
#include "tour/ScreenAccessProbe.h"
#include "voice/AudioIO.h"
#include "voice/ChimePlayer.h"
#include "voice/DirectVoiceFailures.h"
#include "voice/WakeEngine.h"
#include "voice/WakeNetRecognizer.h"
#include "voice/WakeWordListener.h"
#include "window/Theme.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSettings>

namespace ixo {

std::unique_ptr<Updater> Services::makeUpdater() {
    const QByteArray key = ReleaseUpdater::builtInKey();
    const std::optional<QString> running =
        InstallPlace::installOf(QCoreApplication::applicationFilePath());
    // A package's copy, one in /usr/local/bin or a build tree is left to whoever put it there.
    if (key.isEmpty() || !running) return std::make_unique<IdleUpdater>(opener, IxoService::site());
    updatesWorker = std::make_shared<Worker>(QStringLiteral("ixo.updates"));
    ReleaseUpdater::Parts parts;
    parts.feed =
        ReleaseUpdater::feedFrom(settings->storedValue(QStringLiteral("ixoUpdateFeed")),
                                 IxoService::site().resolved(QUrl(QStringLiteral("update.json"))));
    parts.support = options.support;
    parts.running = *running;
    parts.version = Reports::version();
    parts.build = Reports::build();
    parts.trust = {key, ReleaseUpdater::identifier};
    parts.developmentBuild = ReleaseUpdater::builtAsDevelopment();
    parts.folders = InstallPlace::folders();
    parts.libc = FolderSwap::libcVersion();
    parts.home = QDir::homePath();
    parts.settings = settings.get();
    parts.sleep = sleep.get();
    parts.worker = updatesWorker;
    parts.opener = opener;
    parts.site = IxoService::site();
    parts.relaunch = [](const QString& program, const QStringList& arguments) {
        return AppRelaunch::now(program, arguments, 0.2);
    };
    // The normal quit: the delegate's end of the run follows.
    parts.quit = [] { QCoreApplication::quit(); };
    parts.trash = [](const QString& path) -> std::optional<QString> {
        QFile old(path);
        if (old.moveToTrash()) return std::nullopt;
        return old.errorString();
    };
    return std::make_unique<ReleaseUpdater>(std::move(parts));
}

namespace {

// A sound server that takes the connection and never answers leaves Ixo without microphone
// and speakers: the user hears it once a run. The grants are read again until it answers.
void tellSilentSoundServer(Permissions& permissions, Notifier& notifier) {
    auto told = std::make_shared<bool>(false);
    QObject::connect(
        &permissions, &Permissions::soundServerSilent, &notifier, [notifier = &notifier, told] {
            if (std::exchange(*told, true)) return;
            Log::info(QStringLiteral("The sound server does not answer"));
            notifier->post(QStringLiteral("sound"), QStringLiteral("silent-server"),
                           QStringLiteral("Ixo can't use the microphone or speakers yet"),
                           QStringLiteral("The sound server (PulseAudio or PipeWire) does not "
                                          "answer. Ixo uses it as soon as it does; restarting "
                                          "it may help."),
                           false);
        });
}

// Told once a run (the settings emit it once): the choices stay for this run and go with the
// next save that works.
void tellFailedSettingsSaves(Settings& settings, Notifier& notifier) {
    QObject::connect(
        &settings, &Settings::saveFailed, &notifier,
        [notifier = &notifier](const QString& where, const QString& why) {
            notifier->post(
                QStringLiteral("settings"), QStringLiteral("not-saved"),
                QStringLiteral("Ixo can't save its settings"),
                QStringLiteral("Ixo could not save its settings to %1: "
                               "%2. Your changes count for now, and are saved as soon as it can.")
                    .arg(where, why),
                false);
        });
}

} // namespace

Services::Services(Options given)
    : captureWorker(std::make_shared<Worker>(QStringLiteral("capture"))),
      permissionsWorker(std::make_shared<Worker>(QStringLiteral("permissions"))),
      audioWorker(std::make_shared<Worker>(QStringLiteral("ixo.audio.control"))),
      desktopWorker(std::make_shared<Worker>(QStringLiteral("desktop"))),
      accessibilityWorker(std::make_shared<Worker>(QStringLiteral("ixo.accessibility"))),
      wakeWorker(std::make_shared<Worker>(QStringLiteral("ixo.wake.microphone"))),
      teachingWorker(std::make_shared<Worker>(QStringLiteral("ixo.recorder"))),
      routinesWorker(std::make_shared<Worker>(QStringLiteral("ixo.routines"))),
      diskWorker(std::make_shared<Worker>(QStringLiteral("ixo.disk"))), options(std::move(given)) {
    settings = std::make_unique<Settings>(Settings::openStandardStore());
    settings->writeOn(diskWorker);
    permissions = std::make_unique<Permissions>(makeDesktopPermissionProbes(), permissionsWorker);
    notifier = std::make_unique<Notifier>(QDBusConnection::sessionBus());
    opener = makeDesktopOpener();
    KeptSettingsNotice::follow(*settings, *notifier, opener);
    tellSilentSoundServer(*permissions, *notifier);
    tellFailedSettingsSaves(*settings, *notifier);
    postedEvents = std::make_shared<PostedEventLedger>();
    pressWitness =
        std::make_shared<PressWitness>(makeDesktopInputWatch(postedEvents), postedEvents);
    scriptConsent = std::make_shared<ScriptConsent>(*settings, *notifier, pressWitness);
    keychain = std::make_shared<Keychain>(makeDesktopSecretStore(), options.keychainOff);
    sleep = std::make_unique<SystemSleep>(QDBusConnection::systemBus());
    appearance = std::make_unique<PortalAppearance>(QDBusConnection::sessionBus());
    theme = std::make_unique<Theme>(*appearance);
    account = std::make_unique<IxoAccount>(keychain);
    account->follow(sleep.get());
    // A failure of direct voice before the sleep says nothing about the network after it.
    directFailures = std::make_unique<DirectVoiceFailures>();
    QObject::connect(sleep.get(), &SystemSleep::woke, sleep.get(),
                     [failures = directFailures.get()] { failures->clearFailure(); });
    account->start();
    screenProbe = std::make_unique<ScreenAccessProbe>();
    tourHooks = std::make_shared<LiveTourEnvironment::Hooks>();
    tour = std::make_unique<Onboarding>(LiveTourEnvironment::make({.account = account.get(),
                                                                   .permissions = permissions.get(),
                                                                   .probe = screenProbe.get(),
                                                                   .hooks = tourHooks,
                                                                   .witness = pressWitness}),
                                        std::shared_ptr<QSettings>(Settings::openStandardStore()));
    tour->writeOn(diskWorker);
    relay = std::make_unique<IxoRelay>(*account);
    places = std::make_unique<FilePlaceStore>(
        options.support.isEmpty() ? QString()
                                  : options.support + QLatin1Char('/') + FilePlaceStore::fileName);
    places->writeOn(diskWorker);
    memory = std::make_unique<FileMemoryStore>(options.support, places.get());
    memory->writeOn(diskWorker);
    distiller = std::make_unique<ModelMemoryDistiller>(*account, *memory);
    workflows = std::make_unique<FileWorkflowStore>(options.support);
    workflows->writeOn(diskWorker);
    accessibility =
        std::make_shared<AX>(std::make_shared<AtspiBackend>(accessibilityWorker), postedEvents);
    unreadableBrowsers = std::make_shared<BrowserPage::UnreadableNotice>(
        unreadableBrowserNotices(*notifier), BrowserPage::desktopFrontWindow());
    // The tour's practice requests look at the screen through the accessibility reader.
    Errands::Desktop errandsDesktop = Errands::liveDesktop();
    errandsDesktop.unreadableBrowsers = unreadableBrowsers;
    errands = std::make_unique<Errands>(accessibility, std::move(errandsDesktop));
    tourHooks->errands = [checks = errands.get()] { return checks->all(); };
    tourHooks->errandSeen = [checks = errands.get()](const Onboarding::Errand& errand) {
        return checks->check(errand.id);
    };
    const std::shared_ptr<AudioBackend> sound = AudioBackend::system();
    audio = sound ? std::make_shared<AudioDevices>(sound, audioWorker) : nullptr;
    chimes = std::make_unique<ChimePlayer>(sound);
    const auto screen = std::make_shared<X11ScreenGrabber>();
    ownWindowsSpared = X11ScreenGrabber::spareOwnWindows(screen);
    grabber = screen;
    poster = makeDesktopInputPoster(postedEvents);
    inputWatch = makeDesktopInputWatch(postedEvents);
    windowSystem = makeDesktopWindowSystem();
    desktopWindows = makeDesktopWindows();
    windowRedraws = makeWindowRedraws();
    overlaySprites = makeDesktopOverlaySprites();
    pointerWatch = makeDesktopInputWatch(postedEvents);
    loginSession = std::make_unique<LoginSession>(QDBusConnection::systemBus());
    keySource = makeDesktopKeyEventSource();
    clipboard = std::make_shared<ClipboardGuard>();
    systemCursor = std::make_unique<SystemCursor>(makeDesktopCursorBackend());
    desktop = makeDesktopSnapshot(desktopWorker);
    toolOpener = std::make_shared<ToolOpener>(opener, postedEvents);
    updater = makeUpdater();
    Reports::ProblemReporter::Config reports;
    reports.support = options.support;
    // Still running when the copy on the instance socket has that pid: a pid the system gave
    // to another program since does not hide the end of that run.
    reports.runningAsIxo = [](qint64 pid) {
        for (const SingleInstance::Copy& copy : SingleInstance::system().running())
            if (copy.pid == pid) return true;
        return false;
    };
    // From the settings in memory: a settings file opened at each pass would make the main
    // thread wait on the disk, and on a save the disk worker is making.
    reports.sendingAllowed = [settings = QPointer<Settings>(settings.get())] {
        return settings &&
               Reports::sendingAllowed(settings->storedValue(QStringLiteral("sendReports")));
    };
    reports.symbols = makeElfSymbolLookup();
    {
        // A developer's measurement, set by hand: "watchStallsMs" times the main thread's
        // answers at that ping (1 to 1000 ms) and logs the run's longest wait at a quit.
        bool ok = false;
        const int ping = settings->storedValue(QStringLiteral("watchStallsMs")).toInt(&ok);
        if (ok && ping >= 1 && ping <= 1000) reports.stallPing = seconds(ping / 1000.0);
    }
    reporter = std::make_unique<Reports::ProblemReporter>(reports, *account);
    LocalTools::Desktop tools = LocalTools::desktop(toolOpener);
    tools.ledger = postedEvents;
    tools.frontmostApplication =
        [seen = std::weak_ptr<DesktopSnapshot>(desktop)]() -> std::optional<QString> {
        const auto snapshot = seen.lock();
        if (!snapshot) return std::nullopt;
        const auto front = snapshot->current().front;
        if (!front) return std::nullopt;
        return front->application;
    };
    scriptConsent->attach(tools);
    localTools = std::make_shared<LocalTools>(std::move(tools));

    power = std::make_unique<PowerSource>(QDBusConnection::systemBus());
    // Without a usable wake network (its file damaged) the listener says the phrase is
    // unavailable.
    WakeWordListener::Parts wake = WakeWordListener::desktopParts(
        sound, makeWakeNetRecognizer(), sleep.get(), loginSession.get(), power.get(), wakeWorker);
    wakeWord = std::make_unique<WakeWordListener>(*settings, *permissions, std::move(wake));

    screenSaver = makeDesktopScreenSaver();
    screenLock = std::make_unique<ScreenLock>(loginSession.get(), QDBusConnection::sessionBus());
    userIdle = std::make_unique<UserIdle>(
        [saver = screenSaver]() -> std::optional<double> {
            if (!saver) return std::nullopt;
            return saver->idleSeconds();
        },
        [ledger = postedEvents] { return ledger->lastRecorded(); });
    keepAwake = std::make_unique<KeepAwake>(QDBusConnection::systemBus(),
                                            QDBusConnection::sessionBus(), screenSaver);
    automationNotices = std::make_unique<NotifierNotices>(*notifier);
    AutomationCenter::Parts automation;
    automation.support = options.support;
    automation.notices = automationNotices.get();
    automation.screenLocked = [lock = screenLock.get()] { return lock->locked(); };
    automation.userIdle = [idle = userIdle.get()] { return idle->seconds(); };
    automation.wakeDisplay = [saver = screenSaver, idle = userIdle.get()] {
        if (saver) saver->wake();
        idle->noteOwnInput();
    };
    automation.keepAwake = keepAwake.get();
    automation.sleep = sleep.get();
    automation.signedIn = [signedIn = account.get()] { return signedIn->signedIn(); };
    automation.workflows = workflows.get();
    automation.memory = memory.get();
    automation.disk = diskWorker;
    automations = std::make_unique<AutomationCenter>(std::move(automation));
    if (!options.support.isEmpty())
        activityLog = std::make_shared<ActivityLog>(
            QDir(options.support).filePath(ActivityLog::relativePath), &CalendarContext::system);
    RoutineCenter::Parts routine;
    routine.support = options.support;
    routine.settings = settings.get();
    routine.permissions = permissions.get();
    routine.log = activityLog;
    routine.store = workflows.get();
    routine.account = account.get();
    routine.signedIn = [signedIn = account.get()] { return signedIn->signedIn(); };
    routine.notices = automationNotices.get();
    routine.screenLocked = [lock = screenLock.get()] { return lock->locked(); };
    // The same lock as the automations': logind's, else the screen saver service's.
    routine.watchLock = [lock = screenLock.get()](std::function<void(bool)> heard) {
        QObject::connect(lock, &ScreenLock::changed, lock, std::move(heard));
    };
    // The watcher has a pointer watch of its own (a watch has one handler) and shares the key
    // source, the ledger of our own input and the desktop snapshot with the hot keys and the
    // teaching recorder.
    routine.makeWatcher = [log = activityLog, keys = keySource, ledger = postedEvents,
                           front = desktop, ax = accessibility,
                           unreadable = unreadableBrowsers]() -> std::unique_ptr<RoutineWatching> {
        RoutineWatcher::Parts parts;
        parts.log = log;
        parts.pointer = makeDesktopPointerWatch(ledger);
        parts.keys = keys;
        parts.ledger = ledger;
        parts.desktop = front;
        parts.ax = ax;
        parts.windows = [] { return shownWindows(); };
        parts.unreadableBrowsers = unreadable;
        return std::make_unique<RoutineWatcher>(std::move(parts));
    };
    routine.browserTabs = std::make_shared<RoutineWatcher::TabAccess>(accessibility);
    routine.worker = routinesWorker;
    routine.files = teachingWorker;
    routine.disk = diskWorker;
    routines = std::make_unique<RoutineCenter>(std::move(routine));
    WorkflowCoordinator::Parts teaching;
    teaching.store = workflows.get();
    teaching.account = account.get();
    teaching.model = [values = settings.get()] { return values->workflowModel(); };
    teaching.recorder.input = makeDesktopInputWatch(postedEvents);
    teaching.recorder.ax = accessibility;
    teaching.recorder.desktop = desktop;
    teaching.recorder.page = [ax = accessibility] { return BrowserPage::front(ax); };
    teaching.recorder.capture =
        teachingCapture(std::make_shared<ScreenCapture>(std::nullopt, grabber, captureWorker));
    teaching.recorder.files = teachingWorker;
    teaching.recorder.windows = [] { return shownWindows(); };
    // The routine tools go to the routine centre first, then the automation tools to the
    // automations' centre.
    teaching.tools.push_back([centre = routines.get()](QString name, QJsonObject args) {
        return centre->handle(std::move(name), std::move(args));
    });
    teaching.tools.push_back([centre = automations.get()](QString name, QJsonObject args) {
        return centre->handle(std::move(name), std::move(args));
    });
    coordinator = std::make_unique<WorkflowCoordinator>(std::move(teaching));
}

Services::~Services() {
    // Its write-ups ask through the account and save into the store.
    coordinator.reset();
    // It reads the account, the stores and the desktop's pieces below.
    routines.reset();
    activityLog.reset();
    automations.reset();
    // It holds the account.
    reporter.reset();
    // It reads the settings, the grants and the computer's sources below.
    wakeWord.reset();
    // An update of the memory still waiting for the account changes nothing once this is gone.
    distiller.reset();
    // The account's refresh and the grants' rounds go before the sleep watch and the workers.
    account.reset();
    permissions.reset();
    // Its hooks in the local tools hold it weakly; it goes before the notifier it answers.
    scriptConsent.reset();
}

} // namespace ixo
