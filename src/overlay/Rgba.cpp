#include "overlay/Rgba.h"

#include <algorithm>
#include <cmath>

namespace ixo {

namespace {

double unit(double v) {
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

} // namespace

Rgba mix(const Rgba& a, const Rgba& b, double t) {
    const double k = unit(t);
    return {a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k,
            a.a + (b.a - a.a) * k};
}

QColor qColor(const Rgba& c, std::optional<double> alpha) {
    return QColor::fromRgbF(float(unit(c.r)), float(unit(c.g)), float(unit(c.b)),
                            float(unit(alpha.value_or(c.a))));
}

} // namespace ixo
