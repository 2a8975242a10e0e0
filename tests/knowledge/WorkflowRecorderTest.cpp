// The teaching recorder on virtual time: scripted mouse and keyboard, an in-memory
// accessibility tree, a capture stub and a scripted browser page. The event table a session
// gives, typing that must not be kept, the throttles of frames and page checks, the frames and
// their ring, and the recording's folder and file.
#include "knowledge/WorkflowRecorder.h"

#include "base/AppPaths.h"
#include "base/FileIO.h"
#include "base/Worker.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibilityTree.h"
#include "support/FakeDesktopSnapshot.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/NamedProcess.h"
#include "support/RecorderScreenshots.h"
#include "support/ScriptedInputWatch.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>

using namespace ixo;
using Attribute = AccessibilityBackend::Attribute;
using Source = RecordedEvent::Source;
using Named = InputEvent::Named;
using test::FakeAccessibilityTree;
using NodePtr = FakeAccessibilityTree::NodePtr;

namespace {

constexpr qint64 mailPid = 4242;
constexpr qint64 ownPid = 777;

const QString send = QStringLiteral("button \u201CSend\u201D in \u201CInbox\u201D (Mail)");
const QString subject = QStringLiteral("field \u201CSubject\u201D in \u201CInbox\u201D (Mail)");
const QString passwordField =
    QStringLiteral("field \u201CPassword\u201D in \u201CInbox\u201D (Mail)");

using test::stubShot;

QCoro::Task<std::optional<BrowserPage::Page>> stubPage(std::optional<BrowserPage::Page> page) {
    co_return page;
}

// One row of a recording as the tables below write it.
struct Row {
    Row(Source source, QString text, QString frame = {}, bool control = false)
        : source(source), text(std::move(text)), frame(std::move(frame)), control(control) {}
    Source source;
    QString text;
    QString frame; // empty: none
    bool control;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << RecordedEvent::sourceName(row.source).toStdString() << " | "
               << row.text.toStdString() << " | " << row.frame.toStdString() << " | "
               << (row.control ? "control" : "-");
}

std::vector<Row> rowsOf(const Recording& recording) {
    std::vector<Row> rows;
    for (const RecordedEvent& event : recording.events)
        rows.push_back(
            {event.source, event.text, event.frame.value_or(QString()), event.control.has_value()});
    return rows;
}

// The Mail window with a button and two fields, and a small window of the program's own in
// the corner; nothing under (640.7, 300.2).
class WorkflowRecorderTest : public ::testing::Test {
protected:
    static constexpr qint64 chromiumPid = 34;

    struct ChromiumNodes {
        NodePtr application;
        NodePtr window;
    };
    // A private Chromium window (its accessible name carries the mark) on the left, a button
    // in it at (50, 100); not in front.
    ChromiumNodes addPrivateChromiumWindow(
        const QString& name = QStringLiteral("Kontoauszug - Chromium (Incognito)")) {
        const NodePtr chromium = tree->addApplication(QStringLiteral("Chromium"), chromiumPid,
                                                      QStringLiteral("/usr/lib/chromium/chromium"));
        const NodePtr window = tree->add(chromium, QStringLiteral("AXWindow"), name);
        FakeAccessibilityTree::setFrame(window, QRectF(0, 0, 650, 850));
        chromium->focusedWindow = window;
        const NodePtr statement =
            tree->add(window, QStringLiteral("AXButton"), QStringLiteral("Kontoauszug laden"));
        FakeAccessibilityTree::setFrame(statement, QRectF(50, 100, 100, 40));
        return {chromium, window};
    }

    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        recordings = folder.path() + QStringLiteral("/Workflows/Recordings");

        tree = std::make_shared<FakeAccessibilityTree>();
        ax = std::make_shared<AX>(tree);
        const NodePtr mail =
            tree->addApplication(QStringLiteral("Mail"), mailPid, QStringLiteral("/usr/bin/mail"));
        const NodePtr window = tree->add(mail, QStringLiteral("AXWindow"), QStringLiteral("Inbox"));
        FakeAccessibilityTree::setFrame(window, QRectF(700, 0, 900, 800));
        mail->focusedWindow = window;
        sendButton = tree->add(window, QStringLiteral("AXButton"), QStringLiteral("Send"));
        FakeAccessibilityTree::setFrame(sendButton, QRectF(800, 400, 100, 40));
        subjectField = tree->add(window, QStringLiteral("AXTextField"), QStringLiteral("Subject"));
        FakeAccessibilityTree::setFrame(subjectField, QRectF(750, 100, 400, 30));
        password = tree->add(window, QStringLiteral("AXTextField"), QStringLiteral("Password"));
        FakeAccessibilityTree::set(password, Attribute::Subrole,
                                   QStringLiteral("AXSecureTextField"));
        FakeAccessibilityTree::setFrame(password, QRectF(750, 150, 400, 30));
        const NodePtr own =
            tree->addApplication(QStringLiteral("Ixo"), ownPid, QStringLiteral("/usr/bin/ixo"));
        const NodePtr ownWindow = tree->add(own, QStringLiteral("AXWindow"), QStringLiteral("Ixo"));
        FakeAccessibilityTree::setFrame(ownWindow, QRectF(0, 900, 300, 100));
        ownButton = tree->add(ownWindow, QStringLiteral("AXButton"), QStringLiteral("Stop"));
        FakeAccessibilityTree::setFrame(ownButton, QRectF(10, 910, 80, 40));
        tree->focused = subjectField;

        desktop->setFront(QStringLiteral("Mail"), QStringLiteral("Inbox"), mailPid);
        screen = QImage(1600, 1000, QImage::Format_RGB32);
        screen.fill(Qt::white);

        makeRecorder(false);
    }

    // The recorder, with the windows shown on the screen as `shown` lists them or without any.
    void makeRecorder(bool withWindows) {
        recorder.reset();
        written.clear();
        WorkflowRecorder::Parts parts;
        if (withWindows) {
            parts.windows = [this] {
                std::lock_guard lock(shownMutex);
                ++listings;
                return shown;
            };
        }
        parts.input = input;
        parts.ax = ax;
        parts.desktop = desktop;
        parts.page = [this] {
            ++pageReads;
            return stubPage(page);
        };
        parts.capture = [this] {
            ++captures;
            return stubShot(screen);
        };
        parts.files = files;
        parts.ownPid = ownPid;
        recorder = std::make_unique<WorkflowRecorder>(std::move(parts));
        QObject::connect(recorder.get(), &WorkflowRecorder::frameWritten,
                         [this](const QString& name, bool ok) {
                             if (ok) written.append(name);
                         });
        QObject::connect(recorder.get(), &WorkflowRecorder::saved,
                         [this](const QString&, bool ok) { saves += ok ? 1 : 100; });
    }

    void TearDown() override {
        recorder.reset();
        tree->drain();
    }

    // Every look-up answered and its input applied; keys typed right after a focus move wait on
    // the clock before their read, so time moves on when nothing else comes.
    void settle() {
        for (int round = 0; round < 40 && recorder->pendingInput() > 0; ++round) {
            if (test::waitUntil([&] { return recorder->pendingInput() == 0; }, 300)) break;
            clock.advance(WorkflowRecorder::focusSettle);
        }
        ASSERT_EQ(recorder->pendingInput(), 0u);
    }

    void click(QPointF at, int button = 1) {
        InputEvent event = test::ScriptedInputWatch::event(InputEvent::Kind::mouseDown, at);
        event.button = button;
        input->send(event);
        settle();
    }

