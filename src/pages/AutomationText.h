#pragma once

#include "base/Clock.h"
#include "format/DateTexts.h"
#include "routines/Automation.h"
#include "routines/CalendarContext.h"

#include <QDateTime>
#include <QString>

namespace ixo {

// The wording every automation view shares: a date relative to today, the one line that says
// how an automation is scheduled and when it runs next, the symbol, colour and word of each
// run outcome, and how long ago a run was. Dates and times follow the calendar's zone and
// locale; the words around them are English. Pure functions of their argument, the clock's
// now and the calendar.
class AutomationText {
public:
    explicit AutomationText(const CalendarContext& calendar,
                            const Clock& clock = Clock::instance());

    // "today at 9:00 AM", "tomorrow at 9:00 AM", "Friday at 9:00 AM" for a day up to six
    // days away either way, else "Mon, Jan 5 at 9:00 AM". Days are the calendar's, not
    // 24-hour spans.
    QString when(const QDateTime& date) const;

    // The schedule's summary, then " · paused", " · next " and when(), or
    // " · nothing more scheduled".
    QString scheduleLine(const Automation& automation) const;

    // The symbol, the name of the Theme colour and the short word of a run's outcome.
    static QString icon(AutomationRun::Outcome outcome);
    static QString color(AutomationRun::Outcome outcome);
    static QString verb(AutomationRun::Outcome outcome);

    // "just now" under a minute (and for a time in the future), else "5 minutes ago" in the
    // locale's words.
    QString ago(const QDateTime& date) const;

    const CalendarContext& calendar() const { return context; }
    const DateTexts& dates() const { return texts; }

private:
    CalendarContext context;
    DateTexts texts;
};

} // namespace ixo
