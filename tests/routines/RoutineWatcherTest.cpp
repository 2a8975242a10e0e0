// The routine watcher on virtual time: scripted mouse, keyboard and front app, an in-memory
// accessibility tree, a scripted reader of browser tabs and a real activity log in a temporary
// folder. What reaches the log and, above all, what never does.
#include "routines/RoutineWatcher.h"

#include "base/AppPaths.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibilityTree.h"
#include "support/FakeDesktopSnapshot.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/ScriptedInputWatch.h"
#include "support/ScriptedKeySource.h"
#include "support/VirtualClock.h"

#include <QSemaphore>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace ixo;
using Attribute = AccessibilityBackend::Attribute;
using test::FakeAccessibilityTree;
using NodePtr = FakeAccessibilityTree::NodePtr;
using EventKind = ActivityEvent::Kind;
using Class = KeyEvent::Class;
using BrowserTabs::TabCheck;

namespace {

constexpr qint64 mailPid = 4242;
constexpr qint64 chromePid = 5100;
constexpr qint64 ownPid = 777;
const QString mail = QStringLiteral("thunderbird");
const QString chrome = QStringLiteral("google-chrome");
const QString own = QStringLiteral("ixo");

// Points on the fake desktop.
const QPointF sendAt(810, 410);
const QPointF subjectAt(760, 110);
const QPointF passwordAt(760, 160);
const QPointF unlabelledAt(760, 210);
const QPointF blankAt(760, 260);
const QPointF longAt(760, 310);
const QPointF ownAt(20, 920);
const QPointF chromeLinkAt(1700, 110);
const QPointF nothingAt(5, 5);

// One logged event in the few fields the tables compare.
struct Row {
    EventKind kind;
    QString bundle;
    std::optional<QString> window;
    std::optional<QString> role;
    std::optional<QString> label;
    std::optional<QString> url = std::nullopt;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    const auto text = [](const std::optional<QString>& t) {
        return t ? t->toStdString() : std::string("-");
    };
    return out << ActivityEvent::rawValue(row.kind).toStdString() << " | "
               << row.bundle.toStdString() << " | " << text(row.window) << " | " << text(row.role)
               << " | " << text(row.label) << " | " << text(row.url);
}

// A browser tab read that the test answers when it likes.
struct TabRead {
    QString bundle;
    qint64 pid = 0;
    Completion answered;
    TabCheck result;
    void answer(TabCheck check) {
        result = std::move(check);
        answered.complete();
    }
};

QCoro::Task<TabCheck> awaitRead(std::shared_ptr<TabRead> read) {
    Completion answered = read->answered;
    co_await answered;
    const TabCheck result = read->result;
    co_return result;
}

TabCheck tab(const QString& url, const QString& title = QStringLiteral("Docs"),
             bool isPrivate = false) {
    return TabCheck::of({isPrivate, url, title});
}

class RoutineWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // The program's log goes into the test's folder.
        AppPaths::overrideSupport(folder.path());
        log = std::make_shared<ActivityLog>(folder.filePath(QStringLiteral("Activity")), [] {
            return CalendarContext{QStringLiteral("UTC"), QStringLiteral("en_US")};
        });
        tree = std::make_shared<FakeAccessibilityTree>();
        ax = std::make_shared<AX>(tree);

