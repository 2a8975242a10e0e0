#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ixo {

// The quit's last steps wait for the workers to finish what they have begun, and a write to a
// disk that stopped answering (a network home, a hung device) may never return. Once armed,
// the deadline ends the process with the quit's status when the bound passes before it goes,
// after saying so on standard error: the quit is bounded whatever a write does. Made and
// destroyed on one thread.
class QuitDeadline {
public:
    QuitDeadline() = default;
    ~QuitDeadline();
    QuitDeadline(const QuitDeadline&) = delete;
    QuitDeadline& operator=(const QuitDeadline&) = delete;

    // Starts counting `bound`; once only.
    void arm(std::chrono::milliseconds bound, int status);

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    std::thread watch;
};

} // namespace ixo
