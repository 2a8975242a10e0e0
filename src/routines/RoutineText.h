#pragma once

#include "routines/CalendarContext.h"

#include <QSet>
#include <QString>

// Helpers shared by the activity log and the routine finder; not for other callers.
namespace ixo::RoutineFinder::detail {

// Days of the log and the finder are Gregorian days of the user's zone, whatever calendar
// their locale prefers: day boundaries are the zone's midnights in every calendar, and the day
// files are named by the Gregorian date.
inline CalendarContext gregorian(const CalendarContext& context) {
    return CalendarContext{context.timeZone, QStringLiteral("en_US_POSIX")};
}

// Whether any code point of `text` is numeric.
bool hasNumeric(const QString& text);
// White space runs as single spaces, none at either end.
QString collapsed(const QString& text);
// A label or title as an outline may show it: exactly as recorded when it recurred so
// (`exact` holds it), else masked, collapsed and cut to 48 characters with "…", the part that
// recurred, so a tail seen once never shows.
QString shown(const QString& text, const QSet<QString>& exact);

} // namespace ixo::RoutineFinder::detail
