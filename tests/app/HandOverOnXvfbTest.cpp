// The real `ixo` binary under a window manager (openbox): a second launch hands over to the
// running copy at once and exits, and the main window comes forward on that launch's behalf and
// becomes the active window, from behind another program's window where the user was working
// and from minimized. The desktop has no status area (no StatusNotifierItem host, no system
// tray), as stock desktops without one: Ixo says once how to reach it. Runs only inside
// tests/support/with-secret-service, with-xvfb and with-window-manager (CTest:
// HandOverManagedOnXvfb): signed out, the copy opens its main window at start-up.
#include "app/SingleInstance.h"
#include "platform/DesktopWindows.h"
#include "support/ChildEnvironment.h"
#include "support/ChildRun.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/FakeNotificationServer.h"
#include "support/FileContents.h"
#include "support/Sandboxes.h"
#include "support/SignedIn.h"
#include "support/TestServices.h"
#include "support/XWindows.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>

#include <unistd.h>

using namespace ixo;

namespace {

// From a launch's start to its exit, with the running copy idle. On an idle machine that is a
// fraction of a second, nearly all of it the new process starting; this bound leaves a loaded
// test machine room for that start, and still catches a launch that waits out the grace meant
// for a copy on its way out (which alone is longer).
constexpr qint64 handOverBoundMs =
    std::chrono::duration_cast<std::chrono::milliseconds>(SingleInstance::leavingGrace).count() -
    500;

// The running copy's part of a relaunch: from the launch's line that it hands over (just before
// it connects) to the running copy's request that its window be activated. A few milliseconds
// on an idle machine; a loaded two-core machine stretches that, and a wait of a second or more
// on either side still goes over.
constexpr qint64 handOverStepBoundMs = 500;

// The time of day, in ms, of each line of `log` that starts with `text` after its time.
QList<qint64> linesAt(const QString& log, const QString& text) {
    static const QRegularExpression stamped(
        QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d) (.*)$"));
    QList<qint64> times;
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch at = stamped.match(line);
        if (!at.hasMatch() || !at.captured(5).contains(text)) continue;
        times << ((at.captured(1).toLongLong() * 60 + at.captured(2).toLongLong()) * 60 +
                  at.captured(3).toLongLong()) *
                         1000 +
                     at.captured(4).toLongLong();
    }
    return times;
}

class HandOverManagedOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* missing = test::launchSandboxMissing()) GTEST_SKIP() << missing;
        if (qEnvironmentVariableIsEmpty("IXO_WINDOW_MANAGER"))
            GTEST_SKIP() << "needs tests/support/with-window-manager";
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(test::makeFolders(folder.path(), {"data", "config/Ixo"}));
        look.emplace();
        // The X server's windows are read, not signalled: a steady tick lets the waits look.
        poll.setInterval(20);
        poll.start();
    }

    void TearDown() override { test::killLeftOver({&second, &first}); }

    QProcessEnvironment childEnvironment() const {
        auto env =
            test::childEnvironment(test::childFoldersIn(folder.path(), QStringLiteral("xcb")));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        return env;
    }

    // The child's environment with no applications folder but an empty one of the sandbox's:
    // no launcher entry of Ixo is installed.
    QProcessEnvironment withoutLauncherEntry() const {
        QProcessEnvironment env = childEnvironment();
        QDir().mkpath(folder.filePath(QStringLiteral("system-data/applications")));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), folder.filePath(QStringLiteral("system-data")));
        return env;
    }

    // Every notification the program posted so far has reached `notices`: a call sent now
    // reaches the server after anything the copies sent it.
    static void pingNotificationServer() {
        const QDBusPendingCall pinged = QDBusConnection::sessionBus().asyncCall(
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                           QStringLiteral("/org/freedesktop/Notifications"),
                                           QStringLiteral("org.freedesktop.Notifications"),
                                           QStringLiteral("GetCapabilities")));
        ASSERT_TRUE(test::waitUntil([&] { return pinged.isFinished(); }, 30000));
    }

    QString logPath() const { return folder.filePath(QStringLiteral("data/Ixo/ixo.log")); }
    std::string diagnostics() {
        return ("log:\n" + test::fileText(logPath()) + "\nstderr:\n" +
                QString::fromLocal8Bit(first.readAllStandardError()))
            .toStdString();
    }

    // Launches the program again with `arguments` and waits for it to end: the milliseconds
    // from its start to its exit, or -1 when it did not end with status 0.
    qint64 launchAgain(const QStringList& arguments, const QProcessEnvironment& env) {
        second.setProcessEnvironment(env);
        QElapsedTimer took;
        took.start();
        second.start(QStringLiteral(IXO_BINARY), arguments);
        const bool ended = second.waitForFinished(30000);
        const qint64 ms = took.elapsed();
        if (!ended || second.exitStatus() != QProcess::NormalExit || second.exitCode() != 0) {
            ADD_FAILURE() << "the second launch " << arguments.join(QLatin1Char(' ')).toStdString()
                          << " did not hand over: " << second.readAllStandardError().toStdString()
                          << diagnostics();
            return -1;
        }
        std::printf("hand-over %s: %lld ms\n",
                    arguments.isEmpty() ? "(relaunch)"
                                        : qPrintable(arguments.join(QLatin1Char(' '))),
                    static_cast<long long>(ms));
        return ms;
    }

    // The windows of the running copy that the window manager manages: the main window (the
    // island's are its own, unmanaged).
    QList<std::uint32_t> managed() {
        QList<std::uint32_t> ours;
        for (const std::uint32_t id : look->values(look->root(), "_NET_CLIENT_LIST")) {
            const QList<std::uint32_t> pid = look->values(id, "_NET_WM_PID");
            if (!pid.isEmpty() && qint64(pid.first()) == first.processId()) ours << id;
        }
        return ours;
    }
    bool minimized(std::uint32_t window) {
        return look->values(window, "_NET_WM_STATE").contains(look->atom("_NET_WM_STATE_HIDDEN"));
    }
    std::uint32_t active() {
        const QList<std::uint32_t> ids = look->values(look->root(), "_NET_ACTIVE_WINDOW");
        return ids.isEmpty() ? 0 : ids.first();
    }
    // The managed window above all others.
    std::uint32_t topmost() {
        const QList<std::uint32_t> ids = look->values(look->root(), "_NET_CLIENT_LIST_STACKING");
        return ids.isEmpty() ? 0 : ids.last();
    }
    // Whether `window` is on screen, above every other window and the active one.
    bool inFront(std::uint32_t window) {
        return !minimized(window) && active() == window && topmost() == window;
    }

    QTemporaryDir folder;
    QTimer poll;
    std::optional<test::XLook> look;
    QProcess first;
    QProcess second;
};

} // namespace

