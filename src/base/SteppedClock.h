#pragma once

#include "base/Clock.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>

namespace ixo {

// A clock that moves only when told to: the views' time in the renderers, which draw an
// animation as it stands a given time after its start without waiting for it. While an
// instance lives it is the program's Clock; advance() moves time forward and runs every due
// timer, delayed item and coroutine sleep in order of due time (then of arming), at once, with
// the main thread's posted events delivered between them. A call due on a serial queue runs on
// that queue's thread while advance() waits for it. The wall clock starts at `start` and moves
// with it.
class SteppedClock final : public Clock {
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

    // Moves time forward by `step` (nothing for a step of zero or less but what is due now).
    void advance(Duration step);
    std::optional<Duration> nextDue() const;

private:
    struct Entry {
        std::function<void()> fn;
        SerialQueue* queue = nullptr; // none: the main thread
    };
    TimerId add(Duration delay, Entry entry);
    void remove(TimerId id);

    QDateTime startWall;
    std::atomic<Duration::rep> elapsed{0};
    // Queue calls re-arm themselves from their queue's thread.
    mutable std::mutex guard;
    TimerId lastId = 0;
    // Keyed by (due time, arming order), which keeps arming order stable under cancellation.
    std::map<std::pair<Duration::rep, TimerId>, Entry> timers;
    std::map<TimerId, Duration::rep> dueOf;
    Clock* previous = nullptr;
};

} // namespace ixo
