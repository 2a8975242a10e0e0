// Dates and times typed segment by segment, in the locale's order, with days that do not
// exist or lie before the earliest refused.
#include "pages/DateFieldModel.h"

#include "support/VirtualClock.h"

#include <QVariantMap>

#include <gtest/gtest.h>

namespace ixo {
namespace {

using Field = DateFieldModel::Field;
using Mode = DateFieldModel::Mode;

QDateTime newYorkTime(int year, int month, int day, int hour, int minute = 0) {
    const bool daylight = year == 2026 && (month > 3 || (month == 3 && day >= 9)) && (month < 11);
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC)
        .addSecs((daylight ? 4 : 5) * 3600);
}

CalendarContext in(const char* locale) {
    return CalendarContext{QStringLiteral("America/New_York"), QString::fromLatin1(locale)};
}

TEST(DateFieldModelTest, SegmentsFollowTheLocale) {
    test::VirtualClock clock(newYorkTime(2026, 1, 20, 9));
    const struct {
        const char* locale;
        Mode mode;
        QList<Field> fields;
        QString text;
    } cases[] = {
        {"en_US",
         Mode::Date,
         {Field::Month, Field::None, Field::Day, Field::None, Field::Year},
         "1/20/2026"},
        {"de_DE",
         Mode::Date,
         {Field::Day, Field::None, Field::Month, Field::None, Field::Year},
         "20.1.2026"},
        {"en_GB",
         Mode::Date,
         {Field::Day, Field::None, Field::Month, Field::None, Field::Year},
         "20/01/2026"},
        {"en_US",
         Mode::Time,
         {Field::Hour, Field::None, Field::Minute, Field::None, Field::AmPm},
         "5:07\u202fPM"},
        {"en_GB", Mode::Time, {Field::Hour, Field::None, Field::Minute}, "17:07"},
        {"de_DE", Mode::Time, {Field::Hour, Field::None, Field::Minute}, "17:07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        DateFieldModel field(c.mode, in(c.locale), clock);
        field.setValue(newYorkTime(2026, 1, 20, 17, 7));
        EXPECT_EQ(field.fields(), c.fields);
        EXPECT_EQ(field.text(), c.text);
    }
}

TEST(DateFieldModelTest, DigitsFillASegmentAndMoveOn) {
    test::VirtualClock clock(newYorkTime(2026, 1, 20, 9));
    DateFieldModel field(Mode::Time, in("en_GB"), clock);
    field.setValue(newYorkTime(2026, 1, 20, 9, 0));
    QList<QDateTime> edits;
    QObject::connect(&field, &DateFieldModel::edited,
                     [&](const QDateTime& value) { edits << value; });

    // 17:45 typed as a user types it, the colon included.
    field.focusFirst();
    for (const char key : {'1', '7', ':', '4', '5'}) {
        if (key >= '0' && key <= '9')
            field.typeDigit(key - '0');
        else
            field.typeText(QString(QLatin1Char(key)));
    }
    EXPECT_EQ(field.value(), newYorkTime(2026, 1, 20, 17, 45));
    EXPECT_EQ(field.text(), QStringLiteral("17:45"));
    ASSERT_FALSE(edits.isEmpty());
    EXPECT_EQ(edits.last(), newYorkTime(2026, 1, 20, 17, 45));

    // A digit that cannot start a two-digit hour completes it at once; a separator typed right
    // after moving on does nothing more.
    field.focusFirst();
    field.typeDigit(8);
    EXPECT_EQ(field.focusedSegment(), 2);
    field.typeText(QStringLiteral(":"));
    EXPECT_EQ(field.focusedSegment(), 2);
    field.typeDigit(0);
    EXPECT_EQ(field.segments().at(2).toMap().value("text").toString(), QStringLiteral("0"));
    field.typeDigit(5);
    EXPECT_EQ(field.text(), QStringLiteral("08:05"));
    field.blur();
    EXPECT_EQ(field.focusedSegment(), -1);
}

TEST(DateFieldModelTest, RefusedDatesKeepTheLastValue) {
    test::VirtualClock clock(newYorkTime(2026, 1, 20, 9));
    DateFieldModel field(Mode::Date, in("en_US"), clock);
    field.setEarliest(newYorkTime(2026, 1, 20, 0));
    field.setValue(newYorkTime(2026, 1, 31, 0));
    QList<QDateTime> edits;
    QObject::connect(&field, &DateFieldModel::edited,
                     [&](const QDateTime& value) { edits << value; });

    // February has no 31st: refused, the field keeps 1/31.
    field.focusSegment(0);
    field.typeDigit(2);
    EXPECT_EQ(field.value(), newYorkTime(2026, 1, 31, 0));
    EXPECT_EQ(field.text(), QStringLiteral("1/31/2026"));
    EXPECT_TRUE(edits.isEmpty());
    // Stepping the month up meets the same wall.
    field.focusSegment(0);
    field.step(1);
    EXPECT_EQ(field.value(), newYorkTime(2026, 1, 31, 0));

    // Days before the earliest are refused, by arrows and by digits; the digits typed on the
    // way stay, so the refused 2nd goes on to the 25th.
    field.focusSegment(2);
    field.step(1); // wraps to the 1st
    EXPECT_EQ(field.value(), newYorkTime(2026, 1, 31, 0));
    field.typeDigit(2);
    EXPECT_EQ(field.value(), newYorkTime(2026, 1, 31, 0));
    EXPECT_EQ(field.segments().at(2).toMap().value("text").toString(), QStringLiteral("2"));
    field.typeDigit(5);
    EXPECT_EQ(field.value(), newYorkTime(2026, 1, 25, 0));
    EXPECT_EQ(field.focusedSegment(), 4);
    // A year is taken once all four digits are there; 2025 is too early.
    for (int digit : {2, 0, 2, 5})
        field.typeDigit(digit);
    EXPECT_EQ(field.value(), newYorkTime(2026, 1, 25, 0));
    field.focusSegment(4);
    for (int digit : {2, 0, 2, 7})
        field.typeDigit(digit);
    EXPECT_EQ(field.value(), newYorkTime(2027, 1, 25, 0));
    EXPECT_EQ(field.text(), QStringLiteral("1/25/2027"));
    EXPECT_EQ(edits.size(), 2);
}

TEST(DateFieldModelTest, ArrowsWrapWithinTheSegment) {
    test::VirtualClock clock(newYorkTime(2026, 1, 20, 9));
    DateFieldModel field(Mode::Time, in("en_US"), clock);
    field.setValue(newYorkTime(2026, 1, 20, 11, 59));
    field.focusFirst();
    field.step(1); // 11 AM → 12 AM (midnight): the half of the day stays
    EXPECT_EQ(field.value(), newYorkTime(2026, 1, 20, 0, 59));
    field.step(-1);
    EXPECT_EQ(field.value(), newYorkTime(2026, 1, 20, 11, 59));
    EXPECT_TRUE(field.focusNext());
    field.step(1);
    EXPECT_EQ(field.value(), newYorkTime(2026, 1, 20, 11, 0));
    EXPECT_TRUE(field.focusNext());
    field.typeText(QStringLiteral("p"));
    EXPECT_EQ(field.value(), newYorkTime(2026, 1, 20, 23, 0));
    EXPECT_EQ(field.text(), QStringLiteral("11:00\u202fPM"));
    field.step(1);
    EXPECT_EQ(field.value(), newYorkTime(2026, 1, 20, 11, 0));
    EXPECT_FALSE(field.focusNext());
    EXPECT_TRUE(field.focusPrevious());
    EXPECT_EQ(field.focusedSegment(), 2);
}

} // namespace
} // namespace ixo
