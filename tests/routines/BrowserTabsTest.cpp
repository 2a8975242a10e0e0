// Browsers' front tabs and the address rules of the activity log: addresses cleaned to host
// and path, and the outcomes of reading a tab from an in-memory
// accessibility tree (running or not, the switch off, a private window, nothing readable).
#include "routines/BrowserTabs.h"

#include "platform/KnownBrowsers.h"
#include "platform/ProgramProcesses.h"
#include "support/ChildRun.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibilityTree.h"
#include "support/ProgramFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace ixo;
using namespace ixo::BrowserTabs;
using Attribute = AccessibilityBackend::Attribute;
using test::FakeAccessibilityTree;
using CheckKind = TabCheck::Kind;

namespace {

constexpr qint64 chromeProcessId = 5100;
const QString chromeBundle = QStringLiteral("google-chrome");
const QString chromePath = QStringLiteral("/opt/google/chrome/google-chrome");

} // namespace

TEST(BrowserTabsTest, AddressesKeepOnlyHostAndPath) {
    struct Case {
        const char* address;
        std::optional<QString> cleaned;
    };
    const Case cases[] = {
        {"https://www.example.com/path/to/?q=1#top", QStringLiteral("example.com/path/to")},
        {"https://example.com/", QStringLiteral("example.com")},
        {"  https://example.com  \n", QStringLiteral("example.com")},
        // Host and scheme are lower-cased, the path keeps its case.
        {"HTTPS://WWW.Example.COM/Path/To/?q=1", QStringLiteral("example.com/Path/To")},
        // User, password and port never reach the log; the path is decoded.
        {"http://user:secret@shop.example.org:8080/a%20b/c",
         QStringLiteral("shop.example.org/a b/c")},
        // Only one "www." goes, only one "/" at the end.
        {"https://www.www.example.com//", QStringLiteral("www.example.com/")},
        // Any other scheme, or a web address without a host, keeps only the scheme.
        {"file:///home/a b/c d.txt", QStringLiteral("file:")},
        {"https:///nohost", QStringLiteral("https:")},
        {"mailto:someone@example.com", QStringLiteral("mailto:")},
        {"about:blank", QStringLiteral("about:")},
        // Not an address at all.
        {"not an address", std::nullopt},
        {"example.com/path", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cleanAddress(QString::fromUtf8(c.address)), c.cleaned) << c.address;
}

TEST(BrowserTabsTest, ALongPathIsCutTo200Characters) {
    const QString path = QString(300, QLatin1Char('a'));
    const auto cleaned = cleanAddress(QStringLiteral("https://example.com/") + path);
    ASSERT_TRUE(cleaned);
    EXPECT_EQ(cleaned->size(), 200);
    EXPECT_TRUE(cleaned->startsWith(QLatin1String("example.com/aaa")));
}

TEST(BrowserTabsTest, BrowserListsAreThisDesktopsProgramNames) {
    for (const char* name :
         {"google-chrome", "chromium", "brave-browser", "microsoft-edge", "vivaldi-bin"}) {
        EXPECT_TRUE(chromium().contains(QLatin1String(name))) << name;
        EXPECT_TRUE(browsers().contains(QLatin1String(name))) << name;
    }
    EXPECT_FALSE(chromium().contains(QStringLiteral("firefox")));
    EXPECT_TRUE(browsers().contains(QStringLiteral("firefox")));
    // Every browser listed is one the accessibility reader treats as a browser.
    for (const QString& program : browsers())
        EXPECT_TRUE(AX::isBrowserProgram(program)) << program.toStdString();
    // Every browser has a short name a user knows it by.
    for (const QString& program : browsers())
        EXPECT_NE(KnownBrowsers::displayName(program), program) << program.toStdString();
}

// A Chrome window on the fake desktop: its window title and page are the test's to set.
class BrowserTabsTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree = std::make_shared<FakeAccessibilityTree>();
        ax = std::make_shared<AX>(tree);
        tree->assistiveTechnologies = true;
        app = tree->addApplication(QStringLiteral("Google Chrome"), chromeProcessId, chromePath);
        window = tree->add(app, QStringLiteral("AXWindow"),
                           QStringLiteral("Example Domain - Google Chrome"));
        app->focusedWindow = window;
        page = tree->add(window, QStringLiteral("AXWebArea"), QStringLiteral("Example Domain"));
        FakeAccessibilityTree::set(page, Attribute::URL,
                                   QStringLiteral("https://www.example.com/docs/?q=1"));
    }
    void TearDown() override { tree->drain(); }

    ProgramLister lister() {
        return [this] { return running; };
    }

    std::shared_ptr<FakeAccessibilityTree> tree;
    std::shared_ptr<AX> ax;
    FakeAccessibilityTree::NodePtr app, window, page;
    std::vector<Program> running = {{chromeProcessId + 3, chromePath},
                                    {chromeProcessId, chromePath},
                                    {77, QStringLiteral("/usr/bin/bash")}};
};

