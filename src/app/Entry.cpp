#include "app/Entry.h"

#include "account/IxoAccount.h"
#include "agent/ClipboardGuard.h"
#include "agent/IxoRelay.h"
#include "agent/LocalTools.h"
#include "app/AppDelegate.h"
#include "app/ConversationServices.h"
#include "app/InstanceChannel.h"
#include "app/Migration.h"
#include "app/Notifier.h"
#include "app/Services.h"
#include "app/SingleInstance.h"
#include "app/UrlCommands.h"
#include "app/ViewRenderer.h"
#include "assistant/AppState.h"
#include "assistant/Conversation.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/Reporter.h"
#include "knowledge/FileMemoryStore.h"
#include "knowledge/FileWorkflowStore.h"
#include "overlay/SystemCursor.h"
#include "platform/CrashHandler.h"
#include "platform/DesktopWindows.h"
#include "platform/GraphicsFacts.h"
#include "platform/OpenGLRenderer.h"
#include "platform/QuitDeadline.h"
#include "platform/TerminationSignal.h"
#include "platform/UserAccount.h"
#include "platform/X11InputPoster.h"
#include "platform/X11ScreenGrabber.h"
#include "platform/XcbScreen.h"
#include "selftest/CommandLine.h"
#include "selftest/Modes.h"
#include "selftest/SpeedBenchmark.h"
#include "service/ProblemReport.h"
#include "service/ProblemReporter.h"
#include "settings/Permissions.h"
#include "tourpanel/TourPanelModel.h"
#include "window/Logo.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#include <cstdio>
#include <cstring>
#include <exception>

namespace ixo::Entry {

namespace {

using CommandLine::Ending;
using CommandLine::Selection;
using CommandLine::Work;

int statusFor(Ending ending, bool passed) {
    return ending == Ending::ZeroOrOne && !passed ? 1 : 0;
}

void prepareApplication(QApplication& app) {
    app.setApplicationName(QStringLiteral("Ixo"));
    app.setApplicationVersion(QStringLiteral(IXO_VERSION));
    app.setWindowIcon(Logo::icon());
    // The desktop entry (and its icon) that the window's application id names.
    app.setDesktopFileName(QStringLiteral("ixo"));
    // A status-area application: closing its last window does not end it.
    app.setQuitOnLastWindowClosed(false);
}

QtMessageHandler previousMessages = nullptr;
std::terminate_handler previousTerminate = nullptr;

// A fatal message goes into the crash record that follows it.
void noteFatalMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) CrashHandler::noteFatal(qFormatLogMessage(type, context, message));
    if (previousMessages) previousMessages(type, context, message);
}

[[noreturn]] void noteUncaughtException() {
    QString what = QStringLiteral("terminate called after throwing an exception");
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what =
                QStringLiteral("terminate called after throwing: ") + QString::fromUtf8(e.what());
        } catch (...) {
        }
    }
    CrashHandler::noteFatal(what);
    if (previousTerminate) previousTerminate();
    std::abort();
}

// Crash records for the normal run and the crash test: a fatal message names its source
// line ("src/app/Entry.cpp:48: Fatal error: ..."), so the record's title can point at it.
void installCrashHandler() {
    qSetMessagePattern(QStringLiteral(
        "%{if-category}%{category}: %{endif}%{if-fatal}%{file}:%{line}: Fatal error: %{endif}"
        "%{message}"));
    CrashHandler::install(AppPaths::support() + QStringLiteral("/Crashes"),
                          {Reports::version(), Reports::build(), Reports::os()});
    previousMessages = qInstallMessageHandler(noteFatalMessages);
    previousTerminate = std::set_terminate(noteUncaughtException);
}

// The crash test. A file named on the command line is only appended to (a link or a folder is
// refused and standard error stays as it was); the crash happens either way.
[[noreturn]] void crashNow(const Selection& selection) {
    if (selection.value.isEmpty())
        Reporter::captureStandardError();
    else if (!Reporter::captureStandardErrorInto(selection.value))
        std::fprintf(stderr, "ixo: not writing the crash test's output to %s\n",
                     QFile::encodeName(selection.value).constData());
    qFatal("Ixo crash test");
}

// A plain function, not a capturing lambda: the coroutine must own what it uses, and a lambda's
// captures die with the timer's copy of it while the coroutine is still suspended.
QCoro::Task<void> runTask(std::function<QCoro::Task<bool>()> task, Ending ending) {
    const bool passed = co_await task();
    Log::flush();
    // A mode that ends the process itself has asked for its own status already.
    if (ending != Ending::Callee) QCoreApplication::exit(statusFor(ending, passed));
}

