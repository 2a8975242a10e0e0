// The routine centre's status and watcher, pausing, the notices and their buttons, the tick's
// analyses, and turning noticing off or deleting everything.
#include "routines/RoutineCentreFixture.h"

#include "base/Text.h"
#include "routines/ActivityLog.h"
#include "routines/RoutineWeek.h"
#include "settings/Permissions.h"
#include "support/EventLoop.h"
#include "support/FakePermissionProbes.h"
#include "support/LogFile.h"

#include <QMutex>
#include <QMutexLocker>

using namespace ixo;
using namespace ixo::test;
using StatusKind = RoutineCenter::Status::Kind;
using Status = RoutineSuggestion::Status;

namespace {

class RoutineCentreStatusTest : public RoutineCentreGrantedTest {
protected:
    void SetUp() override { RoutineCentreGrantedTest::SetUp(); }

    RoutineCenter& startWith(bool noticing) {
        settings->setNoticeRoutines(noticing);
        RoutineCenter::Parts given = parts();
        given.permissions = permissions.get();
        given.watchLock = [this](std::function<void(bool)> heard) { lock = std::move(heard); };
        centre = std::make_unique<RoutineCenter>(std::move(given));
        centre->start();
        return *centre;
    }

    std::function<void(bool)> lock;
};

// Browsers with a status each; asking with prompting turns a "must ask" one readable. The
// centre asks off the main thread.
struct ScriptedBrowserTabs final : BrowserTabAccess {
    QList<Browser> shown;
    QMap<QString, int> statuses;
    mutable QMutex lock;
    QStringList prompted;

    QList<Browser> running() const override { return shown; }
    int status(const QString& bundle, bool asks) override {
        QMutexLocker locked(&lock);
        if (asks) {
            prompted << bundle;
            if (statuses.value(bundle) == mustAsk) statuses[bundle] = allowed;
        }
        return statuses.value(bundle, notRunning);
    }
    QStringList askedWithPrompt() const {
        QMutexLocker locked(&lock);
        return prompted;
    }
};

} // namespace

TEST_F(RoutineCentreTest, TheBrowsersStillToAllowAreTheUnaskedAndRefusedOnesByName) {
    using Access = RoutineCenter::BrowserAccess;
    auto tabs = std::make_shared<ScriptedBrowserTabs>();
    struct Running {
        const char* bundle;
        const char* name;
        int status;
    };
    // In the order the desktop lists them: neither by name nor by status.
    const Running running[] = {
        {"vivaldi", "Vivaldi", BrowserTabAccess::mustAsk},
        {"chromium", "Chromium", BrowserTabAccess::allowed},
        {"brave-browser", "Brave", BrowserTabAccess::refused},
        {"epiphany", "", BrowserTabAccess::mustAsk},
        {"opera", "Opera", BrowserTabAccess::notRunning},
        {"falkon", "Falkon", -1},
        {"firefox", "Firefox", BrowserTabAccess::mustAsk},
    };
    for (const Running& r : running) {
        tabs->shown.append({QString::fromLatin1(r.bundle), QString::fromLatin1(r.name)});
        tabs->statuses.insert(QString::fromLatin1(r.bundle), r.status);
    }
    settings->setNoticeRoutines(true);
    RoutineCenter::Parts given = parts();
    given.browserTabs = tabs;
    centre = std::make_unique<RoutineCenter>(std::move(given));

    centre->checkBrowsers();
    ASSERT_TRUE(waitUntil([&] { return !centre->browsers().isEmpty(); }));
    // Granted, stopped and unknown ones are left out; a browser without a name goes by its
    // program name; plain string order puts that lower-case name last.
    const QList<Access> toAllow{
        {QStringLiteral("brave-browser"), QStringLiteral("Brave"), true},
        {QStringLiteral("firefox"), QStringLiteral("Firefox"), false},
        {QStringLiteral("vivaldi"), QStringLiteral("Vivaldi"), false},
        {QStringLiteral("epiphany"), QStringLiteral("epiphany"), false},
    };
    EXPECT_EQ(centre->browsers(), toAllow);
    EXPECT_TRUE(tabs->askedWithPrompt().isEmpty());

    // Allowing one asks for it and lists the rest; a refused one is not asked again.
    centre->allow(toAllow[0]);
    centre->allow(toAllow[2]);
    ASSERT_TRUE(waitUntil([&] { return centre->browsers().size() == 3; }));
    EXPECT_EQ(tabs->askedWithPrompt(), QStringList{QStringLiteral("vivaldi")});
    EXPECT_EQ(centre->browsers(), (QList<Access>{toAllow[0], toAllow[1], toAllow[3]}));

    settings->setNoticeRoutines(false);
    centre->checkBrowsers();
    EXPECT_TRUE(centre->browsers().isEmpty());
}

