// The home page's model over real settings in a temporary file, a memory-only store, the grants
// over fake probes and a preview workflow store: the greeting, the three figures in the locale's
// digits, the four first steps and their buttons, the header's one-line or two-line choice from
// measured widths, and the cards it holds.
#include "pages/HomePageModel.h"

#include "knowledge/FileMemoryStore.h"
#include "knowledge/FileWorkflowStore.h"
#include "pages/ActivityListModel.h"
#include "pages/HomeRoutinesCardModel.h"
#include "routines/RoutineCenter.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "support/Dates.h"
#include "support/EventLoop.h"
#include "support/FakePermissionProbes.h"
#include "support/NewYork.h"
#include "support/VirtualClock.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo {
namespace {

using test::utc;

using test::newYork;

QList<Episode> conversations(int n) {
    QList<Episode> made;
    for (int i = 0; i < n; ++i)
        made << Episode{QStringLiteral("e%1").arg(i), utc("2026-11-02T14:00:00Z").addSecs(-60 * i),
                        QStringLiteral("Talked.")};
    return made;
}

QList<MemoryFact> facts(int n) {
    QList<MemoryFact> made;
    for (int i = 0; i < n; ++i)
        made << MemoryFact{QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0')),
                           QStringLiteral("Fact %1").arg(i), utc("2026-10-01T12:00:00Z")};
    return made;
}

QList<Workflow> workflows(int n) {
    QList<Workflow> made;
    for (int i = 0; i < n; ++i) {
        Workflow workflow;
        workflow.id = QStringLiteral("w%1").arg(i);
        workflow.name = QStringLiteral("Workflow %1").arg(i);
        made << workflow;
    }
    return made;
}

class HomePageModelTest : public ::testing::Test {
protected:
    HomePageModelTest() {
        settings = std::make_unique<Settings>(std::make_unique<QSettings>(
            folder.filePath(QStringLiteral("Ixo.conf")), QSettings::IniFormat));
        settings->setUserName(QString());
    }

    std::unique_ptr<HomePageModel> make(const CalendarContext& calendar = newYork) {
        HomePageModel::Parts parts;
        parts.settings = settings.get();
        parts.memory = &memory;
        parts.permissions = &permissions;
        parts.workflows = store.get();
        parts.routines = routines.get();
        parts.onTalk = [this] { calls << QStringLiteral("talk"); };
        parts.onTeach = [this] { calls << QStringLiteral("teach"); };
        parts.onOpenWorkflows = [this] { calls << QStringLiteral("workflows"); };
        parts.onOpenAutomations = [this] { calls << QStringLiteral("automations"); };
        parts.calendar = calendar;
        return std::make_unique<HomePageModel>(std::move(parts), clock);
    }

    // The grants as the desktop answers them, read by a refresh.
    void grant(bool microphone, bool accessibility, bool screen) {
        probes->set(microphone, accessibility, accessibility, screen);
        QCoro::Task<void> refreshing = permissions.refresh();
        const Permissions::Grants wanted{microphone, accessibility, screen};
        ASSERT_TRUE(test::waitUntil([&] { return permissions.grants() == wanted; }));
    }

    QStringList statTexts(const HomePageModel& page) const {
        QStringList texts;
        for (const HomePageModel::Stat& stat : page.stats())
            texts << stat.text;
        return texts;
    }

