#pragma once

#include "selftest/CommandLine.h"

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

// The runner of the selected mode, or nothing when this build has no such mode yet.
std::optional<Runner> runnerFor(const CommandLine::Selection& selection);

} // namespace ixo::Modes
