#include "routines/UserIdle.h"

#include <algorithm>
#include <chrono>

namespace ixo {

namespace {

double secondsOf(Clock::Duration duration) {
    return std::chrono::duration<double>(duration).count();
}

} // namespace

UserIdle::UserIdle(std::function<std::optional<double>()> systemIdle,
                   std::function<std::optional<Clock::Duration>()> lastOwnInput)
    : systemIdle(std::move(systemIdle)), lastOwnInput(std::move(lastOwnInput)) {}

void UserIdle::noteOwnInput() {
    ownNoted = Clock::instance().monotonicNow();
}

std::optional<double> UserIdle::seconds() {
    const std::optional<double> idle = systemIdle ? systemIdle() : std::nullopt;
    if (!idle) return std::nullopt;
    const Clock::Duration now = Clock::instance().monotonicNow();
    const Clock::Duration lastAny = now - ixo::seconds(std::max(0.0, *idle));

    std::optional<Clock::Duration> own = ownNoted;
    if (const std::optional<Clock::Duration> posted = lastOwnInput ? lastOwnInput() : std::nullopt)
        own = own ? std::max(*own, *posted) : *posted;

    if (own && lastAny <= *own + ixo::seconds(ownSlack)) {
        // The newest input is the program's: the user has been away at least since then.
        const Clock::Duration from = userLast ? std::min(*userLast, *own) : *own;
        return secondsOf(now - from);
    }
    userLast = lastAny;
    return *idle;
}

} // namespace ixo
