#pragma once

#include "base/ClockAnimationDriver.h"

namespace ixo::test {

// Qt Quick's animations on the test's VirtualClock for as long as an instance lives: the test
// calls step() after advancing the clock.
class ClockAnimations : public ClockAnimationDriver {
public:
    ClockAnimations() { install(); }
    ~ClockAnimations() override { uninstall(); }

    ClockAnimations(const ClockAnimations&) = delete;
    ClockAnimations& operator=(const ClockAnimations&) = delete;
};

} // namespace ixo::test
