#include "overlay/SpringValue.h"

#include <cmath>
#include <vector>

namespace ixo {

SpringValue::SpringValue(double value) : goal(value) {}

void SpringValue::set(double target, std::optional<Spring> spring, double now) {
    if (target == goal) return;
    const double from = at(now);
    const double speed = velocity(now);
    goal = target;
    if (!spring || !std::isfinite(target) || !std::isfinite(from)) {
        motion.reset();
        return;
    }
    // The spring's own velocity is a share of the distance per second.
    const double distance = target - from;
    spring->initialVelocity = std::abs(distance) > 1e-9 ? speed / distance : 0;
    motion = Animation::spring(QStringLiteral("value"), from, target, *spring).beginAt(now);
}

double SpringValue::at(double t) const {
    if (!motion || motion->finishedAt(t)) return goal;
    std::vector<Animation::Contribution> out;
    motion->contributions(t, out);
    if (out.empty()) return goal;
    return std::get<double>(out.front().value);
}

double SpringValue::velocity(double t) const {
    if (!motion || motion->finishedAt(t)) return 0;
    constexpr double h = 1e-4;
    return (at(t + h) - at(t)) / h;
}

bool SpringValue::movingAt(double t) const {
    return motion && !motion->finishedAt(t);
}

} // namespace ixo
