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
    explicit SerialQueue(QString name);
    // Runs the jobs still queued, then ends the thread.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& name() const { return label; }

    // Queues `job` and returns at once. Safe from any thread.
    void async(std::function<void()> job);
    // Queues `job` and waits until it has run. Never call it from the queue's own thread.
    void sync(std::function<void()> job);
    // Waits until every job queued so far has run.
    void drain();
    // True when called from this queue's thread.
    bool isCurrent() const;

private:
    void run();

    QString label;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread thread;
};

} // namespace ixo
