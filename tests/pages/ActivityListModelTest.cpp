// The home page's activity list over a memory-only store, on Monday 2 November 2026 at 10:00 in
// New York (the day after the clocks went back): the newest 60 summaries, grouped by the day
// they happened on in the user's zone, under "Today", "Yesterday" or the weekday and date, with
// their times of day, in US English and in German.
#include "pages/ActivityListModel.h"

#include "support/Dates.h"
#include "support/NewYork.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

namespace ixo {
namespace {

using test::utc;

using test::newYork;
const CalendarContext newYorkGerman{QStringLiteral("America/New_York"), QStringLiteral("de_DE")};

Episode episode(const char* id, const char* date) {
    return Episode{QString::fromLatin1(id), utc(date), QStringLiteral("Did ") + id + u'.'};
}

// The days as "title: id id id" lines.
QStringList shape(const QList<ActivityDay>& days) {
    QStringList lines;
    for (const ActivityDay& day : days) {
        QStringList ids;
        for (const Episode& item : day.items)
            ids << item.id;
        lines << day.title + QStringLiteral(": ") + ids.join(u' ');
    }
    return lines;
}

class ActivityListModelTest : public ::testing::Test {
protected:
    QList<ActivityDay> daysOf(const QList<Episode>& episodes,
                              const CalendarContext& calendar = newYork) {
        memory.setData(MemoryData{QString(), {}, episodes});
        ActivityListModel list(memory, calendar, clock);
        return list.days();
    }

