#include "base/Async.h"

#include "base/MainThread.h"

#include <QThreadPool>

namespace ixo {

namespace {

struct SleepState {
    bool done = false;
    bool slept = false;
    Clock::TimerId timer = 0;
    std::coroutine_handle<> waiter;
    CancellationToken::Registration registration;

    void finish(bool completed) {
        if (done) return;
        done = true;
        slept = completed;
        if (!completed) Clock::instance().cancel(timer);
        registration.reset();
        if (auto h = std::exchange(waiter, nullptr)) h.resume();
    }
};

struct SleepAwaiter {
    Clock::Duration delay;
    CancellationToken token;
    std::shared_ptr<SleepState> state = std::make_shared<SleepState>();

    bool await_ready() const noexcept { return token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> h) {
        state->waiter = h;
        state->timer = Clock::instance().schedule(delay, [s = state] { s->finish(true); });
        // Registered last: a token cancelled meanwhile resumes us from inside onCancel.
        state->registration = token.onCancel([s = std::weak_ptr<SleepState>(state)] {
            if (auto strong = s.lock()) strong->finish(false);
        });
    }

    bool await_resume() const noexcept { return state->slept; }
};

struct TurnAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const {
        runOnMain([h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<void> nextTurn() {
    co_await TurnAwaiter{};
}

QCoro::Task<bool> sleepFor(Clock::Duration delay, CancellationToken token) {
    SleepAwaiter sleep{delay, token};
    const bool slept = co_await sleep;
    co_return slept;
}

namespace detail {

void startOnPool(std::function<void()> job) {
    QThreadPool::globalInstance()->start(std::move(job));
}

void postToMain(std::function<void()> fn) {
    // Dropped when the application is gone: nothing is left to resume then.
    if (QCoreApplication::instance()) runOnMain(std::move(fn));
}

} // namespace detail

} // namespace ixo