TEST_F(HandOverManagedOnXvfb, ARelaunchBringsTheMainWindowForwardFromBehindAndFromMinimized) {
    test::FakeBackend backend;
    ASSERT_TRUE(test::writeBackendSettings(folder.filePath(QStringLiteral("config/Ixo/Ixo.conf")),
                                           backend, backend.baseUrl(),
                                           test::onboardedWithoutWakeWord()));
    const QProcessEnvironment env = childEnvironment();
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(IXO_BINARY), {});
    ASSERT_TRUE(first.waitForStarted(30000));
    const bool mapped = test::waitUntil(
        [&] { return first.state() != QProcess::Running || !managed().isEmpty(); }, 90000);
    ASSERT_TRUE(mapped && first.state() == QProcess::Running) << diagnostics();
    const QList<std::uint32_t> windows = managed();
    ASSERT_EQ(windows.size(), 1) << "the main window alone";
    const std::uint32_t window = windows.first();
    ASSERT_TRUE(test::waitUntil([&] { return inFront(window); }, 30000)) << diagnostics();
    QList<qint64> times;

    // Another program's window over it, activated as a task bar does, where the user then types.
    test::XRecordingWindow other(QRect(0, 0, 1400, 1000), Qt::gray, {}, 0,
                                 QStringLiteral("Another program"));
    ASSERT_TRUE(other.isOpen());
    ASSERT_TRUE(test::waitUntil(
        [&] { return look->values(look->root(), "_NET_CLIENT_LIST").contains(other.id()); },
        30000));
    other.activate();
    ASSERT_TRUE(
        test::waitUntil([&] { return active() == other.id() && topmost() == other.id(); }, 30000))
        << "the other program: active " << active() << ", topmost " << topmost() << ", ours "
        << window << ", the other " << other.id() << "\n"
        << diagnostics();
    other.setUserTime(launchActivation({}).userTime);
    times << launchAgain({}, env);
    EXPECT_TRUE(test::waitUntil([&] { return inFront(window); }, 10000))
        << "covered: active " << active() << ", topmost " << topmost() << ", ours " << window;

    // Minimized, and the user back in the other program; this launch comes from a launcher
    // with a startup-notification id, whose time is the launch's.
    ASSERT_TRUE(test::xIconify(window));
    ASSERT_TRUE(test::waitUntil([&] { return minimized(window); }, 30000));
    other.activate();
    ASSERT_TRUE(test::waitUntil([&] { return active() == other.id(); }, 30000));
    const std::uint32_t now = launchActivation({}).userTime;
    other.setUserTime(now);
    QProcessEnvironment fromLauncher = env;
    fromLauncher.insert(QStringLiteral("DESKTOP_STARTUP_ID"),
                        QStringLiteral("test-launcher-%1-ixo-0_TIME%2").arg(::getpid()).arg(now));
    times << launchAgain({}, fromLauncher);
    EXPECT_TRUE(test::waitUntil([&] { return inFront(window); }, 10000))
        << "minimized: still " << minimized(window) << ", active " << active() << ", topmost "
        << topmost() << ", ours " << window;

    // Commands are handed over just as fast.
    times << launchAgain({QStringLiteral("ixo://stop")}, env);
    times << launchAgain({QStringLiteral("ixo://show")}, env);
    for (const qint64 ms : times) {
        EXPECT_GE(ms, 0);
        EXPECT_LE(ms, handOverBoundMs);
    }
    // The running copy's own part of each relaunch, its new process's start left out.
    const QString log = test::fileText(logPath());
    const QList<qint64> handing = linesAt(log, QStringLiteral("); handing over to it"));
    const QList<qint64> activated =
        linesAt(log, QStringLiteral("Main window activated for another launch"));
    ASSERT_EQ(handing.size(), 4) << diagnostics();
    // The two relaunches come first (the show command may bring the window up for the sign-in).
    ASSERT_GE(activated.size(), 2) << diagnostics();
    for (int i = 0; i < 2; ++i) {
        qint64 step = activated[i] - handing[i];
        if (step < -12 * 3600 * 1000) step += 24 * 3600 * 1000; // past midnight

        std::printf("hand-over step %d: %lld ms\n", i + 1, static_cast<long long>(step));
        EXPECT_GE(step, 0);
        EXPECT_LE(step, handOverStepBoundMs) << diagnostics();
    }
    EXPECT_EQ(first.state(), QProcess::Running) << diagnostics();
    EXPECT_EQ(test::fileText(logPath()).count(QStringLiteral("Another launch handed over")), 4)
        << diagnostics();
    // A relaunch with the window on screen only brings it forward: of the four, only the show
    // command asked for a conversation (which, signed out, wants the sign-in).
    const auto asked = [&] {
        return test::fileText(logPath()).count(QStringLiteral("Conversation needs sign-in"));
    };
    EXPECT_TRUE(test::waitUntil([&] { return asked() >= 1; }, 30000)) << diagnostics();
    EXPECT_EQ(asked(), 1) << diagnostics();
}

