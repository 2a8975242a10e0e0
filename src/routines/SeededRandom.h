#pragma once

#include <cstdint>

namespace ixo {

// A small linear congruential generator whose every draw is fixed by its starting state, for
// fixtures that must come out the same on every machine and compiler (std's distributions
// don't promise that).
struct SeededRandom {
    std::uint64_t state = 0;

    // A whole number from lo to hi, both included; hi must not be below lo. The multiply and
    // add wrap around at 64 bits on purpose.
    int next(int lo, int hi) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto span = std::uint64_t(std::int64_t(hi) - std::int64_t(lo) + 1);
        return lo + int((state >> 33) % span);
    }
};

} // namespace ixo
