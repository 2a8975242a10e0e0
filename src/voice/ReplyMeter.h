#pragma once

#include <limits>
#include <mutex>
#include <optional>

namespace ixo {

// Measures how long the assistant took to start answering: from the user's last loud
// microphone audio to the first loud output after a pause. One per conversation; callable
// from the microphone queue, the transport's thread and the controller alike.
// Times are monotonic seconds (Clock::monotonicSeconds()).
class ReplyMeter {
public:
    struct Reply {
        double seconds = 0; // from the user's last loud audio to the start of the reply
    };

    // Notes loud microphone audio. Ignored within 0.3 s of loud output: that is the
    // assistant heard through the speakers, not the user.
    void voice(double at);
    // Notes loud output. Returns the reply it starts: the first loud output after the
    // user spoke and after at least 0.8 s without loud output; gaps of 15 s or more are
    // not reported.
    std::optional<Reply> output(double at);

private:
    static constexpr double distantPast = -std::numeric_limits<double>::infinity();
    std::mutex lock;
    double lastVoice = distantPast;
    double lastOutput = distantPast;
    bool heardUser = false;
};

} // namespace ixo
