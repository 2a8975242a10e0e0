// Reading the front browser page over an in-memory accessibility tree: the web area around the
// focus (the outer of nested ones) or found from the window, the address and the title, private
// windows, and which front applications are read at all.
#include "knowledge/BrowserPage.h"

#include "base/AppPaths.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibilityTree.h"
#include "support/LogFolder.h"
#include "support/NamedProcess.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

using namespace ixo;
using Attribute = AccessibilityBackend::Attribute;
using test::FakeAccessibilityTree;
using NodePtr = FakeAccessibilityTree::NodePtr;
using Page = BrowserPage::Page;

namespace {

const QString webArea = QStringLiteral("AXWebArea");
const QString group = QStringLiteral("AXGroup");
const QString button = QStringLiteral("AXButton");
constexpr qint64 browserPid = 4242;

QCoro::Task<void> storeResult(QCoro::Task<std::optional<Page>> task,
                              std::shared_ptr<std::optional<std::optional<Page>>> out) {
    *out = co_await std::move(task);
}

QCoro::Task<void> storeReading(QCoro::Task<BrowserPage::Reading> task,
                               std::shared_ptr<std::optional<BrowserPage::Reading>> out) {
    *out = co_await std::move(task);
}

// Runs front() to its end: the accessibility thread hands its result over through the event
// loop.
std::optional<Page> settleFront(std::shared_ptr<AX> ax) {
    auto out = std::make_shared<std::optional<std::optional<Page>>>();
    auto running = storeResult(BrowserPage::front(ax), out);
    EXPECT_TRUE(test::waitUntil([&] { return out->has_value(); }, 10000));
    return out->value_or(std::nullopt);
}

// A browser window showing a report, with an embedded frame (a second web area) inside the
// page and the keyboard focus on a button inside that frame.
class BrowserPageTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        tree = std::make_shared<FakeAccessibilityTree>();
        ax = std::make_shared<AX>(tree);
        app = tree->addApplication(QStringLiteral("Chromium"), browserPid,
                                   QStringLiteral("/usr/lib/chromium/chromium"));
        window = tree->add(app, QStringLiteral("AXWindow"),
                           QStringLiteral("Quarterly sales - Chromium"));
        app->focusedWindow = window;
        tree->add(window, QStringLiteral("AXToolbar"), QStringLiteral("Navigation"));
        const NodePtr content = tree->add(window, group);
        outer = tree->add(content, webArea);
        FakeAccessibilityTree::set(outer, Attribute::URL,
                                   QStringLiteral("https://app.example.com/reports/q3"));
        const NodePtr section = tree->add(outer, group);
        inner = tree->add(section, webArea, QStringLiteral("Advertisement"));
        FakeAccessibilityTree::set(inner, Attribute::URL,
                                   QStringLiteral("https://ads.example.net/frame"));
        focusedButton = tree->add(tree->add(inner, group), button, QStringLiteral("Close"));
        tree->focused = focusedButton;
        tree->front = app;
    }
    void TearDown() override { tree->drain(); }

    test::LogFolder folder;
    std::shared_ptr<FakeAccessibilityTree> tree;
    std::shared_ptr<AX> ax;
    NodePtr app, window, outer, inner, focusedButton;
};

} // namespace

TEST_F(BrowserPageTest, TheOuterOfTwoNestedWebAreasIsReportedWithTheWindowTitle) {
    const auto page = BrowserPage::read(*ax, browserPid, QStringLiteral("Chromium"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, QStringLiteral("https://app.example.com/reports/q3"));
    EXPECT_EQ(page->title, QStringLiteral("Quarterly sales"));

    // A title of the web area itself wins over the window's.
    FakeAccessibilityTree::set(outer, Attribute::Title, QStringLiteral("Q3 report"));
    EXPECT_EQ(
        BrowserPage::read(*ax, browserPid, QStringLiteral("Chromium")),
        (Page{QStringLiteral("https://app.example.com/reports/q3"), QStringLiteral("Q3 report")}));
}

TEST_F(BrowserPageTest, TheTitleFallsBackToTheWindowTitleLessTheBrowserName) {
    const struct {
        const char* windowTitle;
        const char* appName;
        const char* title;
    } cases[] = {
        {"Quarterly sales - Chromium", "Chromium", "Quarterly sales"},
        {"Quarterly sales - Chromium", "", "Quarterly sales - Chromium"},
        {"Quarterly sales - Chromium", "Firefox", "Quarterly sales - Chromium"},
        // The first occurrence counts: a page title may hold the name too.
        {"A - B - Chromium tips - Chromium", "Chromium", "A - B"},
        {"", "Chromium", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windowTitle);
        if (*c.windowTitle) {
            FakeAccessibilityTree::set(window, Attribute::Title, QString::fromUtf8(c.windowTitle));
        } else {
            // An untitled Chromium or Firefox window can't be checked for private browsing, since
            // both mark private windows in their titles, and is not read at all; a browser that
            // runs its private windows as processes of their own is.
            window->values.erase(Attribute::Title);
            app->executable = QStringLiteral("/usr/bin/epiphany");
        }
        const auto page = BrowserPage::read(*ax, browserPid, QString::fromUtf8(c.appName));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->title, QString::fromUtf8(c.title));
    }
}

