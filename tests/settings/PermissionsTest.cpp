// The record of the three grants over fake probes on virtual time (refresh, change signals,
// polling, summary, requests, reset), and the desktop's own probes against a private X
// server, a missing sound server and, on a private session bus, the real AT-SPI bus
// launcher.
#include "settings/Permissions.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/Worker.h"
#include "platform/LinuxPermissionProbes.h"
#include "support/EventLoop.h"
#include "support/FakePermissionProbes.h"
#include "support/LogFolder.h"
#include "support/ScopedEnvironment.h"
#include "support/VirtualClock.h"
#include "support/WorkerGate.h"

#include <QDBusServiceWatcher>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <QLocalServer>

#include <gtest/gtest.h>

using namespace ixo;
using Page = PermissionProbes::Page;
using Service = PermissionProbes::Service;

namespace {

template <typename T>
QCoro::Task<void> storeInto(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
    *out = co_await std::move(task);
}

QCoro::Task<void> markDone(QCoro::Task<void> task, std::shared_ptr<bool> done) {
    co_await std::move(task);
    *done = true;
}

// Runs `task` to its end. The probes answer from their own thread, so this waits on the
// event loop for that hand-over (no time needs to pass), with a generous bound.
template <typename T> T settle(QCoro::Task<T> task) {
    auto out = std::make_shared<std::optional<T>>();
    auto running = storeInto(std::move(task), out);
    if (!test::waitUntil([&] { return out->has_value(); })) {
        ADD_FAILURE() << "the task did not finish";
        return T{};
    }
    return **out;
}

void settle(QCoro::Task<void> task) {
    auto done = std::make_shared<bool>(false);
    auto running = markDone(std::move(task), done);
    if (!test::waitUntil([&] { return *done; })) ADD_FAILURE() << "the task did not finish";
}

struct Spy {
    QList<bool> microphone, accessibility, screenRecording, allGranted;
    int refreshed = 0;

    explicit Spy(Permissions& permissions) {
        QObject::connect(&permissions, &Permissions::microphoneChanged,
                         [this](bool v) { microphone << v; });
        QObject::connect(&permissions, &Permissions::accessibilityChanged,
                         [this](bool v) { accessibility << v; });
        QObject::connect(&permissions, &Permissions::screenRecordingChanged,
                         [this](bool v) { screenRecording << v; });
        QObject::connect(&permissions, &Permissions::allGrantedChanged,
                         [this](bool v) { allGranted << v; });
        QObject::connect(&permissions, &Permissions::refreshed, [this] { ++refreshed; });
    }
};

class PermissionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
    }

    // The instance once its first refresh (started by the constructor) has answered.
    std::unique_ptr<Permissions> make() {
        auto permissions = std::make_unique<Permissions>(probes);
        EXPECT_TRUE(test::waitUntil([&] { return permissions->hasRefreshed(); }));
        return permissions;
    }

    QStringList logLines() {
        Log::flush();
        QFile file(Log::path());
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList lines;
        // Drop the "HH:mm:ss.SSS " stamp.
        for (const QString& line :
             QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << line.mid(13);
        return lines;
    }

    test::LogFolder folder;
    test::VirtualClock clock;
    std::shared_ptr<test::FakePermissionProbes> probes =
        std::make_shared<test::FakePermissionProbes>();
};

} // namespace

TEST_F(PermissionsTest, RefreshReadsOffTheMainThreadAndSignalsOnlyWhatChanged) {
    auto permissions = make();
    Spy spy(*permissions);
    EXPECT_FALSE(permissions->microphone());

    probes->set(/*microphone*/ true, false, false, false);
    settle(permissions->refresh());
    EXPECT_TRUE(permissions->microphone());
    EXPECT_EQ(spy.microphone, QList<bool>{true});

    // The same answers again: observers hear of the refresh, not of a change.
    settle(permissions->refresh());
    EXPECT_EQ(spy.microphone, QList<bool>{true});
    EXPECT_EQ(spy.refreshed, 2);

    probes->set(true, true, true, true);
    settle(permissions->refresh());
    EXPECT_EQ(spy.accessibility, QList<bool>{true});
    EXPECT_EQ(spy.screenRecording, QList<bool>{true});
    EXPECT_EQ(spy.allGranted, QList<bool>{true});
    EXPECT_EQ(spy.microphone, QList<bool>{true});

    probes->set(true, true, false, true);
    settle(permissions->refresh());
    EXPECT_EQ(spy.accessibility, (QList<bool>{true, false}));
    EXPECT_EQ(spy.allGranted, (QList<bool>{true, false}));

    const auto threads = probes->probeThreads();
    EXPECT_FALSE(threads.empty());
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u) << "a probe ran on the main thread";
}

