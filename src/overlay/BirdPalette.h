#pragma once

#include "overlay/Rgba.h"

#include <array>

namespace ixo {

// What the island asks the bird to show.
enum class BirdMood { resting, listening, hearing, thinking, speaking, working, asking, trouble };

// The four colours the bird paints with. `glow` colours its shadow and the halo.
struct BirdColors {
    Rgba wing;
    Rgba body;
    Rgba farWing;
    Rgba glow;

    friend bool operator==(const BirdColors&, const BirdColors&) = default;
};

// The mascot's fixed colours, shared by the bird, the voice indicator, the speech ribbon and
// the island rows. Every colour is opaque. Each value is made once, on first use.
namespace BirdPalette {

// Mood palettes.
const BirdColors& halo();
const BirdColors& dozing();
const BirdColors& hearing();
const BirdColors& thinking();
const BirdColors& speaking();
const BirdColors& flying();
const BirdColors& asking();
const BirdColors& trouble();

// The palette of a mood: resting dozes, listening wears the halo (the palette a new bird
// starts with), working flies; the others wear the palette of the same name.
const BirdColors& colors(BirdMood mood);

// Gradient pairs, light colour first.
// Flight streaks (first) and the quiet voice waves.
const std::array<Rgba, 2>& accent();
// The user's voice in the voice indicator and the ribbon.
const std::array<Rgba, 2>& you();
// The program's voice; every other celebration spark (first).
const std::array<Rgba, 2>& ixo();
// The thinking spark and the thinking dots.
const std::array<Rgba, 2>& thought();

// The colour the flying body pulses toward.
const Rgba& shimmer();

} // namespace BirdPalette

} // namespace ixo
