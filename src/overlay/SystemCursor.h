#pragma once

#include "base/Clock.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace ixo {

class CursorBackend;
class QueueTimer;
class SerialQueue;
class Timer;

// The real cursor, hidden while the program's own pointer takes its place and always given back.
//
// Hides through a CursorBackend, once however often it is asked, and shows only what it hid.
// Two guards start with the first hide and run for the rest of the instance's life: a heartbeat
// on the main thread (every 0.5 s) and a watchdog on a serial queue of its own (every 0.25 s),
// both on Clock. The watchdog gives the cursor back when the main thread has not beaten for more
// than 3 s, and gives up hiding for good when the desktop still draws the cursor more than 0.3 s
// after a hide. After a forced show it runs `onForcedShow` on its queue: the handler must not
// touch a QObject there.
//
// One instance, made by the composition root; the application's quit and the termination
// signals show the cursor, and the instance shows it when it goes. hide() on the main thread;
// show(), hidden() and setOnForcedShow() from any thread.
class SystemCursor {
public:
    static constexpr Clock::Duration beatInterval = seconds(0.5);
    static constexpr Clock::Duration watchInterval = seconds(0.25);
    // The visibility check is due once a hide is older than this ("more than 0.3 s").
    static constexpr Clock::Duration checkAfter = std::chrono::nanoseconds(300'000'001);
    // The main thread's longest silence before the watchdog gives the cursor back.
    static constexpr Clock::Duration longestSilence = std::chrono::seconds(3);

    // `backend` null: this desktop has no cursor to hide; hide() answers false.
    explicit SystemCursor(std::shared_ptr<CursorBackend> backend);
    // Stops the guards and shows the cursor if it is still hidden.
    ~SystemCursor();

    SystemCursor(const SystemCursor&) = delete;
    SystemCursor& operator=(const SystemCursor&) = delete;

    // Hides the real cursor; true when it is hidden afterwards (also when it already was), false
    // when hiding is not possible here or has been given up. Main thread.
    bool hide();
    // Shows the real cursor again when this program hid it; harmless otherwise.
    void show();
    // The program hid the cursor and has not shown it since.
    bool hidden() const;
    // Whether the desktop draws the cursor now; none when it cannot tell.
    std::optional<bool> isVisible() const;
    // Run on the watchdog's queue after it gave the cursor back; replaces an earlier handler.
    void setOnForcedShow(std::function<void()> handler);

private:
    // Whether the backend lets us hide, worked out on the first hide that gets that far.
    bool allowed();
    void startWatching();
    void watch();

    const std::shared_ptr<CursorBackend> backend;
    std::optional<bool> allowedAnswer; // main thread

    mutable std::mutex lock;
    // Under `lock`.
    bool isHidden = false;
    Clock::Duration heartbeat{0};
    Clock::Duration hiddenAt{0};
    bool unchecked = false;
    bool ignored = false;
    std::function<void()> onForcedShow;

    // The guards; none until the first hide.
    std::unique_ptr<Timer> beat;
    std::unique_ptr<SerialQueue> queue;
    std::unique_ptr<QueueTimer> watchdog;
};

} // namespace ixo