TEST_F(RoutineCentreOnLogTest, PatternsLeaveOutTasksAlreadySuggestedAndStopAtEight) {
    // Eleven different tasks, each done on two days.
    record(week(Clock::now(), 11, 2));
    const std::vector<RoutineFinder::Candidate> tasks = found(2, 1);
    ASSERT_EQ(tasks.size(), 11u);
    // Already suggested, whatever became of the suggestions: the third and the fifth task.
    RoutineSuggestion dismissed = suggestion("0000000a", "dismissed", 4, 60, Status::Dismissed);
    dismissed.features = sharing(tasks[2].shared, int(tasks[2].shared.size()), 0);
    RoutineSuggestion adopted = suggestion("0000000b", "adopted", 4, 60, Status::Adopted);
    adopted.features = sharing(tasks[4].shared, int(tasks[4].shared.size()), 0);
    writeFile({dismissed, adopted});
    makeOnLog();

    refreshPatterns();
    QStringList shown;
    for (const RoutinePattern& pattern : centre->patterns())
        shown << pattern.id;
    QStringList expected;
    for (const size_t i : {0, 1, 3, 5, 6, 7, 8, 9})
        expected << RoutineFinder::pattern(tasks[i]).id;
    // The eight left after the suggested ones are taken out, in the finder's order; the
    // eleventh task is not shown.
    EXPECT_EQ(shown, expected);
    ASSERT_EQ(centre->patterns().size(), 8);
    EXPECT_EQ(centre->patterns()[0], RoutineFinder::pattern(tasks[0]));
}

TEST_F(RoutineCentreStatusTest, TheWatcherRunsOnlyWhileWatchingWithNothingElseGoingOn) {
    RoutineCenter& c = startWith(true);
    ASSERT_NE(watcher, nullptr);
    EXPECT_EQ(c.status().kind, StatusKind::Watching);
    EXPECT_TRUE(watcher->running);

    c.conversationActive = true;
    c.refresh();
    EXPECT_EQ(c.status().kind, StatusKind::Watching);
    EXPECT_FALSE(watcher->running);
    c.conversationActive = false;
    c.refresh();
    EXPECT_TRUE(watcher->running);

    ASSERT_TRUE(lock);
    lock(true);
    EXPECT_FALSE(watcher->running);
    lock(false);
    EXPECT_TRUE(watcher->running);

    // The ignored apps follow the setting at once.
    settings->setIgnoredApps({QStringLiteral("keepassxc")});
    EXPECT_EQ(watcher->ignored(), QSet<QString>({QStringLiteral("keepassxc")}));

    settings->setNoticeRoutines(false);
    clock.runDue();
    EXPECT_EQ(c.status().kind, StatusKind::Off);
    EXPECT_FALSE(watcher->running);
}

TEST_F(RoutineCentreStatusTest, AnHourPauseEndsOneSecondAfterItsEnd) {
    RoutineCenter& c = startWith(true);
    // Away from the half-hourly ticks, which would otherwise end it on the dot.
    clock.advance(std::chrono::seconds(100));
    const QDateTime until = Clock::now().addSecs(3600);
    c.pause(1);
    clock.runDue();
    EXPECT_EQ(c.status(), (RoutineCenter::Status{StatusKind::Paused, until}));
    EXPECT_FALSE(watcher->running);

    clock.advance(std::chrono::seconds(3600));
    EXPECT_EQ(c.status().kind, StatusKind::Paused);
    EXPECT_EQ(settings->routinesPausedUntil(), until);
    clock.advance(std::chrono::seconds(1));
    clock.runDue();
    EXPECT_FALSE(settings->routinesPausedUntil().isValid());
    EXPECT_EQ(c.status().kind, StatusKind::Watching);
    EXPECT_TRUE(watcher->running);

    // Lifted early from the menu: watching again at once.
    c.pause(1);
    clock.runDue();
    EXPECT_EQ(c.status().kind, StatusKind::Paused);
    c.resume();
    clock.runDue();
    EXPECT_EQ(c.status().kind, StatusKind::Watching);
}

TEST_F(RoutineCentreStatusTest, APauseThatEndedBeforeStartIsClearedOnTheSecondPass) {
    settings->setRoutinesPausedUntil(Clock::now().addSecs(-5));
    RoutineCenter& c = startWith(true);
    EXPECT_FALSE(settings->routinesPausedUntil().isValid());
    EXPECT_EQ(c.status().kind, StatusKind::Off);
    clock.runDue();
    EXPECT_EQ(c.status().kind, StatusKind::Watching);
}

