// The welcome tour as a new user meets it in the real binary: fresh settings and support
// folders, signed in (the session in a private Secret Service), on a private X server with an
// accessibility bus and a private sound server, against the fake backend. The tour's buttons
// are clicked where the accessibility service says they are, and the status item's menu is
// opened as a panel opens it (StatusNotifierItem and dbusmenu). The program runs on a nested X
// server (tests/support/with-xephyr) and the clicks are posted with XTest to the server around
// it, so they reach the program from the nested server's own mouse, as a user's hand would: a
// grant's button takes no posted press. Runs only inside tests/support/with-pulseaudio,
// tests/support/with-atspi --secret-service and tests/support/with-xephyr (CTest:
// TourAsNewUserOnXvfb, TourWithoutMicrophoneOnXvfb); TourBesideSettingsOnXvfb also under a
// window manager, since the settings guide finds the settings program's window in the manager's
// client list. Pictures of the screen
// at the moments that matter go to test::outputPath, taken by the binary's --capture-screen.
#include "accessibility/AX.h"
#include "account/Keychain.h"
#include "base/Worker.h"
#include "platform/AccessibilitySwitch.h"
#include "platform/AtspiBackend.h"
#include "platform/InputPoster.h"
#include "platform/SecretStore.h"
#include "platform/X11InputPoster.h"
#include "support/ChildEnvironment.h"
#include "support/ChildRun.h"
#include "support/EventLoop.h"
#include "support/FakeAccountService.h"
#include "support/FakeBackend.h"
#include "support/FakeStatusHost.h"
#include "support/FileContents.h"
#include "support/MainThreadWaits.h"
#include "support/Settle.h"
#include "support/SignedIn.h"
#include "support/TestOutput.h"
#include "support/TestServices.h"
#include "support/XWindows.h"
#include "tourpanel/TourPanelModel.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

using namespace ixo;
using test::FakeBackend;

