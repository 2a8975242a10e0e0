// The practice requests and their on-screen checks: the rules over what a look saw, the look
// itself over an in-memory accessibility tree and a front window of the test's own, the checks
// that never wait for a hung application, and the default browser's name as GIO reads the
// user's mimeapps.list.
#include "tour/Errands.h"

#include "knowledge/BrowserPage.h"
#include "platform/KnownBrowsers.h"
#include "support/EventLoop.h"
#include "support/FakeAccessibilityTree.h"
#include "support/NamedProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

using namespace ixo;
using Attribute = AccessibilityBackend::Attribute;
using test::FakeAccessibilityTree;
using NodePtr = FakeAccessibilityTree::NodePtr;
using FrontPage = Errands::FrontPage;
using Look = Errands::Look;
using Seen = Onboarding::ErrandSeen;

namespace {

constexpr qint64 browserPid = 5151;

Look pageLook(const char* url, const char* title) {
    Look look;
    FrontPage page;
    page.url = QString::fromUtf8(url);
    page.host = QUrl(page.url).host();
    page.title = QString::fromUtf8(title);
    look.page = page;
    return look;
}

ActiveWindow::Front window(const char* entryId, const char* title, qint64 pid = browserPid) {
    ActiveWindow::Front front;
    front.application = QStringLiteral("Some app");
    front.entryId = QString::fromUtf8(entryId);
    front.title = QString::fromUtf8(title);
    front.pid = pid;
    return front;
}

} // namespace