TEST_F(BrowserPageTest, WithoutFocusInThePageTheWindowIsSearchedBreadthFirst) {
    tree->focused = nullptr;
    EXPECT_EQ(BrowserPage::read(*ax, browserPid, QStringLiteral("Chromium"))->url,
              QStringLiteral("https://app.example.com/reports/q3"));

    // window, toolbar, group, then the outer web area: the fourth element taken.
    EXPECT_EQ(BrowserPage::webArea(*ax, window, 4), outer);
    EXPECT_EQ(BrowserPage::webArea(*ax, window, 3), nullptr);
    EXPECT_EQ(BrowserPage::webArea(*ax, window, 0), nullptr);
    EXPECT_EQ(BrowserPage::webArea(*ax, nullptr, 600), nullptr);
}

TEST_F(BrowserPageTest, TheFrontTabsPageIsFoundNotAPageOfATabBehindIt) {
    // Firefox keeps each tab's page in the window's tree, the tabs behind the front one first
    // when they come before it, off screen; the focus is in the toolbar.
    tree->focused = nullptr;
    const NodePtr behind = tree->add(window, webArea, QStringLiteral("Mail"));
    FakeAccessibilityTree::set(behind, Attribute::URL, QStringLiteral("https://mail.example.com/"));
    const NodePtr content = tree->add(window, group);
    const NodePtr shown = tree->add(content, webArea, QStringLiteral("Bank"));
    FakeAccessibilityTree::set(shown, Attribute::URL, QStringLiteral("https://bank.example.com/"));
    window->children.erase(window->children.begin() + 1); // the report's page goes
    const struct {
        std::optional<qint64> behindShowing;
        std::optional<qint64> shownShowing;
        NodePtr found;
    } cases[] = {
        {0, 1, shown},
        // What can't be read is taken as on screen: the first page as before.
        {std::nullopt, std::nullopt, behind},
        {std::nullopt, 1, behind},
        {1, 0, behind},
        {0, 0, nullptr},
    };
    for (const auto& c : cases) {
        for (const auto& [node, value] :
             {std::pair{behind, c.behindShowing}, std::pair{shown, c.shownShowing}}) {
            node->values.erase(Attribute::Showing);
            if (value) FakeAccessibilityTree::set(node, Attribute::Showing, *value);
        }
        EXPECT_EQ(BrowserPage::webArea(*ax, window, 600), c.found)
            << c.behindShowing.value_or(-1) << " " << c.shownShowing.value_or(-1);
    }
    FakeAccessibilityTree::set(behind, Attribute::Showing, qint64(0));
    FakeAccessibilityTree::set(shown, Attribute::Showing, qint64(1));
    EXPECT_EQ(BrowserPage::read(*ax, browserPid, QStringLiteral("Firefox")),
              (Page{QStringLiteral("https://bank.example.com/"), QStringLiteral("Bank")}));
}