    // Monday 2 November 2026, 10:00 EST.
    test::VirtualClock clock{utc("2026-11-02T15:00:00Z")};
    QTemporaryDir folder;
    std::unique_ptr<Settings> settings;
    FileMemoryStore memory{QString()};
    std::shared_ptr<test::FakePermissionProbes> probes =
        std::make_shared<test::FakePermissionProbes>();
    Permissions permissions{probes};
    std::unique_ptr<FileWorkflowStore> store = FileWorkflowStore::preview({});
    std::unique_ptr<RoutineCenter> routines;
    QStringList calls;
};

TEST_F(HomePageModelTest, GreetsByTheTrimmedNameWithoutACommaWhenThereIsNone) {
    struct Case {
        const char* name;
        bool conversations;
        const char* greeting;
    };
    const Case cases[] = {
        {"", false, "Welcome to Ixo"},
        {"", true, "Welcome back"},
        {"    ", false, "Welcome to Ixo"},
        {" \t  ", true, "Welcome back"},
        {"Ada", false, "Welcome to Ixo, Ada"},
        {"\t Ada  ", true, "Welcome back, Ada"},
        {"Mary  Ann", true, "Welcome back, Mary  Ann"},
        // Line breaks would put the greeting on two lines.
        {"\n", true, "Welcome back"},
        {"Ada\nLovelace\r\n", true, "Welcome back, Ada Lovelace"},
    };
    auto page = make();
    int changes = 0;
    QObject::connect(page.get(), &HomePageModel::changed, [&] { ++changes; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memory.setData(MemoryData{QString(), {}, conversations(c.conversations ? 1 : 0)});
        settings->setUserName(QString::fromUtf8(c.name));
        EXPECT_EQ(page->greeting(), QString::fromUtf8(c.greeting));
    }
    EXPECT_GT(changes, 0);
}

TEST_F(HomePageModelTest, CountsInTheLocalesDigitsAndFactsInPlainOnes) {
    struct Case {
        int conversations;
        int workflows;
        int facts;
        const char* locale;
        QStringList texts;
    };
    const Case cases[] = {
        {0, 0, 0, "en_US", {"0 conversations", "0 workflows", "0 learned"}},
        {1, 1, 1, "en_US", {"1 conversation", "1 workflow", "1 learned"}},
        {2, 2, 2, "en_US", {"2 conversations", "2 workflows", "2 learned"}},
        {1234, 3, 1234, "en_US", {"1,234 conversations", "3 workflows", "1234 learned"}},
        {1234, 1001, 1234, "de_DE", {"1.234 conversations", "1.001 workflows", "1234 learned"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conversations);
        store = FileWorkflowStore::preview(workflows(c.workflows));
        memory.setData(MemoryData{QString(), facts(c.facts), conversations(c.conversations)});
        auto page = make({newYork.timeZone, QString::fromLatin1(c.locale)});
        EXPECT_EQ(statTexts(*page), c.texts);
        QStringList icons;
        for (const HomePageModel::Stat& stat : page->stats())
            icons << stat.icon;
        EXPECT_EQ(icons,
                  (QStringList{"bubble.left", "point.3.connected.trianglepath.dotted", "sparkle"}));
    }
    // Without a workflow store there are none.
    store = nullptr;
    memory.setData({});
    EXPECT_EQ(statTexts(*make()).at(1), QStringLiteral("0 workflows"));
}

TEST_F(HomePageModelTest, TheFirstStepsFollowTheGrantsAndTheConversations) {
    struct Case {
        bool microphone, accessibility, screen, conversation;
        const char* progress;
    };
    const Case cases[] = {
        {false, false, false, false, "0 of 4 done"}, {true, false, false, false, "1 of 4 done"},
        {true, true, false, true, "3 of 4 done"},    {false, true, true, true, "3 of 4 done"},
        {true, true, true, false, "3 of 4 done"},    {true, true, true, true, "4 of 4 done"},
    };
    auto page = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        grant(c.microphone, c.accessibility, c.screen);
        if (HasFatalFailure()) return;
        memory.setData(MemoryData{QString(), {}, conversations(c.conversation ? 1 : 0)});
        const QList<HomePageModel::SetupItem> items = page->setupItems();
        ASSERT_EQ(items.size(), 4);
        EXPECT_EQ(items[0].done, c.microphone);
        EXPECT_EQ(items[1].done, c.accessibility);
        EXPECT_EQ(items[2].done, c.screen);
        EXPECT_EQ(items[3].done, c.conversation);
        EXPECT_EQ(page->setupProgress(), QString::fromLatin1(c.progress));
        EXPECT_EQ(page->setupShown(), QString::fromLatin1(c.progress) != "4 of 4 done");
    }

    // The rows as the card shows them: the grants' buttons move forward, "Try it" is neutral.
    settings->setTrigger(TriggerKey::fn);
    memory.setData({});
    grant(false, false, false);
    const QVariantList rows = page->setupItemList();
    QStringList shown;
    for (const QVariant& row : rows) {
        const QVariantMap map = row.toMap();
        shown << QStringList{map[QStringLiteral("id")].toString(),
                             map[QStringLiteral("title")].toString(),
                             map[QStringLiteral("detail")].toString(),
                             map[QStringLiteral("icon")].toString(),
                             map[QStringLiteral("button")].toString(),
                             map[QStringLiteral("kind")].toString()}
                     .join(u'|');
    }
    EXPECT_EQ(shown,
              (QStringList{
                  QString::fromUtf8("mic|Allow the microphone|So you can talk to Ixo.|mic|"
                                    "Allow\u2026|primary"),
                  QString::fromUtf8("ax|Allow Accessibility|To click, type and notice the "
                                    "double-tap shortcut.|hand.point.up.left|Allow\u2026|primary"),
                  QString::fromUtf8("screen|Allow Screen Recording|To see what's on screen while "
                                    "it works.|rectangle.dashed.badge.record|Allow\u2026|primary"),
                  QString::fromUtf8("talk|Say hi to Ixo|Double-tap Fn, then ask for anything.|"
                                    "waveform|Try it|secondary"),
              }));
    EXPECT_EQ(page->heroHeadline(), QStringLiteral("Double-tap Fn, then <i>just say it.</i>"));
}

TEST_F(HomePageModelTest, ButtonsHandTheirWorkOn) {
    auto page = make();
    grant(false, false, false);
    if (HasFatalFailure()) return;
    page->runSetup(QStringLiteral("mic"));
    ASSERT_TRUE(
        test::waitUntil([&] { return probes->count(QStringLiteral("open Microphone")) == 1; }));
    page->runSetup(QStringLiteral("ax"));
    ASSERT_TRUE(test::waitUntil([&] { return probes->count(QStringLiteral("enable")) == 1; }));
    page->runSetup(QStringLiteral("screen"));
    ASSERT_TRUE(
        test::waitUntil([&] { return probes->count(QStringLiteral("open ScreenCapture")) == 1; }));
    page->runSetup(QStringLiteral("talk"));
    page->runSetup(QStringLiteral("nonsense"));
    page->teach();
    page->openWorkflows();
    page->openAutomations();
    EXPECT_EQ(calls, (QStringList{"talk", "teach", "workflows", "automations"}));
}

TEST_F(HomePageModelTest, TheHeaderGoesToTwoLinesWhenTheMeasuredWidthsDoNotFit) {
    memory.setData(MemoryData{QString(), facts(3), conversations(2)});
    auto page = make();
    int headerChanges = 0;
    QObject::connect(page.get(), &HomePageModel::headerChanged, [&] { ++headerChanges; });
    settings->setUserName(QStringLiteral("Ada"));
    const qreal shortName = page->oneLineWidth();
    EXPECT_GT(page->greetingWidth(), 0);
    EXPECT_GT(page->statsWidth(), 0);
    // The greeting, at least 12 of space between two gaps of 16, and the figures.
    EXPECT_DOUBLE_EQ(shortName, page->greetingWidth() + 44 + page->statsWidth());

    page->setAvailableWidth(shortName);
    EXPECT_TRUE(page->headerOnOneLine());
    page->setAvailableWidth(shortName - 1);
    EXPECT_FALSE(page->headerOnOneLine());

    // A longer name, or figures that grow, need more room.
    page->setAvailableWidth(shortName);
    headerChanges = 0;
    settings->setUserName(QStringLiteral("Ada Augusta King, Countess of Lovelace"));
    EXPECT_GT(headerChanges, 0);
    EXPECT_GT(page->oneLineWidth(), shortName + 100);
    EXPECT_FALSE(page->headerOnOneLine());
    settings->setUserName(QStringLiteral("Ada"));
    EXPECT_TRUE(page->headerOnOneLine());
    memory.setData(MemoryData{QString(), facts(1234), conversations(1234)});
    EXPECT_GT(page->statsWidth(), shortName - page->greetingWidth() - 44);
    EXPECT_FALSE(page->headerOnOneLine());

    // A width that is no number lays out on two lines.
    page->setAvailableWidth(std::numeric_limits<qreal>::quiet_NaN());
    EXPECT_EQ(page->availableWidth(), 0);
    EXPECT_FALSE(page->headerOnOneLine());
}

TEST_F(HomePageModelTest, HoldsTheCardsOfTheStoresItWasGiven) {
    auto bare = make();
    EXPECT_EQ(bare->upNext(), nullptr);
    EXPECT_EQ(bare->routinesCard(), nullptr);
    ASSERT_NE(bare->activity(), nullptr);

    routines = RoutineCenter::preview({}, {RoutineCenter::Status::Kind::Off, {}}, 0, 0, {}, {}, {});
    auto page = make();
    ASSERT_NE(page->routinesCard(), nullptr);
    EXPECT_EQ(page->routinesCard()->state(), QStringLiteral("invitation"));
    // "Learn more" opens the Workflows page.
    page->routinesCard()->open();
    EXPECT_EQ(calls, QStringList{"workflows"});

    memory.setData(MemoryData{QString(), {}, conversations(2)});
    EXPECT_EQ(page->activity()->days().size(), 1);
}

} // namespace
} // namespace ixo
