#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ixo {

// One background thread that runs submitted jobs one at a time, in submission order.
// Used for the few roles that must stay off the main thread (log writing, reports,
// the watchdog, microphone draining ...). Jobs must not touch main-thread QObjects.
class SerialQueue {
public:
    // What the destructor does with jobs that have not started.
    enum class Teardown {
        RunQueued, // the log: every entry handed over reaches the file
        DropQueued // work whose results nobody will wait for any more
    };

    explicit SerialQueue(QString name, Teardown teardown = Teardown::RunQueued);
    // Runs or drops the jobs still queued, waits for the one running, then ends the thread.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& name() const { return label; }

    // Queues `job` and returns at once; dropped once the queue is being destroyed. Safe from
    // any thread.
    void async(std::function<void()> job);
    // Queues `job` and waits until it has run; runs it at once on the queue's own thread.
    // Returns at once, without running it, once the queue is being destroyed.
    void sync(std::function<void()> job);
    // Waits until every job queued so far has run.
    void drain();
    // True when called from this queue's thread.
    bool isCurrent() const;
    std::thread::id threadId() const { return thread.get_id(); }

private:
    void run();

    QString label;
    Teardown teardown;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread thread;
};

} // namespace ixo