// This user's other copies, ended as SingleInstance::quitAll ends them.
QCoro::Task<Modes::OtherCopies> quitOtherCopies() {
    const SingleInstance::QuitAll outcome = co_await SingleInstance::quitAll();
    co_return Modes::OtherCopies{outcome.found, outcome.left};
}

// The desktop's services a self-test mode works with, out of the composition root; the user's
// hand is a poster of its own that writes nothing into the ledger of posted events, and the
// grabber shows the screen as the user sees it, the program's own windows in it (the models'
// screenshots leave them out, and the own pointer is what the check looks for).
Modes::Desktop desktopOf(Services& services, IslandWindowFactory islandWindows,
                         SettingsGuideWindowFactory guideWindows) {
    Modes::Desktop desktop;
    desktop.cursor = services.systemCursor.get();
    desktop.sprites = services.overlaySprites;
    desktop.windows = services.windowSystem;
    desktop.poster = services.poster;
    desktop.userPoster = makeDesktopInputPoster(nullptr);
    desktop.glowInput = services.pointerWatch;
    desktop.settings = services.settings.get();
    if (services.grabber)
        desktop.grabber = std::make_shared<X11ScreenGrabber>(
            QByteArray(), X11ScreenGrabber::Transfer::sharedMemory,
            X11ScreenGrabber::View::contents);
    desktop.captureWorker = services.captureWorker;
    desktop.session = services.loginSession.get();
    desktop.islandWindows = std::move(islandWindows);
    desktop.takeoverInput = services.inputWatch;
    desktop.tourPanel = [root = &services](Onboarding& tour) -> std::unique_ptr<QObject> {
        if (!root->settings || !root->account) return nullptr;
        return std::make_unique<TourPanelModel>(tour, *root->settings, *root->account);
    };
    desktop.guideWindows = std::move(guideWindows);
    desktop.permissions = services.permissions.get();
    desktop.desktopWindows = services.desktopWindows;
    desktop.accessibility = services.accessibility;
    // The application's conversation controller, started by the self-test on scripted
    // transports: no microphone, and no memory update at its ends.
    desktop.conversation = [root = &services](AppState& state) {
        Conversation::Services parts = conversationServices(*root, state);
        parts.audio = nullptr;
        parts.chimes = nullptr;
        parts.distiller = nullptr;
        return std::make_unique<Conversation>(std::move(parts));
    };
    auto benchmark = std::make_shared<SpeedBenchmark::Application>();
    benchmark->settings = services.settings.get();
    benchmark->account = services.account.get();
    benchmark->relay = services.relay.get();
    benchmark->memory = services.memory.get();
    benchmark->workflows = services.workflows.get();
    benchmark->permissions = services.permissions.get();
    benchmark->tools = services.localTools;
    benchmark->poster = services.poster;
    benchmark->grabber = services.grabber;
    benchmark->captureWorker = services.captureWorker;
    benchmark->clipboard = services.clipboard;
    desktop.benchmark = benchmark;
    desktop.account = services.account.get();
    desktop.keychain = services.keychain;
    desktop.quitOtherCopies = []() -> QCoro::Task<Modes::OtherCopies> { return quitOtherCopies(); };
    return desktop;
}

// Whatever ends the run from outside, the user has the pointer back first.
void showCursorOnTermination(SystemCursor* cursor, int status) {
    TerminationSignal::install([cursor, status] {
        if (cursor) cursor->show();
        QCoreApplication::exit(status);
    });
}

int unavailable(const Selection& selection) {
    std::fprintf(stderr, "ixo: %s is not available in this build\n",
                 selection.flag.toLocal8Bit().constData());
    return 2;
}

