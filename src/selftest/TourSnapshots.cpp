#include "selftest/TourSnapshots.h"

#include "assistant/AppState.h"
#include "base/Async.h"
#include "base/Worker.h"
#include "overlay/IslandController.h"
#include "overlay/IslandViewModel.h"
#include "platform/ProgramProcesses.h"
#include "platform/X11ScreenGrabber.h"
#include "selftest/ScreenSnapshot.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "tour/Errands.h"
#include "tour/SettingsGuide.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QWindow>

#include <vector>

namespace ixo::TourSnapshots {

namespace {

using Step = Onboarding::Step;

QCoro::Task<void> pause(double secondsToWait) {
    co_await sleepFor(seconds(secondsToWait));
}

// One shot, saved as `name` plus ".png" in `folder`; whether it was saved.
QCoro::Task<bool> snap(std::function<QCoro::Task<bool>(QString)> shoot, QString folder,
                       QString name) {
    if (!shoot) co_return false;
    QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    QCoro::Task<bool> shot = shoot(path);
    const bool saved = co_await shot;
    co_return saved;
}

} // namespace

const QStringList& shotNames() {
    static const QStringList names{
        QStringLiteral("1-welcome"),
        QStringLiteral("2-account"),
        QStringLiteral("3-microphone"),
        QStringLiteral("4-accessibility-settings"),
        QStringLiteral("4-accessibility-granted"),
        QStringLiteral("5-screen-settings"),
        QStringLiteral("5-screen-granted"),
        QStringLiteral("6-shortcut"),
        QStringLiteral("7-try-it"),
        QStringLiteral("7b-try-it-going"),
        QStringLiteral("8-done"),
    };
    return names;
}

Onboarding::Environment environment(std::function<QList<Onboarding::Errand>()> errands) {
    Onboarding::Environment env;
    env.signedIn = [] { return true; };
    env.granted = [](Step) { return false; };
    env.denied = [](Step) { return false; };
    env.prompt = [](Step) {};
    env.openSettings = [](Step) {};
    env.closeSettings = [](std::optional<Step>) {};
    env.refresh = [](Step) {};
    env.needsRelaunch = [] { return false; };
    env.relaunch = [] {};
    env.errands = std::move(errands);
    env.errandSeen = [](const Onboarding::Errand&) { return Onboarding::ErrandSeen::undone; };
    env.systemPromptShowing = [] { return false; };
    env.pace = 1.0;
    return env;
}

QCoro::Task<bool> play(Stage stage, QString folder) {
    // A folder that cannot be made shows in every shot's line.
    QDir().mkpath(folder);
    const bool settingsWereRunning = stage.settingsRunning && stage.settingsRunning();
    AppState* state = stage.state;
    Onboarding* tour = stage.tour;
    // Every moment listens unless it says otherwise.
    const auto show = [tour](Step step, Onboarding::Preview preview) {
        tour->preview(step, preview);
    };
    const auto listening = [] {
        Onboarding::Preview preview;
        preview.listening = true;
        return preview;
    };

    // One moment: a pause first (the end of the one before), what changes, the pause that
    // lets the island and the guide settle, and the shot.
    struct Moment {
        double first = 0;
        std::function<void()> set = {};
        double settle = 0;
        QString name = {};
    };
    std::vector<Moment> moments;
    moments.push_back({0,
                       [=] {
                           show(Step::welcome, listening());
                           state->setTour(true);
                       },
                       1.5, QStringLiteral("1-welcome")});
    moments.push_back(
        {0, [=] { show(Step::account, listening()); }, 1.0, QStringLiteral("2-account")});
    moments.push_back(
        {0, [=] { show(Step::microphone, listening()); }, 1.0, QStringLiteral("3-microphone")});
    // The two grants whose settings page the desktop opens, with the guide beside it.
    const struct {
        const char* name;
        Step step;
    } grants[] = {{"4-accessibility", Step::accessibility}, {"5-screen", Step::screen}};
    for (const auto& grant : grants) {
        const Step step = grant.step;
        const QString name = QString::fromLatin1(grant.name);
        moments.push_back({step == Step::screen ? 1.2 : 0,
                           [=, &stage] {
                               Onboarding::Preview waiting = listening();
                               waiting.waiting = true;
                               show(step, waiting);
                               if (stage.openSettings) stage.openSettings(step);
                               if (stage.showGuide) stage.showGuide(step);
                           },
                           3.5, name + QStringLiteral("-settings")});
        moments.push_back({0,
                           [=, &stage] {
                               if (stage.guideDone) stage.guideDone(step);
                               Onboarding::Preview granted = listening();
                               granted.justGranted = true;
                               // Only screen capture restarts the program.
                               granted.relaunching = step == Step::screen;
                               show(step, granted);
                           },
                           0.5, name + QStringLiteral("-granted")});
    }
    moments.push_back({1.2,
                       [=, &stage] {
                           if (stage.hideGuide) stage.hideGuide();
                           // The settings stay as the user had them: quit only when this run
                           // started them.
                           if (!settingsWereRunning && stage.quitSettings) stage.quitSettings();
                           Onboarding::Preview shortcut = listening();
                           shortcut.taps = 1;
                           show(Step::shortcut, shortcut);
                       },
                       1.2, QStringLiteral("6-shortcut")});
    moments.push_back(
        {0, [=] { show(Step::tryIt, Onboarding::Preview()); }, 1.0, QStringLiteral("7-try-it")});
    moments.push_back({0,
                       [=] {
                           state->setVisible(true);
                           state->setPhase(Phase::listening());
                           Onboarding::Preview going = listening();
                           going.heard = QStringLiteral("Show my Downloads in the file manager");
                           going.completed = {QStringLiteral("web"), QStringLiteral("downloads")};
                           show(Step::tryIt, going);
                       },
                       1.2, QStringLiteral("7b-try-it-going")});
    moments.push_back({0,
                       [=] {
                           state->setVisible(false);
                           show(Step::done, listening());
                       },
                       1.2, QStringLiteral("8-done")});

    bool allSaved = true;
    for (const Moment& moment : moments) {
        if (moment.first > 0) co_await pause(moment.first);
        moment.set();
        co_await pause(moment.settle);
        const QString name = moment.name;
        const bool saved = co_await snap(stage.shoot, folder, name);
        allSaved = allSaved && saved;
    }

    state->setTour(false);
    co_await pause(0.8);
    if (stage.suite) {
        stage.suite->clear();
        stage.suite->sync();
        QFile::remove(SettingsFile::pathOf(*stage.suite));
    }
    co_return allSaved;
}

QCoro::Task<bool> runMode(Modes::Desktop desktop, QString folder) {
    std::shared_ptr<QSettings> suite = SettingsFile::open(Settings::standardPath(suiteName));
    suite->setFallbacksEnabled(false);
    // The real practice requests, as the try-it page names them; nothing is ever looked at.
    auto errands = std::make_shared<Errands>(nullptr, Errands::liveDesktop());
    Onboarding tour(environment([errands] { return errands->all(); }), suite);
    AppState state;

    std::unique_ptr<QObject> panel = desktop.tourPanel ? desktop.tourPanel(tour) : nullptr;
    // Each page's line complete when it is shot.
    if (panel)
        QMetaObject::invokeMethod(panel.get(), "setTyping", Qt::DirectConnection,
                                  Q_ARG(bool, false));
    IslandController::Parts islandParts;
    islandParts.state = &state;
    islandParts.tour = &tour;
    islandParts.tourPanel = panel.get();
    islandParts.windows = desktop.windows;
    islandParts.factory = desktop.islandWindows;
    islandParts.actions.submitText = [](const QString&) {};
    IslandController island(std::move(islandParts));

    Permissions* grants = desktop.permissions;
    SettingsGuide::Services guideParts;
    guideParts.windows = desktop.desktopWindows;
    guideParts.windowSystem = desktop.windows;
    guideParts.ax = desktop.accessibility;
    guideParts.trusted = [grants] { return grants && grants->accessibility(); };
    guideParts.island = [shown = &island]() -> std::optional<QRectF> {
        if (!shown->panel() || !shown->view()) return std::nullopt;
        const QRectF drawn = shown->view()->drawnFrame();
        if (drawn.isEmpty()) return std::nullopt;
        return drawn.translated(shown->panel()->position());
    };
    guideParts.windowFactory = desktop.guideWindows;
    guideParts.appName = QCoreApplication::applicationName();
    guideParts.settingsProgram = &SettingsGuide::settingsProgramOnThisDesktop;
    SettingsGuide guide(std::move(guideParts));

    std::shared_ptr<ScreenGrabber> grabber = std::make_shared<X11ScreenGrabber>(
        QByteArray(), X11ScreenGrabber::Transfer::sharedMemory, X11ScreenGrabber::View::contents);
    auto worker = std::make_shared<Worker>(QStringLiteral("ixo.snapshot"));
    // The program this desktop opens for the grants' settings pages.
    const QString settingsProgram =
        SettingsGuide::settingsProgramOnThisDesktop(Onboarding::Step::accessibility);

    Stage stage;
    stage.state = &state;
    stage.tour = &tour;
    stage.suite = suite;
    stage.shoot = [grabber, worker](QString path) {
        // Every argument named, of the parameter's own type: GCC 12 destroys temporaries made
        // for a coroutine's arguments twice.
        CheckPrinter::Print print = &CheckPrinter::printLine;
        return ScreenSnapshot::save(grabber, *worker, path, print);
    };
    stage.openSettings = [grants](Step step) {
        if (!grants) return;
        // This desktop may have no page for a grant (screen capture on X11): that is logged.
        grants->openSettings(step == Step::accessibility ? Permissions::Pane::Accessibility
                                                         : Permissions::Pane::ScreenRecording);
    };
    stage.showGuide = [&guide](Step step) { guide.show(step); };
    stage.guideDone = [&guide](Step step) { guide.done(step); };
    stage.hideGuide = [&guide] { guide.hide(); };
    stage.settingsRunning = [settingsProgram] {
        return !ProgramProcesses::running(settingsProgram).isEmpty();
    };
    stage.quitSettings = [settingsProgram] {
        ProgramProcesses::terminate(ProgramProcesses::running(settingsProgram));
    };
    const bool saved = co_await play(stage, folder);
    co_return saved;
}

} // namespace ixo::TourSnapshots
