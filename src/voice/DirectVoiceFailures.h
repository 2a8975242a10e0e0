#pragma once

#include "base/Clock.h"

#include <optional>

namespace ixo {

// When a direct (WebRTC) voice connection last failed to come up or broke. For 600 s after
// that, conversations start on the backend's WebSocket instead; waking from sleep forgets it.
// One per application, made by the composition root and shared by every conversation and the
// socket warmer. Main thread.
class DirectVoiceFailures {
public:
    static constexpr double memorySeconds = 600;

    void noteFailure() { failedAt = Clock::monotonicSeconds(); }
    void clearFailure() { failedAt.reset(); }
    // A failure was noted less than 600 s ago.
    bool failedRecently() const {
        return failedAt && Clock::monotonicSeconds() - *failedAt < memorySeconds;
    }

private:
    // Monotonic seconds (Clock): a change of the wall clock neither extends nor ends it.
    std::optional<double> failedAt;
};

} // namespace ixo
