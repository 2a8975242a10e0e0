#include "selftest/Modes.h"

namespace ixo::Modes {

std::optional<Runner> runnerFor(const CommandLine::Selection& selection) {
    // Each mode joins this switch as the subsystem behind it lands.
    switch (selection.mode) {
    default:
        return std::nullopt;
    }
}

} // namespace ixo::Modes
