#include "selftest/AutomationsSelfTest.h"

#include "routines/Automation.h"
#include "routines/AutomationRunner.h"
#include "routines/AutomationTool.h"
#include "routines/CalendarContext.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace ixo::AutomationsSelfTest {

namespace {

using Kind = AutomationSchedule::Kind;

AutomationSchedule scheduleOf(Kind kind, int hour, int minute, QList<int> weekdays = {},
                              int dayOfMonth = 1, std::optional<QDateTime> date = std::nullopt) {
    AutomationSchedule schedule;
    schedule.kind = kind;
    schedule.hour = hour;
    schedule.minute = minute;
    schedule.weekdays = std::move(weekdays);
    schedule.dayOfMonth = dayOfMonth;
    schedule.date = std::move(date);
    return schedule;
}

// The voice tool's arguments, always with all five keys.
QJsonObject toolArguments(const QString& kind, const QString& time, const QStringList& weekdays,
                          const QString& date) {
    return QJsonObject{{QStringLiteral("kind"), kind},
                       {QStringLiteral("time"), time},
                       {QStringLiteral("weekdays"), QJsonArray::fromStringList(weekdays)},
                       {QStringLiteral("day_of_month"), 1},
                       {QStringLiteral("date"), date}};
}

} // namespace

QString summary(int failures) {
    return failures == 0
               ? QStringLiteral("All automation checks passed")
               : QString::number(failures) + QStringLiteral(" automation check(s) failed");
}