    static InputEvent keyEvent(Named named, const QString& text = {}, Modifiers modifiers = {},
                               const QString& label = {}) {
        InputEvent event = test::ScriptedInputWatch::event(InputEvent::Kind::keyDown);
        event.named = named;
        event.text = text;
        event.modifiers = modifiers;
        event.label = label.isEmpty() ? text : label;
        return event;
    }
    void press(Named named) {
        input->send(keyEvent(named));
        settle();
    }
    void shortcut(Modifiers modifiers, const QString& label) {
        input->send(keyEvent(Named::none, {}, modifiers, label));
        settle();
    }
    // One key per character, each looked up before the next.
    void type(const QString& text) {
        for (const QChar c : text) {
            input->send(keyEvent(Named::none, QString(c)));
            settle();
        }
    }

    Recording stopped() {
        // What is still being looked up goes in as unknown: private, where it is a window.
        settle();
        auto result = recorder->stop();
        EXPECT_TRUE(result);
        if (!result) return {};
        last = result->folder;
        EXPECT_TRUE(test::waitUntil([&] { return saves > 0; }, 10000));
        return result->recording;
    }

    QByteArray folderBytes(const QString& path) const {
        QByteArray all;
        QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) all += file.readAll();
        }
        return all;
    }

    test::VirtualClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC)};
    test::LogFolder folder;
    QString recordings;
    QString last;
    std::shared_ptr<FakeAccessibilityTree> tree;
    std::shared_ptr<AX> ax;
    NodePtr sendButton, subjectField, password, ownButton;
    std::shared_ptr<test::ScriptedInputWatch> input = std::make_shared<test::ScriptedInputWatch>();
    std::shared_ptr<test::FakeDesktopSnapshot> desktop =
        std::make_shared<test::FakeDesktopSnapshot>();
    std::shared_ptr<Worker> files = std::make_shared<Worker>(QStringLiteral("ixo.files"));
    std::optional<BrowserPage::Page> page;
    QImage screen;
    // The windows shown on the screen, top first, as the accessibility thread lists them; and how
    // often it did.
    std::optional<std::vector<ShownWindow>> shown;
    std::mutex shownMutex;
    std::atomic<int> listings{0};
    void setShown(std::vector<ShownWindow> windows) {
        std::lock_guard lock(shownMutex);
        shown = std::move(windows);
    }
    int pageReads = 0;
    int captures = 0;
    int saves = 0;
    QStringList written;
    std::unique_ptr<WorkflowRecorder> recorder;
};

} // namespace

// ---- The event table ---------------------------------------------------------------------------

TEST_F(WorkflowRecorderTest, AScriptedSessionGivesTheEventTable) {
    recorder->start(QStringLiteral("Send the report"), recordings);
    ASSERT_TRUE(recorder->isRecording());
    EXPECT_TRUE(input->watching());

    click(QPointF(850, 420));
    clock.advance(seconds(2));
    click(QPointF(640.7, 300.2));
    clock.advance(seconds(2));
    // A double-click: two presses within the interval, a pixel apart.
    click(QPointF(850, 420));
    clock.advance(seconds(0.1));
    click(QPointF(851, 421));
    clock.advance(seconds(2));
    // A right-click stays one whatever its count.
    click(QPointF(850, 420), 3);
    clock.advance(seconds(0.1));
    click(QPointF(850, 420), 3);
    clock.advance(seconds(2));

    const QDateTime firstKey = clock.wallNow();
    type(QStringLiteral("helo"));
    press(Named::backspace);
    clock.advance(seconds(0.5));
    type(QStringLiteral("lo"));
    press(Named::enter);
    press(Named::backspace);
    shortcut(Modifier::control | Modifier::option, QStringLiteral("Space"));
    shortcut(Modifier::command | Modifier::shift | Modifier::control, QStringLiteral("t"));
    shortcut(Modifier::option, QStringLiteral("F4"));
    for (const Named named :
         {Named::left, Named::right, Named::up, Named::down, Named::tab, Named::escape})
        press(named);
    recorder->noteIxo(QStringLiteral("clicked button \u201CSend\u201D"), std::nullopt);
    // Keys that type nothing and are no shortcut record nothing; modifiers alone neither.
    press(Named::none);
    InputEvent shift = keyEvent(Named::none);
    shift.key = Key::shift;
    shift.modifiers = Modifier::shift;
    input->send(shift);

    const Recording recording = stopped();
    const std::vector<Row> expected = {
        {Source::context, QStringLiteral("Started in Mail \u2014 window \u201CInbox\u201D")},
        {Source::context, QStringLiteral("Starting screen"), QStringLiteral("frame-001.jpg")},
        {Source::user, QStringLiteral("User clicked ") + send, QStringLiteral("frame-002.jpg"),
         true},
        {Source::user, QStringLiteral("User clicked at 640, 300"), QStringLiteral("frame-003.jpg")},
        {Source::user, QStringLiteral("User clicked ") + send, QStringLiteral("frame-004.jpg"),
         true},
        {Source::user, QStringLiteral("User double-clicked ") + send,
         QStringLiteral("frame-005.jpg"), true},
        {Source::user, QStringLiteral("User right-clicked ") + send,
         QStringLiteral("frame-006.jpg"), true},
        {Source::user, QStringLiteral("User right-clicked ") + send,
         QStringLiteral("frame-007.jpg"), true},
        {Source::user, QStringLiteral("User typed \u201Chello\u201D into ") + subject, {}, true},
        {Source::user, QStringLiteral("User pressed Return")},
        {Source::user, QStringLiteral("User pressed BackSpace")},
        {Source::user, QStringLiteral("User pressed Ctrl+Alt+Space")},
        {Source::user, QStringLiteral("User pressed Ctrl+Shift+Super+T")},
        {Source::user, QStringLiteral("User pressed Alt+F4")},
        {Source::user, QStringLiteral("User pressed \u2190")},
        {Source::user, QStringLiteral("User pressed \u2192")},
        {Source::user, QStringLiteral("User pressed \u2191")},
        {Source::user, QStringLiteral("User pressed \u2193")},
        {Source::user, QStringLiteral("User pressed Tab")},
        {Source::user, QStringLiteral("User pressed Esc")},
        {Source::ixo, QStringLiteral("Ixo clicked button \u201CSend\u201D")},
    };
    EXPECT_EQ(rowsOf(recording), expected);

    // The typed text is stamped at its first keystroke and names the field.
    const RecordedEvent& typedEvent = recording.events[8];
    EXPECT_EQ(typedEvent.at, firstKey);
    ASSERT_TRUE(typedEvent.control);
    EXPECT_EQ(typedEvent.control->label, QStringLiteral("Subject"));
    // A click keeps its element.
    ASSERT_TRUE(recording.events[2].control);
    EXPECT_EQ(recording.events[2].control->role, QStringLiteral("AXButton"));
    EXPECT_TRUE(recording.endedAt);
    EXPECT_TRUE(std::is_sorted(recording.events.begin(), recording.events.end(),
                               [](const auto& a, const auto& b) { return a.at < b.at; }));
    EXPECT_TRUE(recording.id.contains(QRegularExpression(QStringLiteral("^rec-[0-9a-f]{8}$"))))
        << recording.id.toStdString();
    EXPECT_EQ(last, recordings + QLatin1Char('/') + recording.id);
}