TEST_F(HandOverManagedOnXvfb, WithoutAStatusAreaItSaysOnceHowToReachIt) {
    test::FakeNotificationServer notices;
    ASSERT_TRUE(notices.start()) << "the notification server could not take its name";
    test::FakeBackend backend;
    ASSERT_TRUE(test::writeBackendSettings(folder.filePath(QStringLiteral("config/Ixo/Ixo.conf")),
                                           backend, backend.baseUrl(),
                                           test::onboardedWithoutWakeWord()));
    const auto told = [&] {
        QList<test::FakeNotificationServer::Call> calls;
        for (const test::FakeNotificationServer::Call& call : notices.calls())
            if (call.summary == QStringLiteral("Ixo is running")) calls << call;
        return calls;
    };
    const auto shown = [&] {
        return test::fileText(logPath()).count(QStringLiteral("Main window loaded and shown"));
    };
    // The second run starts where the first left its settings.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        first.setProcessEnvironment(withoutLauncherEntry());
        first.start(QStringLiteral(IXO_BINARY), {});
        ASSERT_TRUE(first.waitForStarted(30000));
        // Its window comes well after the status item was asked for, and any notice with it.
        ASSERT_TRUE(test::waitUntil(
            [&] { return first.state() != QProcess::Running || shown() == run; }, 90000));
        ASSERT_EQ(first.state(), QProcess::Running) << diagnostics();
        EXPECT_EQ(
            test::fileText(logPath()).count(QStringLiteral("This desktop has no status area")),
            run);
        if (run == 1) {
            ASSERT_TRUE(test::waitUntil([&] { return !told().isEmpty(); }, 30000)) << diagnostics();
            const test::FakeNotificationServer::Call call = told().first();
            // Signed out, opening Ixo again brings the sign-in, not a conversation; without
            // Ixo's entry the launcher has no menu to right-click.
            for (const char* way :
                 {"Open Ixo again to sign in.", "ixo ixo://settings", "ixo --quit"})
                EXPECT_TRUE(call.body.contains(QLatin1String(way))) << call.body.toStdString();
            for (const char* untrue : {"talk to it", "Right-click"})
                EXPECT_FALSE(call.body.contains(QLatin1String(untrue))) << call.body.toStdString();
            // A click on it does what opening Ixo again does.
            EXPECT_EQ(call.actions,
                      (QStringList{QStringLiteral("default"), QStringLiteral("Open")}));
        }
        first.terminate();
        ASSERT_TRUE(first.waitForFinished(30000));
        EXPECT_EQ(first.exitCode(), 0) << diagnostics();
    }
    pingNotificationServer();
    // Said once for the user, not at every launch.
    EXPECT_EQ(told().size(), 1);
}

