#pragma once

#include <QCoroTask>

namespace ixo {

// The watcher of the user's own mouse and keyboard while a computer task runs: when the
// user starts working the screen themselves, the program's screen actions pause until they
// stop. This is what the screen gate needs of it; the watcher implements it.
// Main thread only.
class UserTakeover {
public:
    virtual ~UserTakeover() = default;

    // True while the program holds the screen gate: the watcher then counts the input
    // events that follow as the program's own, not the user's, and the island lets clicks
    // pass through.
    virtual bool ixoActing() const = 0;
    virtual void setIxoActing(bool acting) = 0;

    // Returns at once when the user has not taken over; otherwise when the watcher carries
    // on (after a quiet spell, when told to, or when the task ends). Never throws.
    virtual QCoro::Task<void> waitWhilePaused() = 0;
};

} // namespace ixo