namespace {

class TourAsNewUserOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("IXO_ATSPI_SANDBOX"))
            GTEST_SKIP() << "needs tests/support/with-atspi";
        if (!test::inSecretServiceSandbox())
            GTEST_SKIP() << "needs tests/support/with-atspi --secret-service";
        if (qEnvironmentVariableIsEmpty("IXO_PULSEAUDIO_SANDBOX"))
            GTEST_SKIP() << "needs tests/support/with-pulseaudio";
        if (qEnvironmentVariableIsEmpty("IXO_XEPHYR_HOST_DISPLAY"))
            GTEST_SKIP() << "needs tests/support/with-xephyr";
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(test::makeFolders(folder.path(), {"data", "config/Ixo"}));
        pulse = QStringLiteral("unix:") + qEnvironmentVariable("IXO_PULSEAUDIO_SANDBOX") +
                QStringLiteral("/runtime/pulse/native");
        // Reading other applications needs the desktop's accessibility switched on, as a
        // desktop's settings would switch it on. Ixo's own windows are on the bus either way
        // (QT_LINUX_ACCESSIBILITY_ALWAYS_ON, from with-atspi).
        if (accessibilityOnAtStart) {
            ASSERT_EQ(AccessibilitySwitch::switchOn(QDBusConnection::sessionBus(), 5000),
                      QString());
        }
        ASSERT_TRUE(statusArea.start()) << "the status area could not take its name";
        ax = std::make_shared<AX>(std::make_shared<AtspiBackend>(worker));
        // The user's hand: posted around the nested server, it comes out of its mouse.
        poster = std::make_shared<X11InputPoster>(nullptr, qgetenv("IXO_XEPHYR_HOST_DISPLAY"));
        // A script's clicks: posted on the program's own server, through its XTEST device.
        scripted = std::make_shared<X11InputPoster>(nullptr, qgetenv("DISPLAY"));
        // The child's files and windows are read, not signalled: a steady tick lets the waits
        // look again.
        poll.setInterval(50);
        poll.start();
    }

    void TearDown() override {
        if (ixo.state() != QProcess::NotRunning) {
            ixo.kill();
            ixo.waitForFinished(10000);
        }
    }

    QString conf() const { return folder.filePath(QStringLiteral("config/Ixo/Ixo.conf")); }
    QString log() const {
        return test::fileText(folder.filePath(QStringLiteral("data/Ixo/ixo.log")));
    }
    QString storedStep() const {
        return QSettings(conf(), QSettings::IniFormat)
            .value(QStringLiteral("onboardingStep"))
            .toString();
    }

    // `path`: the programs the binary finds (empty: the test's own PATH).
    void launch(const QString& path = {}) {
        auto env =
            test::childEnvironment(test::childFoldersIn(folder.path(), QStringLiteral("xcb")));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("PULSE_SERVER"), pulse);
        // Which settings open is the desktop's choice: none here but what PATH holds.
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        if (!path.isEmpty()) env.insert(QStringLiteral("PATH"), path);
        ixo.setProcessEnvironment(env);
        ixo.start(QStringLiteral(IXO_BINARY), {});
        ASSERT_TRUE(ixo.waitForStarted(30000));
    }

    std::string diagnostics() {
        return ("log:\n" + log() + "\nstderr:\n" +
                QString::fromLocal8Bit(ixo.readAllStandardError()))
            .toStdString();
    }

    // A folder in place of PATH with every program of /usr/bin but `missing`: a desktop where
    // those were never installed.
    QString pathWithout(const QStringList& missing) {
        const QString bin = folder.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        const QDir system(QStringLiteral("/usr/bin"));
        for (const QString& name : system.entryList(QDir::Files | QDir::System)) {
            if (missing.contains(name)) continue;
            QFile::link(system.filePath(name), bin + QLatin1Char('/') + name);
        }
        return bin;
    }

    // A shell line against the private sound server (pactl); its exit status. A sound server
    // starved on a loaded machine has been seen to take 20 s to answer one pactl.
    // `said`: what it wrote to stderr.
    int sound(const QString& line, QByteArray* said = nullptr) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), pulse);
        const test::ChildRun run =
            test::runProgram(QStringLiteral("sh"), {QStringLiteral("-c"), line}, env, 120000);
        if (said) *said = run.err;
        return run.ended && run.normalExit ? run.exitCode : -1;
    }

    // The screen as the binary captures it, as a PNG under the test output; where it went.
    QString picture(const QString& name) {
        const QString file = test::outputPath(name + QStringLiteral(".png"));
        QFile::remove(file);
        // With the event loop going: the fakes this test hosts answer the program meanwhile.
        const test::ChildRun capture =
            test::runProgram(QStringLiteral(IXO_BINARY), {QStringLiteral("--capture-screen"), file},
                             ixo.processEnvironment(), 60000);
        EXPECT_TRUE(capture.ended && capture.exitCode == 0 && QFile::exists(file))
            << name.toStdString() << ": " << (capture.ended ? "ended" : "still running")
            << ", exit code " << capture.exitCode << ", file "
            << (QFile::exists(file) ? "written" : "missing") << "\n"
            << capture.err.toStdString();
        return file;
    }

    // The step stored once the tour got there, within `ms`.
    ::testing::AssertionResult reaches(const QString& step, int ms = 30000) {
        if (test::waitUntil([&] { return storedStep() == step; }, ms))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "at " << storedStep().toStdString()
                                             << " instead of " << step.toStdString() << "\n"
                                             << diagnostics();
    }

    // Return as the user's keyboard types it, once the page shows `label` (its main button).
    ::testing::AssertionResult pressReturn(const QString& label) {
        if (!test::waitUntil([&] { return shows(label); }, 30000))
            return ::testing::AssertionFailure() << "no " << label.toStdString() << "\n" << seen();
        poster->key(Keysym::returnKey, true, {});
        poster->key(Keysym::returnKey, false, {});
        return ::testing::AssertionSuccess();
    }

    // The tour over for good: "onboarded" stored and the island gone, within 30 s.
    ::testing::AssertionResult finishes() {
        const auto onboarded = [&] {
            return QSettings(conf(), QSettings::IniFormat)
                .value(QStringLiteral("onboarded"))
                .toBool();
        };
        const bool finished = test::waitUntil([&] { return onboarded() && !islandShown(); }, 30000);
        if (!finished)
            return ::testing::AssertionFailure()
                   << (onboarded() ? "onboarded is stored" : "onboarded is not stored") << ", "
                   << (islandShown() ? "the island is still shown" : "the island is gone")
                   << ", the step stored is \"" << storedStep().toStdString() << "\"\n"
                   << "the settings file holds:\n"
                   << test::fileText(conf()).toStdString() << "\n"
                   << diagnostics();
        if (!storedStep().isEmpty())
            return ::testing::AssertionFailure()
                   << "the step " << storedStep().toStdString() << " is still stored";
        if (!log().contains(QStringLiteral("Welcome tour finished")))
            return ::testing::AssertionFailure() << "no end logged\n" << diagnostics();
        return ::testing::AssertionSuccess();
    }

    // Double-tap-free way to the end: past the shortcut, then "Start using Ixo", clicked or
    // with Return.
    void skipToTheEnd(bool byReturn = false) {
        ASSERT_TRUE(reaches(QStringLiteral("shortcut"), 60000));
        ASSERT_TRUE(click(QStringLiteral("Skip the tutorial")));
        ASSERT_TRUE(reaches(QStringLiteral("done")));
        if (byReturn)
            ASSERT_TRUE(pressReturn(QStringLiteral("Start using Ixo")));
        else
            ASSERT_TRUE(click(QStringLiteral("Start using Ixo")));
        ASSERT_TRUE(finishes());
    }

    // A microphone in front of the speakers becomes the sound server's default source, muted
    // when `muted`: what the user plugs in.
    // A sound server starved on a loaded machine can let pactl's connection time out, so the
    // line is tried again until it goes through; it adds the source only where it is missing.
    ::testing::AssertionResult plugInMicrophone(bool muted = false) {
        QString line = QStringLiteral(
            "{ pactl list short sources | grep -q '\\bixo_mic\\b' || "
            "pactl load-module module-remap-source master=ixo_test.monitor source_name=ixo_mic "
            ">/dev/null; } && pactl set-default-source ixo_mic");
        if (muted) line += QStringLiteral(" && pactl set-source-mute ixo_mic 1");
        QByteArray said;
        if (test::pollUntil([&] { return sound(line, &said) == 0; }, 120000, 500))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "pactl failed: " << line.toStdString() << "\n"
                                             << said.toStdString();
    }

    // The trigger key (Shift, as a new user has it) tapped twice by the user's hand.
    void doubleTapTheTrigger() {
        for (int tap = 0; tap < 2; ++tap) {
            poster->key(Keysym::shiftL, true, {});
            poster->key(Keysym::shiftL, false, {});
        }
    }

    bool islandShown() {
        return !test::xViewableNamed(QStringLiteral("Ixo island"), ixo.processId()).isEmpty();
    }
    bool mainWindowShown() {
        return !test::xViewableNamed(QStringLiteral("Ixo"), ixo.processId()).isEmpty();
    }

    // Where the accessibility service shows the text `label` in Ixo's windows now: a walk of
    // every window of Ixo's (the island's panel is not always among the first few), on the
    // accessibility thread.
    std::optional<QRectF> whereIs(const QString& label) {
        return whereIn(QStringLiteral("ixo"), ixo.processId(), label);
    }
    // The same in the windows of the application `name` (any process when `pid` is 0).
    std::optional<QRectF> whereIn(const QString& name, qint64 pid, const QString& label) {
        using Attribute = AccessibilityBackend::Attribute;
        std::function<std::optional<QRectF>()> look =
            [ax = ax, pid, name, wanted = AX::normalize(label)]() -> std::optional<QRectF> {
            const std::optional<AX::Application> app = ax->targetApp(name);
            if (!app || (pid != 0 && app->pid != pid)) return std::nullopt;
            std::vector<AX::Element> walk =
                ax->elements(app->element, Attribute::Windows).value_or(std::vector<AX::Element>{});
            for (std::size_t next = 0; next < walk.size() && next < 5000; ++next) {
                const AX::Element element = walk[next];
                // Its name, or for a button that shows only an icon, the tooltip that names it.
                const auto named = [&](Attribute attribute) {
                    const std::optional<QString> text = ax->string(element, attribute);
                    return text && AX::normalize(*text) == wanted;
                };
                if (named(Attribute::Title) || named(Attribute::Description)) {
                    // On screen: a toolkit may keep the size of a hidden widget (another tab's)
                    // and put it far off to the top left.
                    const std::optional<QRectF> frame = ax->frame(element);
                    if (frame && frame->width() > 0 && frame->height() > 0 && frame->right() > 0 &&
                        frame->bottom() > 0)
                        return frame;
                }
                for (const AX::Element& child : ax->elements(element, Attribute::Children)
                                                    .value_or(std::vector<AX::Element>{}))
                    walk.push_back(child);
            }
            return std::nullopt;
        };
        return test::settle(worker->run<std::optional<QRectF>>(std::move(look)))
            .value_or(std::nullopt);
    }
    bool shows(const QString& label) { return whereIs(label).has_value(); }

    // What the checks above see now, for a failure's message: the windows and Ixo's elements
    // on the accessibility bus with their roles and names.
    std::string seen(const QString& name = QStringLiteral("ixo")) {
        QString text = QStringLiteral("island shown: %1, main window shown: %2; ")
                           .arg(islandShown())
                           .arg(mainWindowShown());
        const auto app = test::settle(ax->targetAppAsync(name));
        if (!app || !*app)
            return (text + QStringLiteral("no ") + name +
                    QStringLiteral(" on the accessibility bus"))
                .toStdString();
        text +=
            QStringLiteral("Ixo on the bus as \"%1\", pid %2; ").arg((*app)->name).arg((*app)->pid);
        using Attribute = AccessibilityBackend::Attribute;
        {
            std::function<QString()> dump = [ax = ax, element = (*app)->element]() {
                QString out;
                std::vector<std::pair<AX::Element, int>> walk;
                for (const AX::Element& w :
                     ax->elements(element, Attribute::Windows).value_or(std::vector<AX::Element>{}))
                    walk.push_back({w, 0});
                for (std::size_t next = 0; next < walk.size() && next < 300; ++next) {
                    out += QString(walk[next].second * 2, QLatin1Char(' ')) +
                           ax->string(walk[next].first, Attribute::Role)
                               .value_or(QStringLiteral("?")) +
                           QStringLiteral(" \"") +
                           ax->string(walk[next].first, Attribute::Title).value_or(QString()) +
                           QStringLiteral("\"\n");
                    for (const AX::Element& child :
                         ax->elements(walk[next].first, Attribute::Children)
                             .value_or(std::vector<AX::Element>{}))
                        walk.push_back({child, walk[next].second + 1});
                }
                return out;
            };
            text += QStringLiteral("\n") +
                    test::settle(worker->run<QString>(std::move(dump))).value_or(QString());
        }
        return text.toStdString();
    }

    // A click in the middle of `label` as the user's mouse makes it, once the label stands still
    // (pages slide in and the panel springs to its size).
    ::testing::AssertionResult click(const QString& label) {
        return clickIn(QStringLiteral("ixo"), ixo.processId(), label);
    }
    // The same click posted by a script on the program's own server, as the agent or another
    // program would post it.
    ::testing::AssertionResult scriptedClick(const QString& label) {
        return clickIn(QStringLiteral("ixo"), ixo.processId(), label, *scripted);
    }
    ::testing::AssertionResult clickIn(const QString& name, qint64 pid, const QString& label) {
        return clickIn(name, pid, label, *poster);
    }
    ::testing::AssertionResult clickIn(const QString& name, qint64 pid, const QString& label,
                                       InputPoster& by) {
        std::optional<QRectF> place;
        std::optional<QRectF> before;
        test::pollUntil(
            [&] {
                before = place;
                place = whereIn(name, pid, label);
                return place.has_value() && place == before;
            },
            30000, 250);
        if (!place || place != before)
            return ::testing::AssertionFailure() << "no " << label.toStdString() << " that stays";
        const QPointF at = place->center();
        by.move(at, {});
        by.button(1, true, at, {});
        by.button(1, false, at, {});
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult chooseInMenu(const QString& label) {
        if (statusArea.items().isEmpty()) return ::testing::AssertionFailure() << "no status item";
        const std::optional<QString> failed = statusArea.choose(statusArea.items().last(), label);
        if (failed) return ::testing::AssertionFailure() << failed->toStdString();
        return ::testing::AssertionSuccess();
    }

    // Signed in (a session in the private keyring) against `backend`, the wake phrase off, and
    // nothing else: a new user as the first launch meets them.
    void newUserSignedIn(FakeBackend& backend) {
        auto keychain = std::make_shared<Keychain>(makeDesktopSecretStore());
        ASSERT_TRUE(
            test::storeSession(*keychain, test::sessionForAnHour(QStringLiteral("tour-access"),
                                                                 QStringLiteral("tour-refresh"))));
        // The main thread's waits are timed, for the runs that check them.
        QVariantMap settings{{QStringLiteral("wakeWord"), false}};
        test::watchMainThreadWaits(settings);
        ASSERT_TRUE(test::writeBackendSettings(conf(), backend,
                                               backend.url(QStringLiteral("backend/")), settings));
    }

    // "Not now" puts the tour away where it is, with no main window instead; "Finish Setting Up
    // Ixo…" from the status area brings it back at the same step, "Not now" there again.
    void putAwayAndBringBack() {
        const QString step = storedStep();
        ASSERT_TRUE(click(QStringLiteral("Not now")));
        ASSERT_TRUE(test::waitUntil([&] { return !islandShown(); }, 30000)) << diagnostics();
        EXPECT_EQ(storedStep(), step);
        EXPECT_TRUE(log().contains(QStringLiteral("Welcome tour put away at ") + step))
            << diagnostics();
        EXPECT_FALSE(mainWindowShown());
        ASSERT_TRUE(test::waitUntil([&] { return !statusArea.items().isEmpty(); }, 30000));
        ASSERT_TRUE(chooseInMenu(QStringLiteral("Finish Setting Up Ixo\u2026")));
        const bool resumed = test::waitUntil(
            [&] { return islandShown() && shows(QStringLiteral("Not now")); }, 30000);
        ASSERT_TRUE(resumed) << seen() << diagnostics();
        EXPECT_EQ(storedStep(), step);
    }

    // Launched as a new user, as far as the tour's welcome in the island ("Let's go").
    void launchToTheWelcome(const QString& path = {}) {
        launch(path);
        const bool welcomed = test::waitUntil(
            [&] {
                return ixo.state() != QProcess::Running ||
                       (islandShown() && shows(QStringLiteral("Let's go")));
            },
            90000);
        ASSERT_TRUE(welcomed && ixo.state() == QProcess::Running) << seen() << diagnostics();
    }

    // Launched as a new user: the tour's welcome in the island, then "Let's go" (or Return) to
    // the microphone's step (signed in, every other grant there).
    void toTheMicrophone(const QString& path = {}, bool byReturn = false) {
        launchToTheWelcome(path);
        if (HasFatalFailure()) return;
        if (byReturn)
            ASSERT_TRUE(pressReturn(QStringLiteral("Let's go")));
        else
            ASSERT_TRUE(click(QStringLiteral("Let's go")));
        ASSERT_TRUE(reaches(QStringLiteral("microphone")));
    }

    // A desktop whose assistive technologies are still off when the tour starts.
    bool accessibilityOnAtStart = true;

    QTemporaryDir folder;
    QString pulse;
    test::FakeStatusHost statusArea;
    std::shared_ptr<Worker> worker = std::make_shared<Worker>(QStringLiteral("ixo.accessibility"));
    std::shared_ptr<AX> ax;
    std::shared_ptr<InputPoster> poster;
    std::shared_ptr<InputPoster> scripted;
    QTimer poll;
    QProcess ixo;
};

} // namespace

