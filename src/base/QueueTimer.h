#pragma once

#include "base/Clock.h"

#include <functional>
#include <memory>
#include <mutex>

namespace ixo {

class SerialQueue;

// A repeating timer whose steps run on a serial queue, timed by Clock (scheduleOn): it keeps
// its beat while the main thread is busy, which is what a watchdog of the main thread needs.
// Virtual time drives it in tests like any other timer.
//
// start() and stop() are safe from any thread. After stop() no further step starts; one that
// was already running finishes on the queue, so the owner of `step`'s state stops the timer
// and then ends (or drains) the queue before that state goes.
class QueueTimer {
public:
    QueueTimer(SerialQueue& queue, Clock::Duration interval, std::function<void()> step);
    ~QueueTimer();

    QueueTimer(const QueueTimer&) = delete;
    QueueTimer& operator=(const QueueTimer&) = delete;

    // The first step one interval from now, then one every interval; nothing when running.
    void start();
    void stop();
    bool isActive() const;

private:
    struct State {
        State(SerialQueue& queue, Clock::Duration interval, std::function<void()> step)
            : queue(queue), interval(interval), step(std::move(step)) {}
        SerialQueue& queue;
        const Clock::Duration interval;
        const std::function<void()> step;
        mutable std::mutex mutex;
        bool running = false;
        Clock::TimerId pending = 0;
    };
    // Under the state's mutex.
    static void arm(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state;
};

} // namespace ixo
