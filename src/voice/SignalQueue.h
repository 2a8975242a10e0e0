#pragma once

#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <semaphore.h>

namespace ixo {

// A serial queue whose thread also wakes on signals that real-time audio threads raise.
// raise() only sets a bit and posts a semaphore, so it never allocates, locks or waits;
// signals raised while their handler is pending coalesce into one run. Jobs and signal
// handlers run one at a time on the queue's thread.
//
// An inline queue (tests) has no thread: raise() and async() run the work on the caller's
// thread at once.
class SignalQueue {
public:
    static constexpr int maxSignals = 8;

    enum class Mode { Thread, Inline };
    SignalQueue(QString name, Mode mode = Mode::Thread);
    // Runs the jobs still queued, then ends the thread.
    ~SignalQueue();

    SignalQueue(const SignalQueue&) = delete;
    SignalQueue& operator=(const SignalQueue&) = delete;

    // Sets the handler of signal `index` (0 ... maxSignals - 1). Before the first raise().
    void setHandler(int index, std::function<void()> handler);
    // Real-time safe.
    void raise(int index);

    // Queues `job`; safe from any thread but a real-time one (it allocates).
    void async(std::function<void()> job);
    // Queues `job` and waits until it has run; never from the queue's own thread.
    void sync(std::function<void()> job);
    bool isCurrent() const;

private:
    void run();

    QString label;
    Mode mode;
    std::function<void()> handlers[maxSignals];
    std::atomic<unsigned> raised{0};
    sem_t wake;
    std::mutex jobsLock;
    std::deque<std::function<void()>> jobs;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

} // namespace ixo
