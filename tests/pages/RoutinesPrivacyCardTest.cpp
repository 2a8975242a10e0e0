// The routines card of the privacy pane over a real routine centre on virtual time: the
// switch's read and writes, the summary and pause rows, the pause through the button, the
// browser rows, the review's rows, the activity folder and deleting with and without confirmation.
#include "pages/RoutinesPrivacyCard.h"
#include "pages/ActivityReview.h"
#include "routines/ActivityLog.h"
#include "routines/RoutineCentreFixture.h"
#include "settings/Permissions.h"
#include "support/EventLoop.h"
#include "support/FakePermissionProbes.h"
#include "support/NewYork.h"
#include "support/RecordingDesktopOpener.h"

#include <QDir>

using namespace ixo;
using namespace ixo::test;
using StatusKind = RoutineCenter::Status::Kind;
using Status = RoutineSuggestion::Status;

namespace {

using test::newYork;

class RoutinesPrivacyCardTest : public RoutineCentreGrantedTest {
protected:
    void SetUp() override {
        RoutineCentreGrantedTest::SetUp();
        log = std::make_shared<ActivityLog>(activityFolder(), [] { return newYork; });
    }

    QString activityFolder() const { return folder.filePath(QStringLiteral("support/Activity")); }

    RoutinesPrivacyCardModel& startWith(bool noticing) {
        settings->setNoticeRoutines(noticing);
        RoutineCenter::Parts given = parts();
        given.calendar = [] { return newYork; };
        given.permissions = permissions.get();
        given.log = log;
        centre = std::make_unique<RoutineCenter>(std::move(given));
        centre->start();
        card = std::make_unique<RoutinesPrivacyCardModel>(*centre, *settings, opener, newYork);
        return *card;
    }

    void record(const QString& label, const QDateTime& at) {
        ActivityEvent event;
        event.at = at;
        event.kind = ActivityEvent::Kind::Click;
        event.app = QStringLiteral("Firefox");
        event.bundle = QStringLiteral("firefox");
        event.role = QStringLiteral("button");
        event.label = label;
        log->append(event);
    }

