#pragma once

#include <functional>

namespace ixo::TerminationSignal {

// Calls `handler` on the main thread when the process receives SIGTERM or SIGINT, so a
// polite kill ends the run through the same path as Quit. Install once, after the
// application object exists.
void install(std::function<void()> handler);

} // namespace ixo::TerminationSignal