TEST_F(PermissionsTest, PollsEverySecondUntilStoppedAndASecondStartReplacesTheFirst) {
    auto permissions = make();
    Spy spy(*permissions);

    permissions->startPolling();
    clock.advance(seconds(0.6));
    permissions->startPolling();
    EXPECT_EQ(clock.pendingCount(), 1u);
    EXPECT_EQ(clock.nextDue(), seconds(1));

    probes->setCapture(true);
    clock.advance(seconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return spy.refreshed == 1; }));
    EXPECT_TRUE(permissions->screenRecording());
    EXPECT_EQ(spy.screenRecording, QList<bool>{true});

    clock.advance(seconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return spy.refreshed == 2; }));
    EXPECT_EQ(spy.screenRecording, QList<bool>{true});

    permissions->stopPolling();
    EXPECT_FALSE(permissions->isPolling());
    EXPECT_EQ(clock.pendingCount(), 0u);
    const int rounds = probes->count(QStringLiteral("microphone"));
    clock.advance(seconds(5));
    EXPECT_EQ(probes->count(QStringLiteral("microphone")), rounds);
}

// A sound server that took the connection and said nothing is told, and the grants are read
// again without anybody asking until it answers; then the microphone follows and the reads end.
TEST_F(PermissionsTest, ASoundServerThatDoesNotAnswerIsToldAndAskedAgainUntilItAnswers) {
    probes->setSoundServerSilent(true);
    int silent = 0;
    auto permissions = std::make_unique<Permissions>(probes);
    QObject::connect(permissions.get(), &Permissions::soundServerSilent, [&] { ++silent; });
    ASSERT_TRUE(test::waitUntil([&] { return permissions->hasRefreshed(); }));
    EXPECT_EQ(silent, 1);
    EXPECT_FALSE(permissions->microphone());
    Spy spy(*permissions);

    clock.advance(Permissions::silentServerRetry);
    ASSERT_TRUE(test::waitUntil([&] { return spy.refreshed == 1; }));
    EXPECT_EQ(silent, 2) << "still silent: said again, and asked again later";

    probes->setSoundServerSilent(false);
    probes->set(/*microphone*/ true, false, false, false);
    clock.advance(Permissions::silentServerRetry);
    ASSERT_TRUE(test::waitUntil([&] { return spy.refreshed == 2; }));
    EXPECT_TRUE(permissions->microphone());
    EXPECT_EQ(spy.microphone, QList<bool>{true});
    EXPECT_EQ(silent, 2);
    const int rounds = probes->count(QStringLiteral("microphone"));
    clock.advance(Permissions::silentServerRetry * 3);
    EXPECT_EQ(probes->count(QStringLiteral("microphone")), rounds) << "no reads once it answers";
}

TEST_F(PermissionsTest, TicksDuringASlowRoundShareOneFollowingRound) {
    auto permissions = make();
    Spy spy(*permissions);
    probes->hold();
    permissions->startPolling();
    clock.advance(seconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return probes->waiting(); }));

    // The desktop is slow to answer; the poll keeps ticking meanwhile.
    clock.advance(seconds(3));
    permissions->stopPolling();
    probes->release();
    ASSERT_TRUE(test::waitUntil([&] { return spy.refreshed == 2; }));
    // The initial round, the held one and a single one for the ticks that came during it.
    settle(permissions->refresh());
    EXPECT_EQ(spy.refreshed, 3);
    EXPECT_EQ(probes->count(QStringLiteral("microphone")), 4);
}

TEST_F(PermissionsTest, SummaryReadsTheDesktopWhileAllGrantedKeepsTheLastAnswers) {
    probes->set(true, true, true, true);
    auto permissions = make();
    EXPECT_TRUE(permissions->allGranted());

    // Withdrawn in the desktop's settings.
    probes->setCapture(false);
    EXPECT_TRUE(permissions->allGranted());
    EXPECT_EQ(settle(permissions->summary()),
              QStringLiteral(
                  "microphone \u2713 \u00B7 accessibility \u2713 \u00B7 screen recording \u2717"));
    EXPECT_FALSE(permissions->allGranted());
}

