#pragma once

#include "overlay/IslandWindows.h"
#include "selftest/Renderers.h"
#include "window/MainWindow.h"

namespace ixo::Entry {

// The process entry: picks the run from the command line, runs it and returns the exit
// status (modes that end the process themselves never return). `mainWindows` makes the main
// window of a normal run, `islandWindows` the island's; without them the assistant runs with
// no window. `renderers` draw the views into pictures; without them those modes are missing.
int run(int argc, char** argv, MainWindowFactory mainWindows = {},
        IslandWindowFactory islandWindows = {}, Modes::Renderers renderers = {});

} // namespace ixo::Entry
