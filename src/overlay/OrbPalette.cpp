#include "overlay/OrbPalette.h"

namespace ixo {

namespace {

constexpr OrbPalette make(std::uint32_t c0, std::uint32_t c1, std::uint32_t c2, std::uint32_t c3,
                          double speed, double glow) {
    return {{OrbPalette::hex(c0), OrbPalette::hex(c1), OrbPalette::hex(c2), OrbPalette::hex(c3)},
            speed,
            glow};
}

constexpr OrbPalette resting = make(0x8EA2C8, 0x4C5D85, 0xC3D0EA, 0x6F7FA6, 0.5, 0.25);
constexpr OrbPalette listening = make(0x2FD4FF, 0x3B6CFF, 0x8CF3FF, 0x5A4BFF, 0.8, 0.45);
constexpr OrbPalette thinking = make(0x8F5BFF, 0xD46BFF, 0x4F46E5, 0xFF7AD9, 1.9, 0.55);
constexpr OrbPalette acting = make(0x1EE3A6, 0x00A8FF, 0x8CFFD2, 0x2B7BFF, 1.5, 0.6);
constexpr OrbPalette speaking = make(0xFF7A59, 0xFF4FA3, 0xFFC15A, 0xB55CFF, 1.1, 0.65);
constexpr OrbPalette failed = make(0xFF5A5A, 0xB3003C, 0xFF9A8A, 0x7A0030, 0.6, 0.5);

} // namespace

const OrbPalette& OrbPalette::forPhase(const Phase& phase) {
    switch (phase.kind()) {
    case Phase::Kind::Idle:
    case Phase::Kind::Connecting:
        return resting;
    case Phase::Kind::Listening:
        return listening;
    case Phase::Kind::Thinking:
        return thinking;
    case Phase::Kind::Acting:
        return acting;
    case Phase::Kind::Speaking:
        return speaking;
    case Phase::Kind::Error:
        return failed;
    }
    return resting;
}

} // namespace ixo