TEST_F(TourAsNewUserOnXvfb, TheFirstLaunchShowsTheTourWhichResumesFromTheMenuAndEndsForGood) {
    FakeBackend backend;
    newUserSignedIn(backend);

    // The first launch: the tour in the island, and no main window.
    launchToTheWelcome();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(mainWindowShown());
    // Both are written off the main thread: the log line on the log's queue, the step by the
    // settings' disk worker, which a loaded machine may leave for a while after the tour shows.
    EXPECT_TRUE(test::waitUntil(
        [&] { return log().contains(QStringLiteral("Welcome tour shown at welcome")); }, 30000))
        << diagnostics();
    ASSERT_TRUE(reaches(QStringLiteral("welcome")));

    // Launched again while the tour is on screen: the second launch hands over and the tour
    // stays where it is, with no conversation begun.
    const QString stepBefore = storedStep();
    QProcess again;
    again.setProcessEnvironment(ixo.processEnvironment());
    again.start(QStringLiteral(IXO_BINARY), {});
    ASSERT_TRUE(again.waitForStarted(30000));
    ASSERT_TRUE(test::waitUntil([&] { return again.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();
    ASSERT_TRUE(test::waitUntil(
        [&] { return log().contains(QStringLiteral("Another launch handed over to this Ixo")); },
        30000))
        << diagnostics();
    const bool disturbed = test::pollUntil(
        [&] {
            return storedStep() != stepBefore || log().contains(QStringLiteral("Session begin"));
        },
        3000, 100);
    EXPECT_FALSE(disturbed) << storedStep().toStdString() << diagnostics();
    EXPECT_TRUE(shows(QStringLiteral("Let's go"))) << seen();

    // Signed in, and every grant but the microphone's: "Let's go" leads to the microphone, and
    // "Not now" there puts the tour away where it was.
    ASSERT_TRUE(click(QStringLiteral("Let's go")));
    ASSERT_TRUE(test::waitUntil([&] { return storedStep() == u"microphone"; }, 30000))
        << storedStep().toStdString() << diagnostics();
    // "Finish Setting Up Ixo…" from the status area brings it back at the microphone.
    putAwayAndBringBack();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(shows(QStringLiteral("Let's go")));

    // A microphone comes: the tour moves on by itself, past the grants it has, to the double
    // tap, whose way out leads to the end.
    ASSERT_TRUE(plugInMicrophone());
    skipToTheEnd();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(mainWindowShown());

    ixo.terminate();
    ASSERT_TRUE(test::waitUntil([&] { return ixo.state() == QProcess::NotRunning; }, 30000))
        << "still running 30 s after SIGTERM\n"
        << diagnostics();
    // The tour's pages, its checks and the hand-over never held the main thread.
    const QString tourLog = log();
    const std::optional<qint64> tourWait = test::longestMainThreadWaitMs(tourLog);
    ASSERT_TRUE(tourWait) << diagnostics();
    test::printMainThreadWaits(tourLog);
    std::printf("longest main-thread wait in the tour: %lld ms\n",
                static_cast<long long>(*tourWait));
    EXPECT_LT(*tourWait, test::mainThreadWaitBoundMs) << diagnostics();
    EXPECT_LT(test::longestMainThreadWaitAfterStartUpMs(tourLog),
              test::mainThreadWaitAfterStartUpBoundMs)
        << diagnostics();

    // The next launch shows neither: its menu offers the tour again instead of resuming it.
    // Nor does it touch the autostart entry, which the first launch wrote and the user has
    // since removed by hand.
    const QString autostart = folder.filePath(QStringLiteral("config/autostart"));
    EXPECT_FALSE(QDir(autostart).entryList(QDir::Files).isEmpty())
        << "the first launch, with the tour, applied launch at login";
    ASSERT_TRUE(QDir(autostart).removeRecursively());
    const int itemsBefore = int(statusArea.items().size());
    launch();
    const bool up = test::waitUntil(
        [&] { return ixo.state() != QProcess::Running || statusArea.items().size() > itemsBefore; },
        90000);
    ASSERT_TRUE(up && ixo.state() == QProcess::Running) << diagnostics();
    // The menu answers from the main thread, so the launch's decision has been taken by now.
    const QStringList labels = statusArea.labels(statusArea.items().last());
    EXPECT_TRUE(labels.contains(QStringLiteral("Welcome Tour…")))
        << labels.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(labels.contains(QStringLiteral("Finish Setting Up Ixo…")));
    // Nothing maps in the moments after it either.
    const bool appeared =
        test::pollUntil([&] { return islandShown() || mainWindowShown(); }, 3000, 100);
    EXPECT_FALSE(appeared) << diagnostics();
    EXPECT_FALSE(QDir(autostart).exists()) << "launch at login was applied again";

    // The tour from the menu puts the main window away and takes the screen itself.
    QProcess settingsLaunch;
    settingsLaunch.setProcessEnvironment(ixo.processEnvironment());
    settingsLaunch.start(QStringLiteral(IXO_BINARY), {QStringLiteral("ixo://settings")});
    ASSERT_TRUE(settingsLaunch.waitForStarted(30000));
    ASSERT_TRUE(
        test::waitUntil([&] { return settingsLaunch.state() == QProcess::NotRunning; }, 60000));
    ASSERT_TRUE(test::waitUntil([&] { return mainWindowShown(); }, 30000)) << diagnostics();
    ASSERT_TRUE(chooseInMenu(QStringLiteral("Welcome Tour\u2026")));
    const bool toured = test::waitUntil(
        [&] { return !mainWindowShown() && islandShown() && shows(QStringLiteral("Let's go")); },
        30000);
    EXPECT_TRUE(toured) << seen() << diagnostics();
    ASSERT_TRUE(click(QStringLiteral("Not now")));
    ASSERT_TRUE(test::waitUntil([&] { return !islandShown(); }, 30000)) << diagnostics();

    // Teaching a workflow from the menu opens a conversation whose first words are typed.
    backend.startLiveSessions(QStringLiteral("backend/v1/live/sessions"),
                              QStringLiteral("sess_teach"));
    ASSERT_TRUE(chooseInMenu(QStringLiteral("Teach a Workflow…")));
    const auto typed = [&] {
        for (const test::FakeWebSocket* socket : backend.sockets())
            for (const test::FakeWebSocket::Message& message : socket->messages())
                if (message.text().contains(QStringLiteral("I want to teach you a new workflow.")))
                    return true;
        return false;
    };
    EXPECT_TRUE(test::waitUntil(typed, 30000)) << diagnostics();

    // Nor did opening the conversation and its first words.
    ixo.terminate();
    ASSERT_TRUE(test::waitUntil([&] { return ixo.state() == QProcess::NotRunning; }, 30000))
        << "still running 30 s after SIGTERM\n"
        << diagnostics();
    const std::optional<qint64> talkWait = test::longestMainThreadWaitMs(log().mid(tourLog.size()));
    ASSERT_TRUE(talkWait) << diagnostics();
    test::printMainThreadWaits(log().mid(tourLog.size()));
    std::printf("longest main-thread wait in the conversation: %lld ms\n",
                static_cast<long long>(*talkWait));
    EXPECT_LT(*talkWait, test::mainThreadWaitBoundMs) << diagnostics();
    EXPECT_LT(test::longestMainThreadWaitAfterStartUpMs(log().mid(tourLog.size())),
              test::mainThreadWaitAfterStartUpBoundMs)
        << diagnostics();
}

namespace {

// A new user's desktop as it comes: no account yet, the assistive technologies off, no
// microphone, and no settings program at all.
class TourWithoutMicrophoneOnXvfb : public TourAsNewUserOnXvfb {
protected:
    TourWithoutMicrophoneOnXvfb() { accessibilityOnAtStart = false; }
};

} // namespace

// The whole tour as that user meets it: an account made on the sign-in page; the microphone's
// page, which finds none and says what the user can do instead of offering settings that would
// open nothing, waiting with "Not now" beside it, and goes on once a microphone is plugged in;
// the assistive technologies switched on from their page; the double tap; the practice, skipped;
// and the end.
TEST_F(TourWithoutMicrophoneOnXvfb, ANewUserSignsUpFindsAWayPastTheMissingMicrophoneAndFinishes) {
    FakeBackend backend;
    test::FakeAccountService account(backend, QStringLiteral("backend/"));
    ASSERT_TRUE(test::writeBackendSettings(
        conf(), backend, backend.url(QStringLiteral("backend/")),
        {{QStringLiteral("ixoAuthKey"), QStringLiteral("test-publishable-key")},
         {QStringLiteral("wakeWord"), false}}));
    launchToTheWelcome(
        pathWithout({QStringLiteral("pavucontrol"), QStringLiteral("gnome-control-center"),
                     QStringLiteral("systemsettings"), QStringLiteral("systemsettings5"),
                     QStringLiteral("xfce4-accessibility-settings")}));
    if (HasFatalFailure()) return;
    picture(QStringLiteral("tour-no-microphone-1-welcome"));
    ASSERT_TRUE(pressReturn(QStringLiteral("Let's go")));

    // The account: a click in the email field, the address and the password typed, Return in
    // each field.
    ASSERT_TRUE(reaches(QStringLiteral("account")));
    ASSERT_TRUE(test::waitUntil([&] { return shows(QStringLiteral("Create account")); }, 30000))
        << seen();
    ASSERT_TRUE(click(QStringLiteral("Email"))) << seen();
    poster->text(QStringLiteral("new.user@example.com"), {});
    poster->key(Keysym::returnKey, true, {});
    poster->key(Keysym::returnKey, false, {});
    poster->text(QStringLiteral("a long enough password"), {});
    picture(QStringLiteral("tour-no-microphone-2-account"));
    poster->key(Keysym::returnKey, true, {});
    poster->key(Keysym::returnKey, false, {});
    ASSERT_TRUE(reaches(QStringLiteral("microphone")));
    ASSERT_EQ(backend.requestsTo(QStringLiteral("auth/v1/signup")).size(), 1u);
    EXPECT_FALSE(account.accessToken().isEmpty());

    // A script's click on the grant's button asks for nothing: the page stays, and says why
    // to a screen reader as well.
    ASSERT_TRUE(scriptedClick(QStringLiteral("Allow microphone"))) << seen();
    EXPECT_TRUE(test::waitUntil([&] { return shows(TourPanelModel::ownHandsOnly); }, 10000))
        << seen();
    const bool moved =
        test::pollUntil([&] { return shows(QStringLiteral("Waiting for you\u2026")); }, 3000, 100);
    EXPECT_FALSE(moved) << seen();
    EXPECT_TRUE(shows(QStringLiteral("Allow microphone"))) << seen();

    // The page holds the keyboard, and Return presses its main button; a Return a script posts
    // is refused as its click was.
    scripted->key(Keysym::returnKey, true, {});
    scripted->key(Keysym::returnKey, false, {});
    const bool refusedAgain = test::waitUntil(
        [&] {
            return log().count(QStringLiteral("An answer came from posted input")) >= 2 &&
                   shows(TourPanelModel::ownHandsOnly);
        },
        10000);
    EXPECT_TRUE(refusedAgain) << seen() << diagnostics();
    EXPECT_TRUE(shows(QStringLiteral("Allow microphone"))) << seen();

    // Put away and brought back, the page starts over, without the old refusal.
    putAwayAndBringBack();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(shows(QStringLiteral("Allow microphone"))) << seen();
    EXPECT_FALSE(shows(TourPanelModel::ownHandsOnly)) << seen();

    // The user's own Return reads the sound server again and finds nothing to use: the page
    // waits for a microphone, and offers nothing that would open nothing.
    ASSERT_TRUE(pressReturn(QStringLiteral("Allow microphone")));
    const QString instead = QStringLiteral(
        "I can't find a microphone I can use. Plug one in, or unmute the one you have, and I'll "
        "carry on from here.");
    const bool told = test::waitUntil(
        [&] {
            return shows(instead) && shows(QStringLiteral("Waiting for you\u2026")) &&
                   shows(QStringLiteral("Not now"));
        },
        30000);
    picture(QStringLiteral("tour-no-microphone-3-waiting"));
    ASSERT_TRUE(told) << seen() << diagnostics();
    EXPECT_FALSE(shows(QStringLiteral("Allow microphone")));
    EXPECT_FALSE(shows(TourPanelModel::ownHandsOnly)) << "the user's own key went on";
    EXPECT_FALSE(shows(QStringLiteral("Open Settings")));
    EXPECT_FALSE(shows(QStringLiteral("Open it again")));
    EXPECT_FALSE(log().contains(QStringLiteral("No desktop settings page"))) << diagnostics();

    // Put away and brought back, it says the same.
    putAwayAndBringBack();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(shows(instead)) << seen();

    // Plugged in, as the page said: the tour moves on by itself to the assistive technologies.
    ASSERT_TRUE(plugInMicrophone());
    ASSERT_TRUE(reaches(QStringLiteral("accessibility")));
    ASSERT_TRUE(test::waitUntil([&] { return shows(QStringLiteral("Turn it on")); }, 30000))
        << seen();
    picture(QStringLiteral("tour-no-microphone-4-accessibility"));
    ASSERT_TRUE(click(QStringLiteral("Turn it on")));
    ASSERT_TRUE(reaches(QStringLiteral("shortcut"), 60000));
    const std::optional<bool> switched =
        AccessibilitySwitch::read(QDBusConnection::sessionBus(), 5000).enabled;
    EXPECT_EQ(switched, std::optional<bool>(true));

    // The double tap lights both keys and leads to the practice, which the user skips.
    ASSERT_TRUE(test::waitUntil([&] { return shows(QStringLiteral("Skip the tutorial")); }, 30000))
        << seen();
    picture(QStringLiteral("tour-no-microphone-5-shortcut"));
    // The double tap opens a conversation too, which the practice's hint follows: listening
    // while the island is open, the trigger to press once it is closed.
    backend.startLiveSessions(QStringLiteral("backend/v1/live/sessions"),
                              QStringLiteral("sess_practice"));
    doubleTapTheTrigger();
    ASSERT_TRUE(reaches(QStringLiteral("tryIt")));
    EXPECT_TRUE(test::waitUntil(
        [&] { return shows(QStringLiteral("I'm listening. Say one of these out loud.")); }, 30000))
        << seen() << diagnostics();
    poster->key(Keysym::escape, true, {});
    poster->key(Keysym::escape, false, {});
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return shows(QStringLiteral(
                       "Double-tap \u21E7 Shift, then say one of these out loud.")) &&
                   !shows(QStringLiteral("I'm listening. Say one of these out loud."));
        },
        30000))
        << seen() << diagnostics();
    ASSERT_TRUE(click(QStringLiteral("Skip this"))) << seen();
    ASSERT_TRUE(reaches(QStringLiteral("done")));
    ASSERT_TRUE(test::waitUntil([&] { return shows(QStringLiteral("Start using Ixo")); }, 30000))
        << seen();
    picture(QStringLiteral("tour-no-microphone-6-done"));
    ASSERT_TRUE(click(QStringLiteral("Start using Ixo")));
    ASSERT_TRUE(finishes());
}

