#include "base/Worker.h"

#include <QMetaObject>

#include <pthread.h>

namespace ixo {

Worker::Worker(QString name) : label(std::move(name)), context(std::make_unique<QObject>()) {
    thread = std::thread([this] { loop(); });
    // Thread names show in debuggers and `top -H`; the kernel keeps 15 bytes.
    pthread_setname_np(thread.native_handle(), label.left(15).toUtf8().constData());
}

Worker::~Worker() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
        jobs.clear();
    }
    wake.notify_one();
    if (thread.joinable()) thread.join();
    // After the join nothing can queue a delivery any more; those queued already go with
    // their receiver.
    context.reset();
}

QCoro::Task<void> Worker::run(std::function<void()> job) {
    std::function<bool()> asValue = [job = std::move(job)] {
        job();
        return true;
    };
    const bool done = co_await run<bool>(std::move(asValue));
    Q_UNUSED(done);
}

void Worker::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex);
        if (stopping) return;
        jobs.push_back(std::move(job));
    }
    wake.notify_one();
}

void Worker::sync(std::function<void()> job) {
    if (isCurrent()) {
        job();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false;
    bool queued = false;
    {
        std::lock_guard lock(mutex);
        if (!stopping) {
            jobs.push_back([&] {
                job();
                std::lock_guard doneLock(doneMutex);
                done = true;
                doneWake.notify_one();
            });
            queued = true;
        }
    }
    if (!queued) return;
    wake.notify_one();
    std::unique_lock lock(doneMutex);
    doneWake.wait(lock, [&] { return done; });
}

bool Worker::isCurrent() const { return std::this_thread::get_id() == thread.get_id(); }

void Worker::toMain(std::function<void()> fn) {
    QMetaObject::invokeMethod(context.get(), std::move(fn), Qt::QueuedConnection);
}

void Worker::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || !jobs.empty(); });
            if (stopping) return;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        job();
    }
}

} // namespace ixo
