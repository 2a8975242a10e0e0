#pragma once

#include "base/Clock.h"

#include <QAnimationDriver>

#include <chrono>

namespace ixo {

// Qt Quick's own animations (a page's fade and slide, a Behavior, an eased colour) on the
// program's Clock instead of real time: on a stepped clock they move only when step() is called
// after the clock moved, and as far as it moved. Without it they run on a real timer, and a
// picture drawn on stepped time shows them where they started. Installed by the caller.
class ClockAnimationDriver : public QAnimationDriver {
public:
    // Since the driver last started, as Qt's animation timer counts it.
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

} // namespace ixo
