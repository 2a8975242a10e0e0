// The real `ixo` binary on a private X server: signed out and onboarded, it maps one top-level
// window titled "Ixo" at start-up with a minimum size of 900 x 620 in its size hints; the window
// manager's close hides it, and a second launch with "ixo://signin" maps it again. Runs only
// inside tests/support/with-secret-service and with-xvfb (CTest: MainWindowOnXvfb): the account
// looks for its session in the private Secret Service.
#include "app/SingleInstance.h"
#include "support/ChildEnvironment.h"
#include "support/ChildRun.h"
#include "support/EventLoop.h"
#include "support/FakeBackend.h"
#include "support/FileContents.h"
#include "support/MainThreadWaits.h"
#include "support/Sandboxes.h"
#include "support/SignedIn.h"
#include "support/SilentSoundServer.h"
#include "support/TestServices.h"
#include "support/XWindows.h"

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

using namespace ixo;

namespace {

class MainWindowBinaryOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* missing = test::launchSandboxMissing()) GTEST_SKIP() << missing;
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(test::makeFolders(folder.path(), {"data", "config/Ixo"}));
        const QString runtime = folder.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The X server's windows are read, not signalled: a steady tick lets the waits look.
        poll.setInterval(50);
        poll.start();
    }

    void TearDown() override { test::killLeftOver({&second, &first}); }

    // With Qt Quick's software renderer, as the other view tests draw; or with whatever the
    // program chooses itself, as a user's desktop runs it.
    QProcessEnvironment childEnvironment(bool softwareViews = true) const {
        auto env =
            test::childEnvironment(test::childFoldersIn(folder.path(), QStringLiteral("xcb")));
        if (softwareViews)
            env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        else
            env.remove(QStringLiteral("QT_QUICK_BACKEND"));
        return env;
    }

    QString logPath() const { return folder.filePath(QStringLiteral("data/Ixo/ixo.log")); }
    std::string diagnostics() {
        return ("log:\n" + test::fileText(logPath()) + "\nstderr:\n" +
                QString::fromLocal8Bit(first.readAllStandardError()))
            .toStdString();
    }

    QList<test::XTopLevel> shown() {
        return test::xViewableNamed(QStringLiteral("Ixo"), first.processId());
    }

    QTemporaryDir folder;
    QTimer poll;
    QProcess first;
    QProcess second;
};

} // namespace

