#include "voice/ReplyMeter.h"

namespace ixo {

void ReplyMeter::voice(double at) {
    std::lock_guard guard(lock);
    if (at - lastOutput > 0.3) {
        lastVoice = at;
        heardUser = true;
    }
}

std::optional<ReplyMeter::Reply> ReplyMeter::output(double at) {
    std::lock_guard guard(lock);
    if (heardUser && at - lastOutput > 0.8) {
        heardUser = false;
        const double gap = at - lastVoice;
        lastOutput = at;
        if (gap < 15.0) return Reply{gap};
        return std::nullopt;
    }
    lastOutput = at;
    return std::nullopt;
}

} // namespace ixo