        const NodePtr mailApp = tree->addApplication(QStringLiteral("Mail"), mailPid,
                                                     QStringLiteral("/usr/bin/") + mail);
        inbox = tree->add(mailApp, QStringLiteral("AXWindow"), QStringLiteral("Inbox"));
        FakeAccessibilityTree::setFrame(inbox, QRectF(700, 0, 900, 800));
        mailApp->focusedWindow = inbox;
        const auto control = [&](const QString& role, const QString& title, QPointF at) {
            const NodePtr node = tree->add(inbox, role, title);
            FakeAccessibilityTree::setFrame(node, QRectF(at - QPointF(10, 10), QSizeF(40, 20)));
            return node;
        };
        control(QStringLiteral("AXButton"), QStringLiteral("Send"), sendAt);
        subject = control(QStringLiteral("AXTextField"), QStringLiteral("  Subject "), subjectAt);
        password = control(QStringLiteral("AXTextField"), QStringLiteral("Password"), passwordAt);
        FakeAccessibilityTree::set(password, Attribute::Subrole,
                                   QStringLiteral("AXSecureTextField"));
        unlabelled = control(QStringLiteral("AXButton"), QString(), unlabelledAt);
        control(QStringLiteral("AXButton"), QStringLiteral("   "), blankAt);
        control(QStringLiteral("AXButton"), QString(100, QLatin1Char('x')), longAt);

        const NodePtr ownApp =
            tree->addApplication(QStringLiteral("Ixo"), ownPid, QStringLiteral("/usr/bin/") + own);
        const NodePtr ownWindow =
            tree->add(ownApp, QStringLiteral("AXWindow"), QStringLiteral("Ixo"));
        FakeAccessibilityTree::setFrame(ownWindow, QRectF(0, 900, 300, 100));
        const NodePtr stop =
            tree->add(ownWindow, QStringLiteral("AXButton"), QStringLiteral("Stop"));
        FakeAccessibilityTree::setFrame(stop, QRectF(10, 910, 80, 40));

        const NodePtr chromeApp =
            tree->addApplication(QStringLiteral("Google Chrome"), chromePid,
                                 QStringLiteral("/opt/google/chrome/") + chrome);
        const NodePtr chromeWindow = tree->add(chromeApp, QStringLiteral("AXWindow"),
                                               QStringLiteral("Docs - Google Chrome"));
        FakeAccessibilityTree::setFrame(chromeWindow, QRectF(1600, 0, 300, 800));
        const NodePtr link =
            tree->add(chromeWindow, QStringLiteral("AXLink"), QStringLiteral("Pricing"));
        FakeAccessibilityTree::setFrame(link, QRectF(1690, 100, 60, 20));

        tree->focused = subject;
        desktop->setFront(QStringLiteral("Mail"), QStringLiteral("Inbox"), mailPid);
        programs = {{mailPid, mail}, {ownPid, own}, {chromePid, chrome}};