TEST_F(RoutineCentreStatusTest, OffOrWithoutAccessibilityNothingIsWatchedWhateverThePause) {
    const QDateTime until = Clock::now().addSecs(7200);
    settings->setRoutinesPausedUntil(until);
    RoutineCenter& off = startWith(false);
    EXPECT_EQ(off.status().kind, StatusKind::Off);
    EXPECT_EQ(settings->routinesPausedUntil(), until);

    probes->set(true, false, true, true);
    QCoro::Task<void> refreshing = permissions->refresh();
    Q_UNUSED(refreshing);
    ASSERT_TRUE(waitUntil([&] { return !permissions->accessibility(); }));
    RoutineCenter& missing = startWith(true);
    EXPECT_EQ(missing.status().kind, StatusKind::NeedsAccessibility);
    EXPECT_FALSE(watcher->running);
}

TEST_F(RoutineCentreTest, TheNoticesButtonsSnoozeSetUpOrOpenTheList) {
    RoutineSuggestion noExample = suggestion("0000000a", "report");
    noExample.example.clear();
    writeFile({noExample, suggestion("0000000b", "export")});
    RoutineCenter& c = make();
    int shown = 0;
    QList<QString> taught;
    c.showSuggestions = [&] { ++shown; };
    c.teach = [&](const RoutineSuggestion& s) { taught << s.id; };
    c.start();

    ASSERT_TRUE(notices.kinds.contains(RoutineCenter::noticeKind));
    const auto buttons = notices.kinds.value(RoutineCenter::noticeKind);
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0].id, QStringLiteral("setUp"));
    EXPECT_EQ(buttons[0].title, QStringLiteral("Set It Up"));
    EXPECT_EQ(buttons[1].id, QStringLiteral("later"));
    EXPECT_EQ(buttons[1].title, QStringLiteral("Not Now"));

    notices.press(QStringLiteral("later"), QStringLiteral("0000000b"));
    EXPECT_EQ(c.suggestions()[1].snoozedUntil, Clock::now().addSecs(604800));
    notices.press(QStringLiteral("later"), std::nullopt);
    notices.press(QStringLiteral("setUp"), std::nullopt);
    EXPECT_EQ(shown, 0);
    notices.press(QStringLiteral("default"), QStringLiteral("0000000b"));
    EXPECT_EQ(shown, 1);
    // Set up from the notice without an example: nothing to write up, the teaching flow starts.
    notices.press(QStringLiteral("setUp"), QStringLiteral("0000000a"));
    EXPECT_EQ(taught, QList<QString>({QStringLiteral("0000000a")}));
    EXPECT_TRUE(c.suggestions()[0].snoozedUntil.has_value());
}

TEST_F(RoutineCentreTest, TheTickAnalysesOnceTwentyHoursHavePassed) {
    struct Case {
        double hoursAgo;
        bool analyses;
    };
    for (const Case& c : {Case{19, false}, Case{21, true}}) {
        SCOPED_TRACE(c.hoursAgo);
        settings->setNoticeRoutines(true);
        const QDateTime last = Clock::now().addSecs(-qint64(c.hoursAgo * 3600));
        settings->setStoredValue(RoutineCenter::lastAnalysisKey, last);
        RoutineCenter& made = make();
        EXPECT_EQ(made.lastAnalysis(), last);
        made.start();
        clock.advance(std::chrono::seconds(90));
        ASSERT_TRUE(waitUntil([&] { return !made.analyzing(); }));
        if (c.analyses)
            EXPECT_GT(*made.lastAnalysis(), last);
        else
            EXPECT_EQ(made.lastAnalysis(), last);
        centre.reset();
    }
}

