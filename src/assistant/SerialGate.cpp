#include "assistant/SerialGate.h"

#include "agent/UserTakeover.h"
#include "base/Async.h"

#include <algorithm>
#include <deque>

namespace ixo {

namespace {

// One queued caller. `done` wakes it, either with the gate (`granted`) or without it after
// its token was cancelled.
struct Waiter {
    bool granted = false;
    Completion done;
};

} // namespace

struct SerialGate::State {
    UserTakeover* takeover = nullptr;
    bool busy = false;
    std::deque<std::shared_ptr<Waiter>> waiters; // oldest first

    void release() {
        if (takeover && takeover->ixoActing()) takeover->setIxoActing(false);
        if (waiters.empty()) {
            busy = false;
            return;
        }
        // The gate stays busy and passes straight to the oldest waiter.
        auto next = std::move(waiters.front());
        waiters.pop_front();
        next->granted = true;
        next->done.complete();
    }

    void withdraw(const std::shared_ptr<Waiter>& waiter) {
        const auto it = std::find(waiters.begin(), waiters.end(), waiter);
        if (it == waiters.end()) return; // already granted
        waiters.erase(it);
        waiter->done.complete();
    }
};

SerialGate::SerialGate(UserTakeover* takeover) : state(std::make_shared<State>()) {
    state->takeover = takeover;
}

bool SerialGate::isBusy() const {
    return state->busy;
}

std::size_t SerialGate::waiting() const {
    return state->waiters.size();
}

QCoro::Task<SerialGate::Hold> SerialGate::acquire(CancellationToken token) {
    if (token.isCancelled()) co_return Hold();
    // Keeps the state alive across the waits even if the gate object goes first.
    const std::shared_ptr<State> gate = state;
    if (!gate->busy) {
        gate->busy = true;
    } else {
        auto waiter = std::make_shared<Waiter>();
        gate->waiters.push_back(waiter);
        auto registration = token.onCancel(
            [weakGate = std::weak_ptr<State>(gate), weakWaiter = std::weak_ptr<Waiter>(waiter)] {
                const auto g = weakGate.lock();
                const auto w = weakWaiter.lock();
                if (g && w) g->withdraw(w);
            });
        // Named, never a temporary: see docs/DEVELOPING.md on awaiting temporaries.
        Completion done = waiter->done;
        co_await done;
        registration.reset();
        if (!waiter->granted) co_return Hold();
    }
    // From here the turn is ours; the Hold gives it back on every path out.
    Hold hold(gate);
    if (UserTakeover* takeover = gate->takeover) {
        QCoro::Task<void> paused = takeover->waitWhilePaused();
        co_await std::move(paused);
    }
    if (token.isCancelled()) {
        hold.release();
        co_return Hold();
    }
    if (gate->takeover && !gate->takeover->ixoActing()) gate->takeover->setIxoActing(true);
    co_return std::move(hold);
}

SerialGate::Hold::Hold(Hold&& other) noexcept : state(std::move(other.state)) {}

SerialGate::Hold& SerialGate::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        release();
        state = std::move(other.state);
    }
    return *this;
}

SerialGate::Hold::~Hold() {
    release();
}

void SerialGate::Hold::release() {
    // Cleared before handing over, so a waiter that runs inside this call and drops its
    // own Hold never comes back here through this one.
    if (auto gate = std::exchange(state, nullptr)) gate->release();
}

} // namespace ixo