        RoutineWatcher::Parts parts;
        parts.log = log;
        parts.pointer = pointer;
        parts.keys = keys;
        parts.ledger = ledger;
        parts.desktop = desktop;
        parts.ax = ax;
        parts.frontTab = [this](QString bundle, qint64 pid) {
            auto read = std::make_shared<TabRead>();
            read->bundle = bundle;
            read->pid = pid;
            reads.push_back(read);
            if (autoTab) read->answer(*autoTab);
            return awaitRead(read);
        };
        parts.programOf = [this](qint64 pid) -> std::optional<QString> {
            const auto it = programs.find(pid);
            if (it == programs.end()) return std::nullopt;
            return it->second;
        };
        parts.windows = [this] { return shown; };
        parts.ownPid = ownPid;
        parts.ownBundle = own;
        watcher = std::make_unique<RoutineWatcher>(std::move(parts));
        watcher->setOnNeedsPermission([this](const QString& bundle) { needsPermission << bundle; });
    }

    void TearDown() override {
        watcher.reset();
        tree->drain();
    }

    // Every look-up answered.
    void settle() {
        ASSERT_TRUE(test::waitUntil([&] { return watcher->pendingLookups() == 0; }));
    }

    void click(QPointF at, int button = 1, bool ours = false, bool scripted = false) {
        InputEvent event =
            test::ScriptedInputWatch::event(InputEvent::Kind::mouseDown, at, ours, scripted);
        event.button = button;
        pointer->send(event);
        settle();
    }
    void key(Class keyClass, const QString& name = {}) {
        keys->pressKey(keyClass, name);
        settle();
    }
    void type(int characters = 3) {
        for (int i = 0; i < characters; ++i)
            key(Class::characters, QStringLiteral("A"));
    }
    void switchTo(const QString& application, const QString& title, qint64 pid) {
        desktop->setFront(application, title, pid);
        desktop->arrive(desktop->state);
    }

    std::vector<Row> logged() {
        std::vector<Row> rows;
        for (const ActivityEvent& e : log->events(Clock::distantPast()))
            rows.push_back({e.kind, e.bundle, e.window, e.role, e.label, e.url});
        return rows;
    }
    // The rows after the app event of the app in front at start.
    std::vector<Row> loggedAfterStart() {
        auto rows = logged();
        if (!rows.empty() && rows.front().kind == EventKind::App) rows.erase(rows.begin());
        return rows;
    }

    static Row typedInto(std::optional<QString> role, std::optional<QString> label,
                         std::optional<QString> window = QStringLiteral("Inbox")) {
        return {EventKind::Typed, mail, std::move(window), std::move(role), std::move(label)};
    }

    test::VirtualClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC)};
    test::LogFolder folder;
    std::shared_ptr<ActivityLog> log;
    std::shared_ptr<FakeAccessibilityTree> tree;
    std::shared_ptr<AX> ax;
    NodePtr inbox, subject, password, unlabelled;
    std::shared_ptr<test::ScriptedInputWatch> pointer =
        std::make_shared<test::ScriptedInputWatch>();
    std::shared_ptr<test::ScriptedKeySource> keys = std::make_shared<test::ScriptedKeySource>();
    std::shared_ptr<PostedEventLedger> ledger = std::make_shared<PostedEventLedger>();
    std::shared_ptr<test::FakeDesktopSnapshot> desktop =
        std::make_shared<test::FakeDesktopSnapshot>();
    std::map<qint64, QString> programs;
    // The windows shown on the screen, top first; none: the desktop can't say.
    std::optional<std::vector<ShownWindow>> shown;
    std::vector<std::shared_ptr<TabRead>> reads;
    std::optional<TabCheck> autoTab;
    QStringList needsPermission;
    std::unique_ptr<RoutineWatcher> watcher;
};

} // namespace

// ---- Starting and stopping ---------------------------------------------------------------------

TEST_F(RoutineWatcherTest, StartsAndStopsOnceAndNotesTheAppInFront) {
    const auto count = [](const QString& line) { return test::logText().count(line); };
    const qsizetype started = count(QStringLiteral("Routine watcher started"));
    const qsizetype stopped = count(QStringLiteral("Routine watcher stopped"));

    watcher->stop();
    EXPECT_EQ(count(QStringLiteral("Routine watcher stopped")), stopped);
    watcher->start();
    watcher->start();
    EXPECT_TRUE(watcher->isRunning());
    EXPECT_EQ(pointer->starts, 1);
    EXPECT_EQ(keys->watchCount(), 1u);
    EXPECT_EQ(count(QStringLiteral("Routine watcher started")), started + 1);
    EXPECT_EQ(logged(),
              (std::vector<Row>{{EventKind::App, mail, QStringLiteral("Inbox"), {}, {}}}));

    watcher->stop();
    watcher->stop();
    EXPECT_FALSE(watcher->isRunning());
    EXPECT_FALSE(pointer->watching());
    EXPECT_EQ(keys->watchCount(), 0u);
    EXPECT_EQ(count(QStringLiteral("Routine watcher stopped")), stopped + 1);
}

TEST_F(RoutineWatcherTest, TheAppInFrontAtStartIsLeftOutWhenItMustBe) {
    struct Case {
        const char* what;
        qint64 pid;
        bool ignore;
    };
    const Case cases[] = {
        {"the program itself", ownPid, false},
        {"an app without a program name", 99, false},
        {"an ignored app", mailPid, true},
    };
    for (const Case& c : cases) {
        desktop->setFront(QStringLiteral("Front"), QStringLiteral("Window"), c.pid);
        watcher->setIgnored(
            [ignore = c.ignore] { return ignore ? QSet<QString>{mail} : QSet<QString>(); });
        watcher->start();
        watcher->stop();
        EXPECT_TRUE(logged().empty()) << c.what;
    }
}