TEST_F(WorkflowRecorderTest, ShortcutsNameTheirModifiersInOneOrder) {
    struct Case {
        Modifiers modifiers;
        QString label;
        QString expected;
    };
    const Case cases[] = {
        {Modifier::control, QStringLiteral("c"), QStringLiteral("Ctrl+C")},
        {Modifier::command | Modifier::option | Modifier::control | Modifier::shift,
         QStringLiteral("k"), QStringLiteral("Ctrl+Alt+Shift+Super+K")},
        {Modifier::shift | Modifier::command, QStringLiteral("Space"),
         QStringLiteral("Shift+Super+Space")},
        {Modifier::control, QStringLiteral("Return"), QStringLiteral("Ctrl+Return")},
        {Modifier::option, QStringLiteral("\u00E9"), QStringLiteral("Alt+\u00C9")},
        {Modifier::control, QStringLiteral("/"), QStringLiteral("Ctrl+/")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorkflowRecorder::shortcutText(c.modifiers, c.label), c.expected)
            << c.expected.toStdString();
}

// A look-up that takes long holds back the input after it, which still keeps its own time.
TEST_F(WorkflowRecorderTest, EventsKeepTheOrderAndTimeOfTheirInputWhateverTheirLookUpsTake) {
    recorder->start(QStringLiteral("Order"), recordings);
    settle();
    QSemaphore release;
    std::atomic<bool> holding{true};
    tree->onRead = [&](const NodePtr&) {
        if (holding.exchange(false)) release.acquire();
    };
    const QDateTime clickedAt = clock.wallNow();
    InputEvent down = test::ScriptedInputWatch::event(InputEvent::Kind::mouseDown, {850, 420});
    down.button = 1;
    input->send(down);
    clock.advance(seconds(1.5));
    const QDateTime savedAt = clock.wallNow();
    input->send(keyEvent(Named::none, {}, Modifier::control, QStringLiteral("s")));
    EXPECT_EQ(recorder->pendingInput(), 2u);
    EXPECT_EQ(recorder->current()->events.size(), 2u); // "Started in Mail", "Starting screen"
    release.release();
    settle();
    tree->onRead = nullptr;

    const auto& events = recorder->current()->events;
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].text, QStringLiteral("User clicked ") + send);
    EXPECT_EQ(events[2].at, clickedAt);
    EXPECT_EQ(events[3].text, QStringLiteral("User pressed Ctrl+S"));
    EXPECT_EQ(events[3].at, savedAt);
}

// ---- Typing that is not kept -------------------------------------------------------------------

TEST_F(WorkflowRecorderTest, TypingIsKeptOnlyForAKnownTextFieldThatIsNoPasswordField) {
    recorder->start(QStringLiteral("Sign in"), recordings);
    // The focus moves from the subject to the password field without a click: the text before
    // the move is flushed first, and none of what follows is kept.
    type(QStringLiteral("ab"));
    tree->focused = password;
    type(QStringLiteral("hunter2"));
    press(Named::backspace);
    type(QStringLiteral("2"));
    press(Named::tab);
    // No element has the focus.
    tree->focused = nullptr;
    type(QStringLiteral("swordfish"));
    press(Named::enter);
    // A button has the focus: no text field takes the typing.
    tree->focused = sendButton;
    type(QStringLiteral("xyzzy"));
    // Typing still pending when the recording stops is part of it.
    tree->focused = password;
    type(QStringLiteral("tiger"));

    const Recording recording = stopped();
    const std::vector<Row> expected = {
        {Source::context, QStringLiteral("Started in Mail \u2014 window \u201CInbox\u201D")},
        {Source::context, QStringLiteral("Starting screen"), QStringLiteral("frame-001.jpg")},
        {Source::user, QStringLiteral("User typed \u201Cab\u201D into ") + subject, {}, true},
        {Source::user,
         QStringLiteral("User typed a password into ") + passwordField +
             QStringLiteral(" (not recorded)"),
         {},
         true},
        {Source::user, QStringLiteral("User pressed Tab")},
        {Source::user, QStringLiteral("User typed text (not recorded)")},
        {Source::user, QStringLiteral("User pressed Return")},
        {Source::user,
         QStringLiteral("User typed text into ") + send + QStringLiteral(" (not recorded)"),
         {},
         true},
        {Source::user,
         QStringLiteral("User typed a password into ") + passwordField +
             QStringLiteral(" (not recorded)"),
         {},
         true},
    };
    EXPECT_EQ(rowsOf(recording), expected);

    ASSERT_TRUE(test::waitUntil([&] { return !written.isEmpty(); }, 10000));
    const QByteArray stored = folderBytes(last);
    const QString log = test::logText();
    for (const char* secret : {"hunter", "swordfish", "xyzzy", "tiger"}) {
        EXPECT_FALSE(stored.contains(secret)) << secret;
        EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret;
    }
    // The workflow's name is the user's: between the log's marks.
    EXPECT_TRUE(log.contains(QStringLiteral("Recorded 9 events for ") +
                             Log::userWords(QStringLiteral("\u201CSign in\u201D"))))
        << log.toStdString();
}

// The focused element is read after the key: neither a read made before the application moved
// its focus to a password field nor one made after the focus moved on to a plain field may
// decide that a password's characters are kept.
TEST_F(WorkflowRecorderTest, TypingRightAroundAFocusMoveIsNeverKeptForTheWrongField) {
    recorder->start(QStringLiteral("Around"), recordings);
    // A click on the password field and a key at once; the application moves its focus there
    // a moment later.
    InputEvent down = test::ScriptedInputWatch::event(InputEvent::Kind::mouseDown, {950, 165});
    down.button = 1;
    input->send(down);
    input->send(keyEvent(Named::none, QStringLiteral("x")));
    tree->drain();
    tree->focused = password;
    settle();
    // Keys typed into the password field just after Esc, then Tab before their reads came back:
    // by then the focus went on to the subject field.
    press(Named::escape);
    input->send(keyEvent(Named::none, QStringLiteral("p")));
    input->send(keyEvent(Named::none, QStringLiteral("w")));
    input->send(keyEvent(Named::tab));
    tree->drain();
    tree->focused = subjectField;
    settle();

    const Recording recording = stopped();
    const std::vector<Row> expected = {
        {Source::context, QStringLiteral("Started in Mail \u2014 window \u201CInbox\u201D")},
        {Source::context, QStringLiteral("Starting screen"), QStringLiteral("frame-001.jpg")},
        {Source::user, QStringLiteral("User clicked ") + passwordField,
         QStringLiteral("frame-002.jpg"), true},
        {Source::user,
         QStringLiteral("User typed a password into ") + passwordField +
             QStringLiteral(" (not recorded)"),
         {},
         true},
        {Source::user, QStringLiteral("User pressed Esc")},
        {Source::user, QStringLiteral("User typed text (not recorded)")},
        {Source::user, QStringLiteral("User pressed Tab")},
    };
    EXPECT_EQ(rowsOf(recording), expected);
}