int runMode(int argc, char** argv, const Selection& selection, IslandWindowFactory islandWindows,
            SettingsGuideWindowFactory guideWindows, const Modes::Renderers& renderers) {
    const bool onDesktop = Modes::needsDesktop(selection.mode);
    Modes::Desktop offDesktop;
    offDesktop.renderers = renderers;
    if (!onDesktop && !Modes::runnerFor(selection, offDesktop)) return unavailable(selection);
    QApplication app(argc, argv);
    prepareApplication(app);
    app.setQuitOnLastWindowClosed(!selection.menuBarApp);
    // The composition root, for as long as the application, for the modes that work on the
    // desktop; the user's keychain stays untouched.
    std::unique_ptr<Services> services;
    Modes::Desktop desktop = offDesktop;
    if (onDesktop) {
        Services::Options options;
        options.support = AppPaths::support();
        // The benchmark works as the signed-in user, whose session the keychain holds; the
        // new-user reset signs that user out, which deletes the session's item.
        options.keychainOff = selection.mode != CommandLine::Mode::SpeedBenchmark &&
                              selection.mode != CommandLine::Mode::NewUser;
        services = std::make_unique<Services>(options);
        // A self-test ended from outside has not passed.
        showCursorOnTermination(services->systemCursor.get(), statusFor(selection.ending, false));
        desktop = desktopOf(*services, std::move(islandWindows), std::move(guideWindows));
        desktop.renderers = renderers;
    }
    const std::optional<Modes::Runner> runner = Modes::runnerFor(selection, desktop);
    if (!runner) return unavailable(selection);
    if (selection.work == Work::Sync || !runner->task) {
        const bool passed = runner->sync ? runner->sync() : false;
        Log::flush();
        return statusFor(selection.ending, passed);
    }
    // The task starts once the loop runs, and ends the process when it is done.
    QMetaObject::invokeMethod(
        &app, [task = runner->task, ending = selection.ending] { runTask(task, ending); },
        Qt::QueuedConnection);
    return app.exec();
}

// Tells the user, in a sentence, why this launch did not start: on standard error, in the log
// and as a desktop notification (nothing else of the program is up yet).
void sayWhyNotStarted(const QString& title, const QString& body) {
    std::fprintf(stderr, "ixo: %s\n", body.toLocal8Bit().constData());
    Log::info(body);
    Notifier notifier(QDBusConnection::sessionBus());
    QCoro::waitFor(notifier.tell(title, body));
}

// The copy that runs could not be reached. Where the desktop has no status area its menu is
// not there to quit from; the launcher's action and the command line are.
void sayAnotherCopyIsUnreachable() {
    const QString quitFrom = QSystemTrayIcon::isSystemTrayAvailable()
                                 ? QStringLiteral("quit Ixo from its menu in the status area")
                                 : QStringLiteral("quit Ixo with \u201cQuit Ixo\u201d in its "
                                                  "launcher's menu (or ixo --quit)");
    sayWhyNotStarted(QStringLiteral("Ixo is already running"),
                     QStringLiteral("Ixo is already running but did not answer, so it was not "
                                    "opened a second time. Try again in a moment, or ") +
                         quitFrom + QStringLiteral(" and open it again."));
}

// Single-instance hand-over, before anything is migrated or created. Returns the exit status
// when this launch does not run: it handed over to the running copy, that copy holds the
// instance lock and could not be reached, or no lock could be had. None when this copy carries on,
// then holding the instance lock and listening on `instance` (unless that failed, which is logged).
// `startupId` is the launcher's startup-notification id, which the copy handed over to ends.
std::optional<int> settleSingleInstance(InstanceChannel& instance, const QStringList& arguments,
                                        const QByteArray& startupId) {
    SingleInstance::Launch launch;
    launch.executable = QCoreApplication::applicationFilePath();
    launch.address = UrlCommands::addressIn(arguments);
    launch.activation = launchActivation(startupId);
    if (!startupId.isEmpty() && launch.activation.startupId.isEmpty())
        Log::info(QStringLiteral("The launcher's startup id is not one (") +
                  QString::number(startupId.size()) +
                  QStringLiteral(" bytes); this launch goes on without it"));
    launch.listen = [&instance] { return instance.listen(); };
    switch (QCoro::waitFor(SingleInstance::settle(launch))) {
    case SingleInstance::Settled::HandedOver:
        Log::flush();
        return 0;
    case SingleInstance::Settled::Unreachable:
        sayAnotherCopyIsUnreachable();
        Log::flush();
        return 1;
    case SingleInstance::Settled::NoLock:
        sayWhyNotStarted(QStringLiteral("Ixo did not start"), instance.problem());
        Log::flush();
        return 1;
    case SingleInstance::Settled::Run:
        break;
    }
    QObject::connect(&instance, &InstanceChannel::quitRequested, &instance, [&instance] {
        instance.leave();
        QCoreApplication::quit();
    });
    // However the run ends, later launches stop handing over to it as its event loop ends;
    // they run once the lock goes with the process.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &instance, &InstanceChannel::leave);
    // Handled once the app is up, like an address handed over by a later launch.
    if (launch.address) instance.addLaunchAddress(*launch.address);
    return std::nullopt;
}

// Qt Quick draws through OpenGL on a render thread, and the main thread waits for each
// window's first frame; where OpenGL draws on the processor the views use Qt Quick's software
// renderer instead (ViewRenderer). A renderer chosen in the environment is left as it is.
bool rendererChosenInEnvironment() {
    for (const char* chosen : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "QMLSCENE_DEVICE"})
        if (!qEnvironmentVariableIsEmpty(chosen)) return true;
    return false;
}