TEST_F(RoutineWatcherTest, AppsComingToTheFrontAreLoggedOncePerSwitch) {
    watcher->start();
    switchTo(QStringLiteral("Mail"), QStringLiteral("Inbox — 3 unread"), mailPid);
    switchTo(QStringLiteral("Files"), QString(), 31);
    programs[32] = QStringLiteral("nautilus");
    switchTo(QStringLiteral("Files"), QStringLiteral("Home"), 32);
    switchTo(QStringLiteral("Ixo"), QStringLiteral("Ixo"), ownPid);
    EXPECT_EQ(logged(),
              (std::vector<Row>{
                  {EventKind::App, mail, QStringLiteral("Inbox"), {}, {}},
                  // Pid 31 has no program name.
                  {EventKind::App, QStringLiteral("nautilus"), QStringLiteral("Home"), {}, {}},
              }));
}

// ---- Clicks ------------------------------------------------------------------------------------

TEST_F(RoutineWatcherTest, ClicksOnLabelledControlsOnly) {
    watcher->start();
    struct Case {
        const char* what;
        QPointF at;
        int button;
        bool ours;
        bool scripted;
        std::optional<Row> row;
    };
    const Row send{EventKind::Click, mail, QStringLiteral("Inbox"), QStringLiteral("button"),
                   QStringLiteral("Send")};
    const Case cases[] = {
        {"a labelled button", sendAt, 1, false, false, send},
        {"the right button", sendAt, 3, false, false, send},
        {"another program's scripted input", sendAt, 1, false, true, send},
        {"the label trimmed", subjectAt, 1, false, false,
         Row{EventKind::Click, mail, QStringLiteral("Inbox"), QStringLiteral("field"),
             QStringLiteral("Subject")}},
        {"100 characters cut to 80", longAt, 1, false, false,
         Row{EventKind::Click, mail, QStringLiteral("Inbox"), QStringLiteral("button"),
             QString(80, QLatin1Char('x'))}},
        {"the middle button", sendAt, 2, false, false, std::nullopt},
        {"our own click", sendAt, 1, true, false, std::nullopt},
        {"no label", unlabelledAt, 1, false, false, std::nullopt},
        {"a label of spaces", blankAt, 1, false, false, std::nullopt},
        {"a password field", passwordAt, 1, false, false, std::nullopt},
        {"the program's own window", ownAt, 1, false, false, std::nullopt},
        {"nothing there", nothingAt, 1, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::size_t before = loggedAfterStart().size();
        click(c.at, c.button, c.ours, c.scripted);
        const auto rows = loggedAfterStart();
        if (c.row) {
            ASSERT_EQ(rows.size(), before + 1) << c.what;
            EXPECT_EQ(rows.back(), *c.row) << c.what;
        } else {
            EXPECT_EQ(rows.size(), before) << c.what;
        }
    }
}

// A click belongs to the window under the pointer: a browser window off the accessibility bus
// (started before the switch) lying over Mail's Send button is not Mail's, and nothing of the
// click is logged; a click on Mail beside it is Mail's. The program's own windows over the point
// (its click-through overlays) are passed over.
TEST_F(RoutineWatcherTest, AClickBelongsToTheWindowUnderThePointer) {
    shown = std::vector<ShownWindow>{
        {3, ownPid, QStringLiteral("glow"), QRectF(0, 0, 2000, 1000)},
        {1, 4711, QStringLiteral("Kontoauszug - Chromium"), QRectF(780, 380, 300, 300)},
        {2, mailPid, QStringLiteral("Inbox"), QRectF(700, 0, 900, 800)},
    };
    watcher->start();
    click(sendAt);
    EXPECT_TRUE(loggedAfterStart().empty());
    click(subjectAt);
    EXPECT_EQ(loggedAfterStart(),
              (std::vector<Row>{{EventKind::Click, mail, QStringLiteral("Inbox"),
                                 QStringLiteral("field"), QStringLiteral("Subject")}}));
}

TEST_F(RoutineWatcherTest, AnElementWithoutAProgramNameRecordsNothing) {
    const NodePtr orphan = tree->addApplication(QStringLiteral("Orphan"), 55);
    const NodePtr window = tree->add(orphan, QStringLiteral("AXWindow"), QStringLiteral("W"));
    FakeAccessibilityTree::setFrame(window, QRectF(0, 0, 100, 100));
    const NodePtr button = tree->add(window, QStringLiteral("AXButton"), QStringLiteral("Go"));
    FakeAccessibilityTree::setFrame(button, QRectF(0, 0, 50, 50));
    watcher->start();
    click(QPointF(10, 10));
    EXPECT_TRUE(loggedAfterStart().empty());
}

// ---- Keys --------------------------------------------------------------------------------------

TEST_F(RoutineWatcherTest, TypingRunsGiveOneEventEach) {
    watcher->start();
    const Row subjectRow = typedInto(QStringLiteral("field"), QStringLiteral("Subject"));

    type(5);
    // Deleting, Escape and moving about keep the run going.
    for (const Class keyClass : {Class::backspace, Class::forwardDelete, Class::escape, Class::home,
                                 Class::end, Class::pageUp, Class::pageDown, Class::left,
                                 Class::right, Class::up, Class::down, Class::other})
        key(keyClass);
    type();
    EXPECT_EQ(loggedAfterStart(), std::vector<Row>{subjectRow});

    // Tab ends it; so does any click of the user's, even one that records nothing.
    key(Class::tab);
    type();
    click(unlabelledAt);
    type();
    // Our own click does not.
    click(sendAt, 1, true);
    type();
    EXPECT_EQ(loggedAfterStart(), (std::vector<Row>{subjectRow, subjectRow, subjectRow}));

    // Return is a submit with the app's last window, and ends the run too.
    key(Class::enter);
    tree->focused = password;
    type();
    tree->focused = unlabelled;
    key(Class::tab);
    type();
    EXPECT_EQ(loggedAfterStart(),
              (std::vector<Row>{subjectRow,
                                subjectRow,
                                subjectRow,
                                {EventKind::Submit, mail, QStringLiteral("Inbox"), {}, {}},
                                typedInto(QStringLiteral("the window"), std::nullopt)}));
}

TEST_F(RoutineWatcherTest, ShortcutsNeedControlOrSuper) {
    watcher->start();
    keys->press(Key::shift);
    keys->press(Key::command);
    key(Class::characters, QStringLiteral("T"));
    keys->release(Key::command);
    keys->release(Key::shift);

    keys->press(Key::control);
    keys->press(Key::option);
    keys->press(Key::space);
    settle();
    keys->release(Key::option);
    keys->release(Key::control);

    // Shift or Option alone is typing.
    keys->press(Key::shift);
    key(Class::characters, QStringLiteral("T"));
    keys->release(Key::shift);
    key(Class::tab);
    keys->press(Key::option);
    key(Class::characters);
    keys->release(Key::option);

    EXPECT_EQ(loggedAfterStart(),
              (std::vector<Row>{
                  {EventKind::Key, mail, QStringLiteral("Inbox"), {}, QStringLiteral("⇧⌘T")},
                  {EventKind::Key, mail, QStringLiteral("Inbox"), {}, QStringLiteral("⌃⌥Space")},
                  typedInto(QStringLiteral("field"), QStringLiteral("Subject")),
                  typedInto(QStringLiteral("field"), QStringLiteral("Subject"))}));
}

TEST_F(RoutineWatcherTest, WhatNeverReachesTheLog) {
    watcher->start();
    // Keys the program posted itself come back from the virtual keyboard.
    ledger->record(PostedEventLedger::Kind::keyPress, 38);
    keys->pressKey(Class::enter, {}, 38, true);
    // Another program's scripted key is the user's.
    keys->pressKey(Class::enter, {}, 38, true);
    EXPECT_EQ(loggedAfterStart(),
              (std::vector<Row>{{EventKind::Submit, mail, QStringLiteral("Inbox"), {}, {}}}));

    // An ignored app, asked afresh for every event.
    QSet<QString> ignoredApps{mail};
    watcher->setIgnored([&] { return ignoredApps; });
    click(sendAt);
    key(Class::enter);
    type();
    programs[mailPid + 1] = mail;
    switchTo(QStringLiteral("Mail"), QStringLiteral("Drafts"), mailPid + 1);
    ignoredApps.clear();
    key(Class::enter);
    EXPECT_EQ(loggedAfterStart().size(), 2u);

    // The program in front: none of its keys.
    switchTo(QStringLiteral("Ixo"), QStringLiteral("Ixo"), ownPid);
    key(Class::enter);
    type();
    EXPECT_EQ(loggedAfterStart().size(), 2u);

    // A private window's title, in any case.
    programs[61] = QStringLiteral("kwrite");
    switchTo(QStringLiteral("Firefox"), QStringLiteral("Start — PRIVATE BROWSING"), 61);
    key(Class::enter);
    FakeAccessibilityTree::set(inbox, Attribute::Title, QStringLiteral("Notes (incognito)"));
    click(sendAt);
    EXPECT_EQ(loggedAfterStart().size(), 2u);
}

// ---- Look-ups ----------------------------------------------------------------------------------

TEST_F(RoutineWatcherTest, AFifthLookUpWhileFourArePendingIsDropped) {
    watcher->start();
    QSemaphore gate;
    tree->onRead = [&](const NodePtr&) { gate.acquire(); };
    for (int i = 0; i < 5; ++i) {
        InputEvent event = test::ScriptedInputWatch::event(InputEvent::Kind::mouseDown, sendAt);
        event.button = 1;
        pointer->send(event);
    }
    EXPECT_EQ(watcher->pendingLookups(), 4);
    gate.release(100000);
    settle();
    tree->onRead = nullptr;
    EXPECT_EQ(loggedAfterStart().size(), 4u);
}

// ---- Browsers ----------------------------------------------------------------------------------

class RoutineWatcherBrowserTest : public RoutineWatcherTest {
protected:
    void SetUp() override {
        RoutineWatcherTest::SetUp();
        desktop->setFront(QStringLiteral("Google Chrome"), QStringLiteral("Docs - Google Chrome"),
                          chromePid);
    }
    static Row page(const QString& url, const QString& title = QStringLiteral("Docs")) {
        return {EventKind::Page, chrome, title, {}, {}, url};
    }
    static Row chromeApp() {
        return {EventKind::App, chrome, QStringLiteral("Docs - Google Chrome"), {}, {}};
    }
    const Row submit{EventKind::Submit, chrome, QStringLiteral("Docs - Google Chrome"), {}, {}};
    const Row link{EventKind::Click, chrome, QStringLiteral("Docs - Google Chrome"),
                   QStringLiteral("link"), QStringLiteral("Pricing")};
};

TEST_F(RoutineWatcherBrowserTest, EventsWaitForTheTabCheckAndAreFollowedByThePage) {
    watcher->start();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0]->bundle, chrome);
    EXPECT_EQ(reads[0]->pid, chromePid);
    clock.advance(seconds(0.1));
    click(chromeLinkAt);
    key(Class::enter);
    EXPECT_TRUE(logged().empty()) << "held until the check";
    EXPECT_EQ(watcher->heldCount(), 3u);
    EXPECT_EQ(reads.size(), 1u) << "one check per browser at a time";

    reads[0]->answer(tab(QStringLiteral("https://www.example.com/docs/?q=secret")));
    // The check settles what came before it was asked, then checks again for the rest.
    EXPECT_EQ(logged(), (std::vector<Row>{chromeApp(), page(QStringLiteral("example.com/docs"))}));
    ASSERT_EQ(reads.size(), 2u);
    reads[1]->answer(tab(QStringLiteral("https://example.com/docs")));
    EXPECT_EQ(logged(), (std::vector<Row>{chromeApp(), page(QStringLiteral("example.com/docs")),
                                          link, submit}))
        << "the same address twice in a row is one page";
    EXPECT_EQ(watcher->heldCount(), 0u);

    // 1.2 s after the last event, one follow-up notices where it led.
    clock.advance(seconds(1.1));
    EXPECT_EQ(reads.size(), 2u);
    clock.advance(seconds(0.1));
    ASSERT_EQ(reads.size(), 3u);
    reads[2]->answer(tab(QStringLiteral("https://example.com/pricing"), QStringLiteral("Pricing")));
    EXPECT_EQ(logged().back(),
              page(QStringLiteral("example.com/pricing"), QStringLiteral("Pricing")));
    clock.advance(seconds(5));
    EXPECT_EQ(reads.size(), 3u);
}

