#pragma once

#include "routines/CalendarContext.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace ixo::test {

// A user in New York who writes US English.
inline const CalendarContext newYork{QStringLiteral("America/New_York"), QStringLiteral("en_US")};

// A wall-clock time in New York in 2026, as UTC: daylight saving time from 3 a.m. on 8 March
// (its end in November is not needed).
inline QDateTime ny(int month, int day, int hour, int minute = 0) {
    const bool daylight = month > 3 || (month == 3 && (day > 8 || (day == 8 && hour >= 3)));
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), Qt::UTC)
        .addSecs((daylight ? 4 : 5) * 3600);
}

} // namespace ixo::test
