// Dates and elapsed times in words, in two locales and in a zone whose clocks spring forward
// on Sunday 8 March 2026 at 2:00.
#include "format/DateTexts.h"

#include "support/VirtualClock.h"

#include <gtest/gtest.h>

namespace ixo {
namespace {

const QString newYork = QStringLiteral("America/New_York");
// U+202F, which ICU 72 puts between the time and AM/PM in US English.
const QString narrow = QStringLiteral("\u202f");

// Wall time in New York: EST (UTC-5) before 8 March 2026 2:00, EDT (UTC-4) from then on.
QDateTime ny(int month, int day, int hour, int minute = 0, int second = 0) {
    const bool daylight = month > 3 || (month == 3 && (day > 8 || (day == 8 && hour >= 3)));
    const QDateTime wall(QDate(2026, month, day), QTime(hour, minute, second), Qt::UTC);
    return wall.addSecs((daylight ? 4 : 5) * 3600);
}

TEST(DateTextsTest, SkeletonsFollowTheLocale) {
    test::VirtualClock clock(ny(3, 2, 9));
    DateTexts us(newYork, QStringLiteral("en_US"), clock);
    DateTexts de(newYork, QStringLiteral("de_DE"), clock);
    EXPECT_EQ(us.pattern(QStringLiteral("EEEMMMd")), QStringLiteral("EEE, MMM d"));
    EXPECT_EQ(de.pattern(QStringLiteral("EEEMMMd")), QStringLiteral("EEE, d. MMM"));
    EXPECT_EQ(us.pattern(QStringLiteral("jmm")), QStringLiteral("h:mm") + narrow + "a");
    EXPECT_EQ(de.pattern(QStringLiteral("jmm")), QStringLiteral("HH:mm"));

    // 5 January 2026 is a Monday; 14:05 in New York is 19:05 UTC.
    const QDateTime monday = ny(1, 5, 14, 5);
    EXPECT_EQ(us.weekday(monday), QStringLiteral("Monday"));
    EXPECT_EQ(de.weekday(monday), QStringLiteral("Montag"));
    EXPECT_EQ(us.shortDate(monday), QStringLiteral("Mon, Jan 5"));
    EXPECT_EQ(de.shortDate(monday), QStringLiteral("Mo., 5. Jan."));
    EXPECT_EQ(us.shortTime(monday), QStringLiteral("2:05") + narrow + "PM");
    EXPECT_EQ(de.shortTime(monday), QStringLiteral("14:05"));
    // The zone, not UTC, decides the day: 23:30 on Monday in New York is Tuesday in UTC.
    EXPECT_EQ(us.weekday(ny(1, 5, 23, 30)), QStringLiteral("Monday"));
    EXPECT_EQ(us.weekdayOf(ny(1, 5, 23, 30)), 2);
}

TEST(DateTextsTest, WeekdayNamesStartOnSunday) {
    test::VirtualClock clock(ny(3, 2, 9));
    DateTexts us(newYork, QStringLiteral("en_US"), clock);
    DateTexts de(newYork, QStringLiteral("de_DE"), clock);
    EXPECT_EQ(us.weekdayNames(), QStringList({"Sunday", "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"}));
    EXPECT_EQ(us.veryShortWeekdayNames(), QStringList({"S", "M", "T", "W", "T", "F", "S"}));
    EXPECT_EQ(de.weekdayNames().at(1), QStringLiteral("Montag"));
    EXPECT_EQ(de.veryShortWeekdayNames().at(3), QStringLiteral("M"));
    EXPECT_EQ(us.amSymbol(), QStringLiteral("AM"));
    EXPECT_EQ(us.pmSymbol(), QStringLiteral("PM"));
}

TEST(DateTextsTest, DaysCountCalendarDaysAcrossTheClockChange) {
    // Saturday 7 March, 22:00 EST; the clocks go forward that night.
    test::VirtualClock clock(ny(3, 7, 22));
    DateTexts texts(newYork, QStringLiteral("en_US"), clock);
    const struct {
        QDateTime date;
        int days;
    } cases[] = {
        {ny(3, 7, 0, 0), 0},  {ny(3, 7, 23, 59), 0}, {ny(3, 8, 0, 0), 1},    {ny(3, 8, 23, 59), 1},
        {ny(3, 9, 0, 30), 2}, {ny(3, 14, 9), 7},     {ny(3, 6, 23, 59), -1}, {ny(2, 14, 9), -21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(texts.daysFromToday(c.date), c.days);
    }
    EXPECT_EQ(texts.daysFromToday(QDateTime()), std::nullopt);
}

TEST(DateTextsTest, FieldsAreReadStrictly) {
    test::VirtualClock clock(ny(3, 2, 9));
    DateTexts texts(newYork, QStringLiteral("en_US"), clock);
    using Fields = DateTexts::Fields;
    EXPECT_EQ(texts.instantOf(Fields{2026, 3, 9, 17, 45}), ny(3, 9, 17, 45));
    EXPECT_EQ(texts.fieldsOf(ny(3, 9, 17, 45)), (Fields{2026, 3, 9, 17, 45}));
    // Days the month lacks and times out of range make nothing, rather than rolling over.
    for (const Fields& bad :
         {Fields{2026, 2, 29, 9, 0}, Fields{2026, 4, 31, 9, 0}, Fields{2026, 13, 1, 9, 0},
          Fields{2026, 0, 1, 9, 0}, Fields{2026, 3, 0, 9, 0}, Fields{2026, 3, 1, 24, 0},
          Fields{2026, 3, 1, 9, 60}, Fields{2026, 3, 1, -1, 0}}) {
        SCOPED_TRACE(testing::Message() << bad.year << "-" << bad.month << "-" << bad.day << " "
                                        << bad.hour << ":" << bad.minute);
        EXPECT_EQ(texts.instantOf(bad), std::nullopt);
    }
    EXPECT_TRUE(texts.instantOf(Fields{2028, 2, 29, 9, 0}));
    // 2:30 on 8 March does not exist in New York: the next time that does, 3:00 EDT.
    EXPECT_EQ(texts.instantOf(Fields{2026, 3, 8, 2, 30}), ny(3, 8, 3, 0));
    // 1:30 on 1 November happens twice: the first one, still EDT.
    EXPECT_EQ(texts.instantOf(Fields{2026, 11, 1, 1, 30}),
              QDateTime(QDate(2026, 11, 1), QTime(5, 30), Qt::UTC));
    EXPECT_EQ(texts.startOfDay(ny(3, 9, 17, 45)), ny(3, 9, 0, 0));
    EXPECT_EQ(texts.daysInMonth(2026, 2), 28);
    EXPECT_EQ(texts.daysInMonth(2026, 13), 0);
}

TEST(DateTextsTest, AgoTakesTheLargestWholeUnit) {
    // Monday 9 March 2026, 12:00 EDT: the day after the clocks went forward.
    const QDateTime now = ny(3, 9, 12);
    test::VirtualClock clock(now);
    DateTexts us(newYork, QStringLiteral("en_US"), clock);
    DateTexts de(newYork, QStringLiteral("de_DE"), clock);
    const struct {
        QDateTime date;
        const char* english;
        const char* german;
    } cases[] = {
        {now.addSecs(-59), "just now", "just now"},
        {now.addSecs(-60), "1 minute ago", "vor 1 Minute"},
        {now.addSecs(60 * 10), "just now", "just now"},
        {now.addSecs(-(59 * 60 + 59)), "59 minutes ago", "vor 59 Minuten"},
        {now.addSecs(-3600), "1 hour ago", "vor 1 Stunde"},
        {ny(3, 8, 12, 1), "23 hours ago", "vor 23 Stunden"},
        // 12:00 EST on Saturday to 12:00 EDT on Monday is 47 hours but two calendar days.
        {ny(3, 7, 12), "2 days ago", "vor 2 Tagen"},
        {ny(3, 6, 12), "3 days ago", "vor 3 Tagen"},
        {ny(3, 2, 12), "1 week ago", "vor 1 Woche"},
        {ny(2, 16, 13), "2 weeks ago", "vor 2 Wochen"},
        {ny(2, 9, 12), "1 month ago", "vor 1 Monat"},
        {QDateTime(QDate(2025, 3, 9), QTime(16, 0), Qt::UTC), "1 year ago", "vor 1 Jahr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(us.ago(c.date), QString::fromUtf8(c.english));
        EXPECT_EQ(de.ago(c.date), QString::fromUtf8(c.german));
    }
}

} // namespace
} // namespace ixo
