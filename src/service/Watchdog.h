#pragma once

#include "base/Clock.h"
#include "base/SerialQueue.h"
#include "service/ReportStore.h"

#include <QString>

#include <atomic>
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
    explicit Watchdog(std::shared_ptr<ReportStore> store);
    ~Watchdog();

    // Starts ticking with `limit` seconds (replacing the running ticks; what the watchdog
    // knows of an outstanding ping or a reported freeze stays). Any thread.
    void start(double limit);

    // One tick, on the calling thread. The ticks call it; tests may too.
    void tick();

    static QString hangTitle(double limit);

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
    void arm(std::uint64_t generation);

    std::shared_ptr<ReportStore> store;
    std::shared_ptr<Beat> beat = std::make_shared<Beat>();
    std::atomic<double> limitSeconds{8};
    std::optional<Freeze> freeze; // ticks only
    std::mutex timerLock;
    Clock::TimerId timer = 0;
    std::atomic<std::uint64_t> generation{0};
    SerialQueue queue{QStringLiteral("ixo.watchdog"), SerialQueue::Teardown::DropQueued};
};

} // namespace ixo::Reports
