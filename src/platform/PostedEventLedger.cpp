#include "platform/PostedEventLedger.h"

#include <QMutexLocker>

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
