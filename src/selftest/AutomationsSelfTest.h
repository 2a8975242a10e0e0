#pragma once

#include "selftest/CheckPrinter.h"

#include <QString>

namespace ixo {

// "--automations-selftest": the rules scheduled automations rest on, checked offline against
// the production code with fixed fixtures: next runs across days, weekends, month ends and
// leap years, schedule sentences, ordinals, the voice tool's schedule arguments, the outcome of
// an unattended run's last words and an automation's automatic name. Every instant is built
// in the Gregorian calendar of "Australia/Melbourne" with English texts, so the machine's own
// zone, locale and date play no part. One line per check, then a summary line.
namespace AutomationsSelfTest {

// The zone every fixture instant is built in.
inline const QString fixtureZone = QStringLiteral("Australia/Melbourne");

// The last line: "All automation checks passed", or "<n> automation check(s) failed".
QString summary(int failures);

// Runs the checks with the calendar pinned to `zone` and answers whether every one passed.
// A zone ICU does not have (it would silently compute in "Etc/Unknown", which is UTC) prints a
// single failing line and answers false: every check presupposes the zone.
bool run(CheckPrinter::Print print = {}, const QString& zone = fixtureZone);

} // namespace AutomationsSelfTest
} // namespace ixo