// A probe that throws must not end the process (it once did, on the probing thread): each
// grant it could not read is "not granted", each request it could not make is refused, and
// the failure is logged.
TEST_F(PermissionsTest, AThrowingProbeReadsAsNotGrantedAndIsLogged) {
    probes->set(true, true, true, true);
    probes->setThrowing(true);
    auto permissions = make();
    EXPECT_FALSE(permissions->microphone());
    EXPECT_FALSE(permissions->accessibility());
    EXPECT_FALSE(permissions->screenRecording());

    std::optional<bool> control;
    auto asking = [&]() -> QCoro::Task<void> { control = co_await permissions->canControl(); };
    auto task = asking();
    ASSERT_TRUE(test::waitUntil([&] { return control.has_value(); }));
    EXPECT_EQ(control, false);

    const QStringList lines = logLines();
    EXPECT_TRUE(lines.contains(
        Log::errorMark + QStringLiteral("The microphone check failed: the desktop service broke")))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.contains(
        Log::errorMark + QStringLiteral("A permission probe failed: the desktop service broke")))
        << lines.join(QLatin1Char('\n')).toStdString();

    // Once the desktop answers again, so do the grants.
    probes->setThrowing(false);
    bool refreshed = false;
    auto refreshing = [&]() -> QCoro::Task<void> {
        co_await permissions->refresh();
        refreshed = true;
    };
    auto again = refreshing();
    ASSERT_TRUE(test::waitUntil([&] { return refreshed; }));
    EXPECT_TRUE(permissions->allGranted());
}

