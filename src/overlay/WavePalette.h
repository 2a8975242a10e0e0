#pragma once

#include "overlay/Rgba.h"

#include <array>

namespace ixo::WavePalette {

// The cool gradient pair, light blue then violet, both opaque.
const std::array<Rgba, 2>& cool();

} // namespace ixo::WavePalette