// Every Qt Quick window of the run is made through these factories: the renderer is settled
// before the first.
void settleBeforeWindows(Services& services, const std::shared_ptr<ViewRenderer>& renderer) {
    if (services.mainWindows)
        services.mainWindows = [make = std::move(services.mainWindows),
                                renderer](MainWindowParts parts) {
            renderer->beforeWindow();
            return make(std::move(parts));
        };
    if (services.islandWindows.panel)
        services.islandWindows.panel = [make = std::move(services.islandWindows.panel),
                                        renderer](IslandViewModel& view) {
            renderer->beforeWindow();
            return make(view);
        };
    if (services.islandWindows.edgeGlow)
        services.islandWindows.edgeGlow = [make = std::move(services.islandWindows.edgeGlow),
                                           renderer](EdgeGlowView& glow) {
            renderer->beforeWindow();
            return make(glow);
        };
    for (auto* factory : {&services.guideWindows.card, &services.guideWindows.ring})
        if (*factory)
            *factory = [make = std::move(*factory), renderer](SettingsGuideModel& model) {
                renderer->beforeWindow();
                return make(model);
            };
}

// Where the start-up's time went, as one line of the log once the status item is up: the
// milliseconds of each stage since the process entry.
class StartUpStages {
public:
    StartUpStages() : began(Clock::instance().monotonicNow()), last(began) {}
    void mark(const char* stage) {
        const Clock::Duration now = Clock::instance().monotonicNow();
        stages << QLatin1String(stage) + QLatin1Char(' ') +
                      QString::number(milliseconds(now - last));
        last = now;
    }
    QString line() const {
        return QStringLiteral("Started to the status item in ") +
               QString::number(milliseconds(last - began)) + QStringLiteral(" ms (") +
               stages.join(QStringLiteral(", ")) + QLatin1Char(')');
    }

private:
    static qint64 milliseconds(Clock::Duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    }
    const Clock::Duration began;
    Clock::Duration last;
    QStringList stages;
};

// How long the quit may take once the event loop has ended: its saves and the workers' last
// jobs take well under a second on any disk that answers.
constexpr std::chrono::milliseconds quitBound{15000};

int runNormally(int argc, char** argv, const QStringList& arguments, bool keychainOff,
                MainWindowFactory mainWindows, IslandWindowFactory islandWindows,
                SettingsGuideWindowFactory guideWindows,
                const std::function<void()>& softwareViews) {
    auto stages = std::make_shared<StartUpStages>();
    // The log as the previous run left it, before this run writes a line.
    Reports::rememberPreviousLog(AppPaths::support());
    // Read before Qt takes it out of the environment with the application.
    const QByteArray startupId = qgetenv("DESKTOP_STARTUP_ID");
    QApplication app(argc, argv);
    prepareApplication(app);
    stages->mark("application");
    InstanceChannel instance;
    if (const auto status = settleSingleInstance(instance, arguments, startupId)) return *status;
    stages->mark("single instance");
    // The support folder: worked out once here and handed to whoever stores files.
    const QString support = AppPaths::support();
    std::shared_ptr<ViewRenderer> renderer;
    if (softwareViews && !rendererChosenInEnvironment()) {
        ViewRenderer::Parts parts;
        parts.facts = makeDesktopGraphicsFacts(QCoreApplication::applicationFilePath(),
                                               {QStringLiteral("--opengl-renderer-probe")});
        parts.environment = ViewRenderer::Environment::current();
        parts.cacheFile = support + QStringLiteral("/renderer.json");
        parts.softwareViews = softwareViews;
        renderer = std::make_shared<ViewRenderer>(std::move(parts));
        renderer->start();
    }
    stages->mark("renderer");
    Migration::fromOrvel(support);
    // Outlives the composition root, whose teardown waits for its workers.
    QuitDeadline quitDeadline;
    // The composition root: every platform service and worker, for as long as the delegate.
    Services::Options options;
    options.support = support;
    options.keychainOff = keychainOff;
    Services services(options);
    services.mainWindows = std::move(mainWindows);
    services.islandWindows = std::move(islandWindows);
    services.guideWindows = std::move(guideWindows);
    if (renderer) settleBeforeWindows(services, renderer);
    // A copy that runs alone but that later launches cannot reach: the delegate says why, with
    // what else it has to say about reaching it, in one notification.
    stages->mark("services");
    AppDelegate delegate(arguments, &instance, services);
    stages->mark("delegate");
    delegate.startUpStage = [stages, windows = services.desktopWindows,
                             startupId](const char* stage) {
        stages->mark(stage);
        if (std::strcmp(stage, "status item") != 0) return;
        Log::info(stages->line());
        // The launcher shows this launch as starting until it hears it has; Ixo may show no
        // window at all (Qt ends it with the first one), so it says so once it is up.
        if (windows && isStartupId(startupId)) windows->endStartup(startupId);
    };
    // The cursor first: whatever the way out takes after this, the user has the pointer back.
    showCursorOnTermination(services.systemCursor.get(), 0);
    QMetaObject::invokeMethod(
        &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); }, Qt::QueuedConnection);
    const int status = app.exec();
    quitDeadline.arm(quitBound, status);
    delegate.applicationWillTerminate();
    return status;
}