TEST(ErrandsTest, EachRequestCountsOnlyForWhatShowsItDone) {
    Look downloads;
    downloads.downloadsShown = true;
    const struct {
        const char* what;
        const char* id;
        Look look;
        bool done;
    } cases[] = {
        {"the site's home page", "web", pageLook("https://www.wikipedia.org/", "wikipedia"), true},
        {"a page of a subdomain", "web",
         pageLook("https://en.wikipedia.org/wiki/lasagne", "lasagne - wikipedia"), true},
        {"a host that merely ends alike", "web",
         pageLook("https://notwikipedia.org/", "not wikipedia"), false},
        {"a window titled with the site's name, page unread", "web", pageLook("", "wikipedia"),
         true},
        {"a title that only contains the name", "web", pageLook("", "wikipedia - search"), false},
        {"nothing in front", "web", Look{}, false},
        {"a recipe page by its address", "recipe",
         pageLook("https://cooking.example.com/classic-lasagna", "our best dish"), true},
        {"a recipe page by its title", "recipe",
         pageLook("https://cooking.example.com/r/123", "the lasagne of my grandmother"), true},
        {"search results, by host of any country", "recipe",
         pageLook("https://www.google.de/webhp?q=lasagne", "lasagne"), false},
        {"search results, by their address", "recipe",
         pageLook("https://recipes.example.com/search?q=lasagne", "lasagne recipes"), false},
        {"search results, by their title", "recipe",
         pageLook("https://recipes.example.com/find/lasagne", "lasagne - recipe search"), false},
        {"search results of a subdomain engine", "recipe",
         pageLook("https://search.brave.com/web/lasagne", "lasagne"), false},
        {"another dish", "recipe", pageLook("https://cooking.example.com/risotto", "risotto"),
         false},
        {"the file manager at Downloads", "downloads", downloads, true},
        {"a browser in front", "downloads", pageLook("https://www.wikipedia.org/", "wikipedia"),
         false},
        {"an id of no request", "laundry", downloads, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Errands::done(QString::fromUtf8(c.id), c.look), c.done) << c.what;
}

TEST(ErrandsTest, NamesAndTitlesAsTheDesktopWritesThem) {
    const struct {
        const char* entryName;
        const char* said;
    } names[] = {
        {"Google Chrome", "Chrome"},        {"Microsoft Edge", "Edge"},
        {"Firefox Web Browser", "Firefox"}, {"Chromium Web Browser", "Chromium"},
        {"Firefox ESR", "Firefox ESR"},     {"Brave Web Browser", "Brave"},
    };
    for (const auto& n : names)
        EXPECT_EQ(KnownBrowsers::shortName(QString::fromUtf8(n.entryName)),
                  QString::fromUtf8(n.said))
            << n.entryName;

    const QString folder = QStringLiteral("Downloads");
    const struct {
        const char* title;
        bool shows;
    } titles[] = {
        {"Downloads", true},
        {"Downloads \u2014 Dolphin", true},
        {"Downloads - File Manager", true},
        {"Downloads2", false},
        {"Old Downloads", false},
        {"Documents", false},
        {"", false},
    };
    for (const auto& t : titles)
        EXPECT_EQ(Errands::titleShowsFolder(QString::fromUtf8(t.title), folder), t.shows)
            << t.title;
    EXPECT_FALSE(Errands::titleShowsFolder(QStringLiteral("Downloads"), QString()));
}

class ErrandsLookTest : public ::testing::Test {
public:
    void SetUp() override {
        tree = std::make_shared<FakeAccessibilityTree>();
        ax = std::make_shared<AX>(tree);
        app = tree->addApplication(QStringLiteral("Firefox"), browserPid,
                                   QStringLiteral("/usr/lib/firefox-esr/firefox-esr"));
        browserWindow = tree->add(app, QStringLiteral("AXWindow"),
                                  QStringLiteral("Lasagne \u2014 Mozilla Firefox"));
        app->focusedWindow = browserWindow;
        const NodePtr content = tree->add(browserWindow, QStringLiteral("AXGroup"));
        page = tree->add(content, QStringLiteral("AXWebArea"), QStringLiteral("Lasagne"));
        FakeAccessibilityTree::set(page, Attribute::URL,
                                   QStringLiteral("https://En.Wikipedia.org/wiki/Lasagne"));
    }
    void TearDown() override { tree->drain(); }

    std::shared_ptr<FakeAccessibilityTree> tree;
    std::shared_ptr<AX> ax;
    NodePtr app, browserWindow, page;
};

TEST_F(ErrandsLookTest, TheFrontPageOfKnownBrowsersOnly) {
    const auto read = [&](const ActiveWindow::Front& front) {
        return Errands::frontPage(*ax, front);
    };
    const FrontPage wikipedia{QStringLiteral("https://en.wikipedia.org/wiki/lasagne"),
                              QStringLiteral("en.wikipedia.org"), QStringLiteral("lasagne")};
    EXPECT_EQ(read(window("firefox-esr.desktop", "Lasagne \u2014 Mozilla Firefox")), wikipedia);
    EXPECT_EQ(read(window("org.mozilla.firefox.desktop", "Lasagne \u2014 Mozilla Firefox")),
              wikipedia);

    // Not a browser we read, whatever its program.
    EXPECT_EQ(read(window("org.gnome.TextEditor.desktop", "Lasagne")), std::nullopt);
    EXPECT_EQ(read(window("", "Lasagne \u2014 Mozilla Firefox")), std::nullopt);
    // A private window: nothing at all, not even its title.
    EXPECT_EQ(
        read(window("firefox-esr.desktop", "Lasagne \u2014 Mozilla Firefox Private Browsing")),
        std::nullopt);

    // In another language too; and a window whose X title says nothing but whose accessible
    // name does (Chromium marks a private window there alone), not even by its X title.
    EXPECT_EQ(read(window("firefox-esr.desktop", "Lasagne \u2014 Mozilla Firefox Privater Modus")),
              std::nullopt);
    FakeAccessibilityTree::set(browserWindow, Attribute::Title,
                               QStringLiteral("Lasagne - Chromium (anonym)"));
    EXPECT_EQ(read(window("chromium.desktop", "Lasagne - Chromium")), std::nullopt);
    page->values.erase(Attribute::URL);
    EXPECT_EQ(read(window("chromium.desktop", "Lasagne - Chromium")), std::nullopt);
    FakeAccessibilityTree::set(browserWindow, Attribute::Title,
                               QStringLiteral("Lasagne \u2014 Mozilla Firefox"));

    // A page that cannot be read still counts by the window's title, less the browser's name.
    EXPECT_EQ(read(window("firefox-esr.desktop", "Wikipedia \u2014 Mozilla Firefox")),
              (FrontPage{{}, {}, QStringLiteral("wikipedia")}));
    // So does a browser the accessibility service does not know.
    EXPECT_EQ(read(window("google-chrome.desktop", "Wikipedia - Google Chrome", 999)),
              (FrontPage{{}, {}, QStringLiteral("wikipedia")}));
    // An address that does not parse leaves the page to its title too.
    FakeAccessibilityTree::set(page, Attribute::URL, QStringLiteral("http://[::1"));
    EXPECT_EQ(read(window("firefox-esr.desktop", "Wikipedia \u2014 Mozilla Firefox")),
              (FrontPage{{}, {}, QStringLiteral("wikipedia")}));
}

TEST_F(ErrandsLookTest, ABrowserWhosePageCannotBeReadIsToldOncePerProcessByItsShortName) {
    tree->assistiveTechnologies = true;
    // The programs of the windows' processes, as /proc shows them.
    const QHash<qint64, QString> programs{
        {browserPid, QStringLiteral("/usr/lib/firefox-esr/firefox-esr")},
        {998, QStringLiteral("/usr/lib/chromium/chromium")},
        {999, QStringLiteral("/opt/google/chrome/google-chrome")},
    };
    auto told = std::make_shared<QStringList>();
    auto current = std::make_shared<ActiveWindow::Front>();
    Errands::Desktop desktop;
    // The notice looks at the same window in front as the look, the way the desktop's reader
    // would.
    desktop.unreadableBrowsers = std::make_shared<BrowserPage::UnreadableNotice>(
        [told](const QString& sentence) { *told << sentence; },
        [current, programs]() -> std::optional<BrowserPage::FrontWindow> {
            return BrowserPage::FrontWindow{
                current->pid, programs.value(current->pid),
                KnownBrowsers::isPageWindow(current->role, current->normal)};
        });
    // `application`: the Name of the window's desktop entry.
    const auto look = [&](ActiveWindow::Front front, const char* application,
                          const char* role = "browser") {
        front.application = QString::fromUtf8(application);
        front.role = QString::fromUtf8(role);
        *current = front;
        desktop.front = [front] { return std::optional(front); };
        return Errands::look(*ax, desktop, {}, {});
    };
    const ActiveWindow::Front firefox = window("firefox-esr.desktop", "Lasagne \u2014 Firefox ESR");
    const QString firefoxSentence = BrowserPage::unreadableSentence(programs[browserPid], true);

    EXPECT_TRUE(look(firefox, "Firefox ESR").page->host == QStringLiteral("en.wikipedia.org"));
    EXPECT_TRUE(look(window("firefox-esr.desktop", "Lasagne \u2014 Firefox ESR Private Browsing"),
                     "Firefox ESR")
                    .page == std::nullopt);
    EXPECT_TRUE(told->isEmpty());

    // Started before the switch: not on the bus; the page counts by its title alone. Debian's
    // Chromium calls itself "Chromium Web Browser" in its desktop entry.
    const auto chrome =
        look(window("google-chrome.desktop", "Wikipedia - Google Chrome", 999), "Google Chrome");
    EXPECT_EQ(chrome.page, (FrontPage{{}, {}, QStringLiteral("wikipedia")}));
    look(window("google-chrome.desktop", "Wikipedia - Google Chrome", 999), "Google Chrome");
    look(window("chromium.desktop", "Wikipedia - Chromium", 998), "Chromium Web Browser");
    const QString chromeSentence = BrowserPage::unreadableSentence(programs[999], true);
    const QString chromiumSentence = BrowserPage::unreadableSentence(programs[998], true);
    EXPECT_EQ(*told, (QStringList{chromeSentence, chromiumSentence}));
    EXPECT_TRUE(chromiumSentence.contains(QStringLiteral("pages in Chromium.")));

    // Firefox with its Library in front, then its window an empty frame.
    browserWindow->children.clear();
    look(window("firefox-esr.desktop", "Library"), "Firefox ESR", "Organizer");
    EXPECT_EQ(told->size(), 2);
    look(firefox, "Firefox ESR");
    look(firefox, "Firefox ESR");
    EXPECT_EQ(*told, (QStringList{chromeSentence, chromiumSentence, firefoxSentence}));

    // Chromium as it really runs, off the bus: its browser process rewrote its command line into
    // one string. Its window can't be checked for a private mark, so not even its title counts.
    test::RewrittenProcess chromium(
        QStringLiteral("chromium"),
        QStringLiteral("/usr/lib/chromium/chromium --type=browser --incognito"));
    EXPECT_EQ(
        look(window("chromium.desktop", "Wikipedia - Chromium", chromium.pid()), "Chromium").page,
        std::nullopt);
}

TEST_F(ErrandsLookTest, DownloadsShowInTheFileManagerAlone) {
    const QString fileManager = QStringLiteral("org.gnome.Nautilus.desktop");
    const struct {
        const char* what;
        ActiveWindow::Front front;
        bool shown;
    } cases[] = {
        {"the file manager at Downloads", window("org.gnome.Nautilus.desktop", "Downloads", 77),
         true},
        {"at another folder", window("org.gnome.Nautilus.desktop", "Documents", 77), false},
        {"another program titled Downloads",
         window("org.gnome.TextEditor.desktop", "Downloads", 78), false},
    };
    for (const auto& c : cases) {
        Errands::Desktop desktop;
        desktop.front = [front = c.front] { return std::optional(front); };
        EXPECT_EQ(
            Errands::look(*ax, desktop, fileManager, QStringLiteral("Downloads")).downloadsShown,
            c.shown)
            << c.what;
    }
    Errands::Desktop nothing;
    nothing.front = [] { return std::optional<ActiveWindow::Front>(); };
    EXPECT_EQ(Errands::look(*ax, nothing, fileManager, QStringLiteral("Downloads")), Look{});
}

TEST_F(ErrandsLookTest, ChecksAnswerFromTheLastFinishedLookAndNeverWait) {
    // The front window, as the test sets it; read on the accessibility thread.
    auto front = std::make_shared<std::optional<ActiveWindow::Front>>(
        window("firefox-esr.desktop", "Lasagne \u2014 Mozilla Firefox"));
    auto guard = std::make_shared<std::mutex>();
    auto frontReads = std::make_shared<std::atomic<int>>(0);
    Errands::Desktop desktop;
    desktop.front = [front, guard, frontReads] {
        ++*frontReads;
        std::lock_guard lock(*guard);
        return *front;
    };
    desktop.browser = [] {
        DesktopEntries::Entry entry;
        entry.id = QStringLiteral("firefox-esr.desktop");
        entry.name = QStringLiteral("Firefox ESR");
        return std::optional(entry);
    };
    desktop.fileManager = [] { return std::optional<DesktopEntries::Entry>(); };
    desktop.downloads = [] { return QStringLiteral("/home/someone/Downloads"); };
    Errands errands(ax, desktop);

    const QList<Onboarding::Errand> all = errands.all();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].id, QStringLiteral("web"));
    EXPECT_EQ(all[0].phrase, QStringLiteral("Open Firefox ESR and go to wikipedia.org"));
    EXPECT_EQ(all[1].id, QStringLiteral("downloads"));
    EXPECT_EQ(all[2].id, QStringLiteral("recipe"));
    EXPECT_EQ(all[2].phrase, QStringLiteral("Find me a good lasagne recipe"));

    // The look all() started is the first answer.
    tree->drain();
    EXPECT_EQ(errands.check(QStringLiteral("web")), Seen::done);
    EXPECT_EQ(errands.check(QStringLiteral("recipe")), Seen::done);
    EXPECT_EQ(errands.check(QStringLiteral("downloads")), Seen::undone);

    // The application stops answering in the middle of the next look: the checks keep the
    // last answer and come back at once, and no second look piles up behind the hung one.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding{true};
    tree->onRead = [&holding, released, page = page](const NodePtr& node) {
        if (node == page && holding.exchange(false)) released.wait();
    };
    {
        std::lock_guard lock(*guard);
        *front = window("firefox-esr.desktop", "Risotto \u2014 Mozilla Firefox");
    }
    EXPECT_EQ(errands.check(QStringLiteral("recipe")), Seen::done);
    EXPECT_TRUE(test::waitUntil([&] { return !holding.load(); }, 10000));
    const int looksBefore = frontReads->load();
    for (int tick = 0; tick < 5; ++tick)
        EXPECT_EQ(errands.check(QStringLiteral("recipe")), Seen::done);
    EXPECT_EQ(frontReads->load(), looksBefore);
    FakeAccessibilityTree::set(page, Attribute::URL, QStringLiteral("https://example.com/risotto"));
    FakeAccessibilityTree::set(page, Attribute::Title, QStringLiteral("Risotto"));
    release.set_value();
    tree->drain();
    // The hung look finished with what the page showed by then; the next answers follow it.
    EXPECT_EQ(errands.check(QStringLiteral("recipe")), Seen::undone);
    EXPECT_EQ(errands.check(QStringLiteral("web")), Seen::undone);
    tree->drain();
    tree->onRead = nullptr;

    // A new visit of the step forgets what was seen before: nothing is known until its first
    // look has finished, however long that takes.
    std::promise<void> again;
    std::shared_future<void> goOn = again.get_future().share();
    holding = true;
    tree->onRead = [&holding, goOn, page = page](const NodePtr& node) {
        if (node == page && holding.exchange(false)) goOn.wait();
    };
    errands.all();
    EXPECT_TRUE(test::waitUntil([&] { return !holding.load(); }, 10000));
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_EQ(errands.check(QStringLiteral("recipe")), Seen::notLookedYet);
        EXPECT_EQ(errands.check(QStringLiteral("web")), Seen::notLookedYet);
    }
    again.set_value();
    tree->drain();
    EXPECT_EQ(errands.check(QStringLiteral("recipe")), Seen::undone);
    tree->drain();
    tree->onRead = nullptr;
}

