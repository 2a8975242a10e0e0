#include "base/SerialQueue.h"

#include <pthread.h>

namespace ixo {

SerialQueue::SerialQueue(QString name, Teardown teardown)
    : label(std::move(name)), teardown(teardown) {
    thread = std::thread([this] { run(); });
    // Thread names show in debuggers and `top -H`; the kernel keeps 15 bytes.
    pthread_setname_np(thread.native_handle(), label.left(15).toUtf8().constData());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
        if (teardown == Teardown::DropQueued) jobs.clear();
    }
    wake.notify_one();
    if (thread.joinable()) thread.join();
}

void SerialQueue::async(std::function<void()> job) {
    {
        std::lock_guard lock(mutex);
        if (stopping) return;
        jobs.push_back(std::move(job));
    }
    wake.notify_one();
}

void SerialQueue::sync(std::function<void()> job) {
    if (isCurrent()) {
        job();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false;
    {
        std::lock_guard lock(mutex);
        if (stopping) return;
        jobs.push_back([&] {
            job();
            std::lock_guard doneLock(doneMutex);
            done = true;
            doneWake.notify_one();
        });
    }
    wake.notify_one();
    std::unique_lock lock(doneMutex);
    doneWake.wait(lock, [&] { return done; });
}

void SerialQueue::drain() {
    sync([] {});
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == thread.get_id();
}

void SerialQueue::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || !jobs.empty(); });
            if (jobs.empty()) return;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        job();
    }
}

} // namespace ixo
