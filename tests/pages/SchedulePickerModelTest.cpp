// The schedule picker's model: kinds and their defaults, weekday chips, day-of-month choices,
// the day and time it writes, and the summary line with its warnings. New York, US English,
// on Saturday 7 March 2026 at 10:00 EST, the day before the clocks go forward.
#include "pages/SchedulePickerModel.h"

#include "support/NewYork.h"
#include "support/TextMarks.h"
#include "support/VirtualClock.h"

#include <QVariantMap>

#include <gtest/gtest.h>

namespace ixo {
namespace {

using ScheduleKind = AutomationSchedule::Kind;

using test::newYork;
using test::ny;

using test::nb;

class SchedulePickerModelTest : public ::testing::Test {
protected:
    test::VirtualClock clock{ny(3, 7, 10)};

    AutomationSchedule schedule(ScheduleKind kind) {
        AutomationSchedule made = AutomationSchedule::standard();
        made.kind = kind;
        made.weekdays.clear();
        return made;
    }
};

TEST_F(SchedulePickerModelTest, KindChangesFillOnlyWhatIsMissing) {
    SchedulePickerModel picker(newYork, schedule(ScheduleKind::Daily), clock);
    QStringList titles;
    for (const QVariant& option : picker.kindOptions())
        titles.append(ChoiceOption::from(option).title);
    EXPECT_EQ(titles, QStringList({"Once", "Every day", "Weekdays", "Weekly", "Monthly"}));
    EXPECT_EQ(picker.timeLead(), QStringLiteral("At"));

    // Weekly without weekdays: today's (Saturday, 7). Once without a date: the start of today.
    picker.setKind(3);
    EXPECT_EQ(picker.schedule().weekdays, QList<int>({7}));
    EXPECT_EQ(picker.timeLead(), QStringLiteral("at"));
    picker.setKind(0);
    EXPECT_EQ(picker.schedule().date, ny(3, 7, 0));
    // Switching never clears what was chosen for another kind.
    picker.toggleWeekday(2);
    picker.setKind(4);
    picker.setKind(3);
    EXPECT_EQ(picker.schedule().weekdays, QList<int>({7, 2}));
    EXPECT_EQ(picker.schedule().date, ny(3, 7, 0));
    EXPECT_EQ(picker.schedule().dayOfMonth, 1);

    // An owner's schedule is taken as it is: no defaults for a weekly one without days.
    picker.setSchedule(schedule(ScheduleKind::Weekly));
    EXPECT_TRUE(picker.schedule().weekdays.isEmpty());
    picker.setKind(7);
    EXPECT_EQ(picker.schedule().kind, ScheduleKind::Weekly);
}

TEST_F(SchedulePickerModelTest, ChipsKeepTheOrderOfClicksAndRemoveEveryRepeat) {
    SchedulePickerModel picker(newYork, schedule(ScheduleKind::Weekly), clock);
    picker.toggleWeekday(6);
    picker.toggleWeekday(2);
    EXPECT_EQ(picker.schedule().weekdays, QList<int>({6, 2}));

    QStringList shortNames, fullNames, selected;
    for (const QVariant& chip : picker.chips()) {
        const QVariantMap map = chip.toMap();
        shortNames.append(map.value("short").toString());
        fullNames.append(map.value("full").toString());
        if (map.value("selected").toBool()) selected.append(map.value("full").toString());
    }
    EXPECT_EQ(shortNames, QStringList({"M", "T", "W", "T", "F", "S", "S"}));
    EXPECT_EQ(fullNames.first(), QStringLiteral("Monday"));
    EXPECT_EQ(fullNames.last(), QStringLiteral("Sunday"));
    EXPECT_EQ(selected, QStringList({"Monday", "Friday"}));

    // A stored list with repeats and a number no day has: a chip takes away every repeat of
    // its day and leaves the rest alone.
    AutomationSchedule odd = schedule(ScheduleKind::Weekly);
    odd.weekdays = {2, 9, 2, 4};
    picker.setSchedule(odd);
    picker.toggleWeekday(2);
    EXPECT_EQ(picker.schedule().weekdays, QList<int>({9, 4}));
    picker.toggleWeekday(4);
    EXPECT_EQ(picker.schedule().weekdays, QList<int>({9}));
}

TEST_F(SchedulePickerModelTest, MonthDaysAreThirtyOneOrdinalsAndTheLastDay) {
    const QList<ChoiceOption> days = SchedulePickerModel::monthDayChoices();
    ASSERT_EQ(days.size(), 32);
    const char* titles[] = {"1st",  "2nd",  "3rd",  "4th",  "5th",  "6th",  "7th",  "8th",
                            "9th",  "10th", "11th", "12th", "13th", "14th", "15th", "16th",
                            "17th", "18th", "19th", "20th", "21st", "22nd", "23rd", "24th",
                            "25th", "26th", "27th", "28th", "29th", "30th", "31st"};
    for (int day = 1; day <= 31; ++day) {
        EXPECT_EQ(days.at(day - 1).value, QVariant(day));
        EXPECT_EQ(days.at(day - 1).title, QLatin1String(titles[day - 1]));
    }
    EXPECT_EQ(days.last().value, QVariant(0));
    EXPECT_EQ(days.last().title, QStringLiteral("Last day"));

    // A stored 40 matches no choice: the dropdown shows it as it is, and it stays.
    AutomationSchedule monthly = schedule(ScheduleKind::Monthly);
    monthly.dayOfMonth = 40;
    SchedulePickerModel picker(newYork, monthly, clock);
    EXPECT_EQ(dropdownTitle(days, picker.dayOfMonth(), QString()), QStringLiteral("40"));
    picker.setKind(0);
    picker.setKind(4);
    EXPECT_EQ(picker.schedule().dayOfMonth, 40);
    picker.setDayOfMonth(0);
    EXPECT_EQ(dropdownTitle(days, picker.dayOfMonth(), QString()), QStringLiteral("Last day"));
}

TEST_F(SchedulePickerModelTest, ATimeWriteKeepsTheDayAndADayWriteDropsTheTime) {
    AutomationSchedule once = schedule(ScheduleKind::Once);
    once.date = ny(3, 12, 0);
    SchedulePickerModel picker(newYork, once, clock);

    picker.setTime(ny(1, 20, 17, 45));
    EXPECT_EQ(picker.schedule().hour, 17);
    EXPECT_EQ(picker.schedule().minute, 45);
    EXPECT_EQ(picker.schedule().date, ny(3, 12, 0));
    // The time field reads today at that time.
    EXPECT_EQ(picker.time(), ny(3, 7, 17, 45));

    picker.setDay(ny(3, 20, 16, 30));
    EXPECT_EQ(picker.schedule().date, ny(3, 20, 0));
    EXPECT_EQ(picker.schedule().hour, 17);
    EXPECT_EQ(picker.schedule().minute, 45);
    EXPECT_EQ(picker.day(), ny(3, 20, 0));

    // Without a date the day reads now.
    SchedulePickerModel daily(newYork, schedule(ScheduleKind::Daily), clock);
    EXPECT_EQ(daily.day(), ny(3, 7, 10));
}

TEST_F(SchedulePickerModelTest, SummarySaysTheFirstRunOrWhyThereIsNone) {
    SchedulePickerModel picker(newYork, schedule(ScheduleKind::Weekly), clock);
    EXPECT_TRUE(picker.summaryWarns());
    EXPECT_EQ(picker.summaryText(), QStringLiteral("Pick at least one day"));
    EXPECT_TRUE(picker.summaryDetail().isEmpty());

    int changes = 0;
    QObject::connect(&picker, &SchedulePickerModel::scheduleChanged, [&] { ++changes; });
    picker.toggleWeekday(2);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(picker.summaryWarns());
    EXPECT_EQ(picker.summaryText(), picker.schedule().summary(newYork));
    // Monday 9:00 is EDT, the day after the change.
    EXPECT_EQ(picker.summaryDetail(),
              QStringLiteral(" \u00b7 first run Monday at 9:00") + nb + "AM");

    // A once schedule whose moment has passed: warned, and left as it is.
    AutomationSchedule once = schedule(ScheduleKind::Once);
    once.date = ny(3, 7, 0);
    once.hour = 8;
    picker.setSchedule(once);
    EXPECT_TRUE(picker.summaryWarns());
    EXPECT_EQ(picker.summaryText(), QStringLiteral("That time has passed. Pick a later one."));
    EXPECT_EQ(picker.schedule(), once);
    picker.setTime(ny(3, 7, 18));
    EXPECT_FALSE(picker.summaryWarns());
    EXPECT_EQ(picker.summaryDetail(),
              QStringLiteral(" \u00b7 first run today at 6:00") + nb + "PM");
}

TEST_F(SchedulePickerModelTest, TheDayFieldRefusesDaysBeforeToday) {
    AutomationSchedule once = schedule(ScheduleKind::Once);
    once.date = ny(3, 20, 0);
    SchedulePickerModel picker(newYork, once, clock);
    DateFieldModel* field = picker.dayField();
    EXPECT_EQ(field->earliest(), ny(3, 7, 0));
    EXPECT_EQ(field->text(), QStringLiteral("3/20/2026"));
    // en_US: month, day, year. "5" for the day: 5 March has passed.
    field->focusSegment(2);
    field->typeDigit(5);
    EXPECT_EQ(picker.schedule().date, ny(3, 20, 0));
    EXPECT_EQ(field->text(), QStringLiteral("3/20/2026"));
    field->focusSegment(2);
    field->typeDigit(9);
    EXPECT_EQ(picker.schedule().date, ny(3, 9, 0));
    EXPECT_EQ(field->text(), QStringLiteral("3/9/2026"));
}

} // namespace
} // namespace ixo
