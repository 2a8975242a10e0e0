#pragma once

#include <optional>

namespace ixo::SchedulerDelay {

// How long, in seconds, this process's main thread has spent in all ready to run but waiting
// for a free core (the kernel's scheduler statistics, /proc/self/task/<pid>/schedstat). On a
// loaded machine a wait of the main thread is partly this: time the program did not use. None
// when the kernel keeps no such statistics.
std::optional<double> mainThreadQueued();

} // namespace ixo::SchedulerDelay
