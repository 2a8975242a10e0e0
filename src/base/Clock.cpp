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

std::atomic<Clock::TimerId> lastTimerId{0};

Clock::TimerId nextId() {
    return lastTimerId.fetch_add(1, std::memory_order_relaxed) + 1;
}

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
        const Clock::TimerId id = nextId();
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
        const TimerId id = nextTimerId();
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
    QHash<TimerId, QTimer*> timers;
};

SystemClock& systemClock() {
    static SystemClock clock;
    return clock;
}

// What instance() hands out: one clock for the whole process that passes each call on to the
// clock installed at that moment. Threads read the time while the main thread installs and
// takes out a test's virtual time: each call is counted against the clock it went to, and a
// clock is taken out only once its calls have returned, so none runs on in a clock being
// destroyed, and a reference kept from instance() never points at one.
class CurrentClock final : public Clock {
public:
    QDateTime wallNow() const override { return Use(*this).clock.wallNow(); }
    Duration monotonicNow() const override { return Use(*this).clock.monotonicNow(); }
    TimerId schedule(Duration delay, std::function<void()> fn) override {
        return Use(*this).clock.schedule(delay, std::move(fn));
    }
    void cancel(TimerId id) override { Use(*this).clock.cancel(id); }
    TimerId scheduleOn(SerialQueue& queue, Duration delay, std::function<void()> fn) override {
        return Use(*this).clock.scheduleOn(queue, delay, std::move(fn));
    }
    void cancelOn(TimerId id) override { Use(*this).clock.cancelOn(id); }

    void install(Clock* clock) {
        std::lock_guard lock(mutex);
        installed = clock;
    }
    // No call can start in `clock` once it is no longer installed, so the wait only shortens.
    void uninstall(const Clock* clock) {
        std::unique_lock lock(mutex);
        if (installed == clock) installed = nullptr;
        left.wait(lock, [&] { return !calls.contains(clock); });
    }

private:
    // One call passed on, counted against its clock while it runs.
    struct Use {
        explicit Use(const CurrentClock& owner) : owner(owner), clock(owner.enter()) {}
        ~Use() { owner.leave(clock); }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        const CurrentClock& owner;
        Clock& clock;
    };

    Clock& enter() const {
        std::lock_guard lock(mutex);
        if (!installed) return systemClock();
        ++calls[installed];
        return *installed;
    }
    void leave(const Clock& clock) const {
        if (&clock == &systemClock()) return;
        std::lock_guard lock(mutex);
        const auto it = calls.find(&clock);
        if (--it->second > 0) return;
        calls.erase(it);
        left.notify_all();
    }

    mutable std::mutex mutex;
    mutable std::condition_variable left;
    // Calls running now in each installed clock (the system clock is never taken out).
    mutable std::map<const Clock*, int> calls;
    Clock* installed = nullptr;
};

// Never destroyed: threads may still read the time while the process exits.
CurrentClock& currentClock() {
    static auto* clock = new CurrentClock;
    return *clock;
}

} // namespace

Clock& Clock::instance() {
    return currentClock();
}

Clock& Clock::system() {
    return systemClock();
}

void Clock::install(Clock* clock) {
    currentClock().install(clock);
}

void Clock::uninstall(const Clock* clock) {
    currentClock().uninstall(clock);
}

Clock::TimerId Clock::nextTimerId() {
    return nextId();
}

double Clock::monotonicSeconds() {
    return std::chrono::duration<double>(instance().monotonicNow()).count();
}

} // namespace ixo
