#pragma once

#include "base/Clock.h"

#include <QAnimationDriver>

#include <chrono>

namespace ixo::test {

// Qt Quick's own animations (a page's fade and slide, a Behavior) on the program's Clock
// instead of real time, for view tests on a VirtualClock: while an instance lives they move
// only when the test calls step() after advancing the clock, and as far as the clock moved.
// Without it they run on a real timer that a test turning virtual time never lets fire, and a
// picture shows them where they started.
class ClockAnimations : public QAnimationDriver {
public:
    ClockAnimations() { install(); }
    ~ClockAnimations() override { uninstall(); }

    ClockAnimations(const ClockAnimations&) = delete;
    ClockAnimations& operator=(const ClockAnimations&) = delete;

    // Since the driver started, as Qt's animation timer counts it.
    qint64 elapsed() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   Clock::instance().monotonicNow() - startedAt)
            .count();
    }
    // The running animations take the clock's present time.
    void step() { advance(); }

protected:
    void start() override {
        startedAt = Clock::instance().monotonicNow();
        QAnimationDriver::start();
    }

private:
    Clock::Duration startedAt{};
};

} // namespace ixo::test
