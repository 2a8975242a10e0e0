// The made-up week of the routines self-test: its draws pinned by the statistics and the first
// events they give, and the planted task on the last five days only.
#include "routines/SampleWeek.h"

#include "routines/SeededRandom.h"

#include <QMap>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace ixo;
using EventKind = ActivityEvent::Kind;

namespace {

const CalendarContext utcCalendar{QStringLiteral("UTC"), QStringLiteral("en_US")};
const QDateTime now(QDate(2026, 11, 9), QTime(10, 30), QTimeZone::utc());

std::vector<ActivityEvent> sampleWeek() {
    return SampleWeek::make(now, utcCalendar);
}

} // namespace

TEST(SeededRandomTest, DrawsFollowTheFixedRecurrence) {
    SeededRandom random{1};
    // 1 × 6364136223846793005 + 1442695040888963407, then the high bits modulo the span.
    const std::uint64_t first = 6364136223846793005ULL + 1442695040888963407ULL;
    EXPECT_EQ(random.next(0, 99), int((first >> 33) % 100));
    EXPECT_EQ(random.state, first);
    // A span of one always gives lo; negative bounds stay within them.
    EXPECT_EQ(random.next(7, 7), 7);
    for (int i = 0; i < 200; ++i) {
        const int drawn = random.next(-3, 2);
        EXPECT_GE(drawn, -3);
        EXPECT_LE(drawn, 2);
    }
}

TEST(SampleWeekTest, TheWeeksCountsByDayAndKindArePinned) {
    const std::vector<ActivityEvent> events = sampleWeek();
    EXPECT_EQ(events.size(), 446u);

    QMap<QDate, int> byDay;
    QMap<EventKind, int> byKind;
    for (const ActivityEvent& e : events) {
        ++byDay[e.at.toUTC().date()];
        ++byKind[e.kind];
    }
    QList<int> days;
    for (int back = 7; back >= 1; --back)
        days << byDay.value(now.date().addDays(-back));
    EXPECT_EQ(days, (QList<int>{54, 56, 64, 74, 63, 71, 64}));
    EXPECT_EQ(byDay.size(), 7);

    const std::vector<std::pair<EventKind, int>> kinds{
        {EventKind::Click, 152}, {EventKind::Typed, 104}, {EventKind::Key, 73},
        {EventKind::App, 43},    {EventKind::Page, 43},   {EventKind::Submit, 31}};
    for (const auto& [kind, count] : kinds)
        EXPECT_EQ(byKind.value(kind), count) << ActivityEvent::rawValue(kind).toStdString();
}

TEST(SampleWeekTest, ItOpensWithTheInboxThenItsFirstRowAndRunsInTimeOrder) {
    const std::vector<ActivityEvent> events = sampleWeek();
    ASSERT_GE(events.size(), 2u);
    const ActivityEvent& first = events[0];
    EXPECT_EQ(first.kind, EventKind::App);
    EXPECT_EQ(first.app, QStringLiteral("Mail"));
    EXPECT_EQ(first.window, QStringLiteral("Inbox (24)"));
    EXPECT_EQ(first.at.toUTC(),
              QDateTime(now.date().addDays(-7), QTime(8, 4, 45), QTimeZone::utc()));
    EXPECT_EQ(events[1].kind, EventKind::Click);
    EXPECT_EQ(events[1].role, QStringLiteral("row"));
    EXPECT_EQ(events[1].label, QStringLiteral("Re: Your order has shipped 611"));
    for (std::size_t i = 1; i < events.size(); ++i)
        EXPECT_LT(events[i - 1].at, events[i].at) << i;
}

TEST(SampleWeekTest, ThePlantedTaskRunsOnTheLastFiveDaysWithItsDrawnDetails) {
    const std::vector<ActivityEvent> events = sampleWeek();
    QStringList payouts;
    QStringList files;
    QList<int> balancesDays;
    QList<int> oneOffDays;
    QList<int> routineDays;
    for (const ActivityEvent& e : events) {
        const int back = int(e.at.toUTC().date().daysTo(now.date()));
        const QString label = e.label.value_or(QString());
        if (label.startsWith(QStringLiteral("Payout po_1N"))) {
            payouts << label.mid(7);
            routineDays << back;
        }
        if (label.startsWith(QStringLiteral("payouts-"))) files << label;
        if (label == QStringLiteral("Balances")) balancesDays << back;
        if (label.startsWith(QStringLiteral("Board pack for "))) oneOffDays << back;
    }
    EXPECT_EQ(payouts,
              (QStringList{"po_1N78374", "po_1N88013", "po_1N13368", "po_1N64230", "po_1N62339"}));
    EXPECT_EQ(routineDays, (QList<int>{5, 4, 3, 2, 1}));
    // The third and fourth days of the task.
    EXPECT_EQ(balancesDays, (QList<int>{3, 2}));
    EXPECT_EQ(files, (QStringList{"payouts-2026-10-24.csv", "payouts-2026-10-23.csv",
                                  "payouts-2026-10-22.csv", "payouts-2026-10-21.csv",
                                  "payouts-2026-10-20.csv"}));
    EXPECT_EQ(oneOffDays, (QList<int>{1}));
}

TEST(SampleWeekTest, DaysStartAtTheLocalMorningOfTheCalendarsZone) {
    // The same draws in another zone: the first event is 08:04:45 there.
    const CalendarContext tokyo{QStringLiteral("Asia/Tokyo"), QStringLiteral("en_US")};
    const std::vector<ActivityEvent> events = SampleWeek::make(now, tokyo);
    ASSERT_EQ(events.size(), 446u);
    const QDateTime first = events.front().at.toTimeZone(QTimeZone("Asia/Tokyo"));
    EXPECT_EQ(first.time(), QTime(8, 4, 45));
    EXPECT_EQ(first.date(), QDate(2026, 11, 2));
}
