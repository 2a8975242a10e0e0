#pragma once

#include "support/EventLoop.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace ixo::test {

namespace detail {
template <typename T>
QCoro::Task<void> storeResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
    *out = co_await std::move(task);
}
inline QCoro::Task<void> markDone(QCoro::Task<void> task, std::shared_ptr<bool> done) {
    co_await std::move(task);
    *done = true;
}
} // namespace detail

// Runs the event loop until `task` has an answer (real I/O: the accessibility bus, a child
// process); none when it has none within `timeoutMs`.
template <typename T> std::optional<T> settle(QCoro::Task<T> task, int timeoutMs = 20000) {
    auto out = std::make_shared<std::optional<T>>();
    auto running = detail::storeResult(std::move(task), out);
    waitUntil([&] { return out->has_value(); }, timeoutMs);
    return *out;
}

// The same for a task without an answer: whether it ended within `timeoutMs`.
inline bool settle(QCoro::Task<void> task, int timeoutMs = 20000) {
    auto done = std::make_shared<bool>(false);
    auto running = detail::markDone(std::move(task), done);
    return waitUntil([&] { return *done; }, timeoutMs);
}

// A task that already has its answer, for a hook that returns a task.
template <typename T> QCoro::Task<T> answered(T value) {
    co_return value;
}

} // namespace ixo::test
