#pragma once

#include "base/Cancellation.h"
#include "base/Clock.h"
#include "base/WorkItem.h"

#include <QCoroTask>
#include <QMimeData>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

namespace ixo {

// The program's one keeper of the user's clipboard while it pastes. Every controller pastes
// through it, so pastes of several controllers (parallel agents) never interleave: each one
// puts its text on the clipboard, presses the paste keys and waits for the application to take
// the text before the next one starts. The user's clipboard is saved once, before the first
// paste of a run of pastes, whoever makes them, and put back once, a moment after the last
// one; so the program's text is not left on the user's clipboard, and the user's own
// clipboard is never pasted in place of the program's text.
//
// The composition root makes one and hands it to whatever creates controllers; a controller
// made without one keeps a private guard. Main thread only.
class ClipboardGuard : public QObject {
public:
    // How long after the last of a run of pastes the user's clipboard comes back.
    static constexpr Clock::Duration restoreDelay = seconds(0.8);

    explicit ClipboardGuard(QObject* parent = nullptr);
    // Puts back a clipboard that still waits to be restored.
    ~ClipboardGuard() override;
    ClipboardGuard(const ClipboardGuard&) = delete;
    ClipboardGuard& operator=(const ClipboardGuard&) = delete;

    // Whether there is a desktop clipboard to paste through.
    static bool available();

    // Pastes `text`: waits until no other paste is under way, puts the text on the clipboard,
    // runs `pressPaste` (the paste keystroke) and waits for it to be taken, then schedules the
    // restore. A paste whose `token` is cancelled while it waits for its turn does nothing.
    // Never throws.
    QCoro::Task<void> paste(QString text, std::function<QCoro::Task<void>()> pressPaste,
                            CancellationToken token = {});

    // A paste is under way or waiting for its turn.
    bool isBusy() const { return busy; }
    // The user's clipboard is saved and waits to be put back.
    bool restorePending() const { return saved != nullptr; }

private:
    struct Turn;
    // Waits for the paste's turn; false when `token` was cancelled first.
    QCoro::Task<bool> take(CancellationToken token);
    // Hands the turn to the next paste waiting, if any.
    void giveBack();
    void restore();

    bool busy = false;
    std::deque<std::shared_ptr<Turn>> waiting;
    // The user's clipboard from before the first of a run of pastes, until it is put back.
    std::unique_ptr<QMimeData> saved;
    WorkItem restoreWork;
};

} // namespace ixo