TEST_F(RoutineCentreTest, DeletingEverythingKeepsOnlyAdoptedRoutinesWithoutTheirExample) {
    auto log = std::make_shared<ActivityLog>(folder.filePath(QStringLiteral("activity")),
                                             [] { return auckland; });
    ActivityEvent event;
    event.at = Clock::now().addSecs(-60);
    event.kind = ActivityEvent::Kind::Click;
    event.app = QStringLiteral("Firefox");
    event.bundle = QStringLiteral("firefox");
    event.label = QStringLiteral("Export");
    log->append(event);
    ASSERT_EQ(log->totals().events, 1);

    writeFile({suggestion("0000000a", "adopted", 4, 60, Status::Adopted),
               suggestion("0000000b", "new"),
               suggestion("0000000c", "dismissed", 4, 60, Status::Dismissed)});
    settings->setNoticeRoutines(true);
    settings->setStoredValue(RoutineCenter::lastAnalysisKey, Clock::now().addSecs(-3600));
    RoutineCenter::Parts given = parts();
    given.log = log;
    centre = std::make_unique<RoutineCenter>(std::move(given));

    centre->deleteEverything();
    ASSERT_EQ(centre->suggestions().size(), 1);
    EXPECT_EQ(centre->suggestions()[0].id, QStringLiteral("0000000a"));
    EXPECT_TRUE(centre->suggestions()[0].example.empty());
    EXPECT_FALSE(centre->lastAnalysis());
    EXPECT_FALSE(settings->storedValue(RoutineCenter::lastAnalysisKey).isValid());
    EXPECT_EQ(log->totals().events, 0);
    RoutineCenter reread(parts());
    EXPECT_EQ(reread.suggestions(), centre->suggestions());

    // With no analysis on record, the next tick starts one.
    centre->start();
    clock.advance(std::chrono::seconds(90));
    ASSERT_TRUE(waitUntil([&] { return !centre->analyzing() && centre->lastAnalysis(); }));
}

TEST_F(RoutineCentreTest, TurningNoticingOffDeletesTheActivityButKeepsTheSuggestions) {
    auto log = std::make_shared<ActivityLog>(folder.filePath(QStringLiteral("activity")),
                                             [] { return auckland; });
    ActivityEvent event;
    event.at = Clock::now().addSecs(-60);
    event.kind = ActivityEvent::Kind::Submit;
    event.app = QStringLiteral("Firefox");
    event.bundle = QStringLiteral("firefox");
    log->append(event);
    writeFile({suggestion("0000000a", "report")});
    settings->setNoticeRoutines(true);
    settings->setStoredValue(RoutineCenter::lastAnalysisKey, Clock::now());
    RoutineCenter::Parts given = parts();
    given.log = log;
    centre = std::make_unique<RoutineCenter>(std::move(given));
    centre->start();
    centre->refreshTotals();
    centre->loadRecent();
    ASSERT_TRUE(waitUntil([&] { return centre->recorded() == 1 && centre->recent().size() == 1; }));

    settings->setNoticeRoutines(false);
    clock.runDue();
    ASSERT_TRUE(waitUntil([&] { return centre->recorded() == 0; }));
    EXPECT_EQ(centre->recordedDays(), 0);
    EXPECT_TRUE(centre->recent().isEmpty());
    EXPECT_TRUE(centre->patterns().isEmpty());
    EXPECT_TRUE(centre->browsers().isEmpty());
    EXPECT_EQ(centre->suggestions().size(), 1);
}

TEST_F(RoutineCentreTest, APreviewShowsWhatItIsGivenAndTouchesNothing) {
    auto preview = RoutineCenter::preview({suggestion("0000000a", "report")},
                                          {StatusKind::Watching, {}}, 12, 3, {}, {}, {});
    EXPECT_FALSE(preview->persists());
    EXPECT_EQ(preview->recorded(), 12);
    EXPECT_EQ(preview->recordedDays(), 3);
    preview->start();
    preview->snooze(QStringLiteral("0000000a"));
    QCoro::Task<void> run = preview->analyze();
    Q_UNUSED(run);
    EXPECT_FALSE(preview->analyzing());
    EXPECT_FALSE(QFileInfo::exists(filePath()));
    EXPECT_TRUE(notices.kinds.isEmpty());
}

TEST_F(RoutineCentreTest, TheLogCarriesBrowserAndRoutineNamesBetweenItsMarks) {
    // A browser the user refused earlier, whose name the desktop gives.
    struct RefusedTabs final : BrowserTabAccess {
        QList<Browser> running() const override { return {}; }
        int status(const QString&, bool) override { return mustAsk; }
    };
    writeFile({suggestion("0000000c", "Zephyrine payroll")});
    RoutineCenter::Parts given = parts();
    given.browserTabs = std::make_shared<RefusedTabs>();
    centre = std::make_unique<RoutineCenter>(given);
    centre->start();

    centre->allow({QStringLiteral("snapwing"), QStringLiteral("Snapwing Browser"), true});
    // Nothing here writes a routine up (no workflow store, no account).
    centre->setUp(QStringLiteral("0000000c"), false);

    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("Routines: ") +
                             Log::userWords(QStringLiteral("Snapwing Browser")) +
                             QStringLiteral(" was refused earlier; nothing to ask")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Routines: nothing here can write up ") +
                             Log::userWords(Text::quoted(QStringLiteral("Zephyrine payroll")))))
        << log.toStdString();
}