TEST_F(BrowserTabsTreeTest, StatusFollowsTheProcessTheBusAndTheSwitch) {
    EXPECT_EQ(automationStatus(*ax, chromeBundle, false, lister()), allowed);

    running.clear();
    EXPECT_EQ(automationStatus(*ax, chromeBundle, false, lister()), notRunning);
    EXPECT_EQ(automationStatus(*ax, chromeBundle, true, lister()), notRunning);
    EXPECT_EQ(tree->switchAttempts, 0);

    running = {{chromeProcessId, chromePath}};
    tree->assistiveTechnologies = false;
    EXPECT_EQ(automationStatus(*ax, chromeBundle, false, lister()), mustAsk);
    EXPECT_EQ(tree->switchAttempts, 0) << "only asking may turn the switch on";
    EXPECT_EQ(automationStatus(*ax, chromeBundle, true, lister()), allowed);
    EXPECT_EQ(tree->switchAttempts, 1);

    tree->available = false;
    EXPECT_EQ(automationStatus(*ax, chromeBundle, false, lister()), mustAsk);
}

TEST_F(BrowserTabsTreeTest, ASwitchThatCannotBeTurnedOnStillNeedsAsking) {
    tree->assistiveTechnologies = false;
    tree->switchFails = true;
    EXPECT_EQ(automationStatus(*ax, chromeBundle, true, lister()), mustAsk);
}

TEST_F(BrowserTabsTreeTest, ReadingTheFrontTab) {
    const auto read = [&](qint64 pid = 0) {
        return readFrontTab(*ax, chromeBundle, pid, lister());
    };

    // The lowest process of the program owns the window; the address comes as the browser
    // gave it.
    EXPECT_EQ(read(), TabCheck::of({false, QStringLiteral("https://www.example.com/docs/?q=1"),
                                    QStringLiteral("Example Domain")}));
    EXPECT_EQ(read(chromeProcessId).kind, CheckKind::tab);
    EXPECT_EQ(read(chromeProcessId + 3).kind, CheckKind::unknown) << "no window of that process";

    FakeAccessibilityTree::set(window, Attribute::Title,
                               QStringLiteral("New Tab - Google Chrome (Incognito)"));
    EXPECT_EQ(read(), TabCheck::of({true, {}, {}})) << "nothing of a private window is read";

    FakeAccessibilityTree::set(window, Attribute::Title, QStringLiteral("Google Chrome"));
    FakeAccessibilityTree::set(page, Attribute::URL, QString());
    EXPECT_EQ(read().kind, CheckKind::unknown);

    tree->assistiveTechnologies = false;
    EXPECT_EQ(read().kind, CheckKind::needsPermission);
    EXPECT_EQ(tree->switchAttempts, 0) << "reading never turns the switch on";
    tree->available = false;
    EXPECT_EQ(read().kind, CheckKind::needsPermission);

    running.clear();
    EXPECT_EQ(read().kind, CheckKind::unknown);
}

