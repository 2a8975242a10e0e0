#pragma once

#include "overlay/Animation.h"

#include <optional>

namespace ixo {

// One number that follows its target on a spring of the animation model. A new target taken
// while the value is still moving starts from where the value is, at the speed it has there,
// so a retarget mid-flight bends the motion instead of jumping. Times are seconds of Clock's
// monotonic clock. A plain value; main thread only.
class SpringValue {
public:
    explicit SpringValue(double value = 0);

    // Moves toward `target` from time `now` on `spring`, or lands there at once without one.
    // The same target again changes nothing.
    void set(double target, std::optional<Spring> spring, double now);
    double target() const { return goal; }
    // The value shown at `t` (springs overshoot, so it may pass the target for a while).
    double at(double t) const;
    // Units per second at `t`.
    double velocity(double t) const;
    // Still moving at `t`: the spring has not settled yet.
    bool movingAt(double t) const;

private:
    double goal;
    std::optional<Animation> motion;
};

} // namespace ixo
