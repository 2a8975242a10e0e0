// The automation views' words for dates, schedules and run outcomes, in US English and German,
// in New York across the night the clocks go forward (Sunday 8 March 2026, 2:00).
#include "pages/AutomationText.h"

#include "support/NewYork.h"
#include "support/TextMarks.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

namespace ixo {
namespace {

using test::nb;

using test::ny;

CalendarContext calendar(const char* locale) {
    return CalendarContext{QStringLiteral("America/New_York"), QString::fromLatin1(locale)};
}

TEST(AutomationTextTest, WhenNamesTheDayByTheCalendar) {
    // Saturday 7 March, 22:00 EST.
    test::VirtualClock clock(ny(3, 7, 22));
    const AutomationText us(calendar("en_US"), clock);
    const AutomationText de(calendar("de_DE"), clock);
    const struct {
        QDateTime date;
        QString english;
        QString german;
    } cases[] = {
        // Earlier today (past) and late today read the same way.
        {ny(3, 7, 8), "today at 8:00" + nb + "AM", "today at 08:00"},
        {ny(3, 7, 23, 30), "today at 11:30" + nb + "PM", "today at 23:30"},
        // Half an hour after midnight is tomorrow, not "today" by a 24-hour span.
        {ny(3, 8, 0, 30), "tomorrow at 12:30" + nb + "AM", "tomorrow at 00:30"},
        // 9:00 on Monday is 9:00 EDT, after the change.
        {ny(3, 9, 9), "Monday at 9:00" + nb + "AM", "Montag at 09:00"},
        {ny(3, 10, 9), "Tuesday at 9:00" + nb + "AM", "Dienstag at 09:00"},
        {ny(3, 11, 9), "Wednesday at 9:00" + nb + "AM", "Mittwoch at 09:00"},
        {ny(3, 12, 9), "Thursday at 9:00" + nb + "AM", "Donnerstag at 09:00"},
        {ny(3, 13, 17, 45), "Friday at 5:45" + nb + "PM", "Freitag at 17:45"},
        // A week ahead needs the date.
        {ny(3, 14, 9), "Sat, Mar 14 at 9:00" + nb + "AM", "Sa., 14. März at 09:00"},
        // Yesterday and up to six days back: the weekday; further back: the date.
        {ny(3, 6, 23, 59), "Friday at 11:59" + nb + "PM", "Freitag at 23:59"},
        {ny(3, 1, 9), "Sunday at 9:00" + nb + "AM", "Sonntag at 09:00"},
        {ny(2, 28, 9), "Sat, Feb 28 at 9:00" + nb + "AM", "Sa., 28. Feb. at 09:00"},
        {ny(2, 14, 9), "Sat, Feb 14 at 9:00" + nb + "AM", "Sa., 14. Feb. at 09:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(us.when(c.date), c.english);
        EXPECT_EQ(de.when(c.date), c.german);
    }
}

TEST(AutomationTextTest, ScheduleLineSaysPausedNextOrNothingMore) {
    test::VirtualClock clock(ny(3, 7, 22));
    const AutomationText text(calendar("en_US"), clock);
    Automation automation;
    automation.schedule = AutomationSchedule::standard();
    const QString summary = automation.schedule.summary(text.calendar());
    ASSERT_FALSE(summary.isEmpty());

    automation.enabled = true;
    automation.nextRun = ny(3, 9, 9);
    EXPECT_EQ(text.scheduleLine(automation),
              summary + QStringLiteral(" \u00b7 next Monday at 9:00") + nb + "AM");
    // Paused: never the next run, even one still stored.
    automation.enabled = false;
    EXPECT_EQ(text.scheduleLine(automation), summary + QStringLiteral(" \u00b7 paused"));
    // A once-only automation that has run.
    automation.enabled = true;
    automation.nextRun.reset();
    EXPECT_EQ(text.scheduleLine(automation),
              summary + QStringLiteral(" \u00b7 nothing more scheduled"));
}

TEST(AutomationTextTest, OutcomesHaveTheirSymbolColourAndWord) {
    using Outcome = AutomationRun::Outcome;
    const struct {
        Outcome outcome;
        const char* icon;
        const char* color;
        const char* verb;
    } table[] = {
        {Outcome::Done, "checkmark.circle.fill", "success", "Done"},
        {Outcome::NeedsYou, "hand.raised.circle.fill", "warning", "Waiting for you"},
        {Outcome::Failed, "xmark.circle.fill", "danger", "Couldn't finish"},
        {Outcome::Stopped, "stop.circle.fill", "tertiaryText", "Stopped"},
        {Outcome::Missed, "moon.zzz.fill", "tertiaryText", "Missed"},
        {Outcome::Skipped, "forward.end.circle.fill", "tertiaryText", "Skipped"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.verb);
        EXPECT_EQ(AutomationText::icon(row.outcome), QLatin1String(row.icon));
        EXPECT_EQ(AutomationText::color(row.outcome), QLatin1String(row.color));
        EXPECT_EQ(AutomationText::verb(row.outcome), QLatin1String(row.verb));
    }
}

TEST(AutomationTextTest, AgoIsJustNowUnderAMinuteAndInTheFuture) {
    const QDateTime now = ny(3, 9, 12);
    test::VirtualClock clock(now);
    const AutomationText us(calendar("en_US"), clock);
    const AutomationText de(calendar("de_DE"), clock);
    EXPECT_EQ(us.ago(now.addSecs(-59)), QStringLiteral("just now"));
    EXPECT_EQ(us.ago(now.addSecs(-60)), QStringLiteral("1 minute ago"));
    EXPECT_EQ(us.ago(now.addSecs(3600)), QStringLiteral("just now"));
    EXPECT_EQ(us.ago(ny(3, 6, 12)), QStringLiteral("3 days ago"));
    EXPECT_EQ(de.ago(ny(3, 6, 12)), QStringLiteral("vor 3 Tagen"));
}

} // namespace
} // namespace ixo
