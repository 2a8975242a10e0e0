#include "overlay/WavePalette.h"

#include "overlay/OrbPalette.h"

namespace ixo::WavePalette {

namespace {
constexpr std::array<Rgba, 2> coolPair{OrbPalette::hex(0x6FE3FF), OrbPalette::hex(0x8A7CFF)};
} // namespace

const std::array<Rgba, 2>& cool() {
    return coolPair;
}

} // namespace ixo::WavePalette