TEST_F(RoutineWatcherBrowserTest, FollowUpsAreDebouncedPerBrowser) {
    autoTab = tab(QStringLiteral("https://example.com/"));
    watcher->start();
    const std::size_t first = reads.size();
    for (int i = 0; i < 4; ++i) {
        key(Class::enter);
        clock.advance(seconds(0.5));
    }
    const std::size_t afterBurst = reads.size();
    clock.advance(seconds(0.6));
    EXPECT_EQ(reads.size(), afterBurst);
    clock.advance(seconds(0.1));
    EXPECT_EQ(reads.size(), afterBurst + 1) << "one follow-up 1.2 s after the last key";
    EXPECT_GT(afterBurst, first);
}

TEST_F(RoutineWatcherBrowserTest, TabsThatMustNotBeLoggedDiscardWhatWasHeld) {
    struct Case {
        const char* what;
        TabCheck result;
        bool asksPermission;
    };
    const Case cases[] = {
        {"a private window", tab(QStringLiteral("https://example.com/"), QString(), true), false},
        {"a private title",
         tab(QStringLiteral("https://example.com/"), QStringLiteral("x (Incognito)")), false},
        {"a tab that cannot be read", TabCheck{}, false},
        {"a browser that may not be read", TabCheck{TabCheck::Kind::needsPermission, {}}, true},
    };
    for (const Case& c : cases) {
        needsPermission.clear();
        reads.clear();
        watcher->start();
        click(chromeLinkAt);
        key(Class::enter);
        ASSERT_FALSE(reads.empty()) << c.what;
        reads[0]->answer(c.result);
        EXPECT_TRUE(logged().empty()) << c.what;
        EXPECT_EQ(watcher->heldCount(), 0u) << c.what;
        EXPECT_EQ(needsPermission, c.asksPermission ? QStringList{chrome} : QStringList())
            << c.what;
        watcher->stop();
    }

    // Once allowed, what is held up to the check is logged, followed by one page; after a
    // private tab the same address is logged again.
    reads.clear();
    watcher->start();
    key(Class::enter);
    reads[0]->answer(tab(QStringLiteral("https://example.com/a")));
    clock.advance(RoutineWatcher::followUpDelay);
    ASSERT_EQ(reads.size(), 2u);
    reads[1]->answer(tab(QStringLiteral("https://example.com/a"), QString(), true));
    key(Class::enter);
    ASSERT_EQ(reads.size(), 3u);
    reads[2]->answer(tab(QStringLiteral("https://example.com/a")));
    EXPECT_EQ(logged(),
              (std::vector<Row>{chromeApp(), submit, page(QStringLiteral("example.com/a")), submit,
                                page(QStringLiteral("example.com/a"))}));
}

