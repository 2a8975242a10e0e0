// Debian's Chromium with an incognito window, started before the session's accessibility switch
// is on, as most users start their browser (suite PrivateWindowsOnXvfb, CTest:
// PrivateWindowsOnXvfb): a private X server with a window manager, session bus and accessibility
// bus. Such a browser is not on the bus and its X title carries no private mark; its browser
// process shows its whole command line as one string. Nothing of its window may go into a
// recording: not its title, not a click on it, not a pixel of it in a frame.
#include "knowledge/WorkflowRecorder.h"

#include "agent/ScreenCapture.h"
#include "agent/TeachingCapture.h"
#include "base/AppPaths.h"
#include "base/Worker.h"
#include "platform/AtspiBackend.h"
#include "platform/PrivateBrowsing.h"
#include "platform/ShownWindows.h"
#include "platform/X11ScreenGrabber.h"
#include "support/Browser.h"
#include "support/EventLoop.h"
#include "support/FakeDesktopSnapshot.h"
#include "support/LogFolder.h"
#include "support/Sandboxes.h"
#include "support/ScriptedInputWatch.h"

#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace ixo;

namespace {

class PrivateWindowsOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::inAtspiSandbox()) GTEST_SKIP() << "needs tests/support/with-atspi";
        if (!test::Browser::installed(test::Browser::Kind::chromium))
            GTEST_SKIP() << "Debian's chromium is not installed (scripts/setup installs it)";
        if (!shownWindows()) GTEST_SKIP() << "needs tests/support/with-window-manager";
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        ax = std::make_shared<AX>(std::make_shared<AtspiBackend>(accessibility));
        // The usual case: the browser starts while the switch is still off.
        ASSERT_NE(ax->backend().assistiveTechnologiesEnabled(), std::optional<bool>(true));

        QStringList arguments;
        // Chromium's own sandbox refuses to run as root.
        if (::geteuid() == 0) arguments << QStringLiteral("--no-sandbox");
        arguments << QStringLiteral("--no-first-run")
                  << QStringLiteral("--disable-background-networking")
                  << QStringLiteral("--disable-component-update")
                  << QStringLiteral("--disable-sync") << QStringLiteral("--disable-gpu")
                  << QStringLiteral("--window-position=40,60")
                  << QStringLiteral("--window-size=640,480") << QStringLiteral("--incognito")
                  << QStringLiteral("about:blank");
        browser = std::make_unique<test::Browser>(test::Browser::Kind::chromium, arguments);
        // Debian's launcher script execs the browser in its own process.
        const qint64 pid = browser->pid();
        ASSERT_TRUE(test::pollUntil(
            [&] {
                const auto windows = shownWindows();
                if (!windows) return false;
                for (const ShownWindow& window : *windows)
                    if (window.pid == pid && window.bounds.width() > 100) incognito = window;
                return incognito.has_value();
            },
            30000, 50))
            << "no window of the browser came up";
    }

    void TearDown() override {
        recorder.reset();
        browser.reset();
    }

    test::LogFolder folder;
    std::shared_ptr<Worker> accessibility =
        std::make_shared<Worker>(QStringLiteral("ixo.accessibility"));
    std::shared_ptr<Worker> captures = std::make_shared<Worker>(QStringLiteral("ixo.capture"));
    std::shared_ptr<Worker> files = std::make_shared<Worker>(QStringLiteral("ixo.files"));
    std::shared_ptr<AX> ax;
    std::unique_ptr<test::Browser> browser;
    std::optional<ShownWindow> incognito;
    std::unique_ptr<WorkflowRecorder> recorder;
};

} // namespace

TEST_F(PrivateWindowsOnXvfb, AnIncognitoWindowStartedBeforeTheSwitchIsNeverRecorded) {
    const qint64 pid = incognito->pid;
    // The browser shows itself as it really does: one string for its whole command line, its
    // executable the real program.
    EXPECT_TRUE(PrivateBrowsing::processMarksInNameOnly(pid));
    EXPECT_EQ(PrivateBrowsing::judge(incognito->title, std::nullopt, pid),
              PrivateBrowsing::Verdict::unchecked)
        << incognito->title.toStdString();

    // Teaching starts in another application, with the incognito window beside it.
    auto input = std::make_shared<test::ScriptedInputWatch>();
    auto desktop = std::make_shared<test::FakeDesktopSnapshot>();
    desktop->setFront(QStringLiteral("Files"), QStringLiteral("Home"), 0);
    WorkflowRecorder::Parts parts;
    parts.input = input;
    parts.ax = ax;
    parts.desktop = desktop;
    parts.windows = [] { return shownWindows(); };
    parts.capture = teachingCapture(std::make_shared<ScreenCapture>(
        std::nullopt, std::make_shared<X11ScreenGrabber>(), captures));
    parts.files = files;
    recorder = std::make_unique<WorkflowRecorder>(std::move(parts));
    QStringList written;
    QObject::connect(recorder.get(), &WorkflowRecorder::frameWritten,
                     [&](const QString& name, bool ok) { written.append(name + (ok ? "" : "!")); });
    recorder->start(QStringLiteral("Beside a private window"), folder.path());
    ASSERT_TRUE(test::waitUntil([&] { return !written.isEmpty(); }, 20000));
    ASSERT_EQ(written, QStringList{QStringLiteral("frame-001.jpg")});

    // The user clicks into the incognito window, then switches to it.
    InputEvent click =
        test::ScriptedInputWatch::event(InputEvent::Kind::mouseDown, incognito->bounds.center());
    click.button = 1;
    input->send(click);
    ASSERT_TRUE(test::waitUntil([&] { return recorder->pendingInput() == 0; }, 20000));
    desktop->arrive(
        {DesktopSnapshot::Front{QStringLiteral("Chromium"), incognito->title, pid}, {}, {}});
    ASSERT_TRUE(test::waitUntil([&] { return recorder->pendingInput() == 0; }, 20000));
    const auto stopped = recorder->stop();
    ASSERT_TRUE(stopped);

    QStringList texts;
    for (const RecordedEvent& event : stopped->recording.events)
        texts.append(event.text + (event.frame ? QStringLiteral(" | ") + *event.frame : QString()));
    const QString unchecked = QStringLiteral(
        "User worked in a browser window that can't be checked for private browsing (not "
        "recorded)");
    const QStringList expected = {
        QStringLiteral("Started in Files \u2014 window \u201CHome\u201D"),
        QStringLiteral("Starting screen | frame-001.jpg"),
        unchecked,
        QStringLiteral("Switched to Chromium"),
    };
    EXPECT_EQ(texts, expected) << texts.join(QLatin1Char('\n')).toStdString();

    // The starting screen shows the window's place blanked, all of it.
    const QImage frame(stopped->folder + QStringLiteral("/frame-001.jpg"), "JPEG");
    ASSERT_FALSE(frame.isNull());
    const double f = std::min(1.0, double(WorkflowRecorder::frameWidth) / frame.width());
    const QRectF area = incognito->bounds;
    int checked = 0;
    for (double x = area.left() + 6; x < area.right() - 6; x += area.width() / 9) {
        for (double y = area.top() + 6; y < area.bottom() - 6; y += area.height() / 9) {
            const QColor pixel = frame.pixelColor((QPointF(x, y) * f).toPoint());
            EXPECT_NEAR(pixel.red(), 128, 12) << x << ", " << y;
            EXPECT_NEAR(pixel.green(), 128, 12) << x << ", " << y;
            EXPECT_NEAR(pixel.blue(), 128, 12) << x << ", " << y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 40);
}
