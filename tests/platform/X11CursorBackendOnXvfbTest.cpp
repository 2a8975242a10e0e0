// The X server's real cursor hidden and given back. The CursorOnXvfb suite runs only inside
// `tests/support/with-xvfb --framebuffer` (CTest: X11CursorOnXvfb): the server keeps its screen,
// cursor included, in a file, and a backend of its own (an observer that hides nothing) compares
// that file with the root's pixels to see whether the cursor is drawn.
#include "overlay/SystemCursor.h"
#include "platform/X11CursorBackend.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

// After every Qt and GoogleTest header: Xlib's macros would break them.
#include <X11/Xlib.h>

using namespace ixo;

namespace {

// The server draws a hidden or shown cursor when it gets to it, not as part of the request:
// looks again until `visible` is what the observer sees, for a few seconds at most.
bool becomes(X11CursorBackend& observer, bool visible) {
    const QDeadlineTimer deadline(10000);
    for (;;) {
        if (observer.isVisible() == std::optional<bool>(visible)) return true;
        if (deadline.hasExpired()) return false;
        QThread::msleep(10);
    }
}

class CursorOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        displayName = qgetenv("IXO_XVFB_DISPLAY");
        framebuffer = qEnvironmentVariable(X11CursorBackend::framebufferVariable);
        if (displayName.isEmpty() || qgetenv("DISPLAY") != displayName || framebuffer.isEmpty())
            GTEST_SKIP() << "needs a private X server with its framebuffer in a file: runs only "
                            "inside tests/support/with-xvfb --framebuffer";
        // The server's own default cursor draws nothing; a themed one does.
        ASSERT_EQ(QProcess::execute(QStringLiteral("xsetroot"),
                                    {QStringLiteral("-cursor_name"), QStringLiteral("left_ptr")}),
                  0);
        Display* display = XOpenDisplay(displayName.constData());
        ASSERT_NE(display, nullptr);
        XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, 400, 300);
        XSync(display, False);
        XCloseDisplay(display);
        observer = std::make_unique<X11CursorBackend>(displayName, framebuffer);
        ASSERT_TRUE(becomes(*observer, true)) << "the cursor was not drawn to begin with";
    }

    QByteArray displayName;
    QString framebuffer;
    std::unique_ptr<X11CursorBackend> observer;
};

TEST_F(CursorOnXvfb, HidesAndShowsTheServersCursor) {
    X11CursorBackend cursor(displayName);
    ASSERT_EQ(cursor.access().answer, CursorAccess::Answer::Allowed);
    ASSERT_TRUE(cursor.hide());
    EXPECT_TRUE(becomes(*observer, false));
    cursor.show();
    EXPECT_TRUE(becomes(*observer, true));
    // Without the framebuffer X11 cannot tell.
    EXPECT_EQ(cursor.isVisible(), std::nullopt);
}

TEST_F(CursorOnXvfb, OneShowUndoesAnyNumberOfHides) {
    X11CursorBackend cursor(displayName);
    ASSERT_EQ(cursor.access().answer, CursorAccess::Answer::Allowed);
    ASSERT_TRUE(cursor.hide());
    ASSERT_TRUE(cursor.hide());
    ASSERT_TRUE(becomes(*observer, false));
    cursor.show();
    EXPECT_TRUE(becomes(*observer, true));
}

TEST_F(CursorOnXvfb, ABackendGoingAwayGivesTheCursorBack) {
    {
        X11CursorBackend cursor(displayName);
        ASSERT_EQ(cursor.access().answer, CursorAccess::Answer::Allowed);
        ASSERT_TRUE(cursor.hide());
        ASSERT_TRUE(becomes(*observer, false));
    }
    EXPECT_TRUE(becomes(*observer, true));
}

TEST_F(CursorOnXvfb, SystemCursorHidesThroughTheRealBackend) {
    SystemCursor cursor(std::make_shared<X11CursorBackend>(displayName, framebuffer));
    ASSERT_TRUE(cursor.hide());
    EXPECT_TRUE(becomes(*observer, false));
    EXPECT_EQ(cursor.isVisible(), std::optional<bool>(false));
    cursor.show();
    EXPECT_TRUE(becomes(*observer, true));
}

TEST_F(CursorOnXvfb, AKilledProgramGivesTheCursorBack) {
    QTemporaryDir dataHome;
    ASSERT_TRUE(dataHome.isValid());
    QProcess hider;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
    hider.setProcessEnvironment(environment);
    hider.start(QStringLiteral(IXO_CURSOR_HIDER), {});
    ASSERT_TRUE(hider.waitForStarted(30000));
    // The line comes once the server has hidden the cursor.
    while (!hider.canReadLine() && hider.state() == QProcess::Running)
        hider.waitForReadyRead(30000);
    ASSERT_EQ(hider.readLine().trimmed(), QByteArray("hidden"));
    ASSERT_TRUE(becomes(*observer, false));

    ::kill(pid_t(hider.processId()), SIGKILL);
    ASSERT_TRUE(hider.waitForFinished(30000));
    EXPECT_EQ(hider.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(becomes(*observer, true));
}

} // namespace
