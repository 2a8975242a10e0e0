// The real `ixo --routines-selftest capture` on a private desktop (suite RoutineCaptureOnXvfb,
// CTest: RoutineCaptureOnAtspi): an X server, session and accessibility buses from
// tests/support/with-atspi, openbox from with-window-manager, and a tiny Qt calculator that a
// desktop entry of the Calculator category, in a data folder of the test's own, makes the
// desktop's calculator. Another program's window is active before the run; it must be active
// again afterwards and receive none of the posted keys. The same calculator running offscreen
// stands for one of another session.
#include "platform/AccessibilitySwitch.h"
#include "support/ChildEnvironment.h"
#include "support/ChildRun.h"
#include "support/EventLoop.h"
#include "support/Sandboxes.h"
#include "support/XWindows.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace ixo;

namespace {

struct CaptureOutcome {
    int status = -1;
    QStringList lines;
};

class RoutineCaptureOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::inAtspiSandbox() || qEnvironmentVariableIsEmpty("IXO_WINDOW_MANAGER"))
            GTEST_SKIP() << "needs tests/support/with-atspi and with-window-manager";
        ASSERT_TRUE(folder.isValid());
        // The desktop's switch for assistive technologies, as its settings would turn it on.
        ASSERT_EQ(AccessibilitySwitch::switchOn(QDBusConnection::sessionBus(), 5000), QString());
        earlier = std::make_unique<test::XRecordingWindow>(QRect(700, 100, 300, 200),
                                                           QColor(Qt::darkCyan), QByteArray(), 0,
                                                           QStringLiteral("Earlier window"));
        ASSERT_TRUE(earlier->isOpen());
        ASSERT_TRUE(test::waitUntil([&] { return earlier->viewable(); }, 10000));
        earlier->activate();
        ASSERT_TRUE(test::waitUntil([&] { return activeWindow() == earlier->id(); }, 10000));
    }

    std::uint32_t activeWindow() const {
        const test::XLook look;
        const QList<std::uint32_t> active = look.values(look.root(), "_NET_ACTIVE_WINDOW");
        return active.isEmpty() ? 0 : active.first();
    }

    // A data folder holding only `entries` (name → contents) as applications.
    QString dataFolder(const QString& name, const QMap<QString, QByteArray>& entries) {
        const QString root = folder.filePath(name);
        const QString applications = root + QStringLiteral("/applications");
        EXPECT_TRUE(QDir().mkpath(applications));
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            QFile file(applications + QLatin1Char('/') + it.key());
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(it.value());
        }
        return root;
    }

    CaptureOutcome run(const QString& dataDirs) {
        auto env = test::childEnvironment(
            test::childFoldersIn(folder.filePath(QStringLiteral("home")), QStringLiteral("xcb")));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), dataDirs);
        const test::ChildRun ixo = test::runBinary(
            {QStringLiteral("--routines-selftest"), QStringLiteral("capture")}, env, 120000);
        CaptureOutcome outcome;
        outcome.status = ixo.normalExit ? ixo.exitCode : -1;
        const QString out = QString::fromUtf8(ixo.out);
        outcome.lines = out.split(QLatin1Char('\n'));
        std::printf("%s\n%s\n", qPrintable(out), ixo.err.constData());
        earlier->poll();
        return outcome;
    }

    QTemporaryDir folder;
    std::unique_ptr<test::XRecordingWindow> earlier;
};

} // namespace

TEST_F(RoutineCaptureOnXvfb, TheWatcherHearsTheUsersHandOnTheCalculatorAndKeepsNoTypedText) {
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Calculator\nExec=" +
                             QByteArray(IXO_TEST_CALCULATOR) + "\nCategories=Utility;Calculator;\n";
    // The same calculator running elsewhere, as in another session: not on this desktop, so
    // the run must find the one it starts, and leave this one running.
    QProcess elsewhere;
    auto offscreen = QProcessEnvironment::systemEnvironment();
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    elsewhere.setProcessEnvironment(offscreen);
    elsewhere.start(QStringLiteral(IXO_TEST_CALCULATOR), {});
    ASSERT_TRUE(elsewhere.waitForStarted(5000));
    const CaptureOutcome outcome =
        run(dataFolder(QStringLiteral("with"), {{"ixo-calculator.desktop", entry}}));
    for (const char* line :
         {"\u2713 switching to Calculator is recorded",
          "\u2713 the click on \u201C7\u201D is recorded by its label", "\u2713 typing is noted",
          "\u2713 the shortcut is recorded", "\u2713 Return is recorded",
          "\u2713 what was typed is nowhere in the log", "All routine checks passed"})
        EXPECT_TRUE(outcome.lines.contains(QString::fromUtf8(line))) << line;
    EXPECT_EQ(outcome.status, 0);
    // The earlier window is active again, and none of the keys reached it.
    EXPECT_TRUE(test::waitUntil([&] { return activeWindow() == earlier->id(); }, 5000));
    EXPECT_EQ(earlier->keyPresses, 0);
    // The calculator the run started has been asked to end.
    EXPECT_TRUE(test::waitUntil(
        [&] { return test::xViewableNamed(QStringLiteral("Calculator")).isEmpty(); }, 10000));
    EXPECT_EQ(elsewhere.state(), QProcess::Running) << "the other session's calculator was ended";
    elsewhere.kill();
    elsewhere.waitForFinished(5000);
}

TEST_F(RoutineCaptureOnXvfb, WithoutACalculatorNothingIsPostedAndTheRunFails) {
    const CaptureOutcome outcome = run(dataFolder(QStringLiteral("without"), {}));
    EXPECT_TRUE(
        outcome.lines.contains(QStringLiteral("\u2717 Calculator's 7 button can be found")));
    EXPECT_TRUE(outcome.lines.contains(QStringLiteral("1 routine check(s) failed")));
    EXPECT_EQ(outcome.lines.filter(QStringLiteral("Recorded:")), QStringList());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(earlier->keyPresses, 0);
    EXPECT_TRUE(earlier->presses.isEmpty());
}
