#include "VirtualClock.h"

#include <QCoreApplication>

namespace ixo::test {

VirtualClock::VirtualClock(QDateTime start) : startWall(std::move(start)) {
    Clock::install(this);
}

VirtualClock::~VirtualClock() {
    if (&Clock::instance() == this) Clock::install(nullptr);
}

QDateTime VirtualClock::wallNow() const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(monotonicNow());
    return startWall.addMSecs(ms.count());
}

Clock::Duration VirtualClock::monotonicNow() const {
    return Duration(elapsed.load());
}

Clock::TimerId VirtualClock::schedule(Duration delay, std::function<void()> fn) {
    const TimerId id = ++lastId;
    const auto due = elapsed.load() + std::max(delay, Duration::zero()).count();
    timers.emplace(std::make_pair(due, id), std::move(fn));
    dueOf.emplace(id, due);
    return id;
}

void VirtualClock::cancel(TimerId id) {
    auto it = dueOf.find(id);
    if (it == dueOf.end()) return;
    timers.erase({it->second, id});
    dueOf.erase(it);
}

std::optional<Clock::Duration> VirtualClock::nextDue() const {
    if (timers.empty()) return std::nullopt;
    return Duration(timers.begin()->first.first - elapsed.load());
}

void VirtualClock::advance(Duration step) {
    const auto target = elapsed.load() + std::max(step, Duration::zero()).count();
    QCoreApplication::sendPostedEvents();
    while (!timers.empty() && timers.begin()->first.first <= target) {
        auto node = timers.extract(timers.begin());
        dueOf.erase(node.key().second);
        elapsed.store(node.key().first);
        node.mapped()();
        QCoreApplication::sendPostedEvents();
    }
    elapsed.store(target);
}

} // namespace ixo::test
