#pragma once

#include "base/Clock.h"

#include <QAbstractAnimation>
#include <QAnimationDriver>

#include <chrono>

namespace ixo {

// Qt Quick's own animations (a page's fade and slide, a Behavior, an eased colour) on the
// program's Clock instead of real time: on a stepped clock they move only when step() is called
// after the clock moved, and as far as it moved. Without it they run on a real timer, and a
// picture drawn on stepped time shows them where they started. Installed by the caller, after
// the clock it follows.
//
// Qt stops its driver whenever no animation runs, or only pauses do, and counts real time while
// it is stopped: the next animation to start took that time in its first step, and a pause
// lasted its time in real time. So a spinner's turn in a picture depended on what ran before
// and how fast. While installed, an animation of the driver's own that never ends keeps it
// running, so every step is the clock's.
class ClockAnimationDriver : public QAnimationDriver {
public:
    void install() {
        QAnimationDriver::install();
        keepRunning.start();
        // Whatever real time Qt counted before is taken now, by the animations already running.
        step();
    }
    void uninstall() {
        keepRunning.stop();
        QAnimationDriver::uninstall();
    }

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
    // Runs, doing nothing, until stopped.
    class Endless : public QAbstractAnimation {
    public:
        int duration() const override { return -1; }

    protected:
        void updateCurrentTime(int) override {}
    };

    Clock::Duration startedAt{};
    Endless keepRunning;
};

} // namespace ixo
