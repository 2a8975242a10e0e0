// The teaching recorder on a real desktop (suite RecorderOnXvfb, CTest: RecorderOnXvfb): a
// private X server, session bus and accessibility bus from tests/support/with-atspi, a Qt
// window with a button, a text field and a password field in a child process, and another X
// client that clicks and types with XTest. The recorder watches the real input, reads the real
// accessibility tree and takes real screenshots.
#include "knowledge/WorkflowRecorder.h"

#include "agent/ScreenCapture.h"
#include "agent/TeachingCapture.h"
#include "base/AppPaths.h"
#include "base/Worker.h"
#include "platform/AtspiBackend.h"
#include "platform/PostedEventLedger.h"
#include "platform/X11InputWatch.h"
#include "platform/X11ScreenGrabber.h"
#include "support/EventLoop.h"
#include "support/FormWindow.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/Sandboxes.h"
#include "support/Settle.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <unistd.h>

// After every Qt and GoogleTest header: Xlib's macros would break them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace ixo;

namespace {

const test::FormWindowNames names{QStringLiteral("ixo-recorder-window"),
                                  QStringLiteral("Ixo recorder window"), "IXO_RECORDER_TEST_WINDOW",
                                  QStringLiteral("RecorderTestWindowOnXvfb.Show")};
const QString& windowApp = names.app;
const QString& windowTitle = names.title;
const char* const secret = "hunter42";

using test::settle;

// Another program on the same desktop, on a connection of its own.
class Hand {
public:
    explicit Hand(const QByteArray& display) : display(XOpenDisplay(display.constData())) {}
    ~Hand() {
        if (display) XCloseDisplay(display);
    }
    Hand(const Hand&) = delete;
    Hand& operator=(const Hand&) = delete;

    bool isOpen() const { return display != nullptr; }

    void click(QPointF at) {
        XTestFakeMotionEvent(display, -1, int(at.x()), int(at.y()), CurrentTime);
        XSync(display, False);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }
    void type(const char* text) {
        for (const char* c = text; *c; ++c)
            tap(XStringToKeysym(QByteArray(1, *c).constData()));
    }
    void tap(KeySym keysym) {
        const unsigned int code = XKeysymToKeycode(display, keysym);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
    }

private:
    Display* display;
};

QPointF middleOf(const AXInfo& info) {
    return QPointF(*info.x + *info.width / 2, *info.y + *info.height / 2);
}

} // namespace

// Not a test: the window RecorderOnXvfb teaches in, shown by a child process of the test binary
// so that the accessibility service's calls into it never wait on the test's own event loop.
// It prints "ready" once shown and ends when its input closes.
TEST(RecorderTestWindowOnXvfb, Show) {
    if (qgetenv(names.switchName) != "1") GTEST_SKIP() << "the window for RecorderOnXvfb";
    test::showFormWindow(names);
}

class RecorderOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::inAtspiSandbox()) GTEST_SKIP() << "needs tests/support/with-atspi";
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        ax = std::make_shared<AX>(std::make_shared<AtspiBackend>(accessibility));
        hand = std::make_unique<Hand>(qgetenv("DISPLAY"));
        ASSERT_TRUE(hand->isOpen());
    }

    void TearDown() override {
        recorder.reset();
        window.reset();
    }

    void startWindow() {
        window = std::make_unique<test::FormWindow>(names);
        window->start(*ax);
        app = window->app;
    }

    AXInfo control(const QString& label, const QString& role) {
        return window->control(*ax, label, role);
    }

    bool recorded(const QString& start) {
        return test::waitUntil(
            [&] {
                if (!recorder->current()) return false;
                for (const RecordedEvent& event : recorder->current()->events)
                    if (event.text.startsWith(start)) return true;
                return false;
            },
            20000);
    }

    // The keys just typed have arrived (XSync: all of them at once) and been read.
    bool caughtUp() {
        return test::waitUntil(
            [&] { return recorder->hasPendingTyping() && recorder->pendingInput() == 0; }, 20000);
    }

    bool focusIs(const QString& label) {
        return test::pollUntil(
            [&] {
                const auto focused = settle(ax->focusedInfoAsync());
                return focused && *focused && (*focused)->label == label;
            },
            20000, 50);
    }

    test::LogFolder folder;
    std::shared_ptr<Worker> accessibility =
        std::make_shared<Worker>(QStringLiteral("ixo.accessibility"));
    std::shared_ptr<Worker> captures = std::make_shared<Worker>(QStringLiteral("ixo.capture"));
    std::shared_ptr<Worker> files = std::make_shared<Worker>(QStringLiteral("ixo.files"));
    std::shared_ptr<AX> ax;
    std::unique_ptr<Hand> hand;
    std::unique_ptr<test::FormWindow> window;
    std::optional<AX::Application> app;
    std::unique_ptr<WorkflowRecorder> recorder;
};

