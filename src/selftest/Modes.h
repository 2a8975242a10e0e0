#pragma once

#include "selftest/CommandLine.h"
#include "selftest/ModeDesktop.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace ixo::Modes {

// The work of one command-line mode. Synchronous modes run `sync`; task modes run `task`
// on the main thread with the event loop running. Either answers whether everything
// passed; the process entry turns that into the exit status the mode's row asks for.
struct Runner {
    std::function<bool()> sync;
    std::function<QCoro::Task<bool>()> task;
};

// Whether the mode works on the desktop's own services: the process entry then builds them
// and hands them to runnerFor().
bool needsDesktop(CommandLine::Mode mode);

// Whether the mode draws views into pictures: it runs on the offscreen platform with Qt
// Quick's software renderer, at one pixel per point, whatever display the user has.
bool drawsOffscreen(CommandLine::Mode mode);

// The runner of the selected mode, or nothing when this build has no such mode yet. `desktop`
// is what the entry built for a mode that needs the desktop, and empty for the others.
std::optional<Runner> runnerFor(const CommandLine::Selection& selection,
                                const Desktop& desktop = {});

} // namespace ixo::Modes
