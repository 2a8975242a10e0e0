#include "base/Worker.h"

#include <QMetaObject>

namespace ixo {

Worker::Worker(QString name)
    : context(std::make_unique<QObject>()),
      queue(std::move(name), SerialQueue::Teardown::DropQueued) {}

// The queue goes first (members are destroyed in reverse order): it drops what has not
// started and joins, so nothing can queue a delivery any more; the deliveries queued already
// go with their receiver, the context.
Worker::~Worker() = default;

QCoro::Task<void> Worker::run(std::function<void()> job) {
    std::function<bool()> asValue = [job = std::move(job)] {
        job();
        return true;
    };
    const bool done = co_await run<bool>(std::move(asValue));
    Q_UNUSED(done);
}

void Worker::post(std::function<void()> job) {
    queue.async(std::move(job));
}

void Worker::sync(std::function<void()> job) {
    queue.sync(std::move(job));
}

void Worker::toMain(std::function<void()> fn) {
    QMetaObject::invokeMethod(context.get(), std::move(fn), Qt::QueuedConnection);
}

} // namespace ixo