// Another program destroys the main window (xkill, a tool that closes windows by force). A
// relaunch and a settings command then bring a window that is really there, made anew, in
// front; and no activation is logged for a window that is not there.
TEST_F(HandOverManagedOnXvfb, AMainWindowDestroyedByAnotherProgramComesBackAtTheNextLaunch) {
    test::FakeBackend backend;
    ASSERT_TRUE(test::writeBackendSettings(folder.filePath(QStringLiteral("config/Ixo/Ixo.conf")),
                                           backend, backend.baseUrl(),
                                           test::onboardedWithoutWakeWord()));
    const QProcessEnvironment env = childEnvironment();
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(IXO_BINARY), {});
    ASSERT_TRUE(first.waitForStarted(30000));
    const bool mapped = test::waitUntil(
        [&] { return first.state() != QProcess::Running || !managed().isEmpty(); }, 90000);
    ASSERT_TRUE(mapped && first.state() == QProcess::Running) << diagnostics();
    const std::uint32_t destroyed = managed().first();
    ASSERT_TRUE(test::waitUntil([&] { return inFront(destroyed); }, 30000)) << diagnostics();

    ASSERT_TRUE(test::xDestroy(destroyed));
    ASSERT_TRUE(test::waitUntil([&] { return managed().isEmpty(); }, 30000)) << diagnostics();
    const auto activations = [&] {
        return test::fileText(logPath()).count(
            QStringLiteral("Main window activated for another launch"));
    };
    const int activatedBefore = activations();

    for (const QStringList& arguments : {QStringList{}, QStringList{"ixo://settings"}}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        ASSERT_GE(launchAgain(arguments, env), 0);
        const auto remade = [&] {
            const QList<std::uint32_t> windows = managed();
            return windows.size() == 1 && windows.first() != destroyed && inFront(windows.first());
        };
        EXPECT_TRUE(test::waitUntil(remade, 30000)) << "managed " << managed().size() << ", active "
                                                    << active() << ", topmost " << topmost() << "\n"
                                                    << diagnostics();
        // Each activation logged had a window to bring forward.
        if (managed().isEmpty()) {
            EXPECT_EQ(activations(), activatedBefore) << diagnostics();
        }
    }
    EXPECT_EQ(test::fileText(logPath()).count(
                  QStringLiteral("The main window was destroyed by another program")),
              1)
        << diagnostics();
    EXPECT_EQ(first.state(), QProcess::Running) << diagnostics();
}

// Something has the instance socket's name, on a desktop without a status area: the copy runs
// alone, and one notification says why a new launch cannot reach it and how to quit it. Nothing
// tells the user to open Ixo again, which would not reach it.
TEST_F(HandOverManagedOnXvfb, ASocketThatCannotBeMadeIsToldInOneNoticeWithoutARelaunch) {
    test::FakeNotificationServer notices;
    ASSERT_TRUE(notices.start()) << "the notification server could not take its name";
    test::FakeBackend backend;
    ASSERT_TRUE(test::writeBackendSettings(folder.filePath(QStringLiteral("config/Ixo/Ixo.conf")),
                                           backend, backend.baseUrl(),
                                           test::onboardedWithoutWakeWord()));
    first.setProcessEnvironment(withoutLauncherEntry());
    const QString blocked = folder.filePath(QStringLiteral("runtime/ixo.sock"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));

    first.start(QStringLiteral(IXO_BINARY), {});
    ASSERT_TRUE(first.waitForStarted(30000));
    // Its window comes after the start has said what it says.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return first.state() != QProcess::Running ||
                   test::fileText(logPath()).contains(
                       QStringLiteral("Main window loaded and shown"));
        },
        90000));
    ASSERT_EQ(first.state(), QProcess::Running) << diagnostics();
    ASSERT_TRUE(test::fileText(logPath()).contains(
        QStringLiteral("Could not listen on the instance socket at ") + blocked))
        << diagnostics();
    ASSERT_TRUE(test::waitUntil([&] { return !notices.calls().isEmpty(); }, 30000))
        << diagnostics();
    pingNotificationServer();

    ASSERT_EQ(notices.calls().size(), 1);
    const test::FakeNotificationServer::Call call = notices.calls().first();
    EXPECT_EQ(call.summary, QStringLiteral("Ixo cannot be reached by a new launch"));
    for (const char* says :
         {"opening Ixo again cannot reach the copy that runs", "no status area", "ixo --quit"})
        EXPECT_TRUE(call.body.contains(QLatin1String(says))) << call.body.toStdString();
    EXPECT_FALSE(call.body.contains(QStringLiteral("Open Ixo again"))) << call.body.toStdString();
    // It has nothing to open.
    EXPECT_EQ(call.actions, QStringList());

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0) << diagnostics();
}
