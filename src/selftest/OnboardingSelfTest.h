#pragma once

#include "selftest/CheckPrinter.h"
#include "tour/Onboarding.h"

#include <QString>

#include <functional>
#include <memory>

class QSettings;

namespace ixo {

// "--onboarding-selftest": the welcome tour's rules, checked on the production state machine
// against a fake system: which page comes first, when the double tap may open a conversation,
// how sign-in and missing grants route into the tour, the microphone prompt and the tucked
// island, the desktop's settings with the guide, the single restart after screen capture and
// the resume after it, the practice requests, skipping, closing, forgetting and replaying.
// Nothing of the real system is touched: every delay runs at once (pace 0), the tour's keys
// live in a settings file of their own that is removed at the end, and every published
// change is followed through direct connections. Synchronous, main thread, no event loop.
// One line per check ("PASS" or "FAIL", two spaces, the check's name), then a summary line.
namespace OnboardingSelfTest {

// The settings file the tour's keys are kept in, beside the user's own.
inline const QString suiteName = QStringLiteral("app.ixo.onboarding-selftest");

// The last line: "All welcome tour checks passed", or "<n> welcome tour check(s) failed".
QString summary(int failures);

// The suite in the user's settings folder (~/.config/Ixo/app.ixo.onboarding-selftest.conf).
std::shared_ptr<QSettings> openSuite();

struct Options {
    // Where the lines go; empty: standard output.
    CheckPrinter::Print print = {};
    // The tour's settings; none: openSuite(). Emptied and its file removed at the end.
    std::shared_ptr<QSettings> suite = {};
    // Changes the fake system's hooks after they are made; for the tests of this check itself.
    std::function<void(Onboarding::Environment&)> alter = {};
};

// Runs every check and answers whether all of them passed.
bool run(const Options& options = {});

} // namespace OnboardingSelfTest
} // namespace ixo
