#include "overlay/BirdPalette.h"

#include "overlay/OrbPalette.h"

#include <cstdint>

namespace ixo::BirdPalette {

namespace {

constexpr BirdColors make(std::uint32_t wing, std::uint32_t body, std::uint32_t farWing,
                          std::uint32_t glow) {
    return {OrbPalette::hex(wing), OrbPalette::hex(body), OrbPalette::hex(farWing),
            OrbPalette::hex(glow)};
}

constexpr std::array<Rgba, 2> pair(std::uint32_t light, std::uint32_t deep) {
    return {OrbPalette::hex(light), OrbPalette::hex(deep)};
}

constexpr BirdColors haloColors = make(0xA6FFD3, 0x5CF2AA, 0x27C584, 0x2EE89C);
constexpr BirdColors dozingColors = make(0xA9D8C2, 0x6FB597, 0x4A8B70, 0x3E9E78);
constexpr BirdColors hearingColors = make(0xCDF7FF, 0x62DDFF, 0x2AA2D6, 0x3CCBFF);
constexpr BirdColors thinkingColors = make(0xE4D8FF, 0xAA8CFF, 0x7457E0, 0x9B7BFF);
constexpr BirdColors speakingColors = make(0xFFF3C4, 0xFFD45E, 0xE5A332, 0xFFBE3A);
constexpr BirdColors flyingColors = make(0xB8FFDA, 0x3CF59C, 0x17BD74, 0x1FF0A0);
constexpr BirdColors askingColors = make(0xFFE2BD, 0xFFAA4D, 0xDE7A22, 0xFF9A3D);
constexpr BirdColors troubleColors = make(0xFFCBC6, 0xFF6F6A, 0xD6423F, 0xFF4F4F);

constexpr std::array<Rgba, 2> accentPair = pair(0x8DFFC9, 0x2EDB8F);
constexpr std::array<Rgba, 2> youPair = pair(0xB8F3FF, 0x3CC8FF);
constexpr std::array<Rgba, 2> ixoPair = pair(0xFFF0B0, 0xFFBE3A);
constexpr std::array<Rgba, 2> thoughtPair = pair(0xE4D8FF, 0x9B7BFF);

constexpr Rgba shimmerColor = OrbPalette::hex(0x3DE8D2);

} // namespace

const BirdColors& halo() {
    return haloColors;
}
const BirdColors& dozing() {
    return dozingColors;
}
const BirdColors& hearing() {
    return hearingColors;
}
const BirdColors& thinking() {
    return thinkingColors;
}
const BirdColors& speaking() {
    return speakingColors;
}
const BirdColors& flying() {
    return flyingColors;
}
const BirdColors& asking() {
    return askingColors;
}
const BirdColors& trouble() {
    return troubleColors;
}

const BirdColors& colors(BirdMood mood) {
    switch (mood) {
    case BirdMood::resting:
        return dozingColors;
    case BirdMood::listening:
        return haloColors;
    case BirdMood::hearing:
        return hearingColors;
    case BirdMood::thinking:
        return thinkingColors;
    case BirdMood::speaking:
        return speakingColors;
    case BirdMood::working:
        return flyingColors;
    case BirdMood::asking:
        return askingColors;
    case BirdMood::trouble:
        return troubleColors;
    }
    return haloColors;
}

const std::array<Rgba, 2>& accent() {
    return accentPair;
}
const std::array<Rgba, 2>& you() {
    return youPair;
}
const std::array<Rgba, 2>& ixo() {
    return ixoPair;
}
const std::array<Rgba, 2>& thought() {
    return thoughtPair;
}

const Rgba& shimmer() {
    return shimmerColor;
}

} // namespace ixo::BirdPalette