// A fast typist: the keys are typed and Tab or a click comes before the service has answered
// the read of the focus. The read found the focus before that input, so it names where the
// keys went, a password field included; a read that never answers keeps nothing.
TEST_F(WorkflowRecorderTest, AFastTypistKeepsTheFieldTheReadFoundBeforeTheNextInput) {
    struct Case {
        const char* name;
        NodePtr field;                // where the keys are typed
        std::function<void()> moveOn; // Tab or a click, before the read answers
        NodePtr then;                 // where the focus is once it answers
        Clock::Duration answersAfter; // how long the service takes after that input
        std::vector<Row> typing;      // the events after "Starting screen"
    };
    const auto tab = [this] { input->send(keyEvent(Named::tab)); };
    const auto clickSend = [this] {
        InputEvent down = test::ScriptedInputWatch::event(InputEvent::Kind::mouseDown, {850, 420});
        down.button = 1;
        input->send(down);
    };
    const std::vector<Case> cases = {
        {"Tab on from the subject",
         subjectField,
         tab,
         password,
         seconds(0.2),
         {{Source::user, QStringLiteral("User typed \u201Chello\u201D into ") + subject, {}, true},
          {Source::user, QStringLiteral("User pressed Tab")}}},
        {"a click on Send right after typing the subject",
         subjectField,
         clickSend,
         sendButton,
         seconds(0.2),
         {{Source::user, QStringLiteral("User typed \u201Chello\u201D into ") + subject, {}, true},
          {Source::user, QStringLiteral("User clicked ") + send, QStringLiteral("frame-002.jpg"),
           true}}},
        {"Tab on from the password field to the subject",
         password,
         tab,
         subjectField,
         seconds(0.2),
         {{Source::user,
           QStringLiteral("User typed a password into ") + passwordField +
               QStringLiteral(" (not recorded)"),
           {},
           true},
          {Source::user, QStringLiteral("User pressed Tab")}}},
        {"the service does not answer in time",
         subjectField,
         tab,
         password,
         WorkflowRecorder::lookupLimit + seconds(0.5),
         {{Source::user, QStringLiteral("User typed text (not recorded)")},
          {Source::user, QStringLiteral("User pressed Tab")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.advance(seconds(2));
        recorder->start(QStringLiteral("Fast"), recordings);
        settle();
        tree->focused = c.field;
        // The service holds its first read once it has found the focused element.
        QSemaphore found;
        QSemaphore release;
        std::atomic<bool> holding{true};
        tree->onRead = [&](const NodePtr&) {
            if (!holding.exchange(false)) return;
            found.release();
            release.acquire();
        };
        for (const QChar key : QStringLiteral("hello")) {
            input->send(keyEvent(Named::none, QString(key)));
            clock.advance(std::chrono::milliseconds(30));
        }
        ASSERT_TRUE(found.tryAcquire(1, 10000));
        clock.advance(std::chrono::milliseconds(30));
        c.moveOn();
        tree->focused = c.then;
        clock.advance(c.answersAfter);
        release.release();
        settle();
        tree->drain();
        tree->onRead = nullptr;

        const Recording recording = stopped();
        std::vector<Row> expected = {
            {Source::context, QStringLiteral("Started in Mail \u2014 window \u201CInbox\u201D")},
            {Source::context, QStringLiteral("Starting screen"), QStringLiteral("frame-001.jpg")},
        };
        expected.insert(expected.end(), c.typing.begin(), c.typing.end());
        EXPECT_EQ(rowsOf(recording), expected);
        saves = 0;
    }
}

// The main thread stalls while the user types into the password field and Tabs on to the subject.
// The keys come late, all at once, and the read of the focus finds the subject field before the
// Tab is handled: only the times the keys and the Tab arrived tell that the read came after the
// Tab, so what was typed must not be kept for the subject.
TEST_F(WorkflowRecorderTest, KeysCountFromWhenTheyArrivedNotFromWhenAStalledThreadTookThem) {
    recorder->start(QStringLiteral("Stall"), recordings);
    settle();
    const Clock::Duration typedAt = Clock::instance().monotonicNow();
    const QDateTime typedWall = clock.wallNow();
    // Typed into the password field, then Tab: the application moved its focus meanwhile.
    tree->focused = subjectField;
    clock.advance(seconds(1));

    QSemaphore found;
    QSemaphore release;
    std::atomic<bool> holding{true};
    tree->onRead = [&](const NodePtr&) {
        if (!holding.exchange(false)) return;
        found.release();
        release.acquire();
    };
    const QString secret = QStringLiteral("pw");
    for (qsizetype i = 0; i < secret.size(); ++i) {
        InputEvent key = keyEvent(Named::none, secret.mid(i, 1));
        key.arrived = typedAt + std::chrono::milliseconds(20 * i);
        input->send(key);
    }
    ASSERT_TRUE(found.tryAcquire(1, 10000));
    // The main thread takes the Tab only after the read found the subject field.
    clock.advance(std::chrono::milliseconds(20));
    InputEvent tab = keyEvent(Named::tab);
    tab.arrived = typedAt + std::chrono::milliseconds(60);
    input->send(tab);
    release.release();
    settle();
    tree->drain();
    tree->onRead = nullptr;

    const Recording recording = stopped();
    const std::vector<Row> expected = {
        {Source::context, QStringLiteral("Started in Mail \u2014 window \u201CInbox\u201D")},
        {Source::context, QStringLiteral("Starting screen"), QStringLiteral("frame-001.jpg")},
        {Source::user, QStringLiteral("User typed text (not recorded)")},
        {Source::user, QStringLiteral("User pressed Tab")},
    };
    EXPECT_EQ(rowsOf(recording), expected);
    // Stamped when they came, not when they were taken.
    ASSERT_EQ(recording.events.size(), 4u);
    EXPECT_EQ(recording.events[2].at, typedWall);
    EXPECT_EQ(recording.events[3].at, typedWall.addMSecs(60));
}

// ---- What is not the user's teaching ------------------------------------------------------------

TEST_F(WorkflowRecorderTest, TheProgramsOwnInputWindowsAndActivationAreLeftOut) {
    recorder->start(QStringLiteral("Own"), recordings);
    type(QStringLiteral("hi"));
    // A click on the program's own window records nothing, but the typing before it is flushed.
    click(QPointF(50, 930));
    // Input the program posted itself.
    InputEvent posted = test::ScriptedInputWatch::event(InputEvent::Kind::mouseDown, {850, 420},
                                                        /*ours=*/true);
    posted.button = 1;
    input->send(posted);
    InputEvent postedKey = keyEvent(Named::enter);
    postedKey.ours = true;
    input->send(postedKey);
    // The program's own window comes to the front: no switch, and keys go to it.
    desktop->arrive({DesktopSnapshot::Front{QStringLiteral("Ixo"), {}, ownPid}, {}, {}});
    press(Named::enter);
    type(QStringLiteral("zz"));
    // Another program's input is the user's as far as the recorder can tell.
    desktop->arrive(
        {DesktopSnapshot::Front{QStringLiteral("Mail"), QStringLiteral("Inbox"), mailPid}, {}, {}});
    InputEvent scripted = test::ScriptedInputWatch::event(InputEvent::Kind::mouseDown, {850, 420},
                                                          false, /*scripted=*/true);
    scripted.button = 1;
    input->send(scripted);
    settle();
    // Middle clicks are not recorded either.
    click(QPointF(850, 420), 2);

    const Recording recording = stopped();
    const std::vector<Row> expected = {
        {Source::context, QStringLiteral("Started in Mail \u2014 window \u201CInbox\u201D")},
        {Source::context, QStringLiteral("Starting screen"), QStringLiteral("frame-001.jpg")},
        {Source::user, QStringLiteral("User typed \u201Chi\u201D into ") + subject, {}, true},
        {Source::context, QStringLiteral("Switched to Mail \u2014 window \u201CInbox\u201D")},
        {Source::user, QStringLiteral("User clicked ") + send, QStringLiteral("frame-002.jpg"),
         true},
    };
    EXPECT_EQ(rowsOf(recording), expected);
}

TEST_F(WorkflowRecorderTest, SwitchesNameTheApplicationAndItsWindowOncePerApplication) {
    desktop->state.front.reset();
    recorder->start(QStringLiteral("Switches"), recordings);
    desktop->arrive({DesktopSnapshot::Front{QStringLiteral("Files"), {}, 31}, {}, {}});
    // A new title in the same application is no switch.
    desktop->arrive(
        {DesktopSnapshot::Front{QStringLiteral("Files"), QStringLiteral("Home"), 31}, {}, {}});
    desktop->arrive(
        {DesktopSnapshot::Front{QStringLiteral("Firefox"), QStringLiteral("Inbox"), 32}, {}, {}});
    desktop->arrive({DesktopSnapshot::Front{{}, {}, 33}, {}, {}});
    const Recording recording = stopped();
    const std::vector<Row> expected = {
        {Source::context, QStringLiteral("Starting screen"), QStringLiteral("frame-001.jpg")},
        {Source::context, QStringLiteral("Switched to Files")},
        {Source::context, QStringLiteral("Switched to Firefox \u2014 window \u201CInbox\u201D")},
        {Source::context, QStringLiteral("Switched to an app")},
    };
    EXPECT_EQ(rowsOf(recording), expected);
}

// Nothing of a private window goes into a recording: not its title, whether its X title tells
// it in any language, only its process does (an Epiphany started in incognito mode) or only its
// accessible name does (the Chromium family), nor its screen, clicks, keys and typing, nor the
// program's own steps there.
TEST_F(WorkflowRecorderTest, NothingOfAPrivateWindowIsRecorded) {
    test::NamedProcess incognito(QStringLiteral("epiphany"), {QStringLiteral("--incognito-mode")});
    // A Chromium incognito window as the desktop shows it: the X title has no mark, the
    // accessible name of the window has.
    const NodePtr window =
        addPrivateChromiumWindow(QStringLiteral("Kontoauszug - Chromium (anonym)")).window;
    const NodePtr search =
        tree->add(window, QStringLiteral("AXTextField"), QStringLiteral("Suche"));
    FakeAccessibilityTree::setFrame(search, QRectF(50, 200, 300, 30));
    const DesktopSnapshot::Front chromiumFront{
        QStringLiteral("Chromium"), QStringLiteral("Kontoauszug - Chromium"), chromiumPid};

    desktop->setFront(QStringLiteral("Firefox"),
                      QStringLiteral("Konto \u2014 Mozilla Firefox Privater Modus"), 32);
    recorder->start(QStringLiteral("Private"), recordings);
    desktop->arrive(
        {DesktopSnapshot::Front{QStringLiteral("Files"), QStringLiteral("Home"), 31}, {}, {}});
    desktop->arrive({DesktopSnapshot::Front{QStringLiteral("Web"), QStringLiteral("Bank statement"),
                                            incognito.pid()},
                     {},
                     {}});
    shortcut(Modifier::control, QStringLiteral("l"));
    desktop->arrive({chromiumFront, {}, {}});
    settle();
    AXInfo button;
    button.app = QStringLiteral("Chromium");
    button.window = QStringLiteral("Kontoauszug - Chromium (anonym)");
    button.role = QStringLiteral("AXButton");
    button.label = QStringLiteral("Kontoauszug laden");
    recorder->noteIxo(QStringLiteral("clicked button \u201CKontoauszug laden\u201D"), button);
    clock.advance(seconds(1.3));
    const auto jpeg = QByteArray("\xFF\xD8\xFF\xE0 a screen").toBase64();
    recorder->noteIxoScreen(jpeg);
    click(QPointF(80, 120));
    tree->focused = search;
    type(QStringLiteral("Kontonummer 4711"));
    press(Named::enter);
    // Back in an ordinary window, everything is recorded again.
    tree->focused = subjectField;
    desktop->arrive(
        {DesktopSnapshot::Front{QStringLiteral("Mail"), QStringLiteral("Inbox"), mailPid}, {}, {}});
    click(QPointF(850, 420));

    const Recording recording = stopped();
    const std::vector<Row> expected = {
        {Source::context, QStringLiteral("Started in Firefox")},
        {Source::context, QStringLiteral("Switched to Files \u2014 window \u201CHome\u201D")},
        {Source::context, QStringLiteral("Switched to Web")},
        {Source::context, QStringLiteral("User worked in a private window (not recorded)")},
        {Source::context, QStringLiteral("Switched to Chromium")},
        {Source::context, QStringLiteral("User worked in a private window (not recorded)")},
        {Source::context, QStringLiteral("Switched to Mail \u2014 window \u201CInbox\u201D")},
        {Source::user, QStringLiteral("User clicked ") + send, QStringLiteral("frame-001.jpg"),
         true},
    };
    EXPECT_EQ(rowsOf(recording), expected);
    // No screen of a private window was written either.
    ASSERT_TRUE(test::waitUntil([&] { return written.size() == 1; }, 10000)) << written.size();
    EXPECT_FALSE(folderBytes(last).contains("a screen"));
    EXPECT_FALSE(folderBytes(last).contains("4711"));
}

// A Chromium window marks private browsing in its accessible name alone. Where that name can't
// be read (the browser is not on the accessibility bus, or its window has no name there), the
// window can't be checked and nothing of it goes in; one whose name reads ordinary is recorded.
enum class ChromiumWindow { unnamedOnTheBus, offTheBus, namedOnTheBus };

class WorkflowRecorderBrowserTest : public WorkflowRecorderTest,
                                    public ::testing::WithParamInterface<ChromiumWindow> {};

TEST_P(WorkflowRecorderBrowserTest, ABrowserWindowThatCannotBeCheckedIsLeftOut) {
    const ChromiumWindow kind = GetParam();
    const bool named = kind == ChromiumWindow::namedOnTheBus;
    // Not on the bus: a process that reads as Chromium, which the tree does not know.
    std::optional<test::NamedProcess> process;
    qint64 pid = 35;
    if (kind == ChromiumWindow::offTheBus) {
        process.emplace(QStringLiteral("chromium"), QStringList{});
        pid = process->pid();
    } else {
        const NodePtr chromium = tree->addApplication(QStringLiteral("Chromium"), pid,
                                                      QStringLiteral("/usr/lib/chromium/chromium"));
        const NodePtr window =
            tree->add(chromium, QStringLiteral("AXWindow"),
                      named ? QStringLiteral("Kontoauszug - Chromium") : QString());
        FakeAccessibilityTree::setFrame(window, QRectF(0, 0, 650, 850));
        chromium->focusedWindow = window;
        const NodePtr statement =
            tree->add(window, QStringLiteral("AXButton"), QStringLiteral("Kontoauszug laden"));
        FakeAccessibilityTree::setFrame(statement, QRectF(50, 100, 100, 40));
    }
    desktop->state.front.reset();
    recorder->start(QStringLiteral("Unchecked"), recordings);
    desktop->arrive({DesktopSnapshot::Front{QStringLiteral("Chromium"),
                                            QStringLiteral("Kontoauszug - Chromium"), pid},
                     {},
                     {}});
    settle();
    click(QPointF(80, 120));
    // No field is known to have the focus: typing is never kept, only noted.
    tree->focused = nullptr;
    type(QStringLiteral("4711"));
    AXInfo button;
    button.app = QStringLiteral("Chromium");
    button.bundleID = QStringLiteral("chromium");
    button.role = QStringLiteral("AXButton");
    button.label = QStringLiteral("Kontoauszug laden");
    if (named) button.window = QStringLiteral("Kontoauszug - Chromium");
    recorder->noteIxo(QStringLiteral("clicked button \u201CKontoauszug laden\u201D"), button);
    clock.advance(seconds(2));
    desktop->arrive(
        {DesktopSnapshot::Front{QStringLiteral("Mail"), QStringLiteral("Inbox"), mailPid}, {}, {}});
    click(QPointF(850, 420));
    const Recording recording = stopped();

    std::vector<Row> expected = {
        {Source::context, QStringLiteral("Starting screen"), QStringLiteral("frame-001.jpg")},
    };
    if (named) {
        const QString statement = QStringLiteral("button \u201CKontoauszug laden\u201D in "
                                                 "\u201CKontoauszug - Chromium\u201D (Chromium)");
        expected.insert(
            expected.end(),
            {{Source::context,
              QStringLiteral(
                  "Switched to Chromium \u2014 window \u201CKontoauszug - Chromium\u201D")},
             {Source::user, QStringLiteral("User clicked ") + statement,
              QStringLiteral("frame-002.jpg"), true},
             {Source::user, QStringLiteral("User typed text (not recorded)")},
             {Source::ixo,
              QStringLiteral("Ixo clicked button \u201CKontoauszug laden\u201D"),
              {},
              true}});
    } else {
        expected.insert(expected.end(),
                        {{Source::context, QStringLiteral("Switched to Chromium")},
                         {Source::context,
                          QStringLiteral("User worked in a browser window that can't be checked "
                                         "for private browsing (not recorded)")}});
    }
    expected.insert(
        expected.end(),
        {{Source::context, QStringLiteral("Switched to Mail \u2014 window \u201CInbox\u201D")},
         {Source::user, QStringLiteral("User clicked ") + send,
          named ? QStringLiteral("frame-003.jpg") : QStringLiteral("frame-002.jpg"), true}});
    EXPECT_EQ(rowsOf(recording), expected);
    if (!named) {
        // Nothing of the window reached the folder: no title, no screen of it.
        ASSERT_TRUE(test::waitUntil([&] { return written.size() == 2; }, 10000)) << written.size();
        EXPECT_FALSE(folderBytes(last).contains("Kontoauszug"));
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, WorkflowRecorderBrowserTest,
                         ::testing::Values(ChromiumWindow::unnamedOnTheBus,
                                           ChromiumWindow::offTheBus,
                                           ChromiumWindow::namedOnTheBus),
                         [](const ::testing::TestParamInfo<ChromiumWindow>& info) {
                             switch (info.param) {
                             case ChromiumWindow::unnamedOnTheBus:
                                 return std::string("UnnamedOnTheBus");
                             case ChromiumWindow::offTheBus:
                                 return std::string("OffTheBus");
                             case ChromiumWindow::namedOnTheBus:
                                 return std::string("NamedOnTheBus");
                             }
                             return std::string("Unknown");
                         });

// The clicked element's own window decides, not the window in front: a click on a private
// window beside an ordinary one in front is left out, and a click on an ordinary window while a
// private one is in front is recorded.
TEST_F(WorkflowRecorderTest, TheClickedElementsOwnWindowDecidesWhetherItIsPrivate) {
    addPrivateChromiumWindow();
    const DesktopSnapshot::Front chromiumFront{
        QStringLiteral("Chromium"), QStringLiteral("Kontoauszug - Chromium"), chromiumPid};
    const DesktopSnapshot::Front mailFront{QStringLiteral("Mail"), QStringLiteral("Inbox"),
                                           mailPid};

    desktop->state.front.reset();
    recorder->start(QStringLiteral("Beside"), recordings);
    desktop->arrive({mailFront, {}, {}});
    settle();
    click(QPointF(80, 120)); // the private window beside Mail
    clock.advance(seconds(2));
    desktop->arrive({chromiumFront, {}, {}});
    settle();
    click(QPointF(850, 420)); // Mail's Send, beside the private window in front
    const Recording recording = stopped();
    const std::vector<Row> expected = {
        {Source::context, QStringLiteral("Starting screen"), QStringLiteral("frame-001.jpg")},
        {Source::context, QStringLiteral("Switched to Mail \u2014 window \u201CInbox\u201D")},
        {Source::context, QStringLiteral("User worked in a private window (not recorded)")},
        {Source::context, QStringLiteral("Switched to Chromium")},
        {Source::user, QStringLiteral("User clicked ") + send, QStringLiteral("frame-002.jpg"),
         true},
    };
    EXPECT_EQ(rowsOf(recording), expected);
}

// A window whose look-up has not answered by the stop may be a private one: it goes in as one,
// named by its application alone, and so does the input that waited behind it.
TEST_F(WorkflowRecorderTest, AWindowNotLookedAtByTheStopCountsAsPrivate) {
    const NodePtr chromium = addPrivateChromiumWindow().application;

    desktop->state.front.reset();
    recorder->start(QStringLiteral("Unanswered"), recordings);
    // The browser does not answer: its first read holds the accessibility thread.
    QSemaphore answer;
    std::atomic<bool> held{false};
    tree->onRead = [&](const NodePtr& node) {
        if (node == chromium && !held.exchange(true)) answer.acquire();
    };
    // However the test ends, the browser answers then and the tree is left as it was found.
    const auto answerAtTheEnd = qScopeGuard([&] {
        answer.release();
        tree->drain();
        tree->onRead = nullptr;
    });
    desktop->arrive({DesktopSnapshot::Front{QStringLiteral("Chromium"),
                                            QStringLiteral("Kontoauszug - Chromium"), chromiumPid},
                     {},
                     {}});
    ASSERT_TRUE(test::waitUntil([&] { return held.load(); }, 10000));
    InputEvent press =
        test::ScriptedInputWatch::event(InputEvent::Kind::mouseDown, QPointF(80, 120));
    press.button = 1;
    input->send(press);
    ASSERT_GE(recorder->pendingInput(), 2u);
    auto result = recorder->stop();
    ASSERT_TRUE(result);
    EXPECT_TRUE(test::waitUntil([&] { return saves > 0; }, 10000));
    const std::vector<Row> expected = {
        {Source::context, QStringLiteral("Starting screen"), QStringLiteral("frame-001.jpg")},
        {Source::context, QStringLiteral("Switched to Chromium")},
        {Source::context, QStringLiteral("User worked in a private window (not recorded)")},
    };
    EXPECT_EQ(rowsOf(result->recording), expected);
}

// A click belongs to the application whose window is under the pointer. A Chromium window off
// the accessibility bus (started before the switch; its browser process rewrote its command line
// into one string) lying over Mail's Send button is not Mail's: nothing of the click goes in,
// neither the button nor a frame. The screen it shows beside the taught window is blanked in
// every frame, and a screen of the program's own taken while it is shown is dropped.
TEST_F(WorkflowRecorderTest, AClickBelongsToTheWindowUnderThePointerAndNoFrameShowsALeftOutOne) {
    test::RewrittenProcess chromium(
        QStringLiteral("chromium"),
        QStringLiteral("/usr/lib/chromium/chromium --type=browser --incognito about:blank"));
    makeRecorder(true);
    const QRectF browser(760, 380, 600, 500);
    const QRectF mail(700, 0, 900, 800);
    // Top first.
    setShown({
        {1, chromium.pid(), QStringLiteral("Kontoauszug - Chromium"), browser},
        {2, mailPid, QStringLiteral("Inbox"), mail},
    });
    screen.fill(Qt::white);
    {
        QPainter painter(&screen);
        painter.fillRect(browser, Qt::red);
    }

    recorder->start(QStringLiteral("Beneath"), recordings);
    settle();
    click(QPointF(850, 420)); // Send, beneath the browser window
    clock.advance(seconds(2));
    click(QPointF(800, 115)); // Mail's Subject, beside it
    clock.advance(seconds(1.3));
    const auto jpeg = QByteArray("\xFF\xD8\xFF\xE0 a screen").toBase64();
    const int listed = listings;
    recorder->noteIxoScreen(jpeg); // the browser window is shown: dropped
    // The windows were listed for that screen before the browser's window goes.
    ASSERT_TRUE(test::waitUntil([&] { return listings > listed; }, 10000));
    clock.advance(seconds(1.3));
    setShown({{2, mailPid, QStringLiteral("Inbox"), mail}});
    recorder->noteIxoScreen(jpeg); // it is gone: kept
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const RecordedEvent& event : recorder->current()->events)
                if (event.text == QLatin1String("Screen after Ixo's step")) return true;
            return false;
        },
        10000));
    const Recording recording = stopped();
    const std::vector<Row> expected = {
        {Source::context, QStringLiteral("Started in Mail \u2014 window \u201CInbox\u201D")},
        {Source::context, QStringLiteral("Starting screen"), QStringLiteral("frame-001.jpg")},
        {Source::context, QStringLiteral("User worked in a browser window that can't be checked "
                                         "for private browsing (not recorded)")},
        {Source::user, QStringLiteral("User clicked ") + subject, QStringLiteral("frame-002.jpg"),
         true},
        {Source::context, QStringLiteral("Screen after Ixo's step"),
         QStringLiteral("frame-003.jpg")},
    };
    EXPECT_EQ(rowsOf(recording), expected);

    // Both screenshots: the browser window's part is grey, the rest as it was.
    ASSERT_TRUE(test::waitUntil([&] { return written.size() == 3; }, 10000)) << written.size();
    for (const char* name : {"frame-001.jpg", "frame-002.jpg"}) {
        SCOPED_TRACE(name);
        const QImage frame(last + QLatin1Char('/') + QLatin1String(name), "JPEG");
        ASSERT_EQ(frame.width(), WorkflowRecorder::frameWidth);
        const double f = double(WorkflowRecorder::frameWidth) / screen.width();
        for (const QPointF at : {browser.topLeft() + QPointF(4, 4), browser.center(),
                                 browser.bottomRight() - QPointF(4, 4)}) {
            const QColor pixel = frame.pixelColor((at * f).toPoint());
            EXPECT_LT(std::abs(pixel.red() - pixel.green()), 40) << pixel.name().toStdString();
            EXPECT_LT(pixel.red(), 170) << pixel.name().toStdString();
        }
        EXPECT_GT(frame.pixelColor((QPointF(200, 200) * f).toPoint()).lightness(), 230);
        EXPECT_GT(frame.pixelColor((QPointF(1500, 300) * f).toPoint()).lightness(), 230);
    }
}

