// The routine watcher on a real desktop (suite RoutineWatcherOnXvfb, CTest:
// RoutineWatcherOnXvfb): a private X server, session bus and accessibility bus from
// tests/support/with-atspi, a Qt window with a button, a text field and a password field in a
// child process, xdotool clicking and typing as another program would, and the program's own
// input poster. The watcher reads the real mouse, keyboard and accessibility tree.
#include "routines/RoutineWatcher.h"

#include "base/AppPaths.h"
#include "base/Worker.h"
#include "platform/AtspiBackend.h"
#include "platform/PostedEventLedger.h"
#include "platform/X11InputPoster.h"
#include "platform/X11InputWatch.h"
#include "platform/X11KeyEventSource.h"
#include "support/EventLoop.h"
#include "support/FakeDesktopSnapshot.h"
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
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace ixo;

namespace {

const test::FormWindowNames names{QStringLiteral("ixo-routine-window"),
                                  QStringLiteral("Ixo routine window"), "IXO_ROUTINE_TEST_WINDOW",
                                  QStringLiteral("RoutineWatcherTestWindowOnXvfb.Show")};
const QString& windowApp = names.app;
const QString& windowTitle = names.title;
const char* const typedWord = "wanderlust";
const char* const secret = "hunter42";
const char* const ownWord = "ourselves";

using test::settle;

QPointF middleOf(const AXInfo& info) {
    return QPointF(*info.x + *info.width / 2, *info.y + *info.height / 2);
}

// Another program clicking and typing on the same desktop.
bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}
bool clickAt(QPointF at) {
    return xdotool({QStringLiteral("mousemove"), QString::number(int(at.x())),
                    QString::number(int(at.y())), QStringLiteral("click"), QStringLiteral("1")});
}
bool typeText(const char* text) {
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                    QString::fromLatin1(text)});
}
bool pressKey(const char* name) {
    return xdotool({QStringLiteral("key"), QString::fromLatin1(name)});
}

} // namespace

// Not a test: the window RoutineWatcherOnXvfb acts in, shown by a child process of the test
// binary so that the accessibility service's calls into it never wait on the test's own event
// loop. It prints "ready" once shown and ends when its input closes.
TEST(RoutineWatcherTestWindowOnXvfb, Show) {
    if (qgetenv(names.switchName) != "1") GTEST_SKIP() << "the window for RoutineWatcherOnXvfb";
    test::showFormWindow(names);
}

class RoutineWatcherOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::inAtspiSandbox()) GTEST_SKIP() << "needs tests/support/with-atspi";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            << "xdotool is missing: run scripts/setup";
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        ax = std::make_shared<AX>(std::make_shared<AtspiBackend>(accessibility));
    }

    void TearDown() override {
        watcher.reset();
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

    bool focusIs(const QString& label) {
        return test::pollUntil(
            [&] {
                const auto focused = settle(ax->focusedInfoAsync());
                return focused && *focused && (*focused)->label == label;
            },
            20000, 50);
    }

    std::vector<ActivityEvent> events() { return log->events(Clock::distantPast()); }

    bool logged(ActivityEvent::Kind kind, const QString& label) {
        return test::pollUntil(
            [&] {
                for (const ActivityEvent& event : events())
                    if (event.kind == kind && event.label == label) return true;
                return false;
            },
            20000, 50);
    }

    // Nothing new comes for a while: the watcher has seen the input and its look-ups are done.
    // A bound on real time: the X server and the accessibility bus answer when they do.
    void quiet() {
        test::pollUntil([] { return false; }, 1500, 50);
        ASSERT_TRUE(test::waitUntil([&] { return watcher->pendingLookups() == 0; }, 20000));
    }

    test::LogFolder folder;
    std::shared_ptr<Worker> accessibility =
        std::make_shared<Worker>(QStringLiteral("ixo.accessibility"));
    std::shared_ptr<AX> ax;
    std::shared_ptr<ActivityLog> log;
    std::unique_ptr<test::FormWindow> window;
    std::optional<AX::Application> app;
    std::unique_ptr<RoutineWatcher> watcher;
};

