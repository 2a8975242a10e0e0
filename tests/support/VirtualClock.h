#pragma once

#include "base/Clock.h"

#include <atomic>
#include <map>

namespace ixo::test {

// Virtual time for tests. While an instance lives it is the program's Clock: nothing
// fires until the test calls advance(), which moves time forward and runs every due
// timer, delayed item and coroutine sleep in order of due time (then of arming), at once.
class VirtualClock final : public Clock {
public:
    // Starts at a fixed wall time so tests that print times are repeatable.
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    ~VirtualClock() override;

    QDateTime wallNow() const override;
    Duration monotonicNow() const override;
    TimerId schedule(Duration delay, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    // Moves time forward by `step`, firing what falls due on the way; between firings the
    // main thread's posted events are delivered so queued hand-overs run too.
    void advance(Duration step);
    // Fires what is due now (delay 0 work) without moving time.
    void runDue() { advance(Duration::zero()); }
    // Number of armed, unfired timers.
    std::size_t pendingCount() const { return timers.size(); }
    // Time until the next armed timer, if any.
    std::optional<Duration> nextDue() const;

private:
    QDateTime startWall;
    std::atomic<Duration::rep> elapsed{0};
    TimerId lastId = 0;
    // Keyed by (due time, arming order): a multimap would not keep arming order stable
    // under cancellation, this does.
    std::map<std::pair<Duration::rep, TimerId>, std::function<void()>> timers;
    std::map<TimerId, Duration::rep> dueOf;
};

} // namespace ixo::test