TEST_F(MainWindowBinaryOnXvfb, SignedOutItMapsOneIxoWindowWhichSignInMapsAgainAfterAClose) {
    test::FakeBackend backend;
    QVariantMap settings = test::onboardedWithoutWakeWord();
    test::watchMainThreadWaits(settings);
    ASSERT_TRUE(test::writeBackendSettings(folder.filePath(QStringLiteral("config/Ixo/Ixo.conf")),
                                           backend, backend.baseUrl(), settings));

    first.setProcessEnvironment(childEnvironment());
    first.start(QStringLiteral(IXO_BINARY), {});
    ASSERT_TRUE(first.waitForStarted(30000));
    const bool mapped = test::waitUntil(
        [&] { return first.state() != QProcess::Running || !shown().isEmpty(); }, 90000);
    ASSERT_TRUE(mapped && first.state() == QProcess::Running) << diagnostics();

    QList<test::XTopLevel> windows = shown();
    ASSERT_EQ(windows.size(), 1) << "one window titled Ixo";
    const test::XTopLevel window = windows.first();
    EXPECT_EQ(window.minimumSize, QSize(900, 620));
    EXPECT_TRUE(window.takesDelete);

    // Screenshots leave our windows out by reading what lies below them from the other
    // windows' own pixmaps: another program's window is kept off screen once the capture has
    // connected; ours is drawn straight on screen, the server makes it no pixmap at each map.
    const test::XRecordingWindow other(QRect(0, 0, 40, 40), Qt::gray);
    ASSERT_TRUE(other.isOpen());
    const test::XLook look;
    EXPECT_TRUE(test::waitUntil([&] { return look.keptOffScreen(other.id()); }, 30000))
        << "the other program's window is redirected";
    // A grabber that connects after the window was made redirects it with the others, then
    // takes it out again.
    EXPECT_TRUE(test::waitUntil([&] { return !look.keptOffScreen(window.id); }, 5000))
        << "the main window is not";

    // The window manager's close button.
    ASSERT_TRUE(test::xSendDelete(window.id));
    const bool hidden = test::waitUntil(
        [&] { return first.state() != QProcess::Running || shown().isEmpty(); }, 60000);
    ASSERT_TRUE(hidden && first.state() == QProcess::Running) << diagnostics();

    second.setProcessEnvironment(childEnvironment());
    second.start(QStringLiteral(IXO_BINARY), {QStringLiteral("ixo://signin")});
    ASSERT_TRUE(second.waitForStarted(30000));
    ASSERT_TRUE(test::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    const bool again = test::waitUntil(
        [&] { return first.state() != QProcess::Running || !shown().isEmpty(); }, 60000);
    ASSERT_TRUE(again && first.state() == QProcess::Running) << diagnostics();
    windows = shown();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows.first().id, window.id) << "the same window, shown again";
    // The times to the first frame, for whoever reads the test's output.
    test::waitUntil(
        [&] {
            return test::fileText(logPath()).contains(QStringLiteral("Main window shown again in"));
        },
        10000);
    const QString log = test::fileText(logPath());
    EXPECT_TRUE(log.contains(QStringLiteral("Main window loaded and shown in")));
    for (const QString& line : log.split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("Main window"))) std::printf("%s\n", qPrintable(line));

    // Neither the start, nor loading the window, nor showing it again held the main thread.
    first.terminate();
    ASSERT_TRUE(test::waitUntil([&] { return first.state() == QProcess::NotRunning; }, 60000));
    const std::optional<qint64> longest = test::longestMainThreadWaitMs(test::fileText(logPath()));
    ASSERT_TRUE(longest) << diagnostics();
    test::printMainThreadWaits(test::fileText(logPath()));
    std::printf("longest main-thread wait: %lld ms\n", static_cast<long long>(*longest));
    EXPECT_LT(*longest, test::mainThreadWaitBoundMs) << diagnostics();
    EXPECT_LT(test::longestMainThreadWaitAfterStartUpMs(test::fileText(logPath())),
              test::mainThreadWaitAfterStartUpBoundMs)
        << diagnostics();
}

