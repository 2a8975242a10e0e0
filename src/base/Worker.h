#pragma once

#include "base/Async.h"
#include "base/SerialQueue.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace ixo {

// One background thread for work that must stay off the main thread (grabbing and encoding
// screenshots, probing the desktop's grants, talking to the accessibility bus, starting and
// stopping audio devices). Jobs run one at a time, in the order they were handed in.
//
// A worker belongs to whoever created it, normally the composition root, and lives exactly as
// long as that owner. Its destruction drops the jobs not started yet and waits for the one
// running; results that had not reached the main thread by then are dropped too, so nothing
// of a job outlives the worker. A coroutine waiting on a dropped job is never resumed.
//
// Created on the main thread; run() and post() may be called from any thread.
class Worker {
public:
    explicit Worker(QString name);
    ~Worker();

    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    const QString& name() const { return queue.name(); }

    // Runs `job` on the worker and resumes the caller on the main thread with its value, or
    // rethrows its exception there.
    template <typename T> QCoro::Task<T> run(std::function<T()> job) {
        auto outcome = std::make_shared<Outcome<T>>();
        Completion finished;
        post([job = std::move(job), outcome, finished, this]() mutable {
            try {
                outcome->value.emplace(job());
            } catch (...) {
                outcome->error = std::current_exception();
            }
            toMain([finished]() mutable { finished.complete(); });
        });
        co_await finished;
        if (outcome->error) std::rethrow_exception(outcome->error);
        T value = std::move(*outcome->value);
        co_return value;
    }
    QCoro::Task<void> run(std::function<void()> job);

    // Queues `job` and returns at once. Jobs must not touch main-thread QObjects.
    void post(std::function<void()> job);
    // Queues `job` and waits until it has run; never from the worker's own thread (runs it
    // at once there). For teardown steps that must be done before their owner goes.
    void sync(std::function<void()> job);
    // True on the worker's own thread.
    bool isCurrent() const { return queue.isCurrent(); }
    // The worker's thread, for code that must recognise it without holding the worker.
    std::thread::id threadId() const { return queue.threadId(); }
    // Hands `fn` to the main thread unless the worker is gone by the time it would run. For
    // posted jobs that report back; any thread.
    void toMainThread(std::function<void()> fn) { toMain(std::move(fn)); }

private:
    template <typename T> struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };

    // Hands `fn` to the main thread unless the worker is gone by the time it would run.
    void toMain(std::function<void()> fn);

    // Lives on the main thread; deliveries queued on it vanish with it. Destroyed after the
    // queue, whose teardown waits for the running job.
    std::unique_ptr<QObject> context;
    SerialQueue queue;
};

} // namespace ixo
