#include "pages/RoutineTexts.h"

#include "pages/DotSeparator.h"
#include "routines/RoutineCenter.h"
#include "routines/RoutineSuggestion.h"

#include <QLocale>

#include <algorithm>

namespace ixo {

namespace {

const QString howSuggestionsCome =
    QStringLiteral(" Ixo suggests a task once you've done it a few times, on different days.");
const QString keptFor = QStringLiteral("kept on this computer for 7 days.");

} // namespace

RoutineTexts::Totals RoutineTexts::Totals::of(const RoutineCenter& center) {
    return Totals{center.lastProblem(), center.recorded(), center.recordedDays(),
                  center.newestRecordedDay()};
}

RoutineTexts::RoutineTexts(const CalendarContext& calendar, const Clock& clock)
    : context(calendar), texts(calendar.timeZone, calendar.locale, clock),
      days(CalendarContext{calendar.timeZone, QStringLiteral("en_US_POSIX")}), clock(clock) {}

RoutineTexts::~RoutineTexts() = default;

QString RoutineTexts::count(qint64 value) const {
    return context.qtLocale().toString(value);
}

QString RoutineTexts::daysPhrase(qint64 count, bool today) {
    if (count >= 2)
        return QStringLiteral("over ") + QString::number(count) + QStringLiteral(" days");
    return today ? QStringLiteral("today") : QStringLiteral("on one day");
}

bool RoutineTexts::isToday(const std::optional<LocalDay>& day) const {
    return day && *day == days.dayOf(clock.wallNow());
}

QString RoutineTexts::progress(const RoutinePattern& pattern) const {
    const QString seen = pattern.occurrences == 1
                             ? QStringLiteral("once")
                             : QString::number(pattern.occurrences) + QStringLiteral(" times");
    const bool today = pattern.lastSeen.isValid() && texts.daysFromToday(pattern.lastSeen) == 0;
    const QString base = QStringLiteral("Seen ") + seen + QLatin1Char(' ') +
                         daysPhrase(pattern.days, today) + QStringLiteral(", about ") +
                         QString::number(RoutineSuggestion::minutes(pattern.typicalSeconds)) +
                         QStringLiteral(" min each");
    if (pattern.isReady())
        return base + dotSeparator + QStringLiteral("Ixo looks at it on its next check");

    const qint64 remaining = readyOccurrences - pattern.occurrences;
    QString need;
    if (remaining < 1) {
        need = QStringLiteral("once more on another day");
    } else {
        need = remaining == 1 ? QStringLiteral("1 more time")
                              : QString::number(remaining) + QStringLiteral(" more times");
        if (pattern.days <= 1) need += QStringLiteral(", on another day");
    }
    return base + dotSeparator + need + QStringLiteral(" to suggest it");
}

QString RoutineTexts::progress(const Totals& totals) const {
    if (totals.lastProblem) return *totals.lastProblem;
    const QString head = totals.recorded > 0
                             ? count(totals.recorded) + QStringLiteral(" actions noticed ") +
                                   daysPhrase(totals.recordedDays, isToday(totals.newestDay)) +
                                   QLatin1Char('.')
                             : QStringLiteral("Ixo has just started.");
    return head + howSuggestionsCome;
}

QString RoutineTexts::progress(const RoutineCenter& center) const {
    return progress(Totals::of(center));
}

QString RoutineTexts::recorded(const Totals& totals) const {
    if (totals.recorded < 1) return QStringLiteral("Nothing yet. It's ") + keptFor;
    return count(totals.recorded) + QStringLiteral(" actions ") +
           daysPhrase(totals.recordedDays, isToday(totals.newestDay)) + QStringLiteral(", ") +
           keptFor;
}

QString RoutineTexts::recorded(const RoutineCenter& center) const {
    return recorded(Totals::of(center));
}

QString RoutineTexts::time(const QDateTime& date) const {
    const bool today = texts.daysFromToday(date) == 0;
    return texts.format(date, today ? QStringLiteral("jmm") : QStringLiteral("EEEEjmm"));
}

QString RoutineTexts::list(const QStringList& items) {
    if (items.size() < 2) return items.value(0);
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           items.last();
}

double RoutineTexts::hoursUntilTomorrowMorning(const QDateTime& now) const {
    // Tomorrow by the calendar (23 or 25 hours away on a day the clocks change), then seven
    // hours of elapsed time, which lands on 06:00 or 08:00 when the change falls in them.
    QDateTime tomorrow = now;
    if (const auto next = days.addDays(days.dayOf(now), 1))
        if (const auto start = days.startOf(*next)) tomorrow = *start;
    const QDateTime morning = tomorrow.addSecs(7 * 3600);
    const double hours = static_cast<double>(now.msecsTo(morning)) / 3'600'000.0;
    return std::max(hours, 1.0);
}

} // namespace ixo