// A sound server that takes the connection and never answers: Ixo's status item is up before the
// microphone check has given up waiting for the server, and the user is told once, however
// often the grants are read again while it stays silent.
TEST_F(MainWindowBinaryOnXvfb, ASoundServerThatNeverAnswersHoldsNotTheStartAndIsToldOnce) {
    test::FakeBackend backend;
    ASSERT_TRUE(test::writeBackendSettings(folder.filePath(QStringLiteral("config/Ixo/Ixo.conf")),
                                           backend, backend.baseUrl(),
                                           test::onboardedWithoutWakeWord()));
    test::SilentSoundServer silent(folder.filePath(QStringLiteral("pulse")));
    ASSERT_TRUE(silent.isOpen());
    QProcessEnvironment environment = childEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), QString::fromUtf8(silent.address()));
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(IXO_BINARY), {});
    ASSERT_TRUE(first.waitForStarted(30000));
    const QString told = QStringLiteral("The sound server does not answer\n");
    const bool heard = test::waitUntil(
        [&] {
            return first.state() != QProcess::Running || test::fileText(logPath()).contains(told);
        },
        90000);
    ASSERT_TRUE(heard && first.state() == QProcess::Running) << diagnostics();
    const int asked = silent.connections();
    // Two more readings: the first of them has answered (silent again) once the second asks.
    ASSERT_TRUE(test::waitUntil(
        [&] { return first.state() != QProcess::Running || silent.connections() >= asked + 2; },
        60000))
        << diagnostics();
    ASSERT_EQ(first.state(), QProcess::Running) << diagnostics();
    const QString log = test::fileText(logPath());
    const qsizetype started = log.indexOf(QStringLiteral("Started to the status item"));
    ASSERT_GE(started, 0) << diagnostics();
    EXPECT_LT(started, log.indexOf(told)) << diagnostics();
    EXPECT_EQ(log.count(told), 1) << diagnostics();
    EXPECT_TRUE(log.contains(QStringLiteral(" · the grants are still being read\n")))
        << diagnostics();

    first.terminate();
    ASSERT_TRUE(test::waitUntil([&] { return first.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(first.exitCode(), 0) << diagnostics();
}

// Quit right as the main window opens, with the renderer the program chooses itself (here
// OpenGL is Mesa's llvmpipe, as on a machine without a graphics driver). The main thread waits
// for a Qt Quick window's first frame, and on llvmpipe that frame waits for its shaders to be
// compiled, seconds on a busy machine; the program draws its views with Qt Quick's software
// renderer there, so a quit is not held up. Each quit must be over well before the 5 s after
// which a replacing launch kills the copy.
TEST_F(MainWindowBinaryOnXvfb, WithTheRendererItChoosesItQuitsAtOnceAsItsWindowOpens) {
    test::FakeBackend backend;
    ASSERT_TRUE(test::writeBackendSettings(folder.filePath(QStringLiteral("config/Ixo/Ixo.conf")),
                                           backend, backend.baseUrl(),
                                           test::onboardedWithoutWakeWord()));
    const qint64 limitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(SingleInstance::forceQuitAfter)
            .count();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        QFile::remove(logPath());
        first.setProcessEnvironment(childEnvironment(false));
        first.start(QStringLiteral(IXO_BINARY), {});
        ASSERT_TRUE(first.waitForStarted(30000));
        const bool opening = test::waitUntil(
            [&] {
                return first.state() != QProcess::Running ||
                       test::fileText(logPath()).contains(
                           QStringLiteral("Signed out: the main window opens"));
            },
            90000);
        ASSERT_TRUE(opening && first.state() == QProcess::Running) << diagnostics();

        QElapsedTimer quitting;
        quitting.start();
        first.terminate();
        const bool ended =
            test::waitUntil([&] { return first.state() == QProcess::NotRunning; }, 60000);
        const qint64 tookMs = quitting.elapsed();
        ASSERT_TRUE(ended) << diagnostics();
        std::printf("quit %d took %lld ms\n", round, static_cast<long long>(tookMs));
        EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(first.exitCode(), 0) << diagnostics();
        EXPECT_LT(tookMs, limitMs) << diagnostics();
        const QString log = test::fileText(logPath());
        EXPECT_TRUE(
            log.contains(QStringLiteral("; the windows use Qt Quick's software renderer\n")))
            << diagnostics();
        // Xvfb offers no direct rendering, so OpenGL can only draw on the processor here: known
        // without loading a driver, on the start-up path or aside in a child.
        EXPECT_TRUE(log.contains(QStringLiteral("(the X server offers no direct rendering)")))
            << diagnostics();
        EXPECT_FALSE(log.contains(QStringLiteral("asked aside"))) << diagnostics();
        EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("data/Ixo/renderer.json"))));
        // The start-up's stages, once the status item is up, with no words of the user in it.
        static const QRegularExpression stages(QStringLiteral(
            "Started to the status item in \\d+ ms \\(application \\d+, single instance \\d+, "
            "renderer \\d+, services \\d+, delegate \\d+, reports \\d+, grants \\d+, "
            "conversation \\d+, island \\d+, background \\d+, status item \\d+\\)\n"));
        EXPECT_TRUE(stages.match(log).hasMatch()) << diagnostics();
        if (HasFailure()) return;
    }
}