TEST(PermissionsSummary, DescribesEachGrantWithItsMark) {
    const struct {
        Permissions::Grants grants;
        const char* text;
    } cases[] = {
        {{false, false, false}, "microphone ✗ · accessibility ✗ · screen recording ✗"},
        {{true, false, false}, "microphone ✓ · accessibility ✗ · screen recording ✗"},
        {{false, true, false}, "microphone ✗ · accessibility ✓ · screen recording ✗"},
        {{false, false, true}, "microphone ✗ · accessibility ✗ · screen recording ✓"},
        {{true, true, true}, "microphone ✓ · accessibility ✓ · screen recording ✓"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Permissions::describe(c.grants), QString::fromUtf8(c.text));
}

TEST(PermissionsControl, NeedsAccessibilityAndEventPostingAndAsksInThatOrder) {
    const struct {
        bool accessibility, postEvents, control;
        QStringList asked;
    } cases[] = {
        {false, false, false, {QStringLiteral("accessibility")}},
        {false, true, false, {QStringLiteral("accessibility")}},
        {true, false, false, {QStringLiteral("accessibility"), QStringLiteral("postEvents")}},
        {true, true, true, {QStringLiteral("accessibility"), QStringLiteral("postEvents")}},
    };
    for (const auto& c : cases) {
        test::FakePermissionProbes probes;
        probes.set(true, c.accessibility, c.postEvents, true);
        EXPECT_EQ(Permissions::canControl(probes), c.control) << c.accessibility << c.postEvents;
        EXPECT_EQ(probes.calls(), c.asked);
    }
}

TEST_F(PermissionsTest, AccessibilityWithoutEventPostingReadsAsNotGranted) {
    probes->set(true, /*accessibility*/ true, /*postEvents*/ false, true);
    auto permissions = make();
    EXPECT_FALSE(permissions->accessibility());
    EXPECT_FALSE(settle(permissions->canControl()));
    EXPECT_FALSE(permissions->allGranted());
}

TEST_F(PermissionsTest, RequestsOpenTheSettingsPageOnlyWhereTheGrantIsStillMissing) {
    const struct {
        const char* name;
        std::function<void(test::FakePermissionProbes&)> arrange;
        std::function<QCoro::Task<void>(Permissions&)> request;
        QStringList opened;
        bool grantedAfter;
        std::function<bool(const Permissions&)> granted;
    } cases[] = {
        // The microphone page opens in every state: there is no "not decided yet" to ask from.
        {"microphone missing",
         [](auto& p) { p.set(false, true, true, true); },
         [](Permissions& p) { return p.requestMicrophone(); },
         {QStringLiteral("open Microphone")},
         false,
         [](const Permissions& p) { return p.microphone(); }},
        {"microphone there",
         [](auto& p) { p.set(true, true, true, true); },
         [](Permissions& p) { return p.requestMicrophone(); },
         {QStringLiteral("open Microphone")},
         true,
         [](const Permissions& p) { return p.microphone(); }},
        {"accessibility switched on",
         [](auto& p) { p.set(true, false, true, true); },
         [](Permissions& p) { return p.requestAccessibility(); },
         {},
         true,
         [](const Permissions& p) { return p.accessibility(); }},
        {"accessibility refused",
         [](auto& p) {
             p.set(true, false, true, true);
             p.setEnableAccepted(false);
         },
         [](Permissions& p) { return p.requestAccessibility(); },
         {QStringLiteral("open Accessibility")},
         false,
         [](const Permissions& p) { return p.accessibility(); }},
        {"accessibility on but no event posting",
         [](auto& p) { p.set(true, false, false, true); },
         [](Permissions& p) { return p.requestAccessibility(); },
         {QStringLiteral("open Accessibility")},
         false,
         [](const Permissions& p) { return p.accessibility(); }},
        {"capture works",
         [](auto& p) { p.set(true, true, true, true); },
         [](Permissions& p) { return p.requestScreenRecording(); },
         {},
         true,
         [](const Permissions& p) { return p.screenRecording(); }},
        {"capture refused",
         [](auto& p) { p.set(true, true, true, false); },
         [](Permissions& p) { return p.requestScreenRecording(); },
         {QStringLiteral("open ScreenCapture")},
         false,
         [](const Permissions& p) { return p.screenRecording(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        probes = std::make_shared<test::FakePermissionProbes>();
        c.arrange(*probes);
        auto permissions = make();
        settle(c.request(*permissions));
        EXPECT_EQ(probes->calls().filter(QStringLiteral("open ")), c.opened);
        // Each request ends with a refresh, so the answer shows without the poll.
        EXPECT_EQ(c.granted(*permissions), c.grantedAfter);
    }
    // The fake desktop, like X11 ones, has no page for screen capture: logged, nothing opens.
    EXPECT_TRUE(
        logLines().contains(QStringLiteral("No desktop settings page for Privacy_ScreenCapture")));
}

TEST_F(PermissionsTest, ResetLogsEachServiceInOrderKeepsGoingAfterAFailureThenPrompts) {
    probes->setResetOutcome(Service::Accessibility, {false, QStringLiteral("the desktop said no")});
    probes->setResetOutcome(Service::ScreenCapture, {true, {}});
    probes->setResetOutcome(Service::PostEvent, {false, QStringLiteral("busy")});
    auto permissions = make();
    const int before = int(probes->calls().size());

    settle(permissions->resetAndRequest());

    EXPECT_EQ(logLines(),
              (QStringList{QStringLiteral("Reset Accessibility permission: the desktop said no"),
                           QStringLiteral("Reset ScreenCapture permission: done"),
                           QStringLiteral("Reset PostEvent permission: busy")}));
    QStringList steps;
    for (const QString& call : probes->calls().mid(before)) {
        if (call.startsWith(QStringLiteral("reset ")) || call == QStringLiteral("enable") ||
            call.startsWith(QStringLiteral("open ")))
            steps << call;
    }
    EXPECT_EQ(steps,
              (QStringList{QStringLiteral("reset Accessibility"),
                           QStringLiteral("reset ScreenCapture"), QStringLiteral("reset PostEvent"),
                           QStringLiteral("enable"), QStringLiteral("open Accessibility")}));
    // The microphone is never reset; it is only read again.
    EXPECT_EQ(probes->calls().filter(QStringLiteral("reset Microphone")).size(), 0);
}

// The grants' owner goes while a reset waits on the worker (shared, so it lives on): neither the
// reset's time-out nor the probe's late answer carries the reset on in the gone object.
TEST_F(PermissionsTest, AResetUnderWayWhenItsOwnerGoesCarriesNothingOn) {
    auto worker = std::make_shared<Worker>(QStringLiteral("shared"));
    auto permissions = std::make_unique<Permissions>(probes, worker);
    ASSERT_TRUE(test::waitUntil([&] { return permissions->hasRefreshed(); }));
    std::optional<test::WorkerGate> gate(std::in_place, *worker);
    gate->waitUntilReached();
    QCoro::Task<void> resetting = permissions->resetAndRequest();
    permissions.reset();

    clock.advance(Permissions::resetTimeout + seconds(1));
    gate.reset();
    worker->sync([] {});
    bool delivered = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { delivered = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(test::waitUntil([&] { return delivered; }));
    clock.advance(Permissions::resetTimeout + seconds(1));

    EXPECT_EQ(probes->count(QStringLiteral("reset ScreenCapture")), 0);
    EXPECT_EQ(probes->count(QStringLiteral("open Accessibility")), 0);
    EXPECT_EQ(logLines().filter(QStringLiteral("Reset ")), QStringList());
}

TEST_F(PermissionsTest, ResetAloneAnswersTheFirstRefusalAndAsksForNothing) {
    using Outcome = PermissionProbes::ResetOutcome;
    struct Case {
        const char* name;
        Outcome accessibility, screenCapture, postEvent;
        std::optional<QString> answer;
    };
    const Case cases[] = {
        {"all cleared", {true, {}}, {true, {}}, {true, {}}, std::nullopt},
        {"the first refusal", {false, "no"}, {true, {}}, {false, "busy"}, QStringLiteral("no")},
        {"a later one", {true, {}}, {true, {}}, {false, "busy"}, QStringLiteral("busy")},
        {"a refusal without words",
         {true, {}},
         {false, {}},
         {true, {}},
         QStringLiteral("the reset failed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probes = std::make_shared<test::FakePermissionProbes>();
        probes->setResetOutcome(Service::Accessibility, c.accessibility);
        probes->setResetOutcome(Service::ScreenCapture, c.screenCapture);
        probes->setResetOutcome(Service::PostEvent, c.postEvent);
        auto permissions = make();
        EXPECT_EQ(settle(permissions->reset()), c.answer);
        // Every grant is tried; nothing is switched on, prompted for or opened.
        EXPECT_EQ(probes->calls().filter(QStringLiteral("reset ")).size(), 3);
        for (const QString& call : probes->calls()) {
            EXPECT_FALSE(call == QStringLiteral("enable") ||
                         call.startsWith(QStringLiteral("open ")))
                << call.toStdString();
        }
    }
}

TEST(PermissionsPane, RawValuesNameOnlyTheThreePanes) {
    for (const auto pane : {Permissions::Pane::Microphone, Permissions::Pane::Accessibility,
                            Permissions::Pane::ScreenRecording})
        EXPECT_EQ(Permissions::paneFromRawValue(Permissions::rawValue(pane)), pane);
    EXPECT_EQ(Permissions::rawValue(Permissions::Pane::ScreenRecording),
              QStringLiteral("Privacy_ScreenCapture"));
    EXPECT_EQ(Permissions::paneFromRawValue(QStringLiteral("Privacy_Camera")), std::nullopt);
    EXPECT_EQ(Permissions::paneFromRawValue(QStringLiteral("privacy_microphone")), std::nullopt);
}

// ---- The desktop's own probes ----

TEST(LinuxPermissionProbes, SettingsCommandForEachDesktop) {
    const auto installedOnly = [](QStringList programs) {
        return [programs](const QString& program) { return programs.contains(program); };
    };
    using Command = LinuxPermissionProbes::Command;
    const QString gnome = QStringLiteral("gnome-control-center");
    const struct {
        const char* desktops;
        Page page;
        QStringList installed;
        std::optional<Command> command;
    } cases[] = {
        {"ubuntu:GNOME", Page::Microphone, {gnome}, Command{gnome, {QStringLiteral("sound")}}},
        {"GNOME",
         Page::Accessibility,
         {gnome},
         Command{gnome, {QStringLiteral("universal-access")}}},
        {"GNOME", Page::ScreenCapture, {gnome}, std::nullopt},
        // Named but not installed: the mixer, when there is one, still fixes the microphone.
        {"GNOME",
         Page::Microphone,
         {QStringLiteral("pavucontrol")},
         Command{QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}}},
        {"GNOME", Page::Accessibility, {}, std::nullopt},
        {"KDE",
         Page::Microphone,
         {QStringLiteral("systemsettings5")},
         Command{QStringLiteral("systemsettings5"), {QStringLiteral("kcm_pulseaudio")}}},
        {"KDE",
         Page::Accessibility,
         {QStringLiteral("systemsettings"), QStringLiteral("systemsettings5")},
         Command{QStringLiteral("systemsettings"), {QStringLiteral("kcm_access")}}},
        {"XFCE",
         Page::Accessibility,
         {QStringLiteral("xfce4-accessibility-settings")},
         Command{QStringLiteral("xfce4-accessibility-settings"), {}}},
        // gnome-control-center on a desktop that is not GNOME opens the wrong shell's pages.
        {"XFCE", Page::Microphone, {gnome}, std::nullopt},
        {"",
         Page::Microphone,
         {gnome, QStringLiteral("pavucontrol")},
         Command{QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}}},
    };
    for (const auto& c : cases) {
        const auto command = LinuxPermissionProbes::settingsCommand(
            c.page, QString::fromLatin1(c.desktops).split(QLatin1Char(':'), Qt::SkipEmptyParts),
            installedOnly(c.installed));
        EXPECT_EQ(command, c.command) << c.desktops << " page " << int(c.page);
    }
}

namespace {

// A private X server for one test, with the extensions given.
class PrivateXServer {
public:
    explicit PrivateXServer(QStringList extraArguments) {
        server.setProgram(QStringLiteral("Xvfb"));
        // -displayfd 1: the server picks a free display and writes its number to stdout.
        server.setArguments(QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"),
                                        QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                        QStringLiteral("-screen"), QStringLiteral("0"),
                                        QStringLiteral("64x64x24")} +
                            extraArguments);
        server.start();
        test::waitUntil(
            [&] { return server.canReadLine() || server.state() == QProcess::NotRunning; }, 20000);
        const QByteArray number = server.readLine().trimmed();
        if (!number.isEmpty()) display = ':' + number;
    }
    ~PrivateXServer() {
        server.terminate();
        server.waitForFinished(5000);
    }
    QByteArray display;

private:
    QProcess server;
};

} // namespace

TEST(LinuxPermissionProbes, AsksTheXServerForEventPostingAndCapture) {
    const struct {
        const char* name;
        QStringList arguments;
        bool postEvents;
    } cases[] = {
        {"stock server", {}, true},
        {"server without XTEST", {QStringLiteral("-extension"), QStringLiteral("XTEST")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateXServer x(c.arguments);
        ASSERT_FALSE(x.display.isEmpty()) << "Xvfb did not start";
        LinuxPermissionProbes probes(x.display, QDBusConnection(QString()));
        EXPECT_EQ(probes.canPostEvents(), c.postEvents);
        EXPECT_TRUE(probes.canCaptureScreen());
    }
}

TEST(LinuxPermissionProbes, WithoutAnXServerNothingIsAllowed) {
    for (const QByteArray& display : {QByteArray(), QByteArray(":4711")}) {
        LinuxPermissionProbes probes(display, QDBusConnection(QString()));
        EXPECT_FALSE(probes.canPostEvents()) << display.constData();
        EXPECT_FALSE(probes.canCaptureScreen()) << display.constData();
    }
}

TEST(LinuxPermissionProbes, WithoutASoundServerTheMicrophoneIsUnavailable) {
    test::LogFolder folder;
    ASSERT_TRUE(folder.isValid());
    // Never the sound server of whoever runs the tests; and none is started for the check.
    const test::ScopedEnvironment server(
        "PULSE_SERVER", "unix:" + folder.filePath(QStringLiteral("no-server")).toUtf8());
    LinuxPermissionProbes probes{QByteArray(), QDBusConnection(QString())};
    EXPECT_FALSE(probes.microphoneAvailable());
}

// On the private bus of tests/support/with-session-bus (CTest: NotifierPrivateBusTest).
TEST(PermissionProbesOnPrivateBus, AccessibilityFollowsTheAssistiveTechnologyBus) {
    const QByteArray sandbox = qgetenv("IXO_SESSION_BUS_SANDBOX");
    ASSERT_FALSE(sandbox.isEmpty()) << "run through tests/support/with-session-bus";
    ASSERT_EQ(qgetenv("HOME"), sandbox + "/home") << "not the launcher's sandbox";
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());

    LinuxPermissionProbes probes(QByteArray(), bus);
    // No launcher on the bus: nothing to read, nothing to switch on.
    EXPECT_FALSE(probes.accessibilityEnabled());
    EXPECT_FALSE(probes.enableAccessibility());

    QString launcherPath;
    for (const char* candidate :
         {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"}) {
        if (QFileInfo(QString::fromLatin1(candidate)).isExecutable())
            launcherPath = QString::fromLatin1(candidate);
    }
    ASSERT_FALSE(launcherPath.isEmpty()) << "at-spi2-core is missing (run scripts/setup)";
    const QString name = QStringLiteral("org.a11y.Bus");
    QDBusServiceWatcher watcher(name, bus, QDBusServiceWatcher::WatchForRegistration);
    bool registered = false;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, [&] { registered = true; });
    QProcess launcher;
    launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher.start(launcherPath, QStringList{});
    ASSERT_TRUE(test::waitUntil([&] { return registered; }, 20000))
        << "the launcher did not come up";

    // There, but switched off (the desktop's default).
    EXPECT_FALSE(probes.accessibilityEnabled());
    EXPECT_TRUE(probes.enableAccessibility());
    EXPECT_TRUE(probes.accessibilityEnabled());

    launcher.terminate();
    EXPECT_TRUE(launcher.waitForFinished(10000));
}

// On the private sound server of tests/support/with-pulseaudio (CTest: MicrophoneProbeOnPulse):
// a source that is no monitor counts while it is the default and not muted. A muted one opens a
// stream that only ever hears silence.
TEST(MicrophoneProbeOnPrivateBus, CountsTheDefaultSourceOnlyWhileItIsUnmuted) {
    if (qEnvironmentVariableIsEmpty("IXO_PULSEAUDIO_SANDBOX"))
        GTEST_SKIP() << "needs tests/support/with-pulseaudio";
    const auto pactl = [](const QStringList& arguments) {
        QProcess tool;
        tool.start(QStringLiteral("pactl"), arguments);
        return tool.waitForFinished(20000) && tool.exitStatus() == QProcess::NormalExit &&
               tool.exitCode() == 0;
    };
    LinuxPermissionProbes probes{QByteArray(), QDBusConnection(QString())};
    // Only the sink's monitor: what a computer without a microphone has.
    EXPECT_FALSE(probes.microphoneAvailable());

    ASSERT_TRUE(pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                       QStringLiteral("master=ixo_test.monitor"),
                       QStringLiteral("source_name=ixo_probe_mic")}));
    ASSERT_TRUE(pactl({QStringLiteral("set-default-source"), QStringLiteral("ixo_probe_mic")}));
    const struct {
        const char* name;
        const char* mute;
        bool available;
    } steps[] = {
        {"plugged in", nullptr, true},
        {"muted", "1", false},
        {"unmuted again", "0", true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.mute) {
            ASSERT_TRUE(pactl({QStringLiteral("set-source-mute"), QStringLiteral("ixo_probe_mic"),
                               QString::fromLatin1(step.mute)}));
        }
        EXPECT_EQ(probes.microphoneAvailable(), step.available);
    }

    // A server that is there but says nothing (a loaded machine, the moments after login) has
    // not taken the microphone away: the last answer stands. With no answer before it, it is
    // waited for longer, then reads as no microphone.
    test::LogFolder folder;
    ASSERT_TRUE(folder.isValid());
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(folder.filePath(QStringLiteral("silent"))));
    const test::ScopedEnvironment server("PULSE_SERVER",
                                         "unix:" + silent.fullServerName().toUtf8());
    EXPECT_TRUE(probes.microphoneAvailable()) << "the last answer";
    LinuxPermissionProbes fresh{QByteArray(), QDBusConnection(QString())};
    const Clock::Duration asked = Clock::instance().monotonicNow();
    EXPECT_FALSE(fresh.microphoneAvailable());
    EXPECT_GE(Clock::instance().monotonicNow() - asked,
              std::chrono::milliseconds(LinuxPermissionProbes::firstAnswerTimeoutMs - 100));
}
