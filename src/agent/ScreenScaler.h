#pragma once

#include "platform/ScreenGrabber.h"

#include <cstdint>
#include <vector>

namespace ixo {

// Resizes grabbed screen pixels (ScreenGrabber::Pixels: blue, green, red, unused) into
// buffers the caller keeps, without allocating per image once the sizes repeat.
//
// A reduction averages the source pixels that each target pixel covers, in proportion to how
// much of each it covers, so thin lines and small text fade rather than vanish; an
// enlargement interpolates linearly between the nearest two. Integer arithmetic with 8-bit
// weights on each axis, rounded to 8 bits between the two passes.
class ScreenScaler {
public:
    // Writes `width` × `height` pixels into `to` (4 bytes a pixel, rows without padding).
    void scale(const ScreenGrabber::Pixels& from, std::uint8_t* to, int width, int height);

    // A grey thumbnail: `width` × `height` bytes into `to`, rows without padding, each the
    // mean grey of the block of `from` it covers (11 R + 16 G + 5 B over 32, Qt's qGray).
    // Reads every source pixel once and writes nothing else. A thumbnail larger than `from`
    // is not made (`to` is left as it is).
    void grey(const ScreenGrabber::Pixels& from, std::uint8_t* to, int width, int height);

private:
    // For one axis: target i reads `taps` source pixels from first[i], with weights summing
    // to 256.
    struct Axis {
        int from = 0;
        int to = 0;
        int taps = 0;
        std::vector<int> first;
        std::vector<std::uint16_t> weights;
    };
    // `groups`: the taps are made a multiple of it where the source allows. False when the
    // axis was planned for these sizes already.
    static bool plan(Axis& axis, int from, int to, int groups);

    Axis columns, rows;
    std::vector<std::uint16_t> rowSums;
    std::vector<std::uint8_t> rowPixels;
    // The column weights laid out for the vector code.
    std::vector<std::int16_t> paired;
    std::vector<int> blockEdges;
};

} // namespace ixo
