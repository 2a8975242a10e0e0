// The place store: which pages of a task it keeps and how they merge, scores and pruning,
// site names, short titles and home pages, the paragraph and trigger sites the models get,
// and places.json as written, read back and kept aside when damaged.
#include "knowledge/FilePlaceStore.h"

#include "base/AppPaths.h"
#include "base/Log.h"
#include "base/Text.h"
#include "knowledge/KnowledgeFiles.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/VirtualClock.h"
#include "support/WriteOutcome.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace ixo;

namespace {

const QDateTime lateSaturday(QDate(2026, 12, 12), QTime(21, 5), Qt::UTC);
const QString reportUrl = QStringLiteral("https://shop.example.com/reports/sales?range=week");
const QString docUrl =
    QStringLiteral("https://docs.example.org/d/1AbCdEfGhIjKlMnOpQrStUvWxYz0123456789/edit");

Place place(const QString& id, const QString& url, const QString& title, int looks, int tasks,
            int ended, const QDateTime& lastSeen, QStringList requests = {}) {
    const auto cleaned = PlaceStore::clean(url);
    return Place{id,
                 url,
                 cleaned ? cleaned->host : QString(),
                 title,
                 std::move(requests),
                 looks,
                 tasks,
                 ended,
                 lastSeen,
                 lastSeen};
}

// The two places of places.json.
QList<Place> goldenPlaces() {
    Place report =
        place(QStringLiteral("a1b2c3d4"), reportUrl, QStringLiteral("Sales report - Lightspeed"), 5,
              2, 1, QDateTime(QDate(2026, 12, 11), QTime(9, 0), Qt::UTC),
              {QStringLiteral("show me last week's sales"), QStringLiteral("sales this month")});
    report.firstSeen = QDateTime(QDate(2026, 11, 20), QTime(17, 45, 12), Qt::UTC);
    const Place doc = place(QStringLiteral("e5f60718"), docUrl, QString(), 2, 1, 0,
                            QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC));
    return {report, doc};
}

class PlaceStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
    }
    // The log writes into the temporary folder: done before it goes.
    void TearDown() override { Log::flush(); }

    std::unique_ptr<FilePlaceStore> open() {
        auto store = std::make_unique<FilePlaceStore>(path());
        store->setDateFormat(QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
        return store;
    }
    QString path() const { return folder.filePath(FilePlaceStore::fileName); }

    // The golden places and the shop's front page, seen with the report.
    std::unique_ptr<FilePlaceStore> shopAndDocs() {
        auto store = open();
        QList<Place> places = goldenPlaces();
        places.append(place(QStringLiteral("0f1e2d3c"), QStringLiteral("https://shop.example.com/"),
                            QStringLiteral("Lightspeed"), 2, 1, 0,
                            QDateTime(QDate(2026, 12, 11), QTime(9, 0), Qt::UTC)));
        store->setPlaces(places);
        return store;
    }

    test::LogFolder folder;
    test::VirtualClock clock{lateSaturday};
};

} // namespace

TEST_F(PlaceStoreTest, ATaskKeepsThePagesItWorkedOnAndTheOneItEndedOn) {
    auto store = open();
    PageTrail trail;
    trail.add(QStringLiteral("https://www.google.com/search?q=shop+reports"), {}, lateSaturday);
    trail.add(QStringLiteral("https://www.lightspeed.example/"), QStringLiteral("Lightspeed POS"),
              lateSaturday);
    trail.add(QStringLiteral("https://app.example.com/reports"), QStringLiteral("Reports"),
              lateSaturday);
    trail.add(QStringLiteral("https://app.example.com/reports/"), QStringLiteral("Reports - App"),
              lateSaturday);
    trail.add(QStringLiteral("https://app.example.com/reports/sales"), QStringLiteral("Sales"),
              lateSaturday);
    ASSERT_EQ(trail.visits.size(), 3);

    store->record(trail, QStringLiteral("  show me the sales report\n"),
                  QStringLiteral("Here is the sales report."), lateSaturday);
    const QList<Place>& places = store->places();
    ASSERT_EQ(places.size(), 2);
    EXPECT_EQ(places[0].url, QStringLiteral("https://app.example.com/reports/"));
    EXPECT_EQ(places[0].title, QStringLiteral("Reports - App"));
    EXPECT_EQ(places[0].looks, 2);
    EXPECT_EQ(places[0].ended, 0);
    EXPECT_EQ(places[1].url, QStringLiteral("https://app.example.com/reports/sales"));
    EXPECT_EQ(places[1].looks, 1);
    EXPECT_EQ(places[1].ended, 1);
    for (const Place& place : places) {
        EXPECT_EQ(place.tasks, 1);
        EXPECT_EQ(place.requests, QStringList{QStringLiteral("show me the sales report")});
        EXPECT_EQ(place.firstSeen, lateSaturday);
        EXPECT_EQ(place.host, QStringLiteral("app.example.com"));
    }
    EXPECT_TRUE(test::logText().contains(
        QStringLiteral("Places: kept 2 of 3 pages from the task (") +
        Log::userWords(QStringLiteral("app.example.com")) + QStringLiteral(")")));
    EXPECT_EQ(open()->places(), places);
}