TEST_F(RoutineWatcherOnXvfb, LogsTheUsersClickAndTypingButNoCharacterNorThePassword) {
    startWindow();
    ASSERT_TRUE(app);
    const AXInfo send = control(QStringLiteral("Send"), QStringLiteral("button"));
    ASSERT_TRUE(send.x);

    const QString activity = folder.path() + QLatin1Char('/') + ActivityLog::relativePath;
    log = std::make_shared<ActivityLog>(activity, [] {
        return CalendarContext{QStringLiteral("UTC"), QStringLiteral("en_US")};
    });
    auto ledger = std::make_shared<PostedEventLedger>();
    auto keys = std::make_shared<X11KeyEventSource>();
    ASSERT_TRUE(keys->isAvailable()) << keys->unavailableReason().toStdString();
    // What the keyboard hands up, alongside the watcher.
    std::vector<KeyEvent> pressed;
    const auto keyWatch = keys->watch([&](const KeyEvent& event) {
        if (event.kind == KeyEvent::Kind::press) pressed.push_back(event);
    });
    // No window manager here: the window in front is the test's to say.
    auto desktop = std::make_shared<test::FakeDesktopSnapshot>();
    desktop->setFront(windowApp, windowTitle, window->processId());

    RoutineWatcher::Parts parts;
    parts.log = log;
    parts.pointer =
        std::make_shared<X11InputWatch>(ledger, QByteArray(), X11InputWatch::Watched::mouseOnly);
    parts.keys = keys;
    parts.ledger = ledger;
    parts.desktop = desktop;
    parts.ax = ax;
    // The window is a child of this very program: the program's own name is another one here.
    parts.ownBundle = QStringLiteral("ixo");
    watcher = std::make_unique<RoutineWatcher>(std::move(parts));
    watcher->start();
    ASSERT_TRUE(watcher->isRunning());

    ASSERT_TRUE(clickAt(middleOf(send)));
    ASSERT_TRUE(logged(ActivityEvent::Kind::Click, QStringLiteral("Send")));

    // The button has the focus: Tab moves it to the message field.
    ASSERT_TRUE(pressKey("Tab"));
    ASSERT_TRUE(focusIs(QStringLiteral("Message")));
    ASSERT_TRUE(typeText(typedWord));
    ASSERT_TRUE(logged(ActivityEvent::Kind::Typed, QStringLiteral("Message")));
    ASSERT_TRUE(pressKey("Tab"));
    ASSERT_TRUE(focusIs(QStringLiteral("Password")));
    ASSERT_TRUE(typeText(secret));
    quiet();

    // The program's own input: a click on Send and a word typed into the field.
    const auto before = events();
    {
        X11InputPoster poster(ledger);
        const QPointF at = middleOf(send);
        poster.move(at, {});
        poster.button(1, true, at, {});
        poster.button(1, false, at, {});
        poster.key(0xff09 /* Tab */, true, {});
        poster.key(0xff09, false, {});
        poster.text(QString::fromLatin1(ownWord), {});
    }
    quiet();
    EXPECT_EQ(events(), before) << "our own input records nothing";

    watcher->stop();
    const auto all = events();
    std::vector<std::pair<ActivityEvent::Kind, QString>> kinds;
    for (const ActivityEvent& event : all)
        kinds.emplace_back(event.kind, event.label.value_or(QString()));
    const std::vector<std::pair<ActivityEvent::Kind, QString>> expected = {
        {ActivityEvent::Kind::App, QString()},
        {ActivityEvent::Kind::Click, QStringLiteral("Send")},
        {ActivityEvent::Kind::Typed, QStringLiteral("Message")},
    };
    EXPECT_EQ(kinds, expected);
    for (const ActivityEvent& event : all) {
        EXPECT_EQ(event.bundle, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        EXPECT_EQ(event.window, windowTitle);
    }
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].role, QStringLiteral("button"));
    EXPECT_EQ(all[2].role, QStringLiteral("field"));

    // The keyboard handed up classes only: the words' letters as characters, no names.
    int characters = 0;
    for (const KeyEvent& event : pressed) {
        EXPECT_TRUE(event.shortcutName.isEmpty());
        if (event.keyClass == KeyEvent::Class::characters) ++characters;
    }
    EXPECT_GE(characters, int(std::strlen(typedWord) + std::strlen(secret)));

    // No byte of the support folder or the log holds any word typed.
    QByteArray stored;
    QDirIterator walk(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        QFile file(walk.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        stored += file.readAll();
    }
    EXPECT_TRUE(stored.contains("Message"));
    const QString logText = test::logText();
    for (const char* typed : {typedWord, secret, ownWord}) {
        EXPECT_FALSE(stored.contains(typed)) << typed;
        EXPECT_FALSE(logText.contains(QLatin1String(typed))) << typed;
    }
}

TEST_F(RoutineWatcherOnXvfb, ShortcutsAreNamedWithoutShift) {
    auto keys = std::make_shared<X11KeyEventSource>();
    ASSERT_TRUE(keys->isAvailable()) << keys->unavailableReason().toStdString();
    std::vector<KeyEvent> pressed;
    const auto keyWatch = keys->watch([&](const KeyEvent& event) {
        if (event.kind == KeyEvent::Kind::press && !isModifier(event.key)) pressed.push_back(event);
    });
    ASSERT_TRUE(pressKey("super+shift+t"));
    ASSERT_TRUE(pressKey("ctrl+space"));
    ASSERT_TRUE(pressKey("shift+t"));
    ASSERT_TRUE(test::pollUntil([&] { return pressed.size() >= 3; }, 10000));
    ASSERT_EQ(pressed.size(), 3u);
    EXPECT_EQ(RoutineWatcher::shortcut(pressed[0].modifiers, pressed[0].shortcutName),
              QStringLiteral("⇧⌘T"));
    EXPECT_EQ(RoutineWatcher::shortcut(pressed[1].modifiers, pressed[1].shortcutName),
              QStringLiteral("⌃Space"));
    EXPECT_EQ(pressed[2].keyClass, KeyEvent::Class::characters);
    EXPECT_TRUE(pressed[2].shortcutName.isEmpty());
}
