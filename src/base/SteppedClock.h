#pragma once

#include "base/Clock.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>

namespace ixo {

// A clock that moves only when told to: the views' time in the renderers, which draw an
// animation as it stands a given time after its start without waiting for it, and the tests'
// virtual time. While an instance lives it is the program's Clock (the system clock comes
// back when it goes); nothing fires until advance() moves time forward and runs every due
// timer, delayed item and coroutine sleep in order of due time (then of arming), at once. A
// call scheduled on a serial queue runs on that queue's thread while advance() waits for it, so
// it too happens in order and is over when advance() moves on. The wall clock starts at
// `start` and moves with it.
class SteppedClock : public Clock {
public:
    explicit SteppedClock(QDateTime start);
    ~SteppedClock() override;

    SteppedClock(const SteppedClock&) = delete;
    SteppedClock& operator=(const SteppedClock&) = delete;

    QDateTime wallNow() const override;
    Duration monotonicNow() const override;
    TimerId schedule(Duration delay, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    TimerId scheduleOn(SerialQueue& queue, Duration delay, std::function<void()> fn) override;
    void cancelOn(TimerId id) override;

    // Moves time forward by `step` (nothing for a step of zero or less but what is due now),
    // firing what falls due on the way; between firings the main thread's posted events are
    // delivered so queued hand-overs run too.
    void advance(Duration step);
    // Moves time forward by `step` as if the main thread were busy all along: only the calls
    // scheduled on serial queues fire; the main thread's timers that fall due wait for the
    // next advance().
    void stall(Duration step);
    // Fires what is due now (delay 0 work) without moving time.
    void runDue() { advance(Duration::zero()); }
    // Number of armed, unfired timers.
    std::size_t pendingCount() const;
    // Time until the next armed timer, if any.
    std::optional<Duration> nextDue() const;

private:
    struct Entry {
        std::function<void()> fn;
        // Where it runs; none for the main thread.
        SerialQueue* queue = nullptr;
    };
    TimerId add(Duration delay, Entry entry);
    void remove(TimerId id);
    void run(Duration step, bool mainThread);

    QDateTime startWall;
    std::atomic<Duration::rep> elapsed{0};
    // Queue calls re-arm themselves from their queue's thread.
    mutable std::mutex guard;
    // Keyed by (due time, arming order): a multimap would not keep arming order stable
    // under cancellation, this does.
    std::map<std::pair<Duration::rep, TimerId>, Entry> timers;
    std::map<TimerId, Duration::rep> dueOf;
};

} // namespace ixo