    std::shared_ptr<ActivityLog> log;
    std::shared_ptr<RecordingDesktopOpener> opener = std::make_shared<RecordingDesktopOpener>();
    std::unique_ptr<RoutinesPrivacyCardModel> card;
};

TEST_F(RoutinesPrivacyCardTest, TheSwitchShowsOnWhileExplainingAndOnlyTurnOnWritesTheSetting) {
    RoutinesPrivacyCardModel& m = startWith(false);
    int changes = 0;
    QObject::connect(&m, &RoutinesPrivacyCardModel::changed, [&] { ++changes; });
    EXPECT_FALSE(m.switchOn());
    EXPECT_EQ(m.summary(), RoutinesPrivacyCardModel::offSummary);

    // On: only the explanation opens; the setting never changed.
    m.setSwitch(true);
    EXPECT_TRUE(m.switchOn());
    EXPECT_TRUE(m.showExplanation());
    EXPECT_FALSE(settings->noticeRoutines());
    EXPECT_GT(changes, 0);

    // "Not now": back to off, still untouched.
    m.closeExplanation();
    EXPECT_FALSE(m.switchOn());
    EXPECT_FALSE(settings->noticeRoutines());

    // Switched on and then off again while explaining: closed, setting still off.
    m.setSwitch(true);
    m.setSwitch(false);
    EXPECT_FALSE(m.explaining());
    EXPECT_FALSE(settings->noticeRoutines());

    // "Turn on" writes it and closes the explanation.
    m.setSwitch(true);
    m.turnOn();
    EXPECT_TRUE(settings->noticeRoutines());
    EXPECT_FALSE(m.explaining());
    EXPECT_TRUE(m.switchOn());
    EXPECT_TRUE(m.noticing());

    // Off at once, no explanation.
    m.setSwitch(false);
    EXPECT_FALSE(settings->noticeRoutines());
    EXPECT_FALSE(m.switchOn());

    // Turned on elsewhere while the explanation was open: it does not come back later.
    m.setSwitch(true);
    settings->setNoticeRoutines(true);
    EXPECT_FALSE(m.explaining());
    settings->setNoticeRoutines(false);
    EXPECT_FALSE(m.showExplanation());
}

TEST_F(RoutinesPrivacyCardTest, SummaryAndPauseRowFollowTheStatus) {
    // Monday 2 March 2026, 14:00 in New York.
    clock.advance(std::chrono::seconds(Clock::now().secsTo(utc("2026-03-02T19:00:00Z"))));
    RoutinesPrivacyCardModel& m = startWith(true);
    EXPECT_EQ(centre->status().kind, StatusKind::Watching);
    EXPECT_EQ(m.summary(), RoutinesPrivacyCardModel::onSummary);
    EXPECT_FALSE(m.paused());
    EXPECT_EQ(m.pauseTitle(), QStringLiteral("Pause"));
    EXPECT_EQ(m.pauseSubtitle(),
              QStringLiteral("Stop noticing for a while, then pick up again by itself."));

    m.pauseForAnHour();
    clock.runDue();
    ASSERT_EQ(centre->status().kind, StatusKind::Paused);
    EXPECT_EQ(centre->status().until, utc("2026-03-02T20:00:00Z"));
    EXPECT_TRUE(m.paused());
    EXPECT_EQ(m.pauseTitle(), QStringLiteral("Paused"));
    EXPECT_EQ(m.pauseSubtitle(), QStringLiteral("Until 3:00\u202fPM."));
    EXPECT_EQ(m.summary(), QStringLiteral("Paused until 3:00\u202fPM."));

    m.resume();
    clock.runDue();
    EXPECT_EQ(centre->status().kind, StatusKind::Watching);
    EXPECT_FALSE(m.paused());

    // Without Accessibility the summary asks for it and the row still offers a pause.
    probes->set(true, false, true, true);
    QCoro::Task<void> refreshing = permissions->refresh();
    Q_UNUSED(refreshing);
    ASSERT_TRUE(waitUntil([&] {
        clock.runDue();
        return centre->status().kind == StatusKind::NeedsAccessibility;
    }));
    EXPECT_EQ(m.summary(), RoutinesPrivacyCardModel::waitingSummary);
    EXPECT_EQ(m.pauseTitle(), QStringLiteral("Pause"));
}

TEST_F(RoutinesPrivacyCardTest, UntilTomorrowPausesUntilSevenInTheMorning) {
    // Monday 22:30 in New York: through the button, paused 8.5 hours, until Tuesday 7:00 AM.
    // (The length on other evenings and across the changes of the clocks is RoutineTexts'.)
    clock.advance(std::chrono::seconds(Clock::now().secsTo(utc("2026-03-03T03:30:00Z"))));
    RoutinesPrivacyCardModel& m = startWith(true);
    m.pauseUntilTomorrow();
    clock.runDue();
    ASSERT_EQ(centre->status().kind, StatusKind::Paused);
    EXPECT_EQ(centre->status().until, utc("2026-03-03T12:00:00Z"));
    EXPECT_EQ(m.pauseSubtitle(), QStringLiteral("Until Tuesday 7:00\u202fAM."));
}

TEST(RoutinesPrivacyCardPreviewTest, TheCardListsTheCentresBrowsersAndCountsWhatWasRecorded) {
    Settings settings(
        std::make_unique<QSettings>(QStringLiteral("/nonexistent/Ixo.conf"), QSettings::IniFormat));
    settings.setNoticeRoutines(true);
    // Monday 2 March 2026, 14:00 in New York.
    VirtualClock clock(utc("2026-03-02T19:00:00Z"));
    const LocalDay today{2026, 3, 2};
    const LocalDay friday{2026, 2, 27};
    struct Case {
        qint64 recorded, days;
        std::optional<LocalDay> newest;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, std::nullopt, "Nothing yet. It's kept on this computer for 7 days."},
        {1234, 3, today, "1,234 actions over 3 days, kept on this computer for 7 days."},
        {5, 1, today, "5 actions today, kept on this computer for 7 days."},
        // "today" only when the one day is today.
        {5, 1, friday, "5 actions on one day, kept on this computer for 7 days."},
        // Counted before the days were: never "over 0 days".
        {5, 0, std::nullopt, "5 actions on one day, kept on this computer for 7 days."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto preview = RoutineCenter::preview(
            {}, {StatusKind::Watching, {}}, c.recorded, c.days, {},
            {{QStringLiteral("chromium"), QStringLiteral("Chromium"), false}}, {}, nullptr,
            c.newest);
        RoutinesPrivacyCardModel model(*preview, settings, nullptr, newYork, clock);
        EXPECT_EQ(model.recordedText(), QString::fromUtf8(c.text));
        ASSERT_EQ(model.browsers().size(), 1);
        const QVariantMap row = model.browsers()[0].toMap();
        EXPECT_EQ(row.value(QStringLiteral("title")).toString(),
                  QStringLiteral("Let Ixo check Chromium"));
        EXPECT_EQ(row.value(QStringLiteral("button")).toString(), QStringLiteral("Allow\u2026"));
    }
}

TEST_F(RoutinesPrivacyCardTest, ReviewLoadsTheNewestEventsAndHideDoesNotReload) {
    const QDateTime at = utc("2026-03-02T20:05:00Z"); // Monday 3:05 PM in New York
    record(QStringLiteral("Export"), at);
    record(QStringLiteral("Export"), at);
    record(QStringLiteral("Send"), at.addSecs(60));
    RoutinesPrivacyCardModel& m = startWith(true);
    ActivityReviewModel review(*centre, newYork);
    EXPECT_TRUE(review.empty());
    EXPECT_EQ(m.reviewButton(), QStringLiteral("Review"));

    m.toggleReview();
    EXPECT_TRUE(m.reviewing());
    EXPECT_EQ(m.reviewButton(), QStringLiteral("Hide"));
    ASSERT_TRUE(waitUntil([&] { return review.rowCount() == 3; }));
    EXPECT_FALSE(review.empty());
    // Newest first; two equal events are two rows.
    const auto cell = [&](int row, int role) {
        return review.data(review.index(row), role).toString();
    };
    EXPECT_TRUE(cell(0, ActivityReviewModel::LineRole).contains(QStringLiteral("Send")));
    EXPECT_EQ(cell(1, ActivityReviewModel::LineRole), cell(2, ActivityReviewModel::LineRole));
    EXPECT_EQ(cell(1, ActivityReviewModel::TimeRole), QStringLiteral("Mon 3:05\u202fPM"));
    EXPECT_EQ(cell(0, ActivityReviewModel::TimeRole), QStringLiteral("Mon 3:06\u202fPM"));
    EXPECT_FALSE(review.data(review.index(3), ActivityReviewModel::LineRole).isValid());

    // Hide, then a new event: nothing is read until the next Review.
    m.toggleReview();
    EXPECT_FALSE(m.reviewing());
    record(QStringLiteral("Archive"), at.addSecs(120));
    clock.runDue();
    EXPECT_EQ(review.rowCount(), 3);
    m.toggleReview();
    ASSERT_TRUE(waitUntil([&] { return review.rowCount() == 4; }));
}

TEST_F(RoutinesPrivacyCardTest, ReviewTimesFollowTheLocale) {
    const CalendarContext german{QStringLiteral("Europe/Berlin"), QStringLiteral("de_DE")};
    auto preview = RoutineCenter::preview({}, {StatusKind::Watching, {}}, 0, 0, {}, {}, {});
    ActivityReviewModel review(*preview, german);
    EXPECT_EQ(review.time(utc("2026-03-02T14:05:00Z")), QStringLiteral("Mo., 15:05"));
    EXPECT_EQ(review.time(QDateTime()), QString());
}

TEST_F(RoutinesPrivacyCardTest, DeleteAsksFirstThenEmptiesTheLogAndKeepsAdoptedRoutines) {
    record(QStringLiteral("Export"), Clock::now().addSecs(-60));
    writeFile({suggestion("0000000a", "adopted", 4, 60, Status::Adopted),
               suggestion("0000000b", "new"),
               suggestion("0000000c", "dismissed", 4, 60, Status::Dismissed)});
    RoutinesPrivacyCardModel& m = startWith(true);
    m.shown();
    ASSERT_TRUE(waitUntil([&] { return centre->recorded() == 1; }));
    EXPECT_EQ(m.recordedText(),
              QStringLiteral("1 actions today, kept on this computer for 7 days."));

    // Cancelled: nothing goes.
    m.askToDelete();
    EXPECT_TRUE(m.confirmingDelete());
    m.cancelDelete();
    EXPECT_FALSE(m.confirmingDelete());
    EXPECT_EQ(centre->suggestions().size(), 3);
    EXPECT_FALSE(QDir(activityFolder()).isEmpty());

    m.askToDelete();
    m.confirmDelete();
    EXPECT_FALSE(m.confirmingDelete());
    ASSERT_EQ(centre->suggestions().size(), 1);
    EXPECT_EQ(centre->suggestions()[0].id, QStringLiteral("0000000a"));
    ASSERT_TRUE(waitUntil([&] { return centre->recorded() == 0; }));
    EXPECT_EQ(m.recordedText(),
              QStringLiteral("Nothing yet. It's kept on this computer for 7 days."));
    const QDir activity(activityFolder());
    EXPECT_TRUE(!activity.exists() || activity.isEmpty());
}

TEST_F(RoutinesPrivacyCardTest, ShowInFilesOpensTheActivityFolderOrItsNearestParent) {
    RoutinesPrivacyCardModel& m = startWith(true);
    // Nothing recorded yet: the folder is not there, its parent opens.
    ASSERT_FALSE(QDir(activityFolder()).exists());
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("support"))));
    EXPECT_TRUE(m.showActivityFolder());
    record(QStringLiteral("Export"), Clock::now());
    m.shown();
    ASSERT_TRUE(waitUntil([&] { return QDir(activityFolder()).exists(); }));
    EXPECT_TRUE(m.showActivityFolder());
    ASSERT_EQ(opener->opened.size(), 2);
    EXPECT_EQ(opener->opened[0], QUrl::fromLocalFile(folder.filePath(QStringLiteral("support"))));
    EXPECT_EQ(opener->opened[1], QUrl::fromLocalFile(activityFolder()));
}

} // namespace
