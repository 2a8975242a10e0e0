#pragma once

// What the tests of the overlay's views and drawings share: numbers that are none, the length
// of a frame, and checks of the colours they paint.
#include "overlay/Rgba.h"

#include <QColor>

#include <gtest/gtest.h>

#include <limits>

namespace ixo::test {

inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf = std::numeric_limits<double>::infinity();

// One frame at 60 Hz, in seconds.
inline constexpr double oneFrame = 1.0 / 60;

// The colour a premultiplied pixel stands for, as 0...1 components, and its alpha.
inline Rgba straight(QRgb pixel) {
    const double a = qAlpha(pixel) / 255.0;
    if (a == 0) return clearColor;
    return {qRed(pixel) / 255.0 / a, qGreen(pixel) / 255.0 / a, qBlue(pixel) / 255.0 / a, a};
}

inline void expectColor(const Rgba& actual, const Rgba& expected, double tolerance = 1e-6) {
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
    EXPECT_NEAR(actual.a, expected.a, tolerance);
}

} // namespace ixo::test
