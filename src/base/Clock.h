#pragma once

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <functional>

namespace ixo {

class SerialQueue;

// The one source of time for the whole program. Code reads the wall clock and the
// monotonic clock through Clock and arms every delay through it, so tests can swap in
// virtual time (tests/support/VirtualClock.h) and run a 30 s time-out in microseconds.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimerId = std::uint64_t;

    virtual ~Clock() = default;

    // Wall-clock time, local time zone. Safe from any thread.
    virtual QDateTime wallNow() const = 0;
    // Monotonic time since an arbitrary start. Safe from any thread.
    virtual Duration monotonicNow() const = 0;
    // Calls `fn` on the main thread once `delay` has passed (at once for delay <= 0, but
    // never inside this call). Main thread only. Returns an id for cancel().
    virtual TimerId schedule(Duration delay, std::function<void()> fn) = 0;
    // Cancels a scheduled call that has not fired yet; unknown ids are ignored.
    virtual void cancel(TimerId id) = 0;
    // Calls `fn` on `queue`'s thread once `delay` has passed, whatever the main thread is doing
    // meanwhile: the timing of watchdogs that must not depend on it. Safe from any thread.
    // `queue` must outlive the call: cancel it with cancelOn() before the queue goes.
    virtual TimerId scheduleOn(SerialQueue& queue, Duration delay, std::function<void()> fn) = 0;
    // Cancels a scheduleOn() call that has not been handed to its queue yet; once this returns,
    // it will not be. Unknown ids are ignored. Safe from any thread.
    virtual void cancelOn(TimerId id) = 0;

    // The clock in use: the system clock unless a test installed another one. Each call goes
    // to the clock installed at the time of the call, so a reference kept from here follows
    // later installs and never outlives the clock it reaches.
    static Clock& instance();
    // The system clock itself, for a clock that passes some calls on to real time.
    static Clock& system();
    // Installs `clock` for the whole process (nullptr goes back to the system clock).
    static void install(Clock* clock);
    // Goes back to the system clock if `clock` is the one installed, once the calls other threads
    // are making in it have returned: a clock calls this before it is destroyed.
    static void uninstall(const Clock* clock);

    static QDateTime now() { return instance().wallNow(); }
    // Monotonic time in seconds, the unit most timing rules are written in.
    static double monotonicSeconds();
    // A time before anything happened: the start of "never" for last-seen times.
    static QDateTime distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }

protected:
    // A timer id no clock of the process has handed out before. Callers cancel on the clock
    // installed when they cancel, which may not be the one that armed the timer (a test's
    // virtual time ended meanwhile): an id of another clock is then unknown there and ignored,
    // never taken for one of its own timers.
    static TimerId nextTimerId();
};

// Seconds as a Clock duration: seconds(0.08), seconds(30).
constexpr Clock::Duration seconds(double s) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(s));
}

} // namespace ixo