TEST_F(RecorderOnXvfb, RecordsClicksByLabelAndNeverThePassword) {
    startWindow();
    ASSERT_TRUE(app);
    const AXInfo send = control(QStringLiteral("Send"), QStringLiteral("button"));
    const AXInfo message = control(QStringLiteral("Message"), QStringLiteral("field"));
    const AXInfo password = control(QStringLiteral("Password"), QStringLiteral("field"));
    ASSERT_TRUE(send.x && message.x && password.x);

    WorkflowRecorder::Parts parts;
    parts.input = std::make_shared<X11InputWatch>(std::make_shared<PostedEventLedger>());
    parts.ax = ax;
    parts.capture = teachingCapture(std::make_shared<ScreenCapture>(
        std::nullopt, std::make_shared<X11ScreenGrabber>(), captures));
    parts.files = files;
    recorder = std::make_unique<WorkflowRecorder>(std::move(parts));
    QElapsedTimer clicked;
    qint64 clickToFrame = -1;
    QStringList written;
    QObject::connect(recorder.get(), &WorkflowRecorder::frameWritten,
                     [&](const QString& name, bool ok) {
                         if (ok) written.append(name);
                         if (name == QLatin1String("frame-002.jpg"))
                             clickToFrame = clicked.elapsed();
                     });
    bool saved = false;
    QObject::connect(recorder.get(), &WorkflowRecorder::saved,
                     [&](const QString&, bool ok) { saved = ok; });
    const QString recordings = folder.path() + QStringLiteral("/Workflows/Recordings");
    recorder->start(QStringLiteral("Sign in"), recordings);
    ASSERT_TRUE(recorder->isRecording());
    ASSERT_TRUE(
        test::waitUntil([&] { return written.contains(QStringLiteral("frame-001.jpg")); }, 20000));

    clicked.start();
    hand->click(middleOf(send));
    ASSERT_TRUE(recorded(QStringLiteral("User clicked button \u201CSend\u201D")));
    ASSERT_TRUE(test::waitUntil([&] { return clickToFrame >= 0; }, 20000));
    std::cout << "[ click to frame ] " << clickToFrame << " ms from the click to frame-002.jpg "
              << "written" << std::endl;
    RecordProperty("click_to_frame_ms", int(clickToFrame));

    hand->click(middleOf(message));
    ASSERT_TRUE(recorded(QStringLiteral("User clicked field \u201CMessage\u201D")));
    ASSERT_TRUE(focusIs(QStringLiteral("Message")));
    hand->type("hello");
    // A person pauses before the next click longer than the reads of the focus take; a click
    // that comes before them leaves the typing unrecorded (WorkflowRecorderTest).
    ASSERT_TRUE(caughtUp());
    hand->click(middleOf(password));
    ASSERT_TRUE(recorded(QStringLiteral("User clicked field \u201CPassword\u201D")));
    ASSERT_TRUE(focusIs(QStringLiteral("Password")));
    hand->type(secret);
    ASSERT_TRUE(caughtUp());
    hand->tap(XK_Tab);
    ASSERT_TRUE(recorded(QStringLiteral("User pressed Tab")));

    const auto stopped = recorder->stop();
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(test::waitUntil([&] { return saved; }, 20000));
    QStringList texts;
    for (const RecordedEvent& event : stopped->recording.events)
        texts.append(event.text);
    const QString all = texts.join(QLatin1Char('\n'));
    const QString in = QStringLiteral(" in \u201C") + windowTitle + QStringLiteral("\u201D (") +
                       windowApp + QLatin1Char(')');
    EXPECT_TRUE(texts.contains(QStringLiteral("User clicked button \u201CSend\u201D") + in))
        << all.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("User typed \u201Chello\u201D into field "
                                              "\u201CMessage\u201D") +
                               in))
        << all.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("User typed a password into field "
                                              "\u201CPassword\u201D") +
                               in + QStringLiteral(" (not recorded)")))
        << all.toStdString();

    // The click's frame: the real screen, ringed where the button was clicked.
    const QImage frame(stopped->folder + QStringLiteral("/frame-002.jpg"), "JPEG");
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.width(), 1280);
    const QPointF point = middleOf(send);
    const QColor ring = frame.pixelColor(int(point.x()), int(point.y() - 18));
    EXPECT_GT(ring.red(), 180);
    EXPECT_LT(ring.green(), 120);

    // No byte of the recording or the log holds the password.
    QByteArray stored;
    QDirIterator walk(stopped->folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        QFile file(walk.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        stored += file.readAll();
    }
    EXPECT_TRUE(QFileInfo::exists(stopped->folder + QLatin1Char('/') + Recording::fileName));
    EXPECT_FALSE(stored.contains(secret));
    EXPECT_FALSE(test::logText().contains(QLatin1String(secret)));
}
