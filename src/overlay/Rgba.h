#pragma once

#include <QColor>

#include <optional>

namespace ixo {

// A colour of the overlay drawings: red, green, blue and alpha, each 0 to 1, in sRGB, not
// premultiplied. The drawings blend and ease colours in this form and turn them into QColor
// only when they paint.
struct Rgba {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// a + (b - a)·t per component, with t clamped to 0...1 (a non-finite t counts as 0).
Rgba mix(const Rgba& a, const Rgba& b, double t);

// The colour as Qt paints it: c's red, green and blue, with `alpha` in place of c's own
// alpha when given. Components are clamped to 0...1.
QColor qColor(const Rgba& c, std::optional<double> alpha = std::nullopt);

// Fully transparent black.
constexpr Rgba clearColor{0, 0, 0, 0};

} // namespace ixo