namespace {

// The same new user on a desktop with the sound server's mixer, under a window manager.
class TourBesideSettingsOnXvfb : public TourAsNewUserOnXvfb {};

} // namespace

// A new user whose microphone is muted, on a desktop with the sound server's mixer: the page
// offers the mixer by name and, while it is open, waits with "Open it again" and "Not now"; the
// guide card stands beside the mixer's window and names controls the mixer really has; the user
// unmutes the microphone there, the tour sees it and, the assistive technologies already on,
// goes on to its end.
TEST_F(TourBesideSettingsOnXvfb, AMutedMicrophoneIsUnmutedInTheMixerTheCardStandsBeside) {
    if (QStandardPaths::findExecutable(QStringLiteral("pavucontrol")).isEmpty())
        GTEST_SKIP() << "pavucontrol is missing (run scripts/setup)";
    if (qEnvironmentVariableIsEmpty("IXO_WINDOW_MANAGER"))
        GTEST_SKIP() << "needs tests/support/with-window-manager on the nested server";
    ASSERT_TRUE(plugInMicrophone(true));
    FakeBackend backend;
    newUserSignedIn(backend);
    toTheMicrophone();
    if (HasFatalFailure()) return;

    picture(QStringLiteral("tour-beside-settings-1-microphone"));
    ASSERT_TRUE(click(QStringLiteral("Allow microphone")));
    const QString unmute = QStringLiteral(
        "I can't find a microphone I can use. Plug one in, or unmute it in Volume Control, and "
        "I'll carry on from here.");
    ASSERT_TRUE(test::waitUntil(
        [&] { return shows(unmute) && shows(QStringLiteral("Open Volume Control")); }, 30000))
        << seen() << diagnostics();
    ASSERT_TRUE(click(QStringLiteral("Open Volume Control")));

    // The mixer at its input devices, the card beside its window, and a way on in the page.
    // The card's words are its model's (tested with it) and on the picture; here it is where
    // it stands: its window (override-redirect, so a child of the root) beside the mixer's.
    const QString pavucontrol = QStringLiteral("pavucontrol");
    std::optional<QRectF> mixer;
    std::optional<QRectF> card;
    const bool guided = test::waitUntil(
        [&] {
            mixer = whereIn(pavucontrol, 0, QStringLiteral("Volume Control"));
            card.reset();
            for (const test::XTopLevel& window :
                 test::xViewableNamed(QStringLiteral("Ixo settings guide"), ixo.processId()))
                card = QRectF(window.frame);
            return mixer && card && shows(QStringLiteral("Waiting for you\u2026")) &&
                   shows(QStringLiteral("Open it again")) && shows(QStringLiteral("Not now"));
        },
        60000);
    picture(QStringLiteral("tour-beside-settings-2-card-beside-the-mixer"));
    ASSERT_TRUE(guided) << "mixer found: " << mixer.has_value()
                        << ", card found: " << card.has_value() << "\n"
                        << seen() << "\n"
                        << seen(pavucontrol) << diagnostics();
    // Beside the window, not over it, and level with it: its top within the window's height.
    EXPECT_FALSE(mixer->intersects(*card))
        << "card at " << card->x() << "," << card->y() << ", mixer at " << mixer->x() << ","
        << mixer->y() << " " << mixer->width() << "x" << mixer->height();
    EXPECT_TRUE(card->top() >= mixer->top() && card->top() < mixer->bottom())
        << "card at " << card->y() << ", mixer from " << mixer->top() << " to " << mixer->bottom();
    EXPECT_FALSE(shows(QStringLiteral("Open Volume Control")));
    // What the card names is there in the mixer, once the mixer has reached the sound server
    // (on a busy machine its window says "Establishing connection to PulseAudio" for a while).
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return whereIn(pavucontrol, 0, QStringLiteral("Input Devices")) &&
                   whereIn(pavucontrol, 0, QStringLiteral("Set as fallback"));
        },
        60000))
        << seen(pavucontrol);

    // Unmuted in the mixer, as the user would: the tour sees the microphone and goes on.
    ASSERT_TRUE(clickIn(pavucontrol, 0, QStringLiteral("Mute audio"))) << seen(pavucontrol);
    const bool heard = test::waitUntil([&] { return storedStep() != u"microphone"; }, 30000);
    picture(QStringLiteral("tour-beside-settings-3-unmuted"));
    ASSERT_TRUE(heard) << "the microphone is "
                       << (sound(QStringLiteral("pactl get-source-mute ixo_mic | grep -q no")) == 0
                               ? "unmuted"
                               : "still muted")
                       << "\n"
                       << diagnostics();
    // Done with the mixer, the user closes it with the window manager's Alt+F4.
    const InputPoster::Modifiers alt{InputPoster::Modifier::alt};
    poster->key(Keysym::f1 + 3, true, alt);
    poster->key(Keysym::f1 + 3, false, alt);
    EXPECT_TRUE(test::waitUntil(
        [&] { return !whereIn(pavucontrol, 0, QStringLiteral("Volume Control")); }, 30000))
        << seen(pavucontrol);
    ASSERT_TRUE(reaches(QStringLiteral("shortcut"), 60000));
    picture(QStringLiteral("tour-beside-settings-4-shortcut"));
    skipToTheEnd(true);
    if (HasFatalFailure()) return;
    picture(QStringLiteral("tour-beside-settings-5-finished"));
}
