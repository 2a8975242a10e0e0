#pragma once

#include "base/Clock.h"
#include "base/SerialQueue.h"
#include "service/ReportStore.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace ixo::Reports {

// Notices when the main thread stops answering: files one "hang" report while the freeze goes
// on and, once the main thread answers again, retitles it with how long the freeze lasted.
// Ticks every second on its own thread "ixo.watchdog", on the monotonic clock, which stands
// still while the computer sleeps: a sleep is no freeze.
class Watchdog {
public:
    // How long the main thread has been ready to run but waiting for a free core, in all, in
    // seconds; none when unknown. By default the kernel's figure (SchedulerDelay).
    using QueuedTime = std::function<std::optional<double>()>;

    explicit Watchdog(std::shared_ptr<ReportStore> store, QueuedTime queued = {});
    ~Watchdog();

    // Starts ticking with `limit` seconds (replacing the running ticks; what the watchdog
    // knows of an outstanding ping or a reported freeze stays). Any thread.
    void start(double limit);

    // One tick, on the calling thread. The ticks call it; tests may too.
    void tick();

    static QString hangTitle(double limit);

    // Also times the main thread's answers at a finer ping: every `ping` (on the same thread,
    // never two outstanding) a second kind of ping whose answer time is one wait; the longest
    // is kept. The one-second ticks, their reports and their log lines are unchanged. Off until
    // asked for, since it wakes the watchdog's thread that often; asking again replaces the
    // ping and keeps the longest. Any thread.
    // Each wait of at least `notableStall` seconds is logged as it ends, with the part of it the
    // main thread spent waiting for a free core when that is known and at least 1 ms.
    void watchStalls(Clock::Duration ping);
    static constexpr double notableStall = 0.05;
    // The longest the main thread took to answer a fine ping, in seconds: the answered ones and
    // the one outstanding, counted up to now. 0 before watchStalls() or any ping.
    double longestStall() const;
    // The longest answered wait less the time in it the main thread waited for a free core:
    // what the program itself held the main thread for, which a loaded machine does not
    // stretch. The outstanding ping counts up to now, whole.
    double longestOwnStall() const;

private:
    struct Beat {
        std::mutex lock;
        std::optional<double> pingSent;
        double answeredAt = 0;
    };
    struct Freeze {
        double since = 0;
        std::optional<QString> file;
    };
    struct Stalls {
        mutable std::mutex lock;
        std::optional<double> pingSent;
        std::optional<double> queuedAtPing;
        double longest = 0;
        double longestOwn = 0;
    };
    void arm(std::uint64_t generation);
    void armStalls(std::uint64_t generation, Clock::Duration ping);
    void stallTick();

    std::shared_ptr<ReportStore> store;
    QueuedTime queued;
    std::shared_ptr<Beat> beat = std::make_shared<Beat>();
    std::atomic<double> limitSeconds{8};
    std::optional<Freeze> freeze; // ticks only
    std::mutex timerLock;
    Clock::TimerId timer = 0;
    std::atomic<std::uint64_t> generation{0};
    std::shared_ptr<Stalls> stalls = std::make_shared<Stalls>();
    Clock::TimerId stallTimer = 0;                 // under timerLock
    std::atomic<std::uint64_t> stallGeneration{0}; // replaced or gone pings stop
    SerialQueue queue{QStringLiteral("ixo.watchdog"), SerialQueue::Teardown::DropQueued};
};

} // namespace ixo::Reports
