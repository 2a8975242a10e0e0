#include "base/SteppedClock.h"

#include "base/SerialQueue.h"

#include <QCoreApplication>

namespace ixo {

SteppedClock::SteppedClock(QDateTime start) : startWall(std::move(start)) {
    Clock::install(this);
}

SteppedClock::~SteppedClock() {
    Clock::uninstall(this);
}

QDateTime SteppedClock::wallNow() const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(monotonicNow());
    return startWall.addMSecs(ms.count());
}

Clock::Duration SteppedClock::monotonicNow() const {
    return Duration(elapsed.load());
}

Clock::TimerId SteppedClock::add(Duration delay, Entry entry) {
    std::lock_guard lock(guard);
    const TimerId id = nextTimerId();
    const auto due = elapsed.load() + std::max(delay, Duration::zero()).count();
    timers.emplace(std::make_pair(due, id), std::move(entry));
    dueOf.emplace(id, due);
    return id;
}

void SteppedClock::remove(TimerId id) {
    std::lock_guard lock(guard);
    auto it = dueOf.find(id);
    if (it == dueOf.end()) return;
    timers.erase({it->second, id});
    dueOf.erase(it);
}

Clock::TimerId SteppedClock::schedule(Duration delay, std::function<void()> fn) {
    return add(delay, Entry{std::move(fn), nullptr});
}

void SteppedClock::cancel(TimerId id) {
    remove(id);
}

Clock::TimerId SteppedClock::scheduleOn(SerialQueue& queue, Duration delay,
                                        std::function<void()> fn) {
    return add(delay, Entry{std::move(fn), &queue});
}

void SteppedClock::cancelOn(TimerId id) {
    remove(id);
}

std::size_t SteppedClock::pendingCount() const {
    std::lock_guard lock(guard);
    return timers.size();
}

std::optional<Clock::Duration> SteppedClock::nextDue() const {
    std::lock_guard lock(guard);
    if (timers.empty()) return std::nullopt;
    return Duration(timers.begin()->first.first - elapsed.load());
}

void SteppedClock::advance(Duration step) {
    run(step, true);
}

void SteppedClock::stall(Duration step) {
    run(step, false);
}

void SteppedClock::run(Duration step, bool mainThread) {
    const auto target = elapsed.load() + std::max(step, Duration::zero()).count();
    if (mainThread) QCoreApplication::sendPostedEvents();
    for (;;) {
        decltype(timers)::node_type node;
        {
            std::lock_guard lock(guard);
            auto it = timers.begin();
            // While the main thread stalls only queue calls fire.
            while (!mainThread && it != timers.end() && !it->second.queue)
                ++it;
            if (it == timers.end() || it->first.first > target) break;
            node = timers.extract(it);
            dueOf.erase(node.key().second);
            // Never backwards: a main-thread timer left due during a stall fires late.
            if (node.key().first > elapsed.load()) elapsed.store(node.key().first);
        }
        Entry& entry = node.mapped();
        if (entry.queue)
            entry.queue->sync(entry.fn);
        else
            entry.fn();
        if (mainThread) QCoreApplication::sendPostedEvents();
    }
    elapsed.store(target);
}

} // namespace ixo
