#include "base/Clock.h"

#include "base/SerialQueue.h"

#include <QCoreApplication>
#include <QHash>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace ixo {

namespace {

// Calls handed to serial queues at their time, by one thread of their own that sleeps until the
// next is due. Started with the first call; ends with the process.
class QueueTimers {
public:
    ~QueueTimers() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        if (thread.joinable()) thread.join();
    }

    Clock::TimerId add(SerialQueue& queue, Clock::Duration due, std::function<void()> fn) {
        std::lock_guard lock(mutex);
        if (!thread.joinable()) thread = std::thread([this] { run(); });
        const Clock::TimerId id = ++lastId;
        calls.emplace(std::make_pair(due.count(), id), Call{&queue, std::move(fn)});
        dueOf.emplace(id, due.count());
        wake.notify_one();
        return id;
    }

    void cancel(Clock::TimerId id) {
        std::lock_guard lock(mutex);
        const auto it = dueOf.find(id);
        if (it == dueOf.end()) return;
        calls.erase({it->second, id});
        dueOf.erase(it);
    }

private:
    struct Call {
        SerialQueue* queue;
        std::function<void()> fn;
    };

    void run() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (calls.empty()) {
                wake.wait(lock);
                continue;
            }
            const auto due =
                std::chrono::steady_clock::time_point(Clock::Duration(calls.begin()->first.first));
            if (std::chrono::steady_clock::now() < due) {
                wake.wait_until(lock, due);
                continue;
            }
            auto node = calls.extract(calls.begin());
            dueOf.erase(node.key().second);
            // Under the lock, so that a cancelOn() that returned has really stopped it.
            node.mapped().queue->async(std::move(node.mapped().fn));
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::map<std::pair<Clock::Duration::rep, Clock::TimerId>, Call> calls;
    std::map<Clock::TimerId, Clock::Duration::rep> dueOf;
    Clock::TimerId lastId = 0;
    bool stopping = false;
    std::thread thread;
};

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

    TimerId scheduleOn(SerialQueue& queue, Duration delay, std::function<void()> fn) override {
        return queueTimers.add(queue, monotonicNow() + std::max(delay, Duration::zero()),
                               std::move(fn));
    }

    void cancelOn(TimerId id) override { queueTimers.cancel(id); }

private:
    QueueTimers queueTimers;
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