// The default browser's name as the user's mimeapps.list sets it. GIO reads the XDG folders
// once per process, so each case runs in a child process of its own (a death test that exits
// normally), with folders of its own.
TEST(ErrandsBrowserNameTest, NamesTheHandlerOfWebAddresses) {
    // The parent's own folders and style come back when the test ends.
    struct Restore {
        std::vector<std::pair<const char*, std::optional<QByteArray>>> saved;
        std::string style = GTEST_FLAG_GET(death_test_style);
        Restore() {
            for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS",
                                     "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP"})
                saved.emplace_back(name, qEnvironmentVariableIsSet(name)
                                             ? std::optional(qgetenv(name))
                                             : std::nullopt);
        }
        ~Restore() {
            for (const auto& [name, value] : saved) {
                if (value)
                    qputenv(name, *value);
                else
                    qunsetenv(name);
            }
            GTEST_FLAG_SET(death_test_style, style);
        }
    } restore;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* entry;    // the handler's desktop file id; none
        const char* name;     // its Name
        const char* expected; // the phrase's browser
    } cases[] = {
        {"google-chrome.desktop", "Google Chrome", "Chrome"},
        {"microsoft-edge.desktop", "Microsoft Edge", "Edge"},
        // Debian's entry: the name every notice gives it too.
        {"chromium.desktop", "Chromium Web Browser", "Chromium"},
        {nullptr, nullptr, "your browser"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString config = home.filePath(QStringLiteral("config"));
        const QString data = home.filePath(QStringLiteral("data"));
        const QString applications = data + QStringLiteral("/applications");
        ASSERT_TRUE(QDir().mkpath(config) && QDir().mkpath(applications));
        if (c.entry) {
            QFile entry(applications + QLatin1Char('/') + QString::fromUtf8(c.entry));
            ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
            // GIO takes an entry only when its program is installed.
            entry.write(QByteArray("[Desktop Entry]\nType=Application\nName=") + c.name +
                        "\nExec=/bin/true %U\nMimeType=x-scheme-handler/https;\n");
            entry.close();
            QFile list(config + QStringLiteral("/mimeapps.list"));
            ASSERT_TRUE(list.open(QIODevice::WriteOnly));
            list.write(QByteArray("[Default Applications]\nx-scheme-handler/https=") + c.entry +
                       "\n");
        }
        const QByteArray empty = home.filePath(QStringLiteral("none")).toUtf8();
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        qputenv("XDG_DATA_HOME", data.toUtf8());
        qputenv("XDG_CONFIG_DIRS", empty);
        qputenv("XDG_DATA_DIRS", empty);
        qputenv("XDG_CURRENT_DESKTOP", "");
        const std::string expected = std::string("browser=") + c.expected + ";";
        EXPECT_EXIT(
            {
                Errands::Desktop desktop = Errands::liveDesktop();
                Errands errands(nullptr, desktop);
                std::fprintf(stderr, "browser=%s;\n", errands.browserName().toUtf8().constData());
                std::fflush(stderr);
                // The child made a home of its own on its way here; nothing else removes it.
                home.remove();
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), expected);
    }
}
