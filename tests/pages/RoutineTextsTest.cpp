// The words of routine noticing in US English and German, in New York on Tuesday 10 March 2026
// (two days after the clocks went forward), and the length of the "Until tomorrow" pause
// across both changes of the clocks.
#include "pages/RoutineTexts.h"

#include "support/Dates.h"
#include "support/NewYork.h"
#include "support/TextMarks.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

namespace ixo {
namespace {

using test::dot;
using test::nb;
const QString howSuggestionsCome =
    QStringLiteral(" Ixo suggests a task once you've done it a few times, on different days.");

using test::ny;

CalendarContext newYorkIn(const char* locale) {
    return CalendarContext{QStringLiteral("America/New_York"), QString::fromLatin1(locale)};
}

RoutinePattern pattern(qint64 occurrences, qint64 days, qint64 seconds, QDateTime lastSeen) {
    RoutinePattern made;
    made.id = QStringLiteral("p");
    made.occurrences = occurrences;
    made.days = days;
    made.typicalSeconds = seconds;
    made.lastSeen = lastSeen;
    return made;
}

class RoutineTextsTest : public ::testing::Test {
protected:
    // Tuesday 10 March, 15:00 EDT.
    test::VirtualClock clock{ny(3, 10, 15)};
    RoutineTexts us{newYorkIn("en_US"), clock};
    RoutineTexts de{newYorkIn("de_DE"), clock};
};

TEST_F(RoutineTextsTest, PatternProgressSaysWhatIsStillNeeded) {
    const QDateTime today = ny(3, 10, 9);
    // Less than 24 hours ago, but yesterday by the calendar.
    const QDateTime lateYesterday = ny(3, 9, 23, 30);
    const struct {
        RoutinePattern pattern;
        QString sentence;
    } cases[] = {
        {pattern(1, 1, 130, today),
         "Seen once today, about 2 min each" + dot + "2 more times, on another day to suggest it"},
        {pattern(2, 1, 45, lateYesterday), "Seen 2 times on one day, about 1 min each" + dot +
                                               "1 more time, on another day to suggest it"},
        {pattern(2, 2, 300, today),
         "Seen 2 times over 2 days, about 5 min each" + dot + "1 more time to suggest it"},
        {pattern(3, 1, 600, today),
         "Seen 3 times today, about 10 min each" + dot + "once more on another day to suggest it"},
        {pattern(4, 3, 20, today),
         "Seen 4 times over 3 days, about 1 min each" + dot + "Ixo looks at it on its next check"},
        // Minutes never read 0; 90 s rounds up to 2, 29 s up to the floor of 1.
        {pattern(1, 1, 1, today),
         "Seen once today, about 1 min each" + dot + "2 more times, on another day to suggest it"},
        {pattern(2, 2, 90, today),
         "Seen 2 times over 2 days, about 2 min each" + dot + "1 more time to suggest it"},
        // Seen often on one day: not ready, whichever day that was.
        {pattern(5, 1, 60, today),
         "Seen 5 times today, about 1 min each" + dot + "once more on another day to suggest it"},
        {pattern(5, 1, 60, lateYesterday), "Seen 5 times on one day, about 1 min each" + dot +
                                               "once more on another day to suggest it"},
        {pattern(3, 2, 60, today),
         "Seen 3 times over 2 days, about 1 min each" + dot + "Ixo looks at it on its next check"},
        // An empty pattern reads as one day, and its count has no separator.
        {pattern(0, 0, 0, today), "Seen 0 times today, about 1 min each" + dot +
                                      "3 more times, on another day to suggest it"},
        {pattern(1234, 3, 60, today), "Seen 1234 times over 3 days, about 1 min each" + dot +
                                          "Ixo looks at it on its next check"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence.toStdString());
        EXPECT_EQ(us.progress(c.pattern), c.sentence);
        // The numbers of this sentence are plain, so German reads the same.
        EXPECT_EQ(de.progress(c.pattern), c.sentence);
    }
}

TEST_F(RoutineTextsTest, NoticingLinesCountWithGroupingAndNameOneDayByItsDate) {
    using Totals = RoutineTexts::Totals;
    const LocalDay today{2026, 3, 10};
    const LocalDay yesterday{2026, 3, 9};
    const struct {
        Totals totals;
        QString progressUs, progressDe, recordedUs;
    } cases[] = {
        {Totals{std::nullopt, 0, 0, std::nullopt}, "Ixo has just started." + howSuggestionsCome,
         "Ixo has just started." + howSuggestionsCome,
         "Nothing yet. It's kept on this computer for 7 days."},
        {Totals{std::nullopt, 1234, 3, today},
         "1,234 actions noticed over 3 days." + howSuggestionsCome,
         "1.234 actions noticed over 3 days." + howSuggestionsCome,
         "1,234 actions over 3 days, kept on this computer for 7 days."},
        {Totals{std::nullopt, 12, 1, today}, "12 actions noticed today." + howSuggestionsCome,
         "12 actions noticed today." + howSuggestionsCome,
         "12 actions today, kept on this computer for 7 days."},
        // One day that is not today, and a count taken before the days were (never "over 0
        // days").
        {Totals{std::nullopt, 12, 1, yesterday},
         "12 actions noticed on one day." + howSuggestionsCome,
         "12 actions noticed on one day." + howSuggestionsCome,
         "12 actions on one day, kept on this computer for 7 days."},
        {Totals{std::nullopt, 12, 0, std::nullopt},
         "12 actions noticed on one day." + howSuggestionsCome,
         "12 actions noticed on one day." + howSuggestionsCome,
         "12 actions on one day, kept on this computer for 7 days."},
        // A problem stands alone in the state line; the privacy card's count is unaffected.
        {Totals{QStringLiteral("Ixo couldn't reach its server."), 12, 2, today},
         "Ixo couldn't reach its server.", "Ixo couldn't reach its server.",
         "12 actions over 2 days, kept on this computer for 7 days."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progressUs.toStdString());
        EXPECT_EQ(us.progress(c.totals), c.progressUs);
        EXPECT_EQ(de.progress(c.totals), c.progressDe);
        EXPECT_EQ(us.recorded(c.totals), c.recordedUs);
    }

    // Today is the zone's: at 23:30 in New York it is already the 11th in UTC.
    clock.advance(std::chrono::hours(8) + std::chrono::minutes(30));
    EXPECT_EQ(us.recorded(Totals{std::nullopt, 3, 1, today}),
              QStringLiteral("3 actions today, kept on this computer for 7 days."));
}

TEST_F(RoutineTextsTest, TimeShowsTheWeekdayForAnyOtherDay) {
    const struct {
        QDateTime date;
        QString english, german;
    } cases[] = {
        {ny(3, 10, 18, 5), "6:05" + nb + "PM", "18:05"},
        {ny(3, 10, 8), "8:00" + nb + "AM", "08:00"},
        {ny(3, 11, 7), "Wednesday 7:00" + nb + "AM", "Mittwoch, 07:00"},
        {ny(3, 9, 23, 59), "Monday 11:59" + nb + "PM", "Montag, 23:59"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english.toStdString());
        EXPECT_EQ(us.time(c.date), c.english);
        EXPECT_EQ(de.time(c.date), c.german);
    }
}

TEST_F(RoutineTextsTest, ListJoinsWithCommasAndAFinalAnd) {
    const struct {
        QStringList items;
        QString joined;
    } cases[] = {
        {{}, ""},
        {{"Mail"}, "Mail"},
        {{"Mail", "Firefox"}, "Mail and Firefox"},
        {{"Mail", "Firefox", "Files"}, "Mail, Firefox and Files"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoutineTexts::list(c.items), c.joined);
}

TEST_F(RoutineTextsTest, UntilTomorrowEndsSevenHoursIntoTomorrowByTheCalendar) {
    const struct {
        const char* what;
        QDateTime now;
        double hours;
        int wallHour; // of the pause's end, in New York
    } cases[] = {
        {"late evening", ny(3, 10, 22, 30), 8.5, 7},
        {"early morning", ny(3, 10, 6, 30), 24.5, 7},
        {"a minute to midnight", ny(3, 10, 23, 59), 7.0 + 1.0 / 60.0, 7},
        // Tomorrow's clocks go forward at 2:00: seven hours after its midnight is 8:00.
        {"eve of the spring change", ny(3, 7, 22, 30), 8.5, 8},
        // On the short day itself tomorrow is 22 hours after 1:00, not 24.
        {"the spring change's day", ny(3, 8, 1), 29.0, 7},
        // Tomorrow's clocks go back: seven hours after its midnight is 6:00.
        {"eve of the autumn change", test::utc("2026-11-01T02:30:00Z"), 8.5, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double hours = us.hoursUntilTomorrowMorning(c.now);
        EXPECT_NEAR(hours, c.hours, 1e-9);
        const QDateTime end = c.now.addMSecs(qint64(hours * 3'600'000.0 + 0.5));
        EXPECT_EQ(us.dates().fieldsOf(end).hour, c.wallHour);
        EXPECT_EQ(us.dates().fieldsOf(end).minute, 0);
    }

    // The calendar's zone, not the machine's: 23:30 in Berlin is 7.5 hours before 7:00 there.
    const RoutineTexts berlin(CalendarContext{QStringLiteral("Europe/Berlin"), "en_US"}, clock);
    EXPECT_NEAR(berlin.hoursUntilTomorrowMorning(test::utc("2026-03-10T22:30:00Z")), 7.5, 1e-9);
}

} // namespace
} // namespace ixo
