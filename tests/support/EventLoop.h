#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace ixo::test {

// Runs the event loop until `done` holds or `timeoutMs` of real time passed; returns whether
// `done` holds. Only for waits on real I/O (loopback sockets, child processes): tests that need
// time to pass use the virtual clock instead.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    const QDeadlineTimer deadline(timeoutMs);
    // Wakes the blocking wait below when nothing else happens before the deadline. Re-armed
    // when it fires early, else the wait would block with nothing left to wake it.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!done()) {
        const qint64 left = deadline.remainingTime();
        if (left == 0) return false;
        if (left > 0 && !wake.isActive()) wake.start(int(left));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // processEvents() alone leaves deleteLater() pending outside a running loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace ixo::test
