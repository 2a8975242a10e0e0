#pragma once

#include "overlay/IslandWindows.h"
#include "selftest/Renderers.h"
#include "tour/SettingsGuide.h"
#include "window/MainWindow.h"

namespace ixo::Entry {

// The process entry: picks the run from the command line, runs it and returns the exit
// status (modes that end the process themselves never return). `mainWindows` makes the main
// window of a normal run, `islandWindows` the island's and `guideWindows` the welcome tour's
// settings guide; without them the assistant runs with no window. `renderers` draw the views into
// pictures; without them those modes are missing. `softwareViews` switches the views to Qt
// Quick's software renderer before any window is made; a normal run calls it where OpenGL
// itself draws on the processor.
int run(int argc, char** argv, MainWindowFactory mainWindows = {},
        IslandWindowFactory islandWindows = {}, SettingsGuideWindowFactory guideWindows = {},
        Modes::Renderers renderers = {}, std::function<void()> softwareViews = {});

} // namespace ixo::Entry
