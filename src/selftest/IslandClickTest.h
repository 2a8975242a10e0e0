#pragma once

#include "selftest/IslandTestParts.h"
#include "selftest/ModeDesktop.h"

#include <QCoroTask>

namespace ixo::IslandClickTest {

// Checks, inside the process and without posting anything to the X server, that the island
// reports where it is drawn, that a click handed straight to its window on the welcome page's
// "Let's go" moves the tour on, and that the island tucks up to its top strip while a system
// prompt shows and drops back after. Four lines, or one FAIL line when there is no screen or no
// island; true only when all four passed. The settings suite it keeps the tour's step in is gone
// afterwards, whatever happened. Main thread, with the event loop running.
QCoro::Task<bool> run(Modes::Desktop desktop,
                      IslandTestParts::Print print = IslandTestParts::Print());

} // namespace ixo::IslandClickTest