TEST_F(BrowserPageTest, TheClimbFromTheFocusLooksAtFortyElementsAtMost) {
    // The focus deep inside the page: the web area is the 40th element met, then the 41st.
    for (const int groups : {38, 39}) {
        SCOPED_TRACE(groups);
        NodePtr parent = outer;
        for (int i = 0; i < groups; ++i)
            parent = tree->add(parent, group);
        tree->focused = tree->add(parent, button, QStringLiteral("Deep"));
        const AX::Element found = BrowserPage::focusedWebArea(*ax, app);
        EXPECT_EQ(found, groups == 38 ? AX::Element(outer) : AX::Element());
    }
    // read() then finds the page from the window instead.
    EXPECT_EQ(BrowserPage::read(*ax, browserPid, QStringLiteral("Chromium"))->url,
              QStringLiteral("https://app.example.com/reports/q3"));

    // A focus outside any web area (the address bar) finds none by climbing.
    tree->focused = tree->add(window->children[0], QStringLiteral("AXTextField"));
    EXPECT_EQ(BrowserPage::focusedWebArea(*ax, app), nullptr);
    // Elements whose role cannot be read are climbed through.
    tree->focused = focusedButton;
    inner->children[0]->values.erase(Attribute::Role);
    EXPECT_EQ(BrowserPage::focusedWebArea(*ax, app), outer);
}

TEST_F(BrowserPageTest, MissingPiecesAndPrivateWindowsGiveNothing) {
    EXPECT_FALSE(BrowserPage::read(*ax, browserPid + 1, QStringLiteral("Chromium")));

    FakeAccessibilityTree::set(window, Attribute::Title,
                               QStringLiteral("Quarterly sales - Chromium (Incognito)"));
    EXPECT_FALSE(BrowserPage::read(*ax, browserPid, QStringLiteral("Chromium")));
    // Nor a window whose name can't be read: Chromium marks a private one there alone.
    window->values.erase(Attribute::Title);
    EXPECT_FALSE(BrowserPage::read(*ax, browserPid, QStringLiteral("Chromium")));
    FakeAccessibilityTree::set(window, Attribute::Title,
                               QStringLiteral("Quarterly sales - Chromium"));

    outer->values.erase(Attribute::URL);
    EXPECT_FALSE(BrowserPage::read(*ax, browserPid, QStringLiteral("Chromium")))
        << "the outer area has no address: the inner one's is not taken instead";
    FakeAccessibilityTree::set(outer, Attribute::URL, QStringLiteral("reports/q3"));
    EXPECT_FALSE(BrowserPage::read(*ax, browserPid, QStringLiteral("Chromium"))) << "not absolute";

    app->focusedWindow.reset();
    EXPECT_FALSE(BrowserPage::read(*ax, browserPid, QStringLiteral("Chromium")));
}

// The front page reading that places and taught workflows learn from: a private window in
// any language is never read, nor one that only its accessible name (Chromium) or its process
// (Epiphany's incognito windows) tells, while the same window otherwise is.
TEST_F(BrowserPageTest, PrivateWindowsAreNeverReadWhateverTellsThem) {
    test::NamedProcess incognito(QStringLiteral("epiphany"), {QStringLiteral("--incognito-mode")});
    test::NamedProcess ordinary(QStringLiteral("epiphany"), {QStringLiteral("--new-window")});
    const auto epiphanyWith = [&](qint64 pid) {
        const NodePtr web =
            tree->addApplication(QStringLiteral("Web"), pid, QStringLiteral("/usr/bin/epiphany"));
        const NodePtr frame =
            tree->add(web, QStringLiteral("AXWindow"), QStringLiteral("Bank statement"));
        web->focusedWindow = frame;
        const NodePtr area = tree->add(frame, webArea);
        FakeAccessibilityTree::set(area, Attribute::URL,
                                   QStringLiteral("https://bank.example.com/statement"));
        tree->focused = nullptr;
        tree->front = web;
    };
    EXPECT_TRUE(settleFront(ax)) << "an ordinary window is read";

    for (const char* title : {"Konto \u2014 Mozilla Firefox Privater Modus",
                              "Compte \u2014 Navigation priv\u00e9e de Mozilla Firefox",
                              "Quarterly sales - Chromium (anonym)",
                              "Quarterly sales - Google Chrome\uff08\u65e0\u75d5\uff09"}) {
        FakeAccessibilityTree::set(window, Attribute::Title, QString::fromUtf8(title));
        EXPECT_EQ(settleFront(ax), std::nullopt) << title;
        EXPECT_EQ(BrowserPage::read(*ax, browserPid, QStringLiteral("Chromium")), std::nullopt)
            << title;
    }

    epiphanyWith(ordinary.pid());
    EXPECT_EQ(settleFront(ax), (Page{QStringLiteral("https://bank.example.com/statement"),
                                     QStringLiteral("Bank statement")}));
    epiphanyWith(incognito.pid());
    EXPECT_EQ(settleFront(ax), std::nullopt) << "an incognito process's window says nothing else";
}

