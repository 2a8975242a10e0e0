#pragma once

#include "base/Cancellation.h"

#include <QCoroTask>

#include <cstddef>
#include <memory>

namespace ixo {

class UserTakeover;

// A first-come, first-served lock on the user's screen. Whoever posts input events (the
// conversation's computer calls and tools, instant actions, parallel agents, automation
// runs) acquires it first, so two actors never drive the mouse and keyboard at once.
// One per conversation controller, shared with the runners it creates. Main thread only;
// acquire() suspends the calling coroutine, never the thread.
//
// The gate is held through a Hold, which releases it exactly once: on release() or when it
// is destroyed, whichever comes first. A holder can't hand the screen on twice, and an
// error path that leaves the scope still lets the next actor in.
class SerialGate {
    struct State;

public:
    class Hold {
    public:
        // Holds nothing.
        Hold() = default;
        Hold(Hold&& other) noexcept;
        // Releases what this one held before taking over the other's turn.
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

        // Ends this holder's turn: the oldest waiter gets the gate, or it becomes free.
        // Does nothing on a Hold that holds nothing (released, moved from, or refused).
        void release();
        bool holds() const { return state != nullptr; }
        explicit operator bool() const { return holds(); }

    private:
        friend class SerialGate;
        explicit Hold(std::shared_ptr<State> state) : state(std::move(state)) {}
        std::shared_ptr<State> state;
    };

    // `takeover` (may be null when there is no watcher) is waited on before every turn and
    // told while the program acts; it must outlive the gate and every Hold.
    explicit SerialGate(UserTakeover* takeover = nullptr);
    SerialGate(const SerialGate&) = delete;
    SerialGate& operator=(const SerialGate&) = delete;

    // Resolves once the caller holds the gate and the user has not taken over the screen.
    // The gate is already held during the take-over wait, so later callers queue behind.
    // A cancelled `token` takes the caller out of the queue (or gives back a turn it got
    // meanwhile) and resolves to a Hold that holds nothing.
    QCoro::Task<Hold> acquire(CancellationToken token = {});

    // Somebody holds the gate (or is getting it, in the take-over wait).
    bool isBusy() const;
    // Callers queued behind the holder.
    std::size_t waiting() const;

private:
    std::shared_ptr<State> state;
};

} // namespace ixo
