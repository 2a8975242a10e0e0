#include "overlay/SystemCursor.h"

#include "base/Log.h"
#include "base/QueueTimer.h"
#include "base/SerialQueue.h"
#include "base/Timer.h"
#include "platform/CursorBackend.h"

namespace ixo {

SystemCursor::SystemCursor(std::shared_ptr<CursorBackend> cursorBackend)
    : backend(std::move(cursorBackend)) {}

SystemCursor::~SystemCursor() {
    // No step starts after this; the one running finishes before the queue's thread ends.
    watchdog.reset();
    queue.reset();
    beat.reset();
    show();
}

bool SystemCursor::allowed() {
    if (allowedAnswer) return *allowedAnswer;
    CursorAccess access;
    if (backend)
        access = backend->access();
    else
        access.reason = QStringLiteral("not on X11");
    switch (access.answer) {
    case CursorAccess::Answer::Allowed:
        break;
    case CursorAccess::Answer::Unavailable:
        Log::info(QStringLiteral("Ixo's pointer: the X server has no way to hide the cursor (") +
                  access.reason + QStringLiteral("); keeping the real one"));
        break;
    case CursorAccess::Answer::Refused:
        Log::info(QStringLiteral("Ixo's pointer: the X server refused to hide the cursor (") +
                  QString::number(access.status) + QStringLiteral(")"));
        break;
    }
    allowedAnswer = access.answer == CursorAccess::Answer::Allowed;
    return *allowedAnswer;
}

bool SystemCursor::hide() {
    {
        std::lock_guard guard(lock);
        if (isHidden) return true;
    }
    if (!allowed()) return false;
    {
        std::lock_guard guard(lock);
        if (ignored) return false;
    }
    // The desktop may still turn a hide down (its connection gone): then nothing is hidden.
    if (!backend->hide()) return false;
    {
        std::lock_guard guard(lock);
        isHidden = true;
        unchecked = true;
        heartbeat = hiddenAt = Clock::instance().monotonicNow();
    }
    startWatching();
    return true;
}

void SystemCursor::show() {
    bool was = false;
    {
        std::lock_guard guard(lock);
        was = std::exchange(isHidden, false);
    }
    // Cleared under the lock first: of two racing calls only one shows.
    if (was) backend->show();
}

bool SystemCursor::hidden() const {
    std::lock_guard guard(lock);
    return isHidden;
}

std::optional<bool> SystemCursor::isVisible() const {
    return backend ? backend->isVisible() : std::nullopt;
}

void SystemCursor::setOnForcedShow(std::function<void()> handler) {
    std::lock_guard guard(lock);
    onForcedShow = std::move(handler);
}

void SystemCursor::startWatching() {
    if (!beat) {
        beat = std::make_unique<Timer>();
        QObject::connect(beat.get(), &Timer::timeout, beat.get(), [this] {
            std::lock_guard guard(lock);
            heartbeat = Clock::instance().monotonicNow();
        });
        beat->start(beatInterval);
    }
    if (!watchdog) {
        queue = std::make_unique<SerialQueue>(QStringLiteral("ixo.system-cursor"),
                                              SerialQueue::Teardown::DropQueued);
        watchdog = std::make_unique<QueueTimer>(*queue, watchInterval, [this] { watch(); });
        watchdog->start();
    }
}

// On the watchdog's queue. Never touches the main thread.
void SystemCursor::watch() {
    bool checkDue = false;
    bool wasHidden = false;
    Clock::Duration silence{0};
    {
        std::lock_guard guard(lock);
        const Clock::Duration now = Clock::instance().monotonicNow();
        if (unchecked && now - hiddenAt >= checkAfter) {
            unchecked = false;
            checkDue = true;
        }
        wasHidden = isHidden;
        silence = std::max(now - heartbeat, Clock::Duration::zero());
    }
    if (!wasHidden) return;
    if (checkDue && backend->isVisible() == std::optional<bool>(true)) {
        Log::info(QStringLiteral(
            "Ixo's pointer: the X server kept drawing the cursor; keeping the real one"));
        std::lock_guard guard(lock);
        ignored = true;
    } else if (silence <= longestSilence) {
        return;
    } else {
        Log::error(QStringLiteral("Ixo's main thread stopped answering; gave the cursor back"));
    }
    show();
    std::function<void()> handler;
    {
        std::lock_guard guard(lock);
        handler = onForcedShow;
    }
    if (handler) handler();
}

} // namespace ixo