// "ixo --quit": the copies of this user's session end as the status-area menu's Quit ends one.
// No window comes of this launch, so the launcher's startup notification ends here. 0 when none
// is left running.
int quitRunningCopies(int argc, char** argv) {
    const QByteArray startupId = qgetenv("DESKTOP_STARTUP_ID");
    QCoreApplication app(argc, argv);
    if (isStartupId(startupId))
        if (const auto windows = makeDesktopWindows()) windows->endStartup(startupId);
    const SingleInstance::QuitAll outcome = QCoro::waitFor(SingleInstance::quitAll());
    Log::info(QStringLiteral("Asked to quit: ") + QString::number(outcome.found) +
              QStringLiteral(" running, ") + QString::number(outcome.left) +
              QStringLiteral(" still running"));
    Log::flush();
    return outcome.left == 0 ? 0 : 1;
}

// The child that the view renderer asks: the OpenGL renderer's name on the first line of
// standard output and 0, or 1 when no OpenGL context can be made here.
int printOpenGLRenderer(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const std::optional<QString> renderer = OpenGLRenderer::name();
    if (!renderer) return 1;
    std::printf("%s\n", renderer->toUtf8().constData());
    return 0;
}

} // namespace

int run(int argc, char** argv, MainWindowFactory mainWindows, IslandWindowFactory islandWindows,
        SettingsGuideWindowFactory guideWindows, Modes::Renderers renderers,
        std::function<void()> softwareViews) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    const Selection selection = CommandLine::select(arguments);
    Reporter::setTesting(selection.testRun);

    if (selection.mode == CommandLine::Mode::CrashNow ||
        selection.mode == CommandLine::Mode::Normal) {
        // Before anything is written: the crash records' folder is the first.
        if (const std::optional<QString> refused = UserAccount::othersFoldersAsRoot()) {
            std::fprintf(stderr, "ixo: %s\n", refused->toLocal8Bit().constData());
            return 1;
        }
        installCrashHandler();
    }
    if (selection.mode == CommandLine::Mode::CrashNow) crashNow(selection);

    // The screen-capture check of a fresh process, answered before any application object:
    // 0 when this process may capture the screen, 1 otherwise (also with no display).
    if (selection.mode == CommandLine::Mode::ScreenAccessProbe)
        return screenCaptureAllowed(qgetenv("DISPLAY")) ? 0 : 1;

    // Without a display Qt would abort while creating the application. Tools and self-tests
    // still run (renderers draw offscreen; those that need the screen report it); the
    // assistant itself has nothing to show on and says so.
    const bool noDisplay = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
                           qEnvironmentVariableIsEmpty("DISPLAY") &&
                           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (selection.mode == CommandLine::Mode::Quit) return quitRunningCopies(argc, argv);
    if (selection.mode == CommandLine::Mode::OpenGLRendererProbe)
        return noDisplay ? 1 : printOpenGLRenderer(argc, argv);
    if (selection.mode != CommandLine::Mode::Normal) {
        if (Modes::drawsOffscreen(selection.mode)) {
            // Pictures at one pixel per point, drawn without showing anything to the user.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            qputenv("QT_QUICK_BACKEND", "software");
            qunsetenv("QT_SCALE_FACTOR");
            qunsetenv("QT_SCREEN_SCALE_FACTORS");
            qunsetenv("QT_ENABLE_HIGHDPI_SCALING");
        } else if (noDisplay) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        return runMode(argc, argv, selection, std::move(islandWindows), std::move(guideWindows),
                       renderers);
    }
    if (noDisplay) {
        std::fprintf(stderr, "ixo: no display to run on (DISPLAY is not set)\n");
        return 1;
    }
    return runNormally(argc, argv, arguments, selection.keychainOff, std::move(mainWindows),
                       std::move(islandWindows), std::move(guideWindows), softwareViews);
}

} // namespace ixo::Entry