bool run(CheckPrinter::Print print, const QString& zone) {
    CheckPrinter printer(std::move(print));
    if (!CalendarContext::knowsZone(zone)) {
        printer.check(false, QStringLiteral("the calendar has the time zone ") + zone);
        return false;
    }
    const CalendarContext context{zone, QStringLiteral("en_US")};
    const LocalCalendar calendar(context);

    // An instant of the fixture calendar; an invalid one when ICU cannot form it, which then
    // fails the checks that use it.
    const auto date = [&](int year, int month, int day, int hour, int minute) {
        return calendar.at(LocalDay{year, month, day}, hour, minute).value_or(QDateTime());
    };
    const auto parts = [&](const std::optional<QDateTime>& instant) {
        if (!instant || !instant->isValid()) return QStringLiteral("none");
        return calendar.formatted(*instant, QStringLiteral("yyyy-MM-dd HH:mm")) +
               QStringLiteral(" w") + QString::number(calendar.weekday(calendar.dayOf(*instant)));
    };
    const auto nextRun = [&](const AutomationSchedule& schedule, const QDateTime& after) {
        if (!after.isValid()) return QStringLiteral("no fixture");
        return parts(schedule.next(after, context));
    };
    const auto check = [&](bool ok, const QString& name) { printer.check(ok, name); };

    const QDateTime now = date(2026, 11, 2, 10, 0);

    // Next runs.
    const AutomationSchedule daily930 = scheduleOf(Kind::Daily, 9, 30);
    check(nextRun(daily930, now) == QLatin1String("2026-11-03 09:30 w3"),
          QStringLiteral("daily after its time today runs tomorrow"));
    check(nextRun(scheduleOf(Kind::Daily, 18, 0), now) == QLatin1String("2026-11-02 18:00 w2"),
          QStringLiteral("daily before its time runs today"));
    check(nextRun(scheduleOf(Kind::Weekdays, 8, 30), date(2026, 11, 6, 12, 0)) ==
              QLatin1String("2026-11-09 08:30 w2"),
          QStringLiteral("weekdays skip the weekend"));
    check(nextRun(scheduleOf(Kind::Weekly, 9, 0, {2, 5}), now) ==
              QLatin1String("2026-11-05 09:00 w5"),
          QStringLiteral("weekly picks the next chosen day"));
    check(nextRun(scheduleOf(Kind::Weekly, 9, 0), now) == QLatin1String("none"),
          QStringLiteral("weekly with no days never runs"));
    const AutomationSchedule monthly31 = scheduleOf(Kind::Monthly, 9, 0, {}, 31);
    check(nextRun(monthly31, now) == QLatin1String("2026-11-30 09:00 w2"),
          QStringLiteral("the 31st falls back to the 30th in November"));
    check(nextRun(monthly31, date(2027, 2, 1, 0, 0)) == QLatin1String("2027-02-28 09:00 w1"),
          QStringLiteral("and to the 28th in February"));
    check(nextRun(scheduleOf(Kind::Monthly, 17, 0, {}, 0), date(2028, 2, 10, 0, 0)) ==
              QLatin1String("2028-02-29 17:00 w3"),
          QStringLiteral("the last day knows leap years"));
    check(nextRun(scheduleOf(Kind::Monthly, 9, 0, {}, 1), now) ==
              QLatin1String("2026-12-01 09:00 w3"),
          QStringLiteral("the 1st after it's passed is next month's"));
    const AutomationSchedule once = scheduleOf(Kind::Once, 7, 0, {}, 1, date(2026, 11, 3, 0, 0));
    check(nextRun(once, now) == QLatin1String("2026-11-03 07:00 w3"),
          QStringLiteral("once runs on its day"));
    check(nextRun(once, date(2026, 11, 3, 8, 0)) == QLatin1String("none"),
          QStringLiteral("once in the past never runs"));
    check(nextRun(daily930, date(2026, 11, 3, 9, 30)) == QLatin1String("2026-11-04 09:30 w4"),
          QStringLiteral("a run at its exact time moves on to the next day"));

    // Sentences and ordinals.
    check(scheduleOf(Kind::Weekly, 9, 0, {5, 2})
              .summary(context)
              .startsWith(QLatin1String("Every Monday and Thursday at")),
          QStringLiteral("weekly reads Monday first"));
    check(scheduleOf(Kind::Monthly, 9, 0, {}, 0)
              .summary(context)
              .startsWith(QLatin1String("Monthly on the last day")),
          QStringLiteral("monthly reads naturally"));
    check(AutomationSchedule::ordinal(22) == QLatin1String("22nd") &&
              AutomationSchedule::ordinal(13) == QLatin1String("13th"),
          QStringLiteral("ordinals"));

    // The voice tool's arguments.
    const std::optional<AutomationSchedule> friday =
        AutomationTool::schedule(toolArguments(QStringLiteral("weekly"), QStringLiteral("16:00"),
                                               {QStringLiteral("friday")}, QString()),
                                 context);
    check(friday && friday->weekdays == QList<int>{6} && friday->hour == 16,
          QStringLiteral("the voice tool's weekly schedule parses"));
    check(!AutomationTool::schedule(
              toolArguments(QStringLiteral("weekly"), QStringLiteral("16:00"), {}, QString()),
              context),
          QStringLiteral("weekly without days is refused"));
    check(!AutomationTool::schedule(
              toolArguments(QStringLiteral("daily"), QStringLiteral("25:00"), {}, QString()),
              context),
          QStringLiteral("a bad time is refused"));
    const std::optional<AutomationSchedule> oneOff =
        AutomationTool::schedule(toolArguments(QStringLiteral("once"), QStringLiteral("07:15"), {},
                                               QStringLiteral("2026-12-24")),
                                 context);
    check(oneOff && oneOff->date.has_value(), QStringLiteral("a one-off date parses"));

    // Run reports and names.
    const auto outcome = [](const AutomationRunner::Result& result) {
        return AutomationRun::rawValue(result.outcome);
    };
    const AutomationRunner::Result done =
        AutomationRunner::result(QStringLiteral("Done: uploaded payouts.csv to Finance."));
    check(outcome(done) == QLatin1String("done") &&
              done.summary == QLatin1String("Uploaded payouts.csv to Finance."),
          QStringLiteral("\u201cDone:\u201d is a finished run"));
    check(outcome(AutomationRunner::result(QStringLiteral(
              "Waiting for you: the e-mail to Priya with the payout summary is ready to send."))) ==
              QLatin1String("needsYou"),
          QStringLiteral("\u201cWaiting for you:\u201d needs the user"));
    check(outcome(AutomationRunner::result(
              QStringLiteral("Couldn't finish: Xero wants a sign-in."))) == QLatin1String("failed"),
          QStringLiteral("\u201cCouldn't finish:\u201d failed"));
    check(Automation::nameFor(QStringLiteral(
              "Download this week's Stripe payout report and save it to the Finance folder. Then "
              "tell me.")) == QStringLiteral("Download this week's Stripe payout report and\u2026"),
          QStringLiteral("a name comes from the first words"));

    printer.say(summary(printer.failures()));
    return printer.failures() == 0;
}

} // namespace ixo::AutomationsSelfTest