// The routine watcher reads a tab about a second after a click; by then the user may have
// left the browser, or brought up one of its other windows.
TEST_F(BrowserTabsTreeTest, ATabThatCannotBeReadIsToldOncePerProcessWhileItsBrowserIsInFront) {
    QStringList told;
    std::optional<BrowserPage::FrontWindow> front =
        BrowserPage::FrontWindow{chromeProcessId, chromePath, true};
    BrowserPage::UnreadableNotice notice([&](const QString& sentence) { told << sentence; },
                                         [&] { return front; });
    const auto read = [&](qint64 pid) {
        return readFrontTab(*ax, chromeBundle, pid, lister(), &notice);
    };
    const QString sentence = BrowserPage::unreadableSentence(chromePath, true);

    EXPECT_EQ(read(chromeProcessId).kind, CheckKind::tab);
    EXPECT_TRUE(told.isEmpty());

    // Private: its page is there, only not read.
    FakeAccessibilityTree::set(window, Attribute::Title,
                               QStringLiteral("New Tab - Google Chrome (Incognito)"));
    EXPECT_EQ(read(chromeProcessId).kind, CheckKind::tab);
    EXPECT_TRUE(told.isEmpty());

    // An empty frame, once the user has gone to another application, and while a dialog of
    // the browser is in front.
    FakeAccessibilityTree::set(window, Attribute::Title, QStringLiteral("Google Chrome"));
    window->children.clear();
    front = BrowserPage::FrontWindow{77, QStringLiteral("/usr/bin/bash"), true};
    EXPECT_EQ(read(chromeProcessId).kind, CheckKind::unknown);
    front = BrowserPage::FrontWindow{chromeProcessId, chromePath, false};
    EXPECT_EQ(read(chromeProcessId).kind, CheckKind::unknown);
    EXPECT_TRUE(told.isEmpty());

    // With its window of pages in front, read again and again.
    front = BrowserPage::FrontWindow{chromeProcessId, chromePath, true};
    EXPECT_EQ(read(chromeProcessId).kind, CheckKind::unknown);
    EXPECT_EQ(read(chromeProcessId).kind, CheckKind::unknown);
    EXPECT_EQ(told, QStringList{sentence});

    // Another process of it, not on the bus.
    front = BrowserPage::FrontWindow{chromeProcessId + 3, chromePath, true};
    EXPECT_EQ(read(chromeProcessId + 3).kind, CheckKind::unknown);
    EXPECT_EQ(told, (QStringList{sentence, sentence}));

    // The switch off: the user is asked for it, not told to restart.
    tree->assistiveTechnologies = false;
    app->focusedWindow.reset();
    EXPECT_EQ(read(0).kind, CheckKind::needsPermission);
    EXPECT_EQ(told.size(), 2);
}

QCoro::Task<void> readInto(std::shared_ptr<AX> ax, ProgramLister programs,
                           std::shared_ptr<std::optional<TabCheck>> out) {
    // Named arguments: GCC 12 destroys temporaries of a co_await expression twice.
    QString bundle = chromeBundle;
    QCoro::Task<TabCheck> reading = frontTab(ax, bundle, 0, programs);
    const TabCheck check = co_await std::move(reading);
    *out = check;
}

TEST_F(BrowserTabsTreeTest, TheAsyncReadRunsOffTheMainThread) {
    auto result = std::make_shared<std::optional<TabCheck>>();
    auto task = readInto(ax, lister(), result);
    ASSERT_TRUE(test::waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ((*result)->kind, CheckKind::tab);
    EXPECT_EQ(tree->readsOnMainThread, 0);
}

TEST(BrowserTabsTest, ThisProcessHasAProgramName) {
    const auto own = programOf(QCoreApplication::applicationPid());
    ASSERT_TRUE(own);
    EXPECT_EQ(*own, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_FALSE(programOf(0));
    bool found = false;
    for (const Program& program : runningPrograms())
        found = found || program.pid == QCoreApplication::applicationPid();
    EXPECT_TRUE(found);
}

TEST(BrowserTabsTest, AProgramReplacedWhileItRunsKeepsItsName) {
    // An update replaces the file of a running program (a browser upgraded by the package
    // manager while it stays open): /proc then reads "/path/chromium (deleted)", which must
    // still be the program "chromium", for every reader of the process list.
    test::ProgramFolder programs;
    QProcess child;
    child.start(programs.copyOfSleep(QStringLiteral("chromium")), {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted(10000));
    const QString path = programs.pathOf(QStringLiteral("chromium"));
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(child.processId()))
                    .symLinkTarget()
                    .endsWith(QStringLiteral(" (deleted)")));
    EXPECT_EQ(programOf(child.processId()), QStringLiteral("chromium"));
    EXPECT_EQ(ProgramProcesses::executableOf(child.processId()), path);

    bool listed = false;
    for (const Program& program : runningPrograms())
        if (program.pid == child.processId()) listed = program.executable == path;
    EXPECT_TRUE(listed) << "the process list names the file the program was started from";
    test::killLeftOver({&child});
}
