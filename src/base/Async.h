#pragma once

#include "base/Cancellation.h"
#include "base/Clock.h"

#include <QCoroTask>
#include <QObject>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ixo {

// Waits `delay` on Clock. Returns true when the time passed, false at once when `token`
// is (or becomes) cancelled. Main thread only.
QCoro::Task<bool> sleepFor(Clock::Duration delay, CancellationToken token = {});

// Lets the event loop take a turn before carrying on: work made of separate steps lets input,
// frames and the watchdog's ping in between instead of holding the main thread for the whole.
// The caller checks, once resumed, that what it works for still exists. Main thread only.
QCoro::Task<void> nextTurn();

// A one-time event that any number of coroutines can wait for, such as one network call
// shared by every caller that needs its outcome. Copies share the event. Main thread only.
class Completion {
    struct State {
        bool done = false;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    Completion() : state(std::make_shared<State>()) {}

    bool isDone() const { return state->done; }
    // Ends the wait of every waiter, in the order they began waiting; an error is rethrown
    // to each of them. Later calls do nothing.
    void complete(std::exception_ptr error = nullptr) {
        if (state->done) return;
        state->done = true;
        state->error = error;
        auto waiters = std::move(state->waiters);
        for (auto h : waiters)
            h.resume();
    }

    // Awaited as a named object: `co_await completion;`.
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) const { state->waiters.push_back(h); }
    void await_resume() const {
        if (state->error) std::rethrow_exception(state->error);
    }

private:
    std::shared_ptr<State> state;
};

// Waits until `sender` emits `signal` (or is destroyed). Use this rather than awaiting Qt
// objects or signal wrappers directly: GCC 12 destroys such temporary awaiters twice.
template <typename Sender, typename Signal>
QCoro::Task<void> awaitSignal(Sender* sender, Signal signal) {
    if (!sender) co_return;
    Completion fired;
    auto onSignal =
        QObject::connect(sender, signal, sender, [fired]() mutable { fired.complete(); });
    auto onGone =
        QObject::connect(sender, &QObject::destroyed, [fired]() mutable { fired.complete(); });
    co_await fired;
    QObject::disconnect(onSignal);
    QObject::disconnect(onGone);
}

namespace detail {

// One waiting coroutine and the first outcome that reaches it. Whoever calls finish()
// first wins; later calls are ignored.
template <typename T> struct Race {
    bool done = false;
    bool timedOut = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;

    void finish() {
        done = true;
        resume();
    }
    void resume() {
        if (auto h = std::exchange(waiter, nullptr)) h.resume();
    }

    struct Awaiter {
        std::shared_ptr<Race> race;
        bool await_ready() const noexcept { return race->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { race->waiter = h; }
        void await_resume() const noexcept {}
    };
};

struct Unit {};

template <typename T>
QCoro::Task<void> runInto(std::shared_ptr<Race<T>> race, QCoro::Task<T> task) {
    try {
        T value = co_await std::move(task);
        if (!race->done) {
            race->value = std::move(value);
            race->finish();
        }
    } catch (...) {
        if (!race->done) {
            race->error = std::current_exception();
            race->finish();
        }
    }
}

inline QCoro::Task<Unit> asUnit(QCoro::Task<void> task) {
    co_await std::move(task);
    co_return Unit{};
}

} // namespace detail

namespace detail {
// Starts `job` on a thread of Qt's global pool.
void startOnPool(std::function<void()> job);
// Hands `fn` to the main thread's event loop.
void postToMain(std::function<void()> fn);
} // namespace detail

// Runs `job` on a thread of Qt's global pool while the main thread's event loop keeps running,
// and resumes the caller on the main thread with its value (or rethrows its exception there).
// For computations on values handed over whole, such as parsing a large reply: `job` must not
// touch objects of the main thread. The caller checks, once resumed, that what it works for
// still exists. Main thread only.
template <typename T> QCoro::Task<T> onPool(std::function<T()> job) {
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    Completion finished;
    detail::startOnPool([job = std::move(job), outcome, finished]() mutable {
        try {
            outcome->value.emplace(job());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        // The queued hand-over orders the writes above before the main thread's reads.
        detail::postToMain([finished]() mutable { finished.complete(); });
    });
    co_await finished;
    if (outcome->error) std::rethrow_exception(outcome->error);
    T value = std::move(*outcome->value);
    co_return value;
}

// Races the operation that `start` begins against `limit`. The operation receives a token
// that is cancelled when the time runs out; an operation that ignores it is abandoned and
// its late result dropped. The caller is never held past `limit`. Returns the result, or
// nullopt on time-out (or when `outer` is cancelled). Exceptions of the operation pass on.
template <typename T>
QCoro::Task<std::optional<T>> withTimeout(Clock::Duration limit,
                                          std::function<QCoro::Task<T>(CancellationToken)> start,
                                          CancellationToken outer = {}) {
    auto race = std::make_shared<detail::Race<T>>();
    // Registered before the operation's own token, so the race is decided before the
    // operation hears of the cancellation and any result it returns then counts as late.
    auto onOuterCancel = outer.onCancel([race] {
        if (!race->done) race->finish();
    });
    CancellationToken operationToken = outer.child();
    const auto timer = Clock::instance().schedule(limit, [race, operationToken] {
        if (race->done) return;
        // Decided before the operation hears of it, so a result it returns on
        // cancellation counts as late.
        race->done = true;
        race->timedOut = true;
        operationToken.cancel();
        race->resume();
    });
    detail::runInto<T>(race, start(operationToken));
    // Named, never a temporary: see docs/DEVELOPING.md on awaiting temporaries.
    typename detail::Race<T>::Awaiter decided{race};
    co_await decided;
    Clock::instance().cancel(timer);
    if (!race->value && !race->error) operationToken.cancel();
    if (race->error) std::rethrow_exception(race->error);
    co_return std::move(race->value);
}

// The same for an operation without a result: true when it finished in time.
inline QCoro::Task<bool> withTimeout(Clock::Duration limit,
                                     std::function<QCoro::Task<void>(CancellationToken)> start,
                                     CancellationToken outer = {}) {
    // Built outside the co_await: GCC 12 destroys temporaries inside it twice.
    std::function<QCoro::Task<detail::Unit>(CancellationToken)> asUnit =
        [start = std::move(start)](CancellationToken token) {
            return detail::asUnit(start(std::move(token)));
        };
    auto result = co_await withTimeout<detail::Unit>(limit, std::move(asUnit), std::move(outer));
    co_return result.has_value();
}

} // namespace ixo
