#pragma once

#include "base/Cancellation.h"

namespace ixo {

// The owner of the coroutines one piece of work starts (a conversation): they all check or
// wait with its token, or a child of it, so cancelling the scope stops everything it started
// and nothing it started outlives it. renew() ends the current scope and opens the next one;
// destroying the scope cancels it. Main thread only.
class TaskScope {
public:
    TaskScope() = default;
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;
    ~TaskScope() { current.cancel(); }

    // The scope's token: cancelled when the scope ends.
    const CancellationToken& token() const { return current; }
    // A token for one piece of work in the scope: cancelled with the scope, or on its own.
    CancellationToken child() const { return current.child(); }
    bool isCancelled() const { return current.isCancelled(); }
    // Ends the scope: every token it handed out is cancelled.
    void cancel() { current.cancel(); }
    // Ends the scope and opens a fresh one for the next piece of work.
    void renew() {
        current.cancel();
        current = CancellationToken();
    }

private:
    CancellationToken current;
};

} // namespace ixo
