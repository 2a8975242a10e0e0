#pragma once

#include "assistant/Phase.h"
#include "overlay/Rgba.h"

#include <array>
#include <cstdint>

namespace ixo {

// The four fixed colours of a conversation phase: slate blue at rest, cyan and blue while
// listening, violet and pink while thinking, green and blue while the agent acts, coral, pink
// and gold while the program speaks, red on error. The cursor glow, its click ring and the
// own pointer paint with the acting colours; the edge glow with the acting or thinking ones.
struct OrbPalette {
    std::array<Rgba, 4> colors;
    double speed = 0;
    double glow = 0;

    friend bool operator==(const OrbPalette&, const OrbPalette&) = default;

    // The opaque colour of a 0xRRGGBB value; bits above the lowest 24 are ignored.
    static constexpr Rgba hex(std::uint32_t value) {
        return {double((value >> 16) & 0xFF) / 255.0, double((value >> 8) & 0xFF) / 255.0,
                double(value & 0xFF) / 255.0, 1.0};
    }

    // The palette of `phase`. Idle and connecting share the resting palette; every error,
    // whatever its message, is red.
    static const OrbPalette& forPhase(const Phase& phase);
};

} // namespace ixo
