// Reading the front browser page over an in-memory accessibility tree: the web area around the
// focus (the outer of nested ones) or found from the window, the address and the title, private
// windows, and which front applications are read at all.
#include "knowledge/BrowserPage.h"

#include "base/AppPaths.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibilityTree.h"
#include "support/NamedProcess.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

    QTemporaryDir folder;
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
            // An untitled Chromium window can't be checked for private browsing and is not read
            // at all; a browser that marks private windows elsewhere is.
            window->values.erase(Attribute::Title);
            app->executable = QStringLiteral("/usr/lib/firefox-esr/firefox-esr");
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

} // namespace

TEST_F(BrowserPageTest, ABrowserThatShowsNoPagesIsToldOncePerProcess) {
    tree->assistiveTechnologies = true;
    // Chromium started normally: on the bus, its window an empty frame.
    const NodePtr frame = tree->addApplication(QStringLiteral("Chromium"), 6001,
                                               QStringLiteral("/usr/lib/chromium/chromium"));
    frame->focusedWindow = tree->add(frame, QStringLiteral("AXWindow"), QStringLiteral("Chromium"));
    tree->add(frame->focusedWindow.lock(), group);
    const QString chromium = BrowserPage::restartSentence(QStringLiteral("Chromium"), true);
    const QString firefox = BrowserPage::restartSentence(QStringLiteral("Firefox"), false);
    EXPECT_TRUE(chromium.contains(QStringLiteral("--force-renderer-accessibility")));
    EXPECT_FALSE(firefox.contains(QStringLiteral("--force-renderer-accessibility")));

    Told told;
    BrowserPage::UnreadableNotice notice(told.tell());
    struct Case {
        qint64 pid;
        QString browser;
        bool chromiumFamily;
        std::optional<QString> sentence;
        QStringList toldSoFar;
    };
    const Case cases[] = {
        {6001, QStringLiteral("Chromium"), true, chromium, {chromium}},
        // Asked again: the same answer, nothing told again.
        {6001, QStringLiteral("Chromium"), true, chromium, {chromium}},
        // Started before the switch: not on the bus at all.
        {7002, QStringLiteral("Firefox"), false, firefox, {chromium, firefox}},
        {7002, QStringLiteral("Firefox"), false, firefox, {chromium, firefox}},
        // The fixture's browser shows its page.
        {browserPid, QStringLiteral("Chromium"), true, std::nullopt, {chromium, firefox}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(notice.check(*ax, c.pid, c.browser, c.chromiumFamily), c.sentence) << c.pid;
        EXPECT_EQ(told.taken(), c.toldSoFar) << c.pid;
    }

    // With the switch off no browser can show its pages: a restart is not the cure.
    tree->assistiveTechnologies = false;
    BrowserPage::UnreadableNotice switchedOff(told.tell());
    EXPECT_EQ(switchedOff.check(*ax, 7002, QStringLiteral("Firefox"), false), std::nullopt);
    EXPECT_EQ(told.taken().size(), 2);
}

TEST_F(BrowserPageTest, FrontTellsOfAnUnreadableBrowserFromItsSecondReadOn) {
    // Chromium in front shows an empty frame: the web area is gone.
    tree->focused = nullptr;
    window->children.clear();
    Told told;
    const auto notice = std::make_shared<BrowserPage::UnreadableNotice>(told.tell());
    const auto read = [&] {
        auto out = std::make_shared<std::optional<std::optional<Page>>>();
        auto running = storeResult(BrowserPage::front(ax, notice), out);
        EXPECT_TRUE(test::waitUntil([&] { return out->has_value(); }, 10000));
        return out->value_or(std::nullopt);
    };

    // The read that turns the switch on leaves the browser time to build its pages.
    EXPECT_FALSE(read());
    EXPECT_TRUE(tree->assistiveTechnologies);
    EXPECT_TRUE(told.taken().isEmpty());
    EXPECT_FALSE(read());
    EXPECT_FALSE(read());
    EXPECT_EQ(told.taken(),
              QStringList{BrowserPage::restartSentence(QStringLiteral("Chromium"), true)});
    EXPECT_EQ(tree->readsOnMainThread, 0);

    // A private window shows a page, which is not read: nothing to tell of it.
    const NodePtr other = tree->addApplication(QStringLiteral("Chromium"), browserPid + 1,
                                               QStringLiteral("/usr/lib/chromium/chromium"));
    other->focusedWindow = tree->add(other, QStringLiteral("AXWindow"),
                                     QStringLiteral("New Tab - Chromium (Incognito)"));
    FakeAccessibilityTree::set(tree->add(other->focusedWindow.lock(), webArea), Attribute::URL,
                               QStringLiteral("https://example.com/"));
    tree->front = other;
    EXPECT_FALSE(read());
    EXPECT_FALSE(read());
    EXPECT_EQ(told.taken().size(), 1);
}
