#include "voice/SignalQueue.h"

#include <condition_variable>

#include <pthread.h>

namespace ixo {

SignalQueue::SignalQueue(QString name, Mode mode) : label(std::move(name)), mode(mode) {
    sem_init(&wake, 0, 0);
    if (mode == Mode::Thread) {
        thread = std::thread([this] { run(); });
        pthread_setname_np(thread.native_handle(), label.left(15).toUtf8().constData());
    }
}

SignalQueue::~SignalQueue() {
    if (thread.joinable()) {
        stopping.store(true);
        sem_post(&wake);
        thread.join();
    }
    sem_destroy(&wake);
}

void SignalQueue::setHandler(int index, std::function<void()> handler) {
    if (index >= 0 && index < maxSignals) handlers[index] = std::move(handler);
}

void SignalQueue::raise(int index) {
    if (mode == Mode::Inline) {
        if (handlers[index]) handlers[index]();
        return;
    }
    // Only the first raise of a pending signal needs to wake the thread.
    const unsigned bit = 1u << index;
    if ((raised.fetch_or(bit, std::memory_order_acq_rel) & bit) == 0) sem_post(&wake);
}

void SignalQueue::async(std::function<void()> job) {
    if (mode == Mode::Inline) {
        job();
        return;
    }
    {
        std::lock_guard guard(jobsLock);
        jobs.push_back(std::move(job));
    }
    sem_post(&wake);
}

void SignalQueue::sync(std::function<void()> job) {
    if (mode == Mode::Inline) {
        job();
        return;
    }
    std::mutex doneLock;
    std::condition_variable doneWake;
    bool done = false;
    async([&] {
        job();
        std::lock_guard guard(doneLock);
        done = true;
        doneWake.notify_one();
    });
    std::unique_lock lock(doneLock);
    doneWake.wait(lock, [&] { return done; });
}

bool SignalQueue::isCurrent() const {
    return mode == Mode::Thread && std::this_thread::get_id() == thread.get_id();
}

void SignalQueue::run() {
    for (;;) {
        while (sem_wait(&wake) != 0) {
        }
        const unsigned bits = raised.exchange(0, std::memory_order_acq_rel);
        for (int i = 0; i < maxSignals; ++i)
            if ((bits & (1u << i)) && handlers[i]) handlers[i]();
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard guard(jobsLock);
                if (jobs.empty()) break;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
        if (stopping.load()) {
            std::lock_guard guard(jobsLock);
            if (jobs.empty()) return;
        }
    }
}

} // namespace ixo
