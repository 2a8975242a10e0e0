#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace ixo::test {

// Runs the event loop until `done` holds or `timeoutMs` of real time passed; returns whether
// `done` holds. Only for waits on real I/O (loopback sockets, child processes, worker threads):
// tests that need time to pass use the virtual clock instead. The default bound only catches a
// wait that never ends: on a machine busy with other builds and tests a worker thread or a child
// process can take many seconds for what is instant on an idle one, and a wait that succeeds
// returns as soon as `done` holds.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    const QDeadlineTimer deadline(timeoutMs);
    // Wakes the blocking wait below now and then: what `done` looks at may change on another
    // thread (a worker removing a folder, a child writing a file) without posting anything to
    // this one, and the wait would otherwise sleep until the deadline. Re-armed when it fires
    // early, else the wait would block with nothing left to wake it.
    constexpr qint64 lookAgainMs = 20;
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!done()) {
        const qint64 left = deadline.remainingTime();
        if (left == 0) return false;
        if (!wake.isActive()) wake.start(int(left < 0 ? lookAgainMs : std::min(left, lookAgainMs)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // processEvents() alone leaves deleteLater() pending outside a running loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Asks `done` every `intervalMs` of real time, turning the event loop in between, until it holds
// or `timeoutMs` passed; returns whether it holds. For state that no event announces to the test
// process, such as what another client or a window manager did on the X server.
inline bool pollUntil(const std::function<bool()>& done, int timeoutMs = 5000,
                      int intervalMs = 10) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QEventLoop turn;
        QTimer::singleShot(intervalMs, Qt::PreciseTimer, &turn, &QEventLoop::quit);
        turn.exec();
    }
    return true;
}

} // namespace ixo::test