// ---- Throttles ---------------------------------------------------------------------------------

TEST_F(WorkflowRecorderTest, ScreensWithoutAClickAreThrottledAndClicksNeverAre) {
    recorder->start(QStringLiteral("Frames"), recordings);
    for (int i = 0; i < 10; ++i) {
        click(QPointF(850, 420));
        clock.advance(seconds(0.05));
    }
    const auto jpeg = QByteArray("\xFF\xD8\xFF\xE0 a screen").toBase64();
    // Within 1.2 s of the last frame, and exactly 1.2 s after it: dropped.
    clock.advance(seconds(1.2) - seconds(0.05));
    recorder->noteIxoScreen(jpeg);
    clock.advance(seconds(0.01));
    // Invalid base64 neither adds a frame nor restarts the wait.
    recorder->noteIxoScreen("not base64!");
    recorder->noteIxoScreen(jpeg);
    clock.advance(seconds(0.5));
    recorder->noteIxoScreen(jpeg);
    // A recording started less than 0.8 s after the last frame has no starting screen.
    auto first = recorder->stop();
    ASSERT_TRUE(first);
    clock.advance(seconds(0.25));
    recorder->start(QStringLiteral("Soon after"), recordings);
    settle();
    EXPECT_EQ(recorder->current()->events.size(), 1u); // "Started in Mail"
    recorder->cancel();
    clock.advance(seconds(0.8));
    recorder->start(QStringLiteral("Later"), recordings);
    const Recording later = stopped();

    QStringList frames;
    for (const RecordedEvent& event : first->recording.events)
        if (event.frame) frames.append(*event.frame);
    QStringList expectedFrames;
    for (int i = 1; i <= 12; ++i)
        expectedFrames.append(QStringLiteral("frame-%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
    EXPECT_EQ(frames, expectedFrames);
    EXPECT_EQ(first->recording.events.back().text, QStringLiteral("Screen after Ixo's step"));
    EXPECT_EQ(first->recording.events.back().frame, QStringLiteral("frame-012.jpg"));
    ASSERT_EQ(later.events.size(), 2u);
    EXPECT_EQ(later.events[1].frame, QStringLiteral("frame-001.jpg"));

    // The program's screen is stored exactly as given.
    ASSERT_TRUE(
        test::waitUntil([&] { return written.contains(QStringLiteral("frame-012.jpg")); }, 10000));
    QFile stored(first->folder + QStringLiteral("/frame-012.jpg"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), QByteArray("\xFF\xD8\xFF\xE0 a screen"));
}

TEST_F(WorkflowRecorderTest, APageIsCheckedOneSecondAfterTheLastTriggerAndRecordedOncePerAddress) {
    page = BrowserPage::Page{
        QStringLiteral("https://mail.example.com/inbox?utm_source=news&folder=work#top"),
        QStringLiteral("Inbox")};
    recorder->start(QStringLiteral("Pages"), recordings);
    settle();
    EXPECT_EQ(pageReads, 1); // at the start
    // Keys that trigger no check.
    for (const Named named : {Named::tab, Named::escape, Named::left})
        press(named);
    clock.advance(seconds(3));
    EXPECT_EQ(pageReads, 1);

    // A burst of triggers: one check, 1.0 s after the last of them.
    click(QPointF(850, 420));
    clock.advance(seconds(0.6));
    press(Named::enter);
    clock.advance(seconds(0.6));
    shortcut(Modifier::control, QStringLiteral("l"));
    clock.advance(seconds(0.6));
    desktop->arrive(
        {DesktopSnapshot::Front{QStringLiteral("Firefox"), QStringLiteral("Inbox"), 32}, {}, {}});
    settle();
    clock.advance(seconds(0.99));
    EXPECT_EQ(pageReads, 1);
    clock.advance(seconds(0.02));
    EXPECT_EQ(pageReads, 2);

    // A new title on the same address is no event; a new address is one.
    page->title = QStringLiteral("Inbox (3)");
    press(Named::enter);
    clock.advance(seconds(1.01));
    EXPECT_EQ(pageReads, 3);
    page = BrowserPage::Page{QStringLiteral("https://accounts.example.com/signin?token=abc#x"),
                             QString()};
    press(Named::enter);
    clock.advance(seconds(1.01));
    // Private windows and pages that cannot be read give none.
    page.reset();
    press(Named::enter);
    clock.advance(seconds(1.01));

    QStringList pages;
    for (const RecordedEvent& event : stopped().events)
        if (event.text.startsWith(QLatin1String("Page:"))) pages.append(event.text);
    EXPECT_EQ(pages, QStringList({QStringLiteral("Page: \u201CInbox\u201D "
                                                 "https://mail.example.com/inbox?folder=work"),
                                  QStringLiteral("Page: https://accounts.example.com/signin")}));
}

TEST(WorkflowRecorderAddresses, ACleanAddressOrOnlyItsSchemeHostAndPathIsKept) {
    struct Case {
        QString url;
        std::optional<QString> kept;
    };
    const Case cases[] = {
        {QStringLiteral("https://shop.example.com/cart?utm_campaign=x&item=4"),
         QStringLiteral("https://shop.example.com/cart?item=4")},
        {QStringLiteral("https://user:pw@login.example.com/session?next=/a&otp=123456#f"),
         QStringLiteral("https://login.example.com/session")},
        {QStringLiteral("http://intranet/wiki/Page?secret=1"),
         QStringLiteral("http://intranet/wiki/Page")},
        {QStringLiteral("about:blank"), QStringLiteral("about:blank")},
        {QStringLiteral("file:///home/me/report.pdf?x=1"),
         QStringLiteral("file:///home/me/report.pdf")},
        {QStringLiteral("data:text/html,<p>hi</p>"), std::nullopt},
        {QStringLiteral("javascript:alert(1)"), std::nullopt},
        {QStringLiteral("no address at all"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("chrome://settings/") + QString(600, QLatin1Char('a')), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorkflowRecorder::recordableAddress(c.url), c.kept) << c.url.toStdString();
}

// ---- Frames ------------------------------------------------------------------------------------

TEST(WorkflowRecorderFrames, TheRingIsDrawnAroundTheClickPointOnTheNarrowedImage) {
    QImage wide(2560, 1600, QImage::Format_RGB32);
    wide.fill(Qt::white);
    const QImage drawn = WorkflowRecorder::annotate(wide, QPointF(1000, 500));
    ASSERT_EQ(drawn.size(), QSize(1280, 800));
    // Centre (500, 250), radius 18: the fill tints the middle, the stroke is nearly the colour.
    const QColor middle = drawn.pixelColor(500, 250);
    EXPECT_EQ(middle.red(), 255);
    EXPECT_NEAR(middle.green(), 201, 3);
    EXPECT_NEAR(middle.blue(), 204, 3);
    for (const QPoint onRing :
         {QPoint(500, 232), QPoint(500, 268), QPoint(482, 250), QPoint(518, 250)}) {
        const QColor c = drawn.pixelColor(onRing);
        EXPECT_GE(c.red(), 250) << onRing.x() << "," << onRing.y();
        EXPECT_LE(c.green(), 80) << onRing.x() << "," << onRing.y();
        EXPECT_LE(c.blue(), 90) << onRing.x() << "," << onRing.y();
    }
    for (const QPoint outside : {QPoint(500, 227), QPoint(523, 250), QPoint(0, 0)})
        EXPECT_EQ(drawn.pixelColor(outside), QColor(Qt::white))
            << outside.x() << "," << outside.y();

    // A narrow image keeps its size; without a point nothing is drawn on it.
    QImage narrow(640, 400, QImage::Format_RGB32);
    narrow.fill(Qt::blue);
    const QImage plain = WorkflowRecorder::annotate(narrow, std::nullopt);
    ASSERT_EQ(plain.size(), QSize(640, 400));
    EXPECT_EQ(plain.pixelColor(320, 200), QColor(Qt::blue));
    EXPECT_TRUE(WorkflowRecorder::annotate(QImage(), QPointF(1, 1)).isNull());
}

TEST_F(WorkflowRecorderTest, FramesAreRingedJpegsInAPrivateFolder) {
    screen = QImage(2000, 1000, QImage::Format_RGB32);
    screen.fill(Qt::white);
    recorder->start(QStringLiteral("Files"), recordings);
    click(QPointF(850, 420));
    // The capture stub shows the screen from (0, 0) at scale 1: the click point is its pixel.
    const Recording recording = stopped();
    ASSERT_TRUE(test::waitUntil([&] { return written.size() == 2; }, 10000)) << written.size();
    const QString path = recordings + QLatin1Char('/') + recording.id;
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                  QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    for (const QString& name :
         {QStringLiteral("frame-001.jpg"), QStringLiteral("frame-002.jpg"), Recording::fileName}) {
        const QFileInfo file(path + QLatin1Char('/') + name);
        ASSERT_TRUE(file.exists()) << name.toStdString();
        EXPECT_EQ(file.permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadUser | QFileDevice::WriteUser)
            << name.toStdString();
    }
    QImage frame(path + QStringLiteral("/frame-002.jpg"), "JPEG");
    ASSERT_EQ(frame.size(), QSize(1280, 640));
    // 850 × 0.64 = 544, 420 × 0.64 = 268.8: red on the ring's top, white well outside it.
    const QColor top = frame.pixelColor(544, 251);
    EXPECT_GT(top.red(), 200);
    EXPECT_LT(top.green(), 120);
    EXPECT_GT(frame.pixelColor(544, 200).green(), 230);
}

// ---- The recording's life ----------------------------------------------------------------------

TEST_F(WorkflowRecorderTest, TheSavedRecordingReadsBackToWholeSeconds) {
    clock.advance(seconds(0.25));
    recorder->start(QStringLiteral("Round trip"), recordings);
    clock.advance(seconds(1.5));
    click(QPointF(850, 420));
    clock.advance(seconds(0.7));
    type(QStringLiteral("ok"));
    recorder->noteIxo(QStringLiteral("pressed Return"), AXInfo{});
    const Recording recording = stopped();
    const auto bytes = FileIO::readAll(last + QStringLiteral("/recording.json"));
    ASSERT_TRUE(bytes);
    const auto read = Recording::fromFile(*bytes);
    ASSERT_TRUE(read);

    Recording whole = recording;
    const auto toSeconds = [](const QDateTime& at) {
        return QDateTime::fromSecsSinceEpoch(at.toSecsSinceEpoch(), Qt::UTC);
    };
    whole.startedAt = toSeconds(whole.startedAt);
    whole.endedAt = toSeconds(*whole.endedAt);
    for (RecordedEvent& event : whole.events)
        event.at = toSeconds(event.at);
    EXPECT_EQ(*read, whole);
    EXPECT_EQ(read->startedAt, QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
    EXPECT_EQ(read->events.size(), 5u);
}

TEST_F(WorkflowRecorderTest, StartingAgainDeletesTheUnsavedFolderAndCancelDeletesItsOwn) {
    recorder->start(QStringLiteral("First"), recordings);
    click(QPointF(850, 420));
    const QString first = recordings + QLatin1Char('/') + recorder->current()->id;
    ASSERT_TRUE(test::waitUntil([&] { return written.size() == 2; }, 10000));
    ASSERT_TRUE(QFileInfo::exists(first + QStringLiteral("/frame-002.jpg")));
    // A file someone put beside the recordings stays.
    QFile beside(recordings + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
    beside.close();

    clock.advance(seconds(1));
    recorder->start(QStringLiteral("Second"), recordings);
    settle();
    const QString second = recordings + QLatin1Char('/') + recorder->current()->id;
    EXPECT_EQ(recorder->current()->title, QStringLiteral("Second"));
    EXPECT_EQ(recorder->current()->events.size(), 2u);
    ASSERT_TRUE(test::pollUntil([&] { return !QFileInfo::exists(first); }, 10000));
    ASSERT_TRUE(test::pollUntil([&] { return QFileInfo::exists(second); }, 10000));

    recorder->rename(QStringLiteral("Second, renamed"));
    EXPECT_EQ(recorder->current()->title, QStringLiteral("Second, renamed"));
    recorder->cancel();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(input->watching());
    ASSERT_TRUE(test::pollUntil([&] { return !QFileInfo::exists(second); }, 10000));
    EXPECT_TRUE(QFileInfo::exists(recordings + QStringLiteral("/notes.txt")));

    // Idle: nothing to stop, rename or cancel, and nothing logged.
    const QString logBefore = test::logText();
    EXPECT_FALSE(recorder->stop());
    recorder->rename(QStringLiteral("x"));
    recorder->cancel();
    recorder->noteIxo(QStringLiteral("x"), std::nullopt);
    recorder->noteIxoScreen(QByteArray("AAAA"));
    EXPECT_FALSE(recorder->current());
    EXPECT_EQ(test::logText(), logBefore);
}

TEST(WorkflowRecorderMerge, SpokenLinesFromTheStartJoinInTimeOrderAfterTheEventsOfTheirTime) {
    const QDateTime start(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    Recording recording;
    recording.startedAt = start;
    const auto event = [](QDateTime at, QString text) {
        RecordedEvent made;
        made.at = at;
        made.source = Source::user;
        made.text = std::move(text);
        return made;
    };
    recording.events = {event(start, QStringLiteral("a")),
                        event(start.addSecs(5), QStringLiteral("b"))};
    const QList<ConversationWorkflows::TranscriptLine> lines = {
        {QStringLiteral("user"), QStringLiteral("too early"), start.addMSecs(-1)},
        {QStringLiteral("result"), QStringLiteral("done"), start.addSecs(5)},
        {QStringLiteral("user"), QStringLiteral("at the start"), start},
        {QStringLiteral("assistant"), QStringLiteral("ok"), start.addSecs(5)},
    };
    WorkflowRecorder::merge(lines, recording);
    QStringList texts;
    for (const RecordedEvent& e : recording.events)
        texts.append(e.text);
    EXPECT_EQ(
        texts,
        QStringList({QStringLiteral("a"), QStringLiteral("User said: \u201Cat the start\u201D"),
                     QStringLiteral("b"), QStringLiteral("Ixo's result: \u201Cdone\u201D"),
                     QStringLiteral("Ixo said: \u201Cok\u201D")}));
    EXPECT_EQ(recording.events[1].source, Source::speech);
}