TEST_F(BrowserPageTest, FrontReadsOnlyAKnownBrowserAndSwitchesItsPagesOn) {
    const auto page = settleFront(ax);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, QStringLiteral("https://app.example.com/reports/q3"));
    EXPECT_EQ(page->title, QStringLiteral("Quarterly sales"));
    EXPECT_TRUE(tree->assistiveTechnologies) << "the browser builds its page tree only then";
    EXPECT_EQ(tree->readsOnMainThread, 0);

    // An application that is not a browser is not read, even with a web area in front.
    const NodePtr mail = tree->addApplication(QStringLiteral("Mail"), 5151,
                                              QStringLiteral("/usr/lib/electron-mail/mail"));
    const NodePtr mailWindow = tree->add(mail, QStringLiteral("AXWindow"), QStringLiteral("Inbox"));
    mail->focusedWindow = mailWindow;
    FakeAccessibilityTree::set(tree->add(mailWindow, webArea), Attribute::URL,
                               QStringLiteral("https://mail.example.com/inbox"));
    tree->front = mail;
    tree->focused = nullptr;
    EXPECT_FALSE(settleFront(ax));

    tree->front = nullptr;
    EXPECT_FALSE(settleFront(ax));
}

namespace {

// What an UnreadableNotice told, from whichever thread it checked on.
struct Told {
    std::mutex mutex;
    QStringList sentences;

    BrowserPage::UnreadableNotice::Tell tell() {
        return [this](const QString& sentence) {
            std::lock_guard lock(mutex);
            sentences << sentence;
        };
    }
    QStringList taken() {
        std::lock_guard lock(mutex);
        return sentences;
    }
};

// The desktop's window in front as a test sets it: `next` answers the coming looks in turn,
// then `steady` every one after.
struct FrontWindows {
    std::mutex mutex;
    std::optional<BrowserPage::FrontWindow> steady;
    std::deque<std::optional<BrowserPage::FrontWindow>> next;
    int looks = 0;

    void set(std::optional<BrowserPage::FrontWindow> window) {
        std::lock_guard lock(mutex);
        steady = std::move(window);
    }
    BrowserPage::FrontWindowReader reader() {
        return [this] {
            std::lock_guard lock(mutex);
            ++looks;
            if (next.empty()) return steady;
            auto window = next.front();
            next.pop_front();
            return window;
        };
    }
};

// Windows as the real browsers show them on X11: a window of pages has the role "browser" and
// the normal type; Firefox's Library has the role "Organizer"; a dialog is transient.
BrowserPage::FrontWindow pagesOf(qint64 pid, const char* executable) {
    return {pid, QString::fromUtf8(executable), true};
}
BrowserPage::FrontWindow otherWindowOf(qint64 pid, const char* executable) {
    return {pid, QString::fromUtf8(executable), false};
}
constexpr qint64 chromiumPid = 6001;
constexpr qint64 firefoxPid = 7002;
const char* const chromiumProgram = "/usr/lib/chromium/chromium";
const char* const firefoxProgram = "/usr/lib/firefox-esr/firefox-esr";

} // namespace