TEST_F(PlaceStoreTest, LaterTasksAddUpAndKeepTheThreeNewestRequests) {
    auto store = open();
    const auto visit = [](const QString& title, int looks) {
        const auto cleaned = *PlaceStore::clean(reportUrl);
        return PageVisit{cleaned.url, cleaned.key, cleaned.host, title, looks, lateSaturday};
    };
    const QString key = PlaceStore::key(reportUrl);
    struct Step {
        QString request;
        QString title;
        int looks;
        QStringList requests; // afterwards
    };
    const std::vector<Step> steps = {
        {QStringLiteral("weekly sales"), QStringLiteral("Sales"), 2, {"weekly sales"}},
        {QStringLiteral("sales by store"), QString(), 1, {"sales by store", "weekly sales"}},
        {QStringLiteral("weekly sales"), QString(), 1, {"sales by store", "weekly sales"}},
        {QString(), QStringLiteral("Sales report"), 1, {"sales by store", "weekly sales"}},
        {QStringLiteral("refunds"), QString(), 3, {"refunds", "sales by store", "weekly sales"}},
        {QStringLiteral("top sellers"), QString(), 1, {"top sellers", "refunds", "sales by store"}},
    };
    int looks = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        clock.advance(seconds(3600));
        store->record({visit(steps[i].title, steps[i].looks)}, key, steps[i].request, Clock::now());
        looks += steps[i].looks;
        ASSERT_EQ(store->places().size(), 1);
        const Place& place = store->places().first();
        EXPECT_EQ(place.requests, steps[i].requests);
        EXPECT_EQ(place.looks, looks);
        EXPECT_EQ(place.tasks, int(i) + 1);
        EXPECT_EQ(place.ended, int(i) + 1);
        EXPECT_EQ(place.lastSeen, Clock::now());
        EXPECT_EQ(place.firstSeen, lateSaturday.addSecs(3600));
        // An empty title leaves the last one seen.
        EXPECT_EQ(place.title, i < 3 ? QStringLiteral("Sales") : QStringLiteral("Sales report"));
    }
    EXPECT_TRUE(test::logText().contains(
        QStringLiteral("Places: kept 1 of 1 page from the task (") +
        Log::userWords(QStringLiteral("shop.example.com")) + QStringLiteral(")")));
}

