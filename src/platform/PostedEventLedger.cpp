#include "platform/PostedEventLedger.h"

#include <QMutexLocker>

#include <algorithm>

namespace ixo {

void PostedEventLedger::record(Kind kind, std::uint32_t code) {
    const Clock::Duration now = Clock::instance().monotonicNow();
    QMutexLocker lock(&mutex);
    dropExpired(now);
    if (entries.size() >= capacity) entries.pop_front();
    entries.push_back({++lastSequence, kind, code, now});
    newest = now;
}

std::optional<Clock::Duration> PostedEventLedger::lastRecorded() const {
    QMutexLocker lock(&mutex);
    return newest;
}

void PostedEventLedger::noteAction() {
    const Clock::Duration now = Clock::instance().monotonicNow();
    QMutexLocker lock(&acting->mutex);
    acting->newest = now;
}

std::shared_ptr<void> PostedEventLedger::actionUnderWay() {
    {
        QMutexLocker lock(&acting->mutex);
        ++acting->underWay;
        acting->newest = Clock::instance().monotonicNow();
    }
    return std::shared_ptr<void>(nullptr, [state = acting](void*) {
        QMutexLocker lock(&state->mutex);
        --state->underWay;
        state->newest = Clock::instance().monotonicNow();
    });
}

std::optional<Clock::Duration> PostedEventLedger::lastActed() const {
    std::optional<Clock::Duration> other;
    {
        QMutexLocker lock(&acting->mutex);
        if (acting->underWay > 0) return Clock::instance().monotonicNow();
        other = acting->newest;
    }
    const std::optional<Clock::Duration> posted = lastRecorded();
    if (!posted) return other;
    if (!other) return posted;
    return std::max(*posted, *other);
}

bool PostedEventLedger::claim(Cursor& cursor, Kind kind, std::uint32_t code) {
    const Clock::Duration now = Clock::instance().monotonicNow();
    QMutexLocker lock(&mutex);
    dropExpired(now);
    for (const Entry& entry : entries) {
        if (entry.sequence <= cursor.claimed) continue;
        if (entry.kind == kind && entry.code == code) {
            cursor.claimed = entry.sequence;
            return true;
        }
    }
    return false;
}

void PostedEventLedger::dropExpired(Clock::Duration now) {
    while (!entries.empty() && now - entries.front().at > retention)
        entries.pop_front();
}

} // namespace ixo