TEST(BrowserPageAdvice, EachBrowserIsToldWhatHelpsItByItsShortName) {
    const struct {
        const char* program;
        bool switchOn;
        const char* sentence;
    } cases[] = {
        // The Chromium family shows its pages only when started with the option.
        {"/usr/lib/chromium/chromium", true,
         "Ixo can't read the pages in Chromium. Quit Chromium and start it again with the "
         "option --force-renderer-accessibility."},
        {"google-chrome", true,
         "Ixo can't read the pages in Chrome. Quit Chrome and start it again with the option "
         "--force-renderer-accessibility."},
        // Any other browser after a restart, once the switch is on.
        {"/usr/lib/firefox-esr/firefox-esr", true,
         "Ixo can't read the pages in Firefox ESR. Restart Firefox ESR so that Ixo can read "
         "them."},
        {"/usr/lib/firefox-esr/firefox-esr (deleted)", true,
         "Ixo can't read the pages in Firefox ESR. Restart Firefox ESR so that Ixo can read "
         "them."},
        // With the switch off no restart helps: the switch does.
        {"/usr/lib/firefox-esr/firefox-esr", false,
         "Ixo can't read the pages in Firefox ESR while the desktop's assistive technologies "
         "are off. Turn them on in the desktop's Accessibility settings."},
        {"/usr/lib/chromium/chromium", false,
         "Ixo can't read the pages in Chromium while the desktop's assistive technologies are "
         "off. Turn them on in the desktop's Accessibility settings."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BrowserPage::unreadableSentence(QString::fromUtf8(c.program), c.switchOn),
                  QString::fromUtf8(c.sentence))
            << c.program << ' ' << c.switchOn;
}

// The notice is true when it comes: the browser is in front, with one of its windows of pages
// (not its Library or a dialog), and none of its pages can be read.
class UnreadableNoticeTest : public BrowserPageTest {
public:
    void SetUp() override {
        BrowserPageTest::SetUp();
        tree->assistiveTechnologies = true;
        // Chromium started normally: on the bus, its window an empty frame.
        const NodePtr frame = tree->addApplication(QStringLiteral("Chromium"), chromiumPid,
                                                   QString::fromUtf8(chromiumProgram));
        frame->focusedWindow =
            tree->add(frame, QStringLiteral("AXWindow"), QStringLiteral("Chromium"));
        tree->add(frame->focusedWindow.lock(), group);
        // Firefox ESR (pid firefoxPid) started before the switch: not on the bus at all.
    }

    Told told;
    FrontWindows fronts;
    BrowserPage::UnreadableNotice notice{told.tell(), fronts.reader()};
    const QString chromium =
        BrowserPage::unreadableSentence(QString::fromUtf8(chromiumProgram), true);
    const QString firefox =
        BrowserPage::unreadableSentence(QString::fromUtf8(firefoxProgram), true);
};

TEST_F(UnreadableNoticeTest, OnlyABrowserInFrontWithAWindowOfPagesIsToldOncePerProcess) {
    struct Case {
        const char* what;
        std::optional<BrowserPage::FrontWindow> front;
        qint64 asked; // 0: whichever browser is in front
        std::optional<QString> sentence;
        QStringList toldSoFar;
    };
    const Case cases[] = {
        {"the user left Firefox before the check",
         pagesOf(9100, "/usr/bin/mousepad"),
         firefoxPid,
         std::nullopt,
         {}},
        {"the user left Firefox for Chromium before the check",
         pagesOf(chromiumPid, chromiumProgram),
         firefoxPid,
         std::nullopt,
         {}},
        {"Firefox's Library in front",
         otherWindowOf(firefoxPid, firefoxProgram),
         firefoxPid,
         std::nullopt,
         {}},
        {"Firefox's Library in front, whichever is asked",
         otherWindowOf(firefoxPid, firefoxProgram),
         0,
         std::nullopt,
         {}},
        {"no window in front", std::nullopt, 0, std::nullopt, {}},
        {"a program that is no browser", pagesOf(9100, "/usr/bin/mousepad"), 0, std::nullopt, {}},
        {"Firefox in front, off the bus",
         pagesOf(firefoxPid, firefoxProgram),
         firefoxPid,
         firefox,
         {firefox}},
        {"asked again: the same answer, told once",
         pagesOf(firefoxPid, firefoxProgram),
         0,
         firefox,
         {firefox}},
        {"Chromium in front, on the bus without a page",
         pagesOf(chromiumPid, chromiumProgram),
         chromiumPid,
         chromium,
         {firefox, chromium}},
        {"a browser whose page shows",
         pagesOf(browserPid, chromiumProgram),
         browserPid,
         std::nullopt,
         {firefox, chromium}},
    };
    for (const Case& c : cases) {
        fronts.set(c.front);
        EXPECT_EQ(notice.check(*ax, c.asked), c.sentence) << c.what;
        EXPECT_EQ(told.taken(), c.toldSoFar) << c.what;
    }
}

TEST_F(UnreadableNoticeTest, NothingIsToldOfABrowserThatLeftTheFrontWhileItsPagesWereSought) {
    // In front when the check starts; another application by the time it would tell.
    fronts.next = {pagesOf(firefoxPid, firefoxProgram), pagesOf(9100, "/usr/bin/mousepad")};
    EXPECT_EQ(notice.check(*ax, firefoxPid), std::nullopt);
    // Its Library came to the front meanwhile.
    fronts.next = {pagesOf(firefoxPid, firefoxProgram), otherWindowOf(firefoxPid, firefoxProgram)};
    EXPECT_EQ(notice.check(*ax, firefoxPid), std::nullopt);
    EXPECT_TRUE(told.taken().isEmpty());

    // Still there when it tells.
    fronts.set(pagesOf(firefoxPid, firefoxProgram));
    EXPECT_EQ(notice.check(*ax, firefoxPid), firefox);
    EXPECT_EQ(told.taken(), QStringList{firefox});
}

TEST_F(UnreadableNoticeTest, WithTheSwitchOffTheSwitchIsAskedForNotARestart) {
    tree->assistiveTechnologies = false;
    fronts.set(pagesOf(firefoxPid, firefoxProgram));
    // A switch that can be turned on is, and the browser gets until the next read.
    EXPECT_EQ(notice.check(*ax, firefoxPid), std::nullopt);
    EXPECT_TRUE(tree->assistiveTechnologies);
    EXPECT_TRUE(told.taken().isEmpty());
    EXPECT_EQ(notice.check(*ax, firefoxPid), firefox);

    // One that can't: the user is told of the switch, and of the browser's own cure once the
    // switch is on.
    tree->assistiveTechnologies = false;
    tree->switchFails = true;
    fronts.set(pagesOf(chromiumPid, chromiumProgram));
    const QString switchOff =
        BrowserPage::unreadableSentence(QString::fromUtf8(chromiumProgram), false);
    EXPECT_EQ(notice.check(*ax, chromiumPid), switchOff);
    EXPECT_EQ(notice.check(*ax, chromiumPid), switchOff);
    tree->assistiveTechnologies = true;
    EXPECT_EQ(notice.check(*ax, chromiumPid), chromium);
    EXPECT_EQ(told.taken(), (QStringList{firefox, switchOff, chromium}));
}

TEST_F(BrowserPageTest, LookTellsOfAnUnreadableBrowserFromItsSecondReadOn) {
    // Chromium in front shows an empty frame: the web area is gone.
    tree->focused = nullptr;
    window->children.clear();
    Told told;
    FrontWindows fronts;
    fronts.set(pagesOf(browserPid, chromiumProgram));
    const auto notice =
        std::make_shared<BrowserPage::UnreadableNotice>(told.tell(), fronts.reader());
    const auto read = [&] {
        auto out = std::make_shared<std::optional<BrowserPage::Reading>>();
        auto running = storeReading(BrowserPage::look(ax, notice), out);
        EXPECT_TRUE(test::waitUntil([&] { return out->has_value(); }, 10000));
        return out->value_or(BrowserPage::Reading{});
    };
    const QString sentence =
        BrowserPage::unreadableSentence(QString::fromUtf8(chromiumProgram), true);

    // The read that turns the switch on leaves the browser time to build its pages.
    BrowserPage::Reading first = read();
    EXPECT_FALSE(first.page);
    EXPECT_EQ(first.unreadable, QString());
    EXPECT_TRUE(tree->assistiveTechnologies);
    EXPECT_TRUE(told.taken().isEmpty());
    EXPECT_EQ(read().unreadable, sentence);
    EXPECT_EQ(read().unreadable, sentence);
    EXPECT_EQ(told.taken(), QStringList{sentence});
    EXPECT_EQ(tree->readsOnMainThread, 0);

    // A browser that is not on the bus is never the service's front application: the
    // desktop's window in front tells of it.
    tree->front = nullptr;
    fronts.set(pagesOf(firefoxPid, firefoxProgram));
    const QString firefox =
        BrowserPage::unreadableSentence(QString::fromUtf8(firefoxProgram), true);
    EXPECT_EQ(read().unreadable, firefox);
    EXPECT_EQ(told.taken(), (QStringList{sentence, firefox}));

    // A private window shows a page, which is not read: nothing to tell of it.
    const NodePtr other = tree->addApplication(QStringLiteral("Chromium"), browserPid + 1,
                                               QString::fromUtf8(chromiumProgram));
    other->focusedWindow = tree->add(other, QStringLiteral("AXWindow"),
                                     QStringLiteral("New Tab - Chromium (Incognito)"));
    FakeAccessibilityTree::set(tree->add(other->focusedWindow.lock(), webArea), Attribute::URL,
                               QStringLiteral("https://example.com/"));
    tree->front = other;
    fronts.set(pagesOf(browserPid + 1, chromiumProgram));
    EXPECT_FALSE(read().page);
    EXPECT_EQ(read().unreadable, QString());
    EXPECT_EQ(told.taken().size(), 2);
}
