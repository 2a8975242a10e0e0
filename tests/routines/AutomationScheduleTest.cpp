// Schedules in pinned calendars: the next run (month ends, daylight-saving gaps and repeats in
// three zones, runs that have passed), the sentence and the texts it is built from, and the
// short name made from an instruction.
#include "routines/Automation.h"

#include "base/Json.h"
#include "support/Dates.h"
#include "support/NewYork.h"
#include "support/Schedules.h"
#include "support/TextMarks.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ixo;
using namespace ixo::test;

namespace {

using Kind = AutomationSchedule::Kind;

const CalendarContext berlin{QStringLiteral("Europe/Berlin"), QStringLiteral("en_GB")};
const CalendarContext havana{QStringLiteral("America/Havana"), QStringLiteral("en_US")};

QString iso(const std::optional<QDateTime>& date) {
    return date ? Json::isoDate(*date) : QStringLiteral("none");
}

// Monday 2026-11-02 10:00 in New York (EST, UTC-5).
const char* const mondayMorning = "2026-11-02T15:00:00Z";

} // namespace

TEST(AutomationScheduleTest, NextRunIsTheFirstRunStrictlyAfterNow) {
    struct Case {
        const char* what;
        CalendarContext calendar;
        AutomationSchedule schedule;
        const char* now;
        const char* next;
    };
    const std::vector<Case> cases = {
        // New York, in EST unless said otherwise.
        {"daily, today's time has passed", newYork, schedule(Kind::Daily, 9, 30), mondayMorning,
         "2026-11-03T14:30:00Z"},
        {"daily, later the same day", newYork, schedule(Kind::Daily, 18, 0), mondayMorning,
         "2026-11-02T23:00:00Z"},
        {"weekdays from a Friday afternoon", newYork, schedule(Kind::Weekdays, 8, 30),
         "2026-11-06T17:00:00Z", "2026-11-09T13:30:00Z"},
        {"weekly on Monday and Thursday", newYork, schedule(Kind::Weekly, 9, 0, {2, 5}),
         mondayMorning, "2026-11-05T14:00:00Z"},
        {"weekly on Tuesday then Monday", newYork, schedule(Kind::Weekly, 9, 0, {3, 2}),
         mondayMorning, "2026-11-03T14:00:00Z"},
        {"weekly on Monday, a week on", newYork, schedule(Kind::Weekly, 9, 0, {2}), mondayMorning,
         "2026-11-09T14:00:00Z"},
        {"weekly on Sunday", newYork, schedule(Kind::Weekly, 9, 0, {1}), mondayMorning,
         "2026-11-08T14:00:00Z"},
        {"weekly without days", newYork, schedule(Kind::Weekly, 9, 0), mondayMorning, "none"},
        {"weekly on days outside 1 to 7", newYork, schedule(Kind::Weekly, 9, 0, {0, 8, -1}),
         mondayMorning, "none"},
        {"monthly on the 31st in November", newYork, schedule(Kind::Monthly, 9, 0, {}, 31),
         mondayMorning, "2026-11-30T14:00:00Z"},
        {"monthly on the 31st in February", newYork, schedule(Kind::Monthly, 9, 0, {}, 31),
         "2027-02-01T05:00:00Z", "2027-02-28T14:00:00Z"},
        {"monthly on the 29th in a short February", newYork, schedule(Kind::Monthly, 9, 0, {}, 29),
         "2027-02-01T05:00:00Z", "2027-02-28T14:00:00Z"},
        {"monthly on the last day in a leap February", newYork,
         schedule(Kind::Monthly, 17, 0, {}, 0), "2028-02-10T05:00:00Z", "2028-02-29T22:00:00Z"},
        {"monthly on a negative day", newYork, schedule(Kind::Monthly, 9, 0, {}, -5), mondayMorning,
         "2026-11-30T14:00:00Z"},
        {"monthly on the 1st, passed this month", newYork, schedule(Kind::Monthly, 9, 0, {}, 1),
         mondayMorning, "2026-12-01T14:00:00Z"},
        {"once, ahead", newYork, schedule(Kind::Once, 7, 0, {}, 1, utc("2026-11-03T05:00:00Z")),
         mondayMorning, "2026-11-03T12:00:00Z"},
        {"once, passed", newYork, schedule(Kind::Once, 7, 0, {}, 1, utc("2026-11-03T05:00:00Z")),
         "2026-11-03T13:00:00Z", "none"},
        {"once, long passed", newYork,
         schedule(Kind::Once, 7, 0, {}, 1, utc("2026-11-03T05:00:00Z")), "2027-06-01T12:00:00Z",
         "none"},
        {"once, the day counted in the calendar's zone", newYork,
         schedule(Kind::Once, 7, 0, {}, 1, utc("2026-11-04T03:00:00Z")), mondayMorning,
         "2026-11-03T12:00:00Z"},
        {"once without a date", newYork, schedule(Kind::Once, 7, 0), mondayMorning, "none"},
        {"now equal to a run", newYork, schedule(Kind::Daily, 9, 30), "2026-11-03T14:30:00Z",
         "2026-11-04T14:30:00Z"},
        {"an hour out of range", newYork, schedule(Kind::Daily, 24, 0), mondayMorning, "none"},
        {"a minute out of range", newYork, schedule(Kind::Daily, 9, 60), mondayMorning, "none"},
        {"a negative hour", newYork, schedule(Kind::Monthly, -1, 0), mondayMorning, "none"},
        // A skipped 02:30 runs at 03:00 EDT; the next day at 02:30 EDT.
        {"New York gap", newYork, schedule(Kind::Daily, 2, 30), "2027-03-13T17:00:00Z",
         "2027-03-14T07:00:00Z"},
        {"New York gap, now at the moved run", newYork, schedule(Kind::Daily, 2, 30),
         "2027-03-14T07:00:00Z", "2027-03-15T06:30:00Z"},
        // A repeated 01:30 runs at its first occurrence (EDT), and only once that day.
        {"New York repeat", newYork, schedule(Kind::Daily, 1, 30), "2026-10-31T16:00:00Z",
         "2026-11-01T05:30:00Z"},
        {"New York repeat, now at the first one", newYork, schedule(Kind::Daily, 1, 30),
         "2026-11-01T05:30:00Z", "2026-11-02T06:30:00Z"},
        {"New York repeat, now inside the second hour", newYork, schedule(Kind::Daily, 1, 30),
         "2026-11-01T06:00:00Z", "2026-11-02T06:30:00Z"},
        {"Berlin gap", berlin, schedule(Kind::Daily, 2, 30), "2027-03-27T11:00:00Z",
         "2027-03-28T01:00:00Z"},
        {"Berlin repeat", berlin, schedule(Kind::Daily, 2, 30), "2026-10-24T10:00:00Z",
         "2026-10-25T00:30:00Z"},
        // Havana's clocks skip and repeat the hour after midnight.
        {"Havana gap at midnight", havana, schedule(Kind::Daily, 0, 0), "2026-03-07T17:00:00Z",
         "2026-03-08T05:00:00Z"},
        {"Havana gap at half past midnight", havana, schedule(Kind::Daily, 0, 30),
         "2026-03-07T17:00:00Z", "2026-03-08T05:00:00Z"},
        {"Havana weekly on the gap's Sunday", havana, schedule(Kind::Weekly, 0, 15, {1}),
         "2026-03-02T17:00:00Z", "2026-03-08T05:00:00Z"},
        {"Havana repeat", havana, schedule(Kind::Daily, 0, 30), "2026-10-31T16:00:00Z",
         "2026-11-01T04:30:00Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(iso(c.schedule.next(utc(c.now), c.calendar)), QString::fromLatin1(c.next));
    }
}

TEST(AutomationScheduleTest, TheSentenceNamesTheScheduleInTheUsersCalendar) {
    test::VirtualClock clock(utc(mondayMorning));
    struct Case {
        const char* what;
        CalendarContext calendar;
        AutomationSchedule schedule;
        QString sentence;
    };
    const std::vector<Case> cases = {
        {"daily", newYork, schedule(Kind::Daily, 9, 30),
         QStringLiteral("Every day at 9:30") + nb + QStringLiteral("AM")},
        {"weekdays", newYork, schedule(Kind::Weekdays, 17, 5),
         QStringLiteral("Weekdays at 5:05") + nb + QStringLiteral("PM")},
        {"midnight", newYork, schedule(Kind::Daily, 0, 0),
         QStringLiteral("Every day at 12:00") + nb + QStringLiteral("AM")},
        {"weekly, Monday first", newYork, schedule(Kind::Weekly, 9, 0, {5, 2}),
         QStringLiteral("Every Monday and Thursday at 9:00") + nb + QStringLiteral("AM")},
        {"weekly, Sunday last", newYork, schedule(Kind::Weekly, 9, 0, {1, 7, 2}),
         QStringLiteral("Every Monday, Saturday and Sunday at 9:00") + nb + QStringLiteral("AM")},
        {"weekly, a day twice", newYork, schedule(Kind::Weekly, 9, 0, {2, 2}),
         QStringLiteral("Every Monday and Monday at 9:00") + nb + QStringLiteral("AM")},
        {"weekly without days", newYork, schedule(Kind::Weekly, 9, 0),
         QStringLiteral("Weekly at 9:00") + nb + QStringLiteral("AM")},
        {"weekly, days outside 1 to 7 left out", newYork,
         schedule(Kind::Weekly, 9, 0, {9, 4, 0, -2147483647 - 1}),
         QStringLiteral("Every Wednesday at 9:00") + nb + QStringLiteral("AM")},
        {"weekly, only days outside 1 to 7", newYork, schedule(Kind::Weekly, 9, 0, {8, 0}),
         QStringLiteral("Weekly at 9:00") + nb + QStringLiteral("AM")},
        {"monthly", newYork, schedule(Kind::Monthly, 8, 0, {}, 22),
         QStringLiteral("Monthly on the 22nd at 8:00") + nb + QStringLiteral("AM")},
        {"monthly after a short month's end", newYork, schedule(Kind::Monthly, 8, 0, {}, 31),
         QStringLiteral("Monthly on the 31st at 8:00") + nb + QStringLiteral("AM")},
        {"monthly on the last day", newYork, schedule(Kind::Monthly, 17, 0, {}, 0),
         QStringLiteral("Monthly on the last day at 5:00") + nb + QStringLiteral("PM")},
        {"monthly on a negative day", newYork, schedule(Kind::Monthly, 17, 0, {}, -3),
         QStringLiteral("Monthly on the last day at 5:00") + nb + QStringLiteral("PM")},
        {"once today", newYork, schedule(Kind::Once, 19, 0, {}, 1, utc("2026-11-02T05:00:00Z")),
         QStringLiteral("Once, today at 7:00") + nb + QStringLiteral("PM")},
        {"once tomorrow", newYork, schedule(Kind::Once, 7, 0, {}, 1, utc("2026-11-03T05:00:00Z")),
         QStringLiteral("Once, tomorrow at 7:00") + nb + QStringLiteral("AM")},
        {"once later", newYork, schedule(Kind::Once, 7, 0, {}, 1, utc("2026-11-10T05:00:00Z")),
         QStringLiteral("Once, Tuesday, Nov 10 at 7:00") + nb + QStringLiteral("AM")},
        {"once yesterday", newYork, schedule(Kind::Once, 7, 0, {}, 1, utc("2026-11-01T05:00:00Z")),
         QStringLiteral("Once, Sunday, Nov 1 at 7:00") + nb + QStringLiteral("AM")},
        {"once without a date", newYork, schedule(Kind::Once, 7, 0),
         QStringLiteral("Once at 7:00") + nb + QStringLiteral("AM")},
        {"British English in Berlin", berlin, schedule(Kind::Weekly, 9, 0, {5, 2}),
         QStringLiteral("Every Monday and Thursday at 09:00")},
        {"tomorrow in British English", berlin,
         schedule(Kind::Once, 7, 0, {}, 1, utc("2026-11-03T05:00:00Z")),
         QStringLiteral("Once, tomorrow at 07:00")},
        {"a later day in British English", berlin,
         schedule(Kind::Once, 7, 0, {}, 1, utc("2026-11-10T05:00:00Z")),
         QStringLiteral("Once, Tuesday, 10 Nov at 07:00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.schedule.summary(c.calendar), c.sentence);
    }

    // Late on Monday in New York is already Tuesday in Berlin.
    clock.advance(std::chrono::hours(10));
    const AutomationSchedule tuesday =
        schedule(Kind::Once, 7, 0, {}, 1, utc("2026-11-03T12:00:00Z"));
    EXPECT_EQ(tuesday.summary(newYork),
              QStringLiteral("Once, tomorrow at 7:00") + nb + QStringLiteral("AM"));
    EXPECT_EQ(tuesday.summary(berlin), QStringLiteral("Once, today at 07:00"));
}

TEST(AutomationScheduleTest, OrdinalsListsAndWeekdayOrder) {
    const std::vector<std::pair<qint64, const char*>> ordinals = {
        {1, "1st"},   {2, "2nd"},     {3, "3rd"},     {4, "4th"},     {10, "10th"},
        {11, "11th"}, {12, "12th"},   {13, "13th"},   {21, "21st"},   {22, "22nd"},
        {23, "23rd"}, {101, "101st"}, {111, "111th"}, {112, "112th"}, {1013, "1013th"},
    };
    for (const auto& [number, text] : ordinals)
        EXPECT_EQ(AutomationSchedule::ordinal(number), QString::fromLatin1(text)) << number;

    const QString a = QStringLiteral("Monday");
    const QString b = QStringLiteral("Tuesday");
    const QString c = QStringLiteral("Friday");
    EXPECT_EQ(AutomationSchedule::list({}), QString());
    EXPECT_EQ(AutomationSchedule::list({a}), a);
    EXPECT_EQ(AutomationSchedule::list({a, b}), QStringLiteral("Monday and Tuesday"));
    EXPECT_EQ(AutomationSchedule::list({a, b, c}), QStringLiteral("Monday, Tuesday and Friday"));

    const std::vector<std::pair<QList<int>, QList<int>>> orders = {
        {{1, 2, 3, 4, 5, 6, 7}, {2, 3, 4, 5, 6, 7, 1}},
        {{7, 1, 2, 7}, {2, 7, 7, 1}},
        // 8 and 1 share a key (and 9 and 2): equal keys keep their given order.
        {{8, 1, 9, 2}, {9, 2, 8, 1}},
        {{1, 8}, {1, 8}},
        {{}, {}},
    };
    for (const auto& [given, expected] : orders)
        EXPECT_EQ(AutomationSchedule::ordered(given), expected);
}

TEST(AutomationScheduleTest, TheShortNameIsTheFirstSentencesFirstSevenWords) {
    struct Case {
        const char* what;
        QString instruction;
        QString name;
    };
    const std::vector<Case> cases = {
        {"ten words", QStringLiteral("download the payout report from the bank and save it there"),
         QStringLiteral("Download the payout report from the bank\u2026")},
        {"seven words", QStringLiteral("download the payout report from the bank"),
         QStringLiteral("Download the payout report from the bank")},
        {"eight words", QStringLiteral("download the payout report from the bank now"),
         QStringLiteral("Download the payout report from the bank\u2026")},
        {"two short sentences", QStringLiteral("check the mail. then reply to grace."),
         QStringLiteral("Check the mail")},
        {"other sentence ends", QStringLiteral("water the plants! or not?\nlater"),
         QStringLiteral("Water the plants")},
        {"a question first", QStringLiteral("is the site up? check it"),
         QStringLiteral("Is the site up")},
        {"a first line", QStringLiteral("post the update\nin the team channel"),
         QStringLiteral("Post the update")},
        {"leading stops and doubled spaces", QStringLiteral("...  send   the  report"),
         QStringLiteral("Send the report")},
        {"tabs stay inside words", QStringLiteral("send\tthe report"),
         QStringLiteral("Send\tthe report")},
        {"full upper-casing", QStringLiteral("\u00DFtrasse pr\u00FCfen"),
         QStringLiteral("SStrasse pr\u00FCfen")},
        {"a letter with a combining mark", QStringLiteral("e\u0301crire au comptable"),
         QStringLiteral("E\u0301crire au comptable")},
        {"the rest unchanged", QStringLiteral("open iCloud Drive"),
         QStringLiteral("Open iCloud Drive")},
        {"empty", QString(), QStringLiteral("New automation")},
        {"only spaces first", QStringLiteral("   . do it later"), QStringLiteral("New automation")},
        {"only stops", QStringLiteral("..."), QStringLiteral("...")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Automation::nameFor(c.instruction), c.name);
    }
}

TEST(AutomationScheduleTest, KindsOutcomesAndEquality) {
    for (const Kind kind : AutomationSchedule::allKinds())
        EXPECT_EQ(AutomationSchedule::kindFrom(AutomationSchedule::rawValue(kind)), kind);
    EXPECT_EQ(AutomationSchedule::rawValue(Kind::Weekdays), QStringLiteral("weekdays"));
    for (const char* raw : {"Weekly", "WEEKLY", " weekly", "", "hourly"})
        EXPECT_EQ(AutomationSchedule::kindFrom(QString::fromLatin1(raw)), std::nullopt) << raw;
    EXPECT_EQ(AutomationRun::outcomeFrom(QStringLiteral("needsYou")),
              AutomationRun::Outcome::NeedsYou);
    EXPECT_EQ(AutomationRun::outcomeFrom(QStringLiteral("needsyou")), std::nullopt);

    const AutomationSchedule standard = AutomationSchedule::standard();
    EXPECT_EQ(standard, schedule(Kind::Weekly, 9, 0, {2}));

    // The weekday list compares as a list.
    EXPECT_NE(schedule(Kind::Weekly, 9, 0, {2, 5}), schedule(Kind::Weekly, 9, 0, {5, 2}));
}
