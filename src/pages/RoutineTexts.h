#pragma once

#include "base/Clock.h"
#include "format/DateTexts.h"
#include "routines/CalendarContext.h"
#include "routines/RoutineFinder.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace ixo {

class RoutineCenter;

// The wording the routine-noticing views share: the progress sentence of a repeated task on its
// way to a suggestion, the state line of noticing, how much activity is kept, when a pause
// ends, app names joined as an English list, and how long the "Until tomorrow" pause lasts.
// Numbers, weekdays and times follow the calendar's locale and zone; the words are English.
// Pure functions of their argument, the clock's now and the calendar.
class RoutineTexts {
public:
    // What the noticing lines read of the routine centre.
    struct Totals {
        std::optional<QString> lastProblem;
        qint64 recorded = 0;
        qint64 recordedDays = 0;
        // The latest day with activity, a Gregorian day of the calendar's zone.
        std::optional<LocalDay> newestDay;

        static Totals of(const RoutineCenter& center);
    };

    // The threshold a pattern's progress sentence counts towards: seen 3 times on 2 days.
    static constexpr qint64 readyOccurrences = 3;
    static constexpr qint64 readyDays = 2;

    explicit RoutineTexts(const CalendarContext& calendar, const Clock& clock = Clock::instance());
    ~RoutineTexts();
    RoutineTexts(const RoutineTexts&) = delete;
    RoutineTexts& operator=(const RoutineTexts&) = delete;

    // "Seen 2 times over 2 days, about 5 min each · 1 more time to suggest it".
    QString progress(const RoutinePattern& pattern) const;
    // The last problem alone, else "1,234 actions noticed over 3 days." (or "Ixo has just
    // started.") and how suggestions come about.
    QString progress(const Totals& totals) const;
    QString progress(const RoutineCenter& center) const;
    // "1,234 actions over 3 days, kept on this computer for 7 days."
    QString recorded(const Totals& totals) const;
    QString recorded(const RoutineCenter& center) const;
    // A short time today ("3:45 PM"), else with the full weekday ("Tuesday 3:45 PM").
    QString time(const QDateTime& date) const;
    // "A", "A and B", "A, B and C"; empty for none.
    static QString list(const QStringList& items);
    // Hours from `now` to 7 hours after the start of tomorrow in the calendar's zone, at least 1.
    double hoursUntilTomorrowMorning(const QDateTime& now) const;

    // A count in the locale's integer format, with grouping ("1,234", "1.234").
    QString count(qint64 value) const;

    const DateTexts& dates() const { return texts; }

private:
    // "today" when `today` holds, else "on one day" for fewer than 2 days, else "over N days".
    static QString daysPhrase(qint64 days, bool today);
    bool isToday(const std::optional<LocalDay>& day) const;

    CalendarContext context;
    DateTexts texts;
    // Gregorian days of the zone, as the activity log names its files.
    LocalCalendar days;
    const Clock& clock;
};

} // namespace ixo
