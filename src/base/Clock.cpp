#include "base/Clock.h"

#include <QCoreApplication>
#include <QHash>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace ixo {

namespace {

// The real clock: Qt's precise timers on the main thread.
class SystemClock final : public Clock {
public:
    QDateTime wallNow() const override { return QDateTime::currentDateTime(); }

    Duration monotonicNow() const override {
        return std::chrono::duration_cast<Duration>(
            std::chrono::steady_clock::now().time_since_epoch());
    }

    TimerId schedule(Duration delay, std::function<void()> fn) override {
        Q_ASSERT(!QCoreApplication::instance() ||
                 QThread::currentThread() == QCoreApplication::instance()->thread());
        const TimerId id = ++lastId;
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(delay).count();
        timer->setInterval(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fn = std::move(fn)] {
            timers.remove(id);
            timer->deleteLater();
            fn();
        });
        timers.insert(id, timer);
        timer->start();
        return id;
    }

    void cancel(TimerId id) override {
        if (QTimer* timer = timers.take(id)) {
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    TimerId lastId = 0;
    QHash<TimerId, QTimer*> timers;
};

SystemClock& systemClock() {
    static SystemClock clock;
    return clock;
}

std::atomic<Clock*> installed{nullptr};

} // namespace

Clock& Clock::instance() {
    Clock* clock = installed.load(std::memory_order_acquire);
    return clock ? *clock : systemClock();
}

void Clock::install(Clock* clock) {
    installed.store(clock, std::memory_order_release);
}

double Clock::monotonicSeconds() {
    return std::chrono::duration<double>(instance().monotonicNow()).count();
}

} // namespace ixo
