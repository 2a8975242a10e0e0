#pragma once

#include "routines/Automation.h"

#include <QDateTime>
#include <QList>

#include <optional>

namespace ixo::test {

inline AutomationSchedule schedule(AutomationSchedule::Kind kind, int hour, int minute,
                                   QList<int> weekdays = {}, int dayOfMonth = 1,
                                   std::optional<QDateTime> date = std::nullopt) {
    AutomationSchedule s;
    s.kind = kind;
    s.hour = hour;
    s.minute = minute;
    s.weekdays = std::move(weekdays);
    s.dayOfMonth = dayOfMonth;
    s.date = std::move(date);
    return s;
}

} // namespace ixo::test
