#include "selftest/Modes.h"

#include "voice/ChimeSynth.h"

namespace ixo::Modes {

std::optional<Runner> runnerFor(const CommandLine::Selection& selection) {
    // Each mode joins this switch as the subsystem behind it lands.
    switch (selection.mode) {
    case CommandLine::Mode::RenderChimes: {
        const QString folder = selection.value;
        return Runner{[folder] { return ChimeSynth::render(folder); }, {}};
    }
    default:
        return std::nullopt;
    }
}

} // namespace ixo::Modes
