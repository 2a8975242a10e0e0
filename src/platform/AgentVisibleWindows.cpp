#include "platform/AgentVisibleWindows.h"

namespace ixo::AgentVisibleWindows {

std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
}

QSet<std::uint32_t>& ids() {
    static QSet<std::uint32_t> set;
    return set;
}

QSet<std::uint32_t> snapshot() {
    std::lock_guard guard(lock());
    return ids();
}

} // namespace ixo::AgentVisibleWindows
