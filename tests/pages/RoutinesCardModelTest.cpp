// The routines card, its rows and the home routines card as their models say them: the rows'
// words, the card's titles, status rows and explanation, the home card's three states and its
// stored flag, and the row actions and "Until tomorrow" over a real routine centre on virtual
// time in New York.
#include "pages/RoutinesCardModel.h"
#include "pages/HomeRoutinesCardModel.h"

#include "knowledge/FileWorkflowStore.h"
#include "pages/RoutinesCardFixture.h"
#include "routines/ActivityLog.h"
#include "routines/RoutineCentreFixture.h"
#include "settings/Permissions.h"
#include "support/EventLoop.h"
#include "support/FakePermissionProbes.h"
#include "support/NewYork.h"
#include "support/TextMarks.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ixo {
namespace {

using StatusKind = RoutineCenter::Status::Kind;
using Status = RoutineSuggestion::Status;
using test::suggestion;
using test::utc;

using test::dot;
using test::nb;

using test::newYork;
using test::routinePattern;

TEST(RoutineRowsTest, SuggestionRowsSayHowOftenAndWhatToSay) {
    RoutineSuggestion withApps = suggestion("a1", "File receipts", 5, 150);
    withApps.apps = {QStringLiteral("Mail"), QStringLiteral("Firefox")};
    RoutineSuggestion noApps = suggestion("a2", "Tidy downloads", 4, 20);
    noApps.apps.clear();
    noApps.request = QStringLiteral("tidy my <downloads> & files");

    const QVariantMap row = RoutineRows::suggestion(withApps, true);
    EXPECT_EQ(row.value("meta").toString(),
              "5 times in 3 days" + dot + "about 3 min each" + dot + "Mail, Firefox");
    EXPECT_EQ(row.value("request").toString(), QStringLiteral("\u201cDo File receipts\u201d"));
    EXPECT_EQ(row.value("app").toString(), QStringLiteral("Mail"));
    EXPECT_TRUE(row.value("settingUp").toBool());

    // Without apps: the frequency alone and no icon name, so the view shows its fallback; the
    // request is kept as stored.
    const QVariantMap bare = RoutineRows::suggestion(noApps, false);
    EXPECT_EQ(bare.value("meta").toString(), "4 times in 3 days" + dot + "about 1 min each");
    EXPECT_EQ(bare.value("app").toString(), QString());
    EXPECT_EQ(bare.value("request").toString(),
              QStringLiteral("\u201ctidy my <downloads> & files\u201d"));
}

TEST(RoutineRowsTest, PassedSubtitleGivesTheUsersWordBeforeTheReason) {
    const QString reason = QStringLiteral("It changes every time.");
    const struct {
        Status status;
        std::optional<QString> reason;
        QString why;
    } cases[] = {
        {Status::Dismissed, reason, "You asked Ixo not to suggest it."},
        {Status::Dismissed, std::nullopt, "You asked Ixo not to suggest it."},
        {Status::Skipped, reason, reason},
        {Status::Skipped, std::nullopt, "You do Sort mail a lot."},
    };
    for (const auto& c : cases) {
        RoutineSuggestion s = suggestion("b1", "Sort mail", 3, 60, c.status);
        s.reason = c.reason;
        EXPECT_EQ(RoutineRows::passedSubtitle(s),
                  c.why + dot + "3 times in 3 days" + dot + "about 1 min each");
    }
}

TEST(RoutineRowsTest, PatternRowsCapTheCountAndNameTheApps) {
    test::VirtualClock clock(utc("2026-03-10T19:00:00Z"));
    const RoutineTexts texts(newYork, clock);
    const struct {
        RoutinePattern pattern;
        QString title, steps, count;
        bool ready;
        double fraction;
    } cases[] = {
        {routinePattern("p1", 5, 1, {"Files"}), "In Files", "", "3 of 3", false, 0.8},
        {routinePattern("p2", 4, 3, {"Mail", "Firefox"},
                        {"Open inbox", "Click “Archive”", "Press Ctrl+S"}),
         "In Mail and Firefox", "Open inbox \u2192 Click “Archive” \u2192 Press Ctrl+S", "Ready",
         true, 1.0},
        {routinePattern("p3", 0, 0, {"Mail", "Files", "Firefox"}, {"One"}),
         "In Mail, Files and Firefox", "One", "0 of 3", false, 0.0},
        {routinePattern("p4", 2, 1), "A task you repeat", "", "2 of 3", false, 0.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern.id.toStdString());
        const QVariantMap row = RoutineRows::pattern(c.pattern, texts);
        EXPECT_EQ(row.value("title").toString(), c.title);
        EXPECT_EQ(row.value("steps").toString(), c.steps);
        EXPECT_EQ(row.value("count").toString(), c.count);
        EXPECT_EQ(row.value("ready").toBool(), c.ready);
        EXPECT_DOUBLE_EQ(row.value("fraction").toDouble(), c.fraction);
        EXPECT_EQ(row.value("progress").toString(), texts.progress(c.pattern));
    }
}

// A check for private windows is promised only for a browser that has one: the Firefox and
// Chromium families and Epiphany.
TEST(RoutineRowsTest, BrowserRowsFollowTheRefusalAndTheBrowser) {
    const QString usual = QStringLiteral(
        "Ixo checks for private windows before noting anything in %1. Until you allow it, it "
        "notes nothing there.");
    const QString noCheck = QStringLiteral(
        "So Ixo can note %1's page addresses. Ixo can't tell when a window of %1 is private, so "
        "add %1 to the apps Ixo never watches if you browse privately in it.");
    const struct {
        const char* id;
        const char* name;
        bool denied;
        QString title, subtitle, button;
    } cases[] = {
        {"firefox", "Firefox", false, "Let Ixo check Firefox", usual.arg(QStringLiteral("Firefox")),
         "Allow…"},
        {"firefox-esr", "Firefox ESR", false, "Let Ixo check Firefox ESR",
         usual.arg(QStringLiteral("Firefox ESR")), "Allow…"},
        {"brave", "Brave", true, "Ixo can't check Brave", usual.arg(QStringLiteral("Brave")),
         "Open Settings…"},
        {"chromium", "Chromium", false, "Let Ixo check Chromium",
         usual.arg(QStringLiteral("Chromium")), "Allow…"},
        {"epiphany", "Web", false, "Let Ixo check Web", usual.arg(QStringLiteral("Web")), "Allow…"},
        // Browsers without a way to tell their private windows, in both states.
        {"com.apple.Safari", "Safari", false, "Let Ixo check Safari",
         noCheck.arg(QStringLiteral("Safari")), "Allow…"},
        {"falkon", "Falkon", true, "Ixo can't check Falkon", noCheck.arg(QStringLiteral("Falkon")),
         "Open Settings…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const QVariantMap row = RoutineRows::browser(
            {QString::fromLatin1(c.id), QString::fromLatin1(c.name), c.denied});
        EXPECT_EQ(row.value("id").toString(), QString::fromLatin1(c.id));
        EXPECT_EQ(row.value("title").toString(), c.title);
        EXPECT_EQ(row.value("subtitle").toString(), c.subtitle);
        EXPECT_EQ(row.value("button").toString(), c.button);
    }
}

// ---- The routines card ---------------------------------------------------------------------

class RoutinesCardModelTest : public test::RoutinesCardFixture {
protected:
    std::unique_ptr<RoutineCenter>
    preview(QList<RoutineSuggestion> suggestions,
            RoutineCenter::Status status = {StatusKind::Watching, {}}, qint64 recorded = 40,
            qint64 days = 2, QList<RoutinePattern> patterns = {}) {
        return RoutineCenter::preview(std::move(suggestions), status, recorded, days, {}, {},
                                      std::move(patterns));
    }
};

TEST_F(RoutinesCardModelTest, TitleCountsTheWaitingSuggestionsAndRowsMarkTheOnesBeingSetUp) {
    auto empty = preview({});
    EXPECT_EQ(card(*empty)->suggestionsTitle(), QStringLiteral("Routines"));
    EXPECT_TRUE(card(*empty)->suggestions().isEmpty());

    // Snoozed and dismissed ones do not wait; the biggest saving comes first.
    RoutineSuggestion snoozed = suggestion("s4", "Later", 9, 600);
    snoozed.snoozedUntil = utc("2026-03-12T00:00:00Z");
    auto routines = preview({suggestion("s1", "Small", 3, 60), suggestion("s2", "Big", 5, 600),
                             suggestion("s3", "Middle", 4, 120), snoozed,
                             suggestion("s5", "Gone", 9, 600, Status::Dismissed)});
    auto model = card(*routines);
    EXPECT_EQ(model->suggestionsTitle(), "Ixo noticed" + dot + "3");
    int changes = 0;
    QObject::connect(model.get(), &RoutinesCardModel::changed, [&] { ++changes; });
    store->setDrafting({QStringLiteral("Middle")});
    EXPECT_GE(changes, 1);
    QStringList names;
    QList<bool> settingUp;
    for (const QVariant& row : model->suggestions()) {
        names.append(row.toMap().value("name").toString());
        settingUp.append(row.toMap().value("settingUp").toBool());
    }
    EXPECT_EQ(names, (QStringList{"Big", "Middle", "Small"}));
    EXPECT_EQ(settingUp, (QList<bool>{false, true, false}));
}

TEST_F(RoutinesCardModelTest, StatusRowFollowsTheCentre) {
    const struct {
        const char* what;
        RoutineCenter::Status status;
        QString icon, tint, title, subtitleStart, accessory;
    } cases[] = {
        {"paused until later today",
         {StatusKind::Paused, utc("2026-03-10T23:00:00Z")},
         "pause.fill",
         "warning",
         "Paused until 7:00" + nb + "PM",
         "Ixo isn't noticing anything right now.",
         "resume"},
        {"paused until tomorrow",
         {StatusKind::Paused, utc("2026-03-11T11:00:00Z")},
         "pause.fill",
         "warning",
         "Paused until Wednesday 7:00" + nb + "AM",
         "Ixo isn't noticing anything right now.",
         "resume"},
        {"needs accessibility",
         {StatusKind::NeedsAccessibility, {}},
         "hand.point.up.left.fill",
         "warning",
         "Allow Accessibility",
         "Ixo needs it to notice which buttons you click",
         "allow"},
        {"watching",
         {StatusKind::Watching, {}},
         "eye",
         "accent",
         "Noticing your routines",
         "40 actions noticed over 2 days. Ixo suggests",
         "controls"},
        {"off",
         {StatusKind::Off, {}},
         "eye",
         "accent",
         "Noticing your routines",
         "40 actions noticed over 2 days.",
         "controls"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto routines = preview({}, c.status);
        auto model = card(*routines);
        EXPECT_EQ(model->statusIcon(), c.icon);
        EXPECT_EQ(model->statusTint(), c.tint);
        EXPECT_EQ(model->statusTitle(), c.title);
        EXPECT_TRUE(model->statusSubtitle().startsWith(c.subtitleStart))
            << model->statusSubtitle().toStdString();
        EXPECT_EQ(model->statusAccessory(), c.accessory);
    }
}

TEST_F(RoutinesCardModelTest, LookNowNeedsTwoDaysOfActivity) {
    for (const auto& [days, shown] : {std::pair{0, false}, {1, false}, {2, true}, {6, true}}) {
        auto routines = preview({}, {StatusKind::Watching, {}}, 30, days);
        auto model = card(*routines);
        EXPECT_EQ(model->lookNowShown(), shown) << days;
        EXPECT_TRUE(model->lookNowEnabled());
    }
}

TEST_F(RoutinesCardModelTest, TheExplanationOpensClosesAndTurnsNoticingOn) {
    auto routines = preview({});
    auto model = card(*routines);
    const QString footer =
        QStringLiteral("Off until you turn it on. Ixo never records what you type or your screen.");
    EXPECT_FALSE(model->noticing());
    EXPECT_FALSE(model->explaining());
    EXPECT_EQ(model->invitationFooter(), footer);

    model->explain();
    EXPECT_TRUE(model->explaining());
    EXPECT_EQ(model->invitationFooter(), QString());
    model->cancelExplanation();
    EXPECT_FALSE(model->explaining());
    EXPECT_FALSE(settings->noticeRoutines());
    EXPECT_EQ(model->invitationFooter(), footer);

    model->explain();
    int changes = 0;
    QObject::connect(model.get(), &RoutinesCardModel::changed, [&] { ++changes; });
    model->turnOn();
    EXPECT_TRUE(settings->noticeRoutines());
    EXPECT_TRUE(model->noticing());
    EXPECT_FALSE(model->explaining());
    EXPECT_GE(changes, 1);

    model->privacy();
    EXPECT_EQ(privacyOpened, 1);
}

TEST_F(RoutinesCardModelTest, WatchingAndPassedCardsCountTheirRows) {
    RoutineSuggestion older = suggestion("d1", "Older", 3, 60, Status::Skipped);
    older.lastSeen = utc("2026-03-01T10:00:00Z");
    RoutineSuggestion newer = suggestion("d2", "Newer", 3, 60, Status::Dismissed);
    newer.lastSeen = utc("2026-03-09T10:00:00Z");
    auto routines = preview({older, newer, suggestion("d3", "Adopted", 3, 60, Status::Adopted)},
                            {StatusKind::Watching, {}}, 40, 2,
                            {routinePattern("p1", 1, 1), routinePattern("p2", 2, 2)});
    auto model = card(*routines);
    EXPECT_EQ(model->watchingTitle(), "Watching" + dot + "2");
    EXPECT_EQ(model->patterns().size(), 2);
    EXPECT_EQ(model->passedTitle(), "Ixo passed on" + dot + "2");
    QStringList passed;
    for (const QVariant& row : model->passed())
        passed.append(row.toMap().value("name").toString());
    EXPECT_EQ(passed, (QStringList{"Newer", "Older"}));
    EXPECT_FALSE(model->passedOpen());
    model->togglePassed();
    EXPECT_TRUE(model->passedOpen());
    EXPECT_EQ(RoutinesCardModel::watchingFooter,
              QStringLiteral("Tasks you've repeated, as Ixo saw them. Ixo suggests one once it "
                             "has seen it 3 times on 2 different days. This list is worked out on "
                             "your computer and stays here."));
}

// ---- The home routines card ----------------------------------------------------------------

TEST_F(RoutinesCardModelTest, HomeCardShowsTheBiggestSuggestionTheInvitationOrNothing) {
    int opened = 0;
    const struct {
        const char* what;
        bool noticing, hidden;
        int waiting;
        QString state, rowName;
        bool seeAll;
    } cases[] = {
        {"off, invitation not closed", false, false, 2, "invitation", "", false},
        {"off, invitation closed", false, true, 2, "none", "", false},
        {"on, nothing waiting", true, false, 0, "none", "", false},
        {"on, one waiting", true, false, 1, "suggestion", "First", false},
        {"on, four waiting", true, true, 4, "suggestion", "Fourth", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings->setNoticeRoutines(c.noticing);
        settings->setStoredValue(HomeRoutinesCardModel::hiddenKey,
                                 c.hidden ? QVariant(true) : QVariant());
        const QStringList names{"First", "Second", "Third", "Fourth"};
        QList<RoutineSuggestion> list;
        for (int i = 0; i < c.waiting; ++i)
            list.append(suggestion(QString::number(i), names[i], 3 + i, 60));
        auto routines = preview(list);
        HomeRoutinesCardModel home(*routines, *settings, store.get(), [&] { ++opened; });
        EXPECT_EQ(home.state(), c.state);
        EXPECT_EQ(home.row().value("name").toString(), c.rowName);
        EXPECT_EQ(home.seeAllShown(), c.seeAll);
        if (c.seeAll) {
            EXPECT_EQ(home.seeAllText(), QStringLiteral("See all 4"));
        }
    }

    // Dismissing the shown suggestion brings the next one; the last one leaves no card.
    settings->setNoticeRoutines(true);
    auto routines = preview({suggestion("x", "Big", 5, 600), suggestion("y", "Small", 3, 60)});
    HomeRoutinesCardModel home(*routines, *settings, store.get(), [&] { ++opened; });
    home.dismiss(QStringLiteral("x"));
    EXPECT_EQ(home.row().value("name").toString(), QStringLiteral("Small"));
    store->setDrafting({QStringLiteral("Small")});
    EXPECT_TRUE(home.row().value("settingUp").toBool());
    home.snooze(QStringLiteral("y"));
    EXPECT_EQ(home.state(), QStringLiteral("none"));
    home.open();
    EXPECT_EQ(opened, 1);
}

TEST_F(RoutinesCardModelTest, ClosingTheInvitationIsStoredAndAWrongTypeReadsFalse) {
    const QString path = folder.filePath(QStringLiteral("Ixo.conf"));
    auto routines = preview({});
    HomeRoutinesCardModel home(*routines, *settings, store.get(), {});
    ASSERT_EQ(home.state(), QStringLiteral("invitation"));
    home.hideInvitation();
    EXPECT_EQ(home.state(), QStringLiteral("none"));
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("routinesInvitationHidden").toString(),
              QStringLiteral("true"));
    // Turning noticing on and off again does not bring it back, nor does a restart.
    settings->setNoticeRoutines(true);
    settings->setNoticeRoutines(false);
    EXPECT_EQ(home.state(), QStringLiteral("none"));

    const struct {
        QVariant stored;
        bool hidden;
    } cases[] = {
        {QVariant(QStringLiteral("true")), true},
        {QVariant(QStringLiteral("false")), false},
        {QVariant(QStringLiteral("yes")), false},
        {QVariant(1), false},
    };
    for (const auto& c : cases) {
        settings.reset();
        {
            QSettings file(path, QSettings::IniFormat);
            file.setValue("routinesInvitationHidden", c.stored);
        }
        settings =
            std::make_unique<Settings>(std::make_unique<QSettings>(path, QSettings::IniFormat));
        EXPECT_EQ(HomeRoutinesCardModel::invitationHidden(*settings), c.hidden)
            << c.stored.toString().toStdString();
    }
}

// ---- Over the real routine centre ----------------------------------------------------------

class RoutinesCardOnCentreTest : public test::RoutineCentreTest {
protected:
    void SetUp() override {
        RoutineCentreTest::SetUp();
        probes->set(true, true, true, true);
        permissions = std::make_unique<Permissions>(probes);
        ASSERT_TRUE(test::waitUntil([&] { return permissions->hasRefreshed(); }));
    }

    RoutineCenter& startCentre() {
        settings->setNoticeRoutines(true);
        RoutineCenter::Parts given = parts();
        given.permissions = permissions.get();
        given.calendar = [] { return newYork; };
        centre = std::make_unique<RoutineCenter>(std::move(given));
        centre->start();
        return *centre;
    }

    RoutineCenter& startCentre(std::shared_ptr<ActivityLog> log) {
        settings->setNoticeRoutines(true);
        RoutineCenter::Parts given = parts();
        given.permissions = permissions.get();
        given.calendar = [] { return newYork; };
        given.log = std::move(log);
        centre = std::make_unique<RoutineCenter>(std::move(given));
        centre->start();
        return *centre;
    }

    std::unique_ptr<RoutinesCardModel> card() {
        RoutinesCardModel::Parts given;
        given.routines = centre.get();
        given.settings = settings.get();
        given.permissions = permissions.get();
        given.calendar = newYork;
        return std::make_unique<RoutinesCardModel>(std::move(given), clock);
    }

    std::shared_ptr<test::FakePermissionProbes> probes =
        std::make_shared<test::FakePermissionProbes>();
    std::unique_ptr<Permissions> permissions;
};

TEST_F(RoutinesCardOnCentreTest, UntilTomorrowAtHalfPastTenPausesForEightAndAHalfHours) {
    // Tuesday 10 March 2026, 22:30 EDT.
    clock.advance(std::chrono::milliseconds(Clock::now().msecsTo(utc("2026-03-11T02:30:00Z"))));
    RoutineCenter& routines = startCentre();
    auto model = card();
    ASSERT_EQ(model->statusAccessory(), QStringLiteral("controls"));

    const double hours = model->texts().hoursUntilTomorrowMorning(Clock::now());
    EXPECT_DOUBLE_EQ(hours, 8.5);
    routines.pause(hours);
    clock.runDue();
    EXPECT_EQ(settings->routinesPausedUntil(), utc("2026-03-11T11:00:00Z"));
    EXPECT_EQ(routines.status().kind, StatusKind::Paused);
    EXPECT_EQ(model->statusTitle(), "Paused until Wednesday 7:00" + nb + "AM");

    model->resume();
    clock.runDue();
    EXPECT_EQ(routines.status().kind, StatusKind::Watching);
    // "Pause" on the card is an hour.
    model->pause();
    clock.runDue();
    EXPECT_EQ(settings->routinesPausedUntil(), utc("2026-03-11T03:30:00Z"));
    EXPECT_EQ(model->statusTitle(), "Paused until 11:30" + nb + "PM");
}

TEST_F(RoutinesCardOnCentreTest, OneDayOfActivityIsTodayOnlyWhileThatDayLasts) {
    // Tuesday 10 March 2026, 23:00 EDT: already the 11th in UTC.
    clock.advance(std::chrono::milliseconds(Clock::now().msecsTo(utc("2026-03-11T03:00:00Z"))));
    auto log = std::make_shared<ActivityLog>(folder.filePath(QStringLiteral("activity")),
                                             [] { return newYork; });
    for (int i = 0; i < 2; ++i) {
        ActivityEvent event;
        event.at = Clock::now().addSecs(-600 + i);
        event.kind = ActivityEvent::Kind::App;
        event.app = QStringLiteral("Files");
        event.bundle = QStringLiteral("org.gnome.Nautilus");
        log->append(event);
    }
    RoutineCenter& routines = startCentre(log);
    auto model = card();
    model->shown();
    ASSERT_TRUE(test::waitUntil([&] { return routines.recorded() == 2; }));
    EXPECT_TRUE(model->statusSubtitle().startsWith(QStringLiteral("2 actions noticed today.")))
        << model->statusSubtitle().toStdString();

    // Past midnight the same log is one day, not today.
    clock.advance(std::chrono::hours(1) + std::chrono::minutes(30));
    model->shown();
    ASSERT_TRUE(test::waitUntil([&] {
        return model->statusSubtitle().startsWith(QStringLiteral("2 actions noticed on one day."));
    })) << model->statusSubtitle().toStdString();
}

TEST_F(RoutinesCardOnCentreTest, LookNowStartsOneAnalysisAndWaitsForIt) {
    RoutineCenter& routines = startCentre();
    auto model = card();
    model->lookNow();
    EXPECT_TRUE(routines.analyzing());
    EXPECT_FALSE(model->lookNowEnabled());
    EXPECT_EQ(model->statusTitle(), QStringLiteral("Looking for routines\u2026"));
    // A second press while it runs starts nothing more.
    model->lookNow();
    ASSERT_TRUE(test::waitUntil([&] { return !routines.analyzing(); }));
    EXPECT_TRUE(model->lookNowEnabled());
    EXPECT_EQ(model->statusTitle(), QStringLiteral("Noticing your routines"));
}

TEST_F(RoutinesCardOnCentreTest, RowActionsMoveSuggestionsBetweenTheLists) {
    writeFile(QList<RoutineSuggestion>{suggestion("a1b2c3d4", "Sort mail", 5, 300),
                                       suggestion("e5f6a7b8", "File receipts", 3, 60)});
    startCentre();
    auto model = card();
    ASSERT_EQ(model->suggestions().size(), 2);

    model->snooze(QStringLiteral("a1b2c3d4"));
    EXPECT_EQ(model->suggestionsTitle(), "Ixo noticed" + dot + "1");
    model->dismiss(QStringLiteral("e5f6a7b8"));
    EXPECT_EQ(model->suggestionsTitle(), QStringLiteral("Routines"));
    ASSERT_EQ(model->passed().size(), 1);
    EXPECT_TRUE(model->passed()
                    .front()
                    .toMap()
                    .value("subtitle")
                    .toString()
                    .startsWith(QStringLiteral("You asked Ixo not to suggest it.")));

    // "Suggest it" brings it back; the snoozed one comes back by itself after a week.
    model->suggestAgain(QStringLiteral("e5f6a7b8"));
    EXPECT_TRUE(model->passed().isEmpty());
    EXPECT_EQ(model->suggestions().size(), 1);
    clock.advance(std::chrono::seconds(qint64(RoutineCenter::snoozeSeconds) + 1));
    EXPECT_EQ(model->suggestions().size(), 2);
    // The file holds what the rows did.
    const auto stored = RoutineSuggestion::fromJson(QJsonDocument::fromJson(fileBytes()).array());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 2);
    EXPECT_EQ(stored->at(1).status, Status::New);
    EXPECT_TRUE(stored->at(0).snoozedUntil.has_value());

    // An id nobody has changes nothing.
    model->dismiss(QStringLiteral("ffffffff"));
    EXPECT_EQ(model->suggestions().size(), 2);
}

} // namespace
} // namespace ixo