TEST_F(RoutineWatcherBrowserTest, AtMost300EventsAreHeld) {
    watcher->start();
    for (int i = 0; i < 310; ++i)
        keys->pressKey(Class::enter);
    EXPECT_EQ(watcher->heldCount(), RoutineWatcher::maxHeld);
    reads[0]->answer(tab(QStringLiteral("https://example.com/")));
    const auto rows = logged();
    EXPECT_EQ(rows.size(), RoutineWatcher::maxHeld + 1);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), submit), 299);
}

TEST_F(RoutineWatcherBrowserTest, StopAndStartForgetBrowsersButKeepWindowTitles) {
    watcher->start();
    click(sendAt);
    reads[0]->answer(tab(QStringLiteral("https://example.com/")));
    key(Class::enter);
    EXPECT_TRUE(watcher->isChecking(chrome));
    EXPECT_EQ(watcher->heldCount(), 1u);
    const auto before = logged();
    ASSERT_EQ(before.size(), 3u);

    watcher->stop();
    EXPECT_FALSE(watcher->isChecking(chrome));
    EXPECT_EQ(watcher->heldCount(), 0u);
    // The check of the earlier run comes back to nothing, and its follow-up never runs.
    reads[1]->answer(tab(QStringLiteral("https://example.com/next")));
    clock.advance(seconds(5));
    EXPECT_EQ(logged(), before);
    EXPECT_EQ(reads.size(), 2u);

    // Mail in front without a title: Return names the window last seen before the stop; the
    // browser's last page is forgotten, so the same address is logged again.
    autoTab = tab(QStringLiteral("https://example.com/"));
    desktop->setFront(QStringLiteral("Mail"), QString(), mailPid);
    watcher->start();
    key(Class::enter);
    clock.advance(seconds(1));
    switchTo(QStringLiteral("Google Chrome"), QStringLiteral("Docs - Google Chrome"), chromePid);
    auto after = logged();
    after.erase(after.begin(), after.begin() + qsizetype(before.size()));
    EXPECT_EQ(after, (std::vector<Row>{{EventKind::App, mail, std::nullopt, {}, {}},
                                       {EventKind::Submit, mail, QStringLiteral("Inbox"), {}, {}},
                                       chromeApp(),
                                       page(QStringLiteral("example.com"))}));
}