TEST_F(PlaceStoreTest, FailedTasksAndTasksStuckAtSignInKeepNothing) {
    struct Case {
        const char* what;
        QString signInAtEnd; // a last page, refused
        std::optional<QString> result;
        QString logLine; // empty: something is kept
    };
    const QString failed = QStringLiteral("Places: kept nothing from a task that didn't succeed");
    const std::vector<Case> cases = {
        {"stuck at a sign-in page", QStringLiteral("https://shop.example.com/login?next=%2F"),
         QStringLiteral("Done."),
         QStringLiteral("Places: kept nothing from a task that stopped at a sign-in page")},
        {"a plain failure", {}, QStringLiteral("I couldn't find a reports page there."), failed},
        {"a failure with a typographic apostrophe",
         {},
         QStringLiteral("I couldn\u2019t find a reports page there."),
         failed},
        {"a failure with a modifier apostrophe",
         {},
         QStringLiteral("I\u02BCm unable to open the till."),
         failed},
        {"asked to sign in", {}, QStringLiteral("You'll need to sign in yourself."), failed},
        {"a result that merely mentions a failure",
         {},
         QStringLiteral("Three payments failed yesterday and I've flagged them."),
         QString()},
        {"no result", {}, std::nullopt, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir support;
        const QString file = support.filePath(FilePlaceStore::fileName);
        FilePlaceStore store(file);
        PageTrail trail;
        trail.add(reportUrl, QStringLiteral("Sales"), lateSaturday);
        if (!c.signInAtEnd.isEmpty()) trail.add(c.signInAtEnd, {}, lateSaturday);
        store.record(trail, QStringLiteral("weekly sales"), c.result, lateSaturday);
        EXPECT_EQ(store.places().size(), c.logLine.isEmpty() ? 1 : 0);
        EXPECT_EQ(QFileInfo::exists(file), c.logLine.isEmpty());
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(test::logText().endsWith(c.logLine + QLatin1Char('\n')));
        }
    }

    // An empty trail, and one whose pages were all glanced at once in passing, say nothing.
    auto store = open();
    Log::info(QStringLiteral("before"));
    store->record(PageTrail(), QStringLiteral("x"), std::nullopt, lateSaturday);
    const auto cleaned = *PlaceStore::clean(reportUrl);
    store->record({PageVisit{cleaned.url, cleaned.key, cleaned.host, {}, 1, lateSaturday}},
                  std::nullopt, QStringLiteral("x"), lateSaturday);
    EXPECT_TRUE(store->places().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_TRUE(test::logText().endsWith(QStringLiteral("before\n")));
}

TEST_F(PlaceStoreTest, OneTimeLinksAreNeverRememberedButDocumentIdsAre) {
    auto store = open();
    PageTrail trail;
    trail.add(QStringLiteral("https://app.example.com/magic/4f9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d3e"),
              QStringLiteral("Signing you in"), lateSaturday);
    trail.add(docUrl, QStringLiteral("Budget 2027"), lateSaturday);
    ASSERT_EQ(trail.visits.size(), 1);
    store->record(trail, QStringLiteral("open the budget"), std::nullopt, lateSaturday);
    ASSERT_EQ(store->places().size(), 1);
    EXPECT_EQ(store->places().first().url, docUrl);
}

TEST_F(PlaceStoreTest, ScoresHalveInThreeWeeks) {
    const Place seen = place(QStringLiteral("00000001"), reportUrl, {}, 3, 1, 1, lateSaturday);
    struct Case {
        int daysLater;
        double score;
    };
    for (const Case& c : std::vector<Case>{{0, 8}, {21, 4}, {42, 8.0 / 3}, {-5, 8}}) {
        SCOPED_TRACE(c.daysLater);
        EXPECT_DOUBLE_EQ(PlaceStore::score(seen, lateSaturday.addDays(c.daysLater)), c.score);
    }
}

TEST_F(PlaceStoreTest, PruningKeepsTwelvePagesASiteAndThreeHundredInAll) {
    auto store = open();
    QList<Place> places;
    // 26 sites of 13 pages each; page k of site s is looked at 100 s + k times, so each site's
    // worst page (the first) goes, and then the pages of the sites with the fewest looks.
    for (int s = 0; s < 26; ++s) {
        for (int k = 1; k <= 13; ++k) {
            places.append(place(QStringLiteral("%1%2")
                                    .arg(s, 4, 10, QLatin1Char('0'))
                                    .arg(k, 4, 10, QLatin1Char('0')),
                                QStringLiteral("https://site%1.example.com/page%2").arg(s).arg(k),
                                {}, 100 * s + k, 1, 0, lateSaturday));
        }
    }
    store->setPlaces(places);
    const auto cleaned = *PlaceStore::clean(QStringLiteral("https://new.example.com/"));
    store->record({PageVisit{cleaned.url, cleaned.key, cleaned.host, {}, 500, lateSaturday}},
                  cleaned.key, QStringLiteral("x"), lateSaturday);

    const QList<Place>& kept = store->places();
    ASSERT_EQ(kept.size(), FilePlaceStore::maxPlaces);
    QHash<QString, int> perSite;
    for (const Place& place : kept)
        ++perSite[place.host];
    EXPECT_EQ(perSite.value(QStringLiteral("new.example.com")), 1);
    for (int s = 0; s < 26; ++s) {
        const QString host = QStringLiteral("site%1.example.com").arg(s);
        // 26 × 12 + 1 = 313 best pages; the 13 lowest go: site 0's twelve and site 1's worst.
        EXPECT_EQ(perSite.value(host), s == 0 ? 0 : s == 1 ? 11 : 12) << host.toStdString();
    }
    // The survivors keep their order.
    EXPECT_EQ(kept.first().url, QStringLiteral("https://site1.example.com/page3"));
    EXPECT_EQ(kept.last().url, QStringLiteral("https://new.example.com/"));
}

TEST_F(PlaceStoreTest, SiteNamesComeFromSharedTitlePartsElseFromTheHost) {
    struct Case {
        const char* what;
        QString host;
        QStringList titles;
        QString name;
    };
    const QString longName = QStringLiteral("A company name that runs past forty characters");
    const std::vector<Case> cases = {
        {"the part two titles end in",
         "shop.example.com",
         {"Orders - Acme", "Customers - Acme", "Acme"},
         "Acme"},
        {"written as first seen",
         "shop.example.com",
         {"Orders - ACME", "Customers - Acme"},
         "ACME"},
        {"a part repeated within one title counts once",
         "shop.example.com",
         {"Acme - Acme - Acme - Home", "Stock - Home"},
         "Home"},
        {"the higher tally wins",
         "shop.example.com",
         {"Stock - Acme", "Stock - Acme", "Orders - Stock"},
         "Stock"},
        {"every separator splits",
         "mail.example.com",
         {"Inbox \u2013 Fastmail", "Settings \u2014 Fastmail", "Rules :: Fastmail"},
         "Fastmail"},
        {"one title with parts: its last part",
         "dashboard.stripe.com",
         {"Dashboard | Stripe", "Home"},
         "Stripe"},
        {"a shared part over 40 characters is no name",
         "shop.acme.co.uk",
         {"Orders - " + longName, "Stock - " + longName},
         "Acme"},
        {"no titles with parts: the brand of the host",
         "portal.brand.com",
         {"Home", "", "Orders"},
         "Brand"},
        {"only common labels: the first, capitalised", "app.my.io", {}, "App"},
        {"a single label", "localhost", {}, "Localhost"},
        {"no host at all", "", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlaceStore::siteName(c.host, c.titles), c.name);
    }
}

TEST_F(PlaceStoreTest, ShortTitlesAndHomePages) {
    PlaceSite site;
    site.host = QStringLiteral("shop.example.com");
    site.name = QStringLiteral("Acme");
    struct TitleCase {
        QString title;
        QString shortTitle;
    };
    const std::vector<TitleCase> titles = {
        {"Orders - Acme", "Orders"},
        {"Acme | Orders", "Orders"},
        {"Orders \u00B7 Acme \u00B7 Acme", "Orders"},
        {"Acme", "Acme"},
        {"Acme - Acme", "Acme"},
        {" - Acme", " - Acme"},
        {"Orders :: Acme", "Orders :: Acme"},
        {"Orders - ACME", "Orders - ACME"},
    };
    for (const TitleCase& c : titles) {
        SCOPED_TRACE(c.title.toStdString());
        Place page;
        page.title = c.title;
        EXPECT_EQ(site.shortTitle(page), c.shortTitle);
    }

    struct HomeCase {
        const char* what;
        QStringList urls;
        QString home;
    };
    const std::vector<HomeCase> homes = {
        {"the shallowest page",
         {"https://shop.example.com/a/b", "https://shop.example.com/a"},
         "https://shop.example.com/a"},
        {"a front page with a query",
         {"https://shop.example.com/a/b", "https://shop.example.com/?tab=x"},
         "https://shop.example.com/?tab=x"},
        {"the first of equals",
         {"https://shop.example.com/x", "https://shop.example.com/y"},
         "https://shop.example.com/x"},
        {"two levels deep is too deep",
         {"https://shop.example.com/a/b"},
         "https://shop.example.com/"},
        {"no pages", {}, "https://shop.example.com/"},
    };
    for (const HomeCase& c : homes) {
        SCOPED_TRACE(c.what);
        site.pages.clear();
        for (const QString& url : c.urls)
            site.pages.append(place(QStringLiteral("00000000"), url, {}, 1, 1, 0, lateSaturday));
        EXPECT_EQ(site.home(), c.home);
    }
}

TEST_F(PlaceStoreTest, ThePromptListsTheBusiestSitesWithinTheBudget) {
    EXPECT_EQ(open()->promptBlock(QStringLiteral("Ada"), 20, 4, 4000), QString());
    auto store = shopAndDocs();
    const QString shop =
        QStringLiteral("- Lightspeed (shop.example.com), last used Fri 11 Dec:\n"
                       "  \u00B7 \u201CSales report - Lightspeed\u201D "
                       "https://shop.example.com/reports/sales?range=week (asked: \u201Cshow me "
                       "last week's sales\u201D)\n"
                       "  \u00B7 \u201CLightspeed\u201D https://shop.example.com/");
    const QString docs = QStringLiteral("- Example (docs.example.org), last used Tue 1 Dec:\n"
                                        "  \u00B7 ") +
                         docUrl;
    const QString close =
        QStringLiteral("\n- When Ada asks for one of these sites, or a page or tool on it (by name "
                       "or by what it's for, like \u201Cthe reports in Lightspeed\u201D), go "
                       "straight there: open_url with its exact address, the page that fits the "
                       "request best, or else the site's first one. Never search the web for it, "
                       "and never go to the company's public website or a generic login page "
                       "instead: a public site of the same name is the wrong place. If it asks "
                       "Ada to sign in, sign in right there. Only if the address no longer works, "
                       "find the page through that site's own navigation.\n");
    const QString open = QStringLiteral(
        "Places Ixo has worked for Ada before. These are Ada's own accounts and pages (their "
        "store, workspace or team), busiest first:\n");

    struct Case {
        const char* what;
        int sites;
        int pages;
        int budget;
        QString blocks;
    };
    const qsizetype shopSize = Text::graphemeCount(shop);
    const std::vector<Case> cases = {
        {"everything", 20, 4, 4000, shop + "\n" + docs},
        {"one page a site", 20, 1, 4000, shop.section(QLatin1Char('\n'), 0, 1) + "\n" + docs},
        {"only the headers", 20, 0, 4000,
         shop.section(QLatin1Char('\n'), 0, 0) + "\n" + docs.section(QLatin1Char('\n'), 0, 0)},
        {"one site", 1, 4, 4000, shop},
        {"a budget the second site would pass", 20, 4, int(shopSize) + 10, shop},
        {"a budget the first site alone passes", 20, 4, 5, shop},
        {"both fit exactly", 20, 4, int(shopSize + Text::graphemeCount(docs)), shop + "\n" + docs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(store->promptBlock(QStringLiteral("Ada"), c.sites, c.pages, c.budget),
                  open + c.blocks + close);
    }
    EXPECT_EQ(store->names(12),
              (QStringList{QStringLiteral("Lightspeed"), QStringLiteral("Example")}));
    EXPECT_EQ(store->names(1), QStringList{QStringLiteral("Lightspeed")});
}

TEST_F(PlaceStoreTest, TriggerSitesOfferEachSiteThenItsTitledPages) {
    auto store = shopAndDocs();
    const QString report = QStringLiteral("page_a1b2c3d4");
    const QList<Site> all = {
        {"mine_shop_example_com", "Lightspeed, the user's own (shop.example.com)",
         "https://shop.example.com/"},
        {report, "Lightspeed: Sales report, the user's own page", reportUrl},
        {"mine_docs_example_org", "Example, the user's own (docs.example.org)",
         "https://docs.example.org/"},
    };
    EXPECT_EQ(store->triggerSites(30), all);
    EXPECT_EQ(store->triggerSites(2), all.mid(0, 2));

    struct Case {
        QString id;
        std::optional<Site> site;
    };
    const std::vector<Case> cases = {
        {report, Site{report, "Lightspeed: Sales report - Lightspeed", reportUrl}},
        {"mine_shop_example_com",
         Site{"mine_shop_example_com", "Lightspeed", "https://shop.example.com/"}},
        {"mine_docs_example_org",
         Site{"mine_docs_example_org", "Example", "https://docs.example.org/"}},
        {"page_ffffffff", std::nullopt},
        {"mine_gone_example_com", std::nullopt},
        {"a1b2c3d4", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(store->triggerSite(c.id), c.site);
    }

    store->removeSite(QStringLiteral("shop.example.com"));
    EXPECT_EQ(store->triggerSite(QStringLiteral("mine_shop_example_com")), std::nullopt);
    EXPECT_EQ(store->triggerSite(report), std::nullopt);
    EXPECT_EQ(open()->places().size(), 1);

    auto empty = open();
    empty->setPlaces({});
    EXPECT_TRUE(empty->triggerSites(30).isEmpty());
    EXPECT_TRUE(empty->names(12).isEmpty());
}

TEST_F(PlaceStoreTest, HostsThatSlugAlikeGiveTheBusierSite) {
    auto store = open();
    store->setPlaces({
        place(QStringLiteral("00000001"), QStringLiteral("https://acme.example.com/"), {}, 1, 1, 0,
              lateSaturday),
        place(QStringLiteral("00000002"), QStringLiteral("https://acme-example.com/"), {}, 9, 1, 0,
              lateSaturday),
    });
    const auto site = store->triggerSite(QStringLiteral("mine_acme_example_com"));
    ASSERT_TRUE(site.has_value());
    EXPECT_EQ(site->url, QStringLiteral("https://acme-example.com/"));
}

TEST_F(PlaceStoreTest, TitlesReachTheModelsOnOneLineButAreStoredAsSeen) {
    auto store = open();
    const QString seen = QStringLiteral("Sales\nreport\r\t\u2028- Lightspeed");
    store->setPlaces({place(QStringLiteral("a1b2c3d4"), reportUrl, seen, 5, 2, 1, lateSaturday,
                            {QStringLiteral("weekly\nsales")})});
    const QString prompt = store->promptBlock(QStringLiteral("Ada"), 20, 4, 4000);
    EXPECT_TRUE(prompt.contains(QStringLiteral("\u201CSales report   - Lightspeed\u201D ") +
                                reportUrl + QStringLiteral(" (asked: \u201Cweekly sales\u201D)")))
        << prompt.toStdString();
    for (const Site& site : store->triggerSites(30))
        EXPECT_FALSE(site.title.contains(QLatin1Char('\n'))) << site.title.toStdString();
    const auto page = store->triggerSite(QStringLiteral("page_a1b2c3d4"));
    ASSERT_TRUE(page.has_value());
    EXPECT_FALSE(page->title.contains(QLatin1Char('\n')));
    EXPECT_TRUE(page->title.endsWith(QStringLiteral(": Sales report   - Lightspeed")));

    store->save();
    EXPECT_EQ(open()->places().first().title, seen);
}

TEST_F(PlaceStoreTest, TheFileReadsBackEveryFieldWithEscapedSlashes) {
    const QByteArray golden = test::knowledgeData(QStringLiteral("places.json"));
    ASSERT_TRUE(golden.contains("https:\\/\\/shop.example.com"));
    ASSERT_TRUE(test::writeBytes(path(), golden));
    auto store = open();
    EXPECT_EQ(store->places(), goldenPlaces());

    store->save();
    EXPECT_TRUE(test::outcome(store->written()));
    EXPECT_EQ(test::readBytes(path()), golden);
    EXPECT_EQ(test::modeOf(path()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // Assigning a list writes it.
    store->setPlaces({});
    EXPECT_TRUE(test::outcome(store->written()));
    EXPECT_TRUE(open()->places().isEmpty());
    // A store without a file never writes.
    FilePlaceStore memoryOnly;
    memoryOnly.setPlaces(goldenPlaces());
    memoryOnly.save();
    EXPECT_TRUE(test::outcome(memoryOnly.written()));
}

TEST_F(PlaceStoreTest, ADamagedFileLoadsEmptyAndIsKeptAsideBeforeTheFirstWrite) {
    const QStringList files = test::damagedData(QStringLiteral("places"));
    ASSERT_GE(files.size(), 7);
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QTemporaryDir support;
        const QString at = support.filePath(FilePlaceStore::fileName);
        const QByteArray damaged = test::knowledgeData(QStringLiteral("damaged/") + name);
        ASSERT_TRUE(test::writeBytes(at, damaged));

        FilePlaceStore store(at);
        EXPECT_TRUE(store.places().isEmpty());
        EXPECT_EQ(store.promptBlock(QStringLiteral("Ada"), 20, 4, 4000), QString());
        EXPECT_EQ(test::readBytes(at), damaged);

        store.removeSite(QStringLiteral("shop.example.com"));
        const QStringList aside =
            test::filesStartingWith(support.path(), QStringLiteral("places.json.damaged-"));
        ASSERT_EQ(aside, QStringList{QStringLiteral("places.json.damaged-20261212T210500Z")});
        EXPECT_EQ(test::readBytes(support.filePath(aside.first())), damaged);
        EXPECT_EQ(test::readBytes(at), QByteArray("[]"));
    }
}
