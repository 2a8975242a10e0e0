#include "platform/QuitDeadline.h"

#include <cstdio>
#include <string>

#include <unistd.h>

namespace ixo {

void QuitDeadline::arm(std::chrono::milliseconds bound, int status) {
    if (watch.joinable()) return;
    // Real time on purpose: the quit is bounded on the wall, whatever clock the program runs on.
    watch = std::thread([this, bound, status] {
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, bound, [this] { return ended; })) return;
        const std::string line = "ixo: the quit did not end within " +
                                 std::to_string(bound.count()) +
                                 " ms (a file write did not return); ending now\n";
        // Nothing that could wait: the log's own writer may be the one held.
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        ::_exit(status);
    });
}

QuitDeadline::~QuitDeadline() {
    {
        std::lock_guard lock(mutex);
        ended = true;
    }
    changed.notify_all();
    if (watch.joinable()) watch.join();
}

} // namespace ixo