TEST(RoutineWatcherTabAccessTest, ListsRunningBrowsersOnceAndAsksTheirStatus) {
    auto tree = std::make_shared<FakeAccessibilityTree>();
    tree->assistiveTechnologies = true;
    auto ax = std::make_shared<AX>(tree);
    RoutineWatcher::TabAccess access(ax, [] {
        return std::vector<BrowserTabs::Program>{
            {10, QStringLiteral("/opt/google/chrome/google-chrome")},
            {11, QStringLiteral("/opt/google/chrome/google-chrome")},
            {12, QStringLiteral("/usr/lib/firefox/firefox")},
            {13, QStringLiteral("/usr/bin/bash")}};
    });
    QList<BrowserTabAccess::Browser> running = access.running();
    std::sort(running.begin(), running.end(),
              [](const auto& a, const auto& b) { return a.bundle < b.bundle; });
    EXPECT_EQ(running, (QList<BrowserTabAccess::Browser>{
                           {QStringLiteral("firefox"), QStringLiteral("Firefox")},
                           {chrome, QStringLiteral("Chrome")}}));
    EXPECT_EQ(access.status(chrome, false), BrowserTabAccess::allowed);
    EXPECT_EQ(access.status(QStringLiteral("vivaldi"), false), BrowserTabAccess::notRunning);
    tree->assistiveTechnologies = false;
    EXPECT_EQ(access.status(chrome, false), BrowserTabAccess::mustAsk);
    EXPECT_EQ(access.status(chrome, true), BrowserTabAccess::allowed);
    tree->drain();
}
