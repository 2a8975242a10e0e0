#include "pages/AutomationText.h"

#include "pages/DotSeparator.h"

#include <cstdlib>

namespace ixo {

namespace {

struct OutcomeWords {
    const char* icon;
    const char* color;
    const char* verb;
};

OutcomeWords wordsOf(AutomationRun::Outcome outcome) {
    switch (outcome) {
    case AutomationRun::Outcome::Done:
        return {"checkmark.circle.fill", "success", "Done"};
    case AutomationRun::Outcome::NeedsYou:
        return {"hand.raised.circle.fill", "warning", "Waiting for you"};
    case AutomationRun::Outcome::Failed:
        return {"xmark.circle.fill", "danger", "Couldn't finish"};
    case AutomationRun::Outcome::Stopped:
        return {"stop.circle.fill", "tertiaryText", "Stopped"};
    case AutomationRun::Outcome::Missed:
        return {"moon.zzz.fill", "tertiaryText", "Missed"};
    case AutomationRun::Outcome::Skipped:
        break;
    }
    return {"forward.end.circle.fill", "tertiaryText", "Skipped"};
}

} // namespace

AutomationText::AutomationText(const CalendarContext& calendar, const Clock& clock)
    : context(calendar), texts(calendar.timeZone, calendar.locale, clock) {}

QString AutomationText::when(const QDateTime& date) const {
    const QString time = texts.shortTime(date);
    const std::optional<int> days = texts.daysFromToday(date);
    if (days == 0) return QStringLiteral("today at ") + time;
    if (days == 1) return QStringLiteral("tomorrow at ") + time;
    // A weekday name alone is only clear within a week either way; further off, past or
    // ahead, the date says which day.
    if (days && std::abs(*days) <= 6) return texts.weekday(date) + QStringLiteral(" at ") + time;
    return texts.shortDate(date) + QStringLiteral(" at ") + time;
}

QString AutomationText::scheduleLine(const Automation& automation) const {
    const QString summary = automation.schedule.summary(context);
    if (!automation.enabled) return summary + dotSeparator + QStringLiteral("paused");
    if (automation.nextRun)
        return summary + dotSeparator + QStringLiteral("next ") + when(*automation.nextRun);
    return summary + dotSeparator + QStringLiteral("nothing more scheduled");
}

QString AutomationText::icon(AutomationRun::Outcome outcome) {
    return QString::fromLatin1(wordsOf(outcome).icon);
}

QString AutomationText::color(AutomationRun::Outcome outcome) {
    return QString::fromLatin1(wordsOf(outcome).color);
}

QString AutomationText::verb(AutomationRun::Outcome outcome) {
    return QString::fromLatin1(wordsOf(outcome).verb);
}

QString AutomationText::ago(const QDateTime& date) const {
    return texts.ago(date);
}

} // namespace ixo
