#pragma once

#include <atomic>

namespace ixo {

// A flag a real-time thread raises and another thread takes down: lock-free, so the
// render thread never waits on it.
class RenderFlag {
public:
    void mark() { raised.store(true, std::memory_order_release); }
    // Returns whether the flag was raised and lowers it, in one step.
    bool take() { return raised.exchange(false, std::memory_order_acq_rel); }

private:
    std::atomic<bool> raised{false};
};

} // namespace ixo
