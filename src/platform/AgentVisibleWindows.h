#pragma once

#include <QSet>

#include <cstdint>
#include <mutex>

namespace ixo {

// Windows of this program that the agent's screenshots keep showing. Screenshots leave every
// other window of the program out. Nothing adds to the set today, so it stays empty. Any thread:
// every access holds lock. Our windows are spared the screen grabber's redirection, so where a
// window of the set lies below another window of ours, the screenshot shows black there.
namespace AgentVisibleWindows {

std::mutex& lock();
// The window ids; hold lock() while reading or changing them.
QSet<std::uint32_t>& ids();
// A copy taken under the lock.
QSet<std::uint32_t> snapshot();

} // namespace AgentVisibleWindows

} // namespace ixo