    // Monday 2 November 2026, 10:00 EST.
    test::VirtualClock clock{utc("2026-11-02T15:00:00Z")};
    FileMemoryStore memory{QString()};
};

TEST_F(ActivityListModelTest, GroupsByTheUsersDayNewestFirst) {
    struct Case {
        const char* what;
        QList<Episode> episodes;
        QStringList days;
    };
    const QList<Case> cases = {
        {"nothing", {}, {}},
        {"stored oldest first, shown newest first",
         {episode("a", "2026-10-29T14:00:00Z"), episode("b", "2026-11-02T13:00:00Z"),
          episode("c", "2026-11-02T14:30:00Z")},
         {"Today: c b", "Thursday, October 29: a"}},
        {"equal dates keep their stored order",
         {episode("first", "2026-11-02T14:00:00Z"), episode("second", "2026-11-02T14:00:00Z"),
          episode("older", "2026-11-02T13:00:00Z"), episode("third", "2026-11-02T14:00:00Z")},
         {"Today: first second third older"}},
        // 23:59 on Saturday and 00:01 on Sunday, still daylight time.
        {"either side of midnight",
         {episode("before", "2026-11-01T03:59:00Z"), episode("after", "2026-11-01T04:01:00Z")},
         {"Yesterday: after", "Saturday, October 31: before"}},
        // Sunday 1 November has 25 hours: 00:30 EDT and 23:30 EST are the same day, 00:30 EST
        // on Monday is the next.
        {"the day the clocks go back",
         {episode("early", "2026-11-01T04:30:00Z"), episode("late", "2026-11-02T04:30:00Z"),
          episode("monday", "2026-11-02T05:30:00Z")},
         {"Today: monday", "Yesterday: late early"}},
        // Sunday 8 March has 23 hours: 00:30 EST and 23:30 EDT.
        {"the day the clocks go forward",
         {episode("early", "2026-03-08T05:30:00Z"), episode("late", "2026-03-09T03:30:00Z"),
          episode("next", "2026-03-09T04:30:00Z")},
         {"Monday, March 9: next", "Sunday, March 8: late early"}},
        {"a date after now comes first, titled by its date",
         {episode("now", "2026-11-02T14:00:00Z"), episode("ahead", "2026-11-05T14:00:00Z"),
          episode("tomorrow", "2026-11-03T14:00:00Z")},
         {"Thursday, November 5: ahead", "Tuesday, November 3: tomorrow", "Today: now"}},
        {"a summary without a date is left out",
         {Episode{QStringLiteral("broken"), QDateTime(), QStringLiteral("Lost.")},
          episode("kept", "2026-11-02T14:00:00Z")},
         {"Today: kept"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shape(daysOf(c.episodes)), c.days);
    }
}

TEST_F(ActivityListModelTest, ShowsOnlyTheNewestSixty) {
    // One a day from 1 September, the oldest alone on its day, stored in a shuffled order.
    QList<Episode> episodes;
    for (int i = 0; i < 61; ++i) {
        const int day = (i * 37) % 61; // a permutation of 0..60
        const QDateTime at = utc("2026-09-01T16:00:00Z").addDays(day);
        episodes << Episode{QStringLiteral("e%1").arg(day), at, QStringLiteral("Day %1").arg(day)};
    }
    const QList<ActivityDay> days = daysOf(episodes);
    ASSERT_EQ(days.size(), ActivityListModel::shownMax);
    EXPECT_EQ(days.first().items.first().id, QStringLiteral("e60"));
    EXPECT_EQ(days.last().items.first().id, QStringLiteral("e1"));
    EXPECT_EQ(days.last().title, QStringLiteral("Wednesday, September 2"));
    int shown = 0;
    for (const ActivityDay& day : days)
        shown += int(day.items.size());
    EXPECT_EQ(shown, 60);

    // A newer summary on the oldest day shown: the one there drops out, its day stays.
    episodes << Episode{QStringLiteral("x"), utc("2026-09-02T17:00:00Z"), QStringLiteral("X")};
    const QList<ActivityDay> again = daysOf(episodes);
    ASSERT_EQ(again.size(), 60);
    ASSERT_EQ(again.last().items.size(), 1);
    EXPECT_EQ(again.last().items.first().id, QStringLiteral("x"));
}

TEST_F(ActivityListModelTest, TitlesAndTimesFollowTheLocale) {
    const QList<Episode> episodes = {episode("old", "2026-10-28T18:05:00Z"),
                                     episode("yesterday", "2026-11-01T19:05:00Z"),
                                     episode("today", "2026-11-02T14:05:00Z")};
    struct Case {
        CalendarContext calendar;
        QStringList titles;
        QStringList times;
    };
    const Case cases[] = {
        {newYork,
         {"Today", "Yesterday", "Wednesday, October 28"},
         {"9:05\u202FAM", "2:05\u202FPM", "2:05\u202FPM"}},
        {newYorkGerman,
         {"Today", "Yesterday", "Mittwoch, 28. Oktober"},
         {"09:05", "14:05", "14:05"}},
        {{QStringLiteral("Europe/Berlin"), QStringLiteral("de_DE")},
         {"Today", "Yesterday", "Mittwoch, 28. Oktober"},
         {"15:05", "20:05", "19:05"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calendar.locale.toStdString() + " " + c.calendar.timeZone.toStdString());
        memory.setData(MemoryData{QString(), {}, episodes});
        ActivityListModel list(memory, c.calendar, clock);
        QStringList titles;
        QStringList times;
        for (const QVariant& day : list.dayList()) {
            titles << day.toMap().value(QStringLiteral("title")).toString();
            for (const QVariant& row : day.toMap().value(QStringLiteral("rows")).toList())
                times << row.toMap().value(QStringLiteral("time")).toString();
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(times, c.times);
    }
}

TEST_F(ActivityListModelTest, FollowsTheMemoryAndTheDayTurning) {
    ActivityListModel list(memory, newYork, clock);
    int changes = 0;
    QObject::connect(&list, &ActivityListModel::changed, [&] { ++changes; });
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(list.dayList().isEmpty());

    memory.setData(MemoryData{QString(), {}, {episode("a", "2026-11-02T14:00:00Z")}});
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(list.empty());
    EXPECT_EQ(shape(list.days()), QStringList{"Today: a"});

    // The headings are decided when the list is read: after midnight the same day is yesterday.
    clock.advance(seconds(15 * 3600));
    EXPECT_EQ(shape(list.days()), QStringList{"Yesterday: a"});

    memory.setData({});
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(list.empty());
}

} // namespace
} // namespace ixo
