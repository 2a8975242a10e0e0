#pragma once

#include "base/Clock.h"
#include "base/TaskScope.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>

namespace ixo {

// Seconds from `time` to Clock's now; negative for a time still ahead.
inline double secondsSince(const QDateTime& time) {
    return double(time.msecsTo(Clock::now())) / 1000.0;
}

// What the parts of one conversation read of each other: the conversation's number and
// whether it is live, the user's current utterance and what has been done for it, and the
// kick-offs of the program's own tasks. Owned by the conversation, handed to the parts by
// reference, reset at the start of every conversation. Main thread only.
struct ConversationState {
    // ---- The conversation ----
    // Numbers conversations, so late steps of an old one do nothing.
    quint64 number = 0;
    // Owns what the conversation starts: cancelled at its end, renewed at the next start.
    TaskScope scope;
    bool sessionStarted = false;
    bool ending = false;
    // Tasks go to the program's own agent rather than the backend's model.
    bool clientMode = false;
    QDateTime lastActivity;
    // When reply audio was last loud.
    QDateTime lastSpeech = Clock::distantPast();
    // Screen actions running now, of tasks and instant actions.
    int actionsInFlight = 0;

    // ---- The utterance ----
    // The order of every user transcript delta by its event id, and how many came.
    std::map<QString, int> deltaOrder;
    int deltaCount = 0;
    // The order of the newest words a decision answered.
    int newestDecision = 0;
    // The order of the delta before the current utterance began.
    int utteranceStartOrder = 0;
    // The live session judged the current utterance a stop (see Conversation::noteStopHeard).
    bool stopHeard = false;
    // The user's words that a task already has.
    QString covered;
    // The utterance (its start) that the per-utterance flags below belong to.
    QDateTime anticipatedUtterance;
    // A task was kicked off for the current utterance.
    bool kickedOffThisUtterance = false;
    // Something was opened ahead of time, or teaching or an early workflow took the utterance.
    bool preparedThisUtterance = false;
    // The user is listing several tasks in this utterance.
    bool severalThisUtterance = false;
    // An instant action ran, or a task took the utterance, so no instant action runs for it.
    bool instantHandledThisUtterance = false;
    // The title of what was opened mid-sentence in this utterance.
    std::optional<QString> preparedTarget;

    // Clears the per-utterance flags once the utterance that began at `began` is new to
    // them; true when it was.
    bool noteUtterance(const QDateTime& began) {
        if (anticipatedUtterance == began) return false;
        anticipatedUtterance = began;
        preparedThisUtterance = kickedOffThisUtterance = severalThisUtterance = false;
        preparedTarget.reset();
        return true;
    }

    // ---- The program's own kick-offs and instant actions ----
    int kickoffCount = 0;
    std::optional<QDateTime> kickoffSentAt;
    QDateTime lastKickoffAt = Clock::distantPast();
    // The watchdog has already asked again for the current kick-off.
    bool kickoffRetried = false;
    // The client event id of the last early kick-off, and the saved workflow it runs.
    std::optional<QString> earlyKickoffID;
    std::optional<QString> earlyWorkflowID;
    QDateTime lastTaskBeganAt = Clock::distantPast();
    // Since when no task runs, after the last one ended; cleared by a new task.
    std::optional<QDateTime> nothingRunningSince;
    // An instant action is running; when the last one was done.
    bool instantRunning = false;
    std::optional<QDateTime> instantDoneAt;

    // A hand-off this soon after an instant action, with no new words since, repeats what the
    // action did on the spot.
    static constexpr double instantRepeatSeconds = 4;
    bool repeatsInstant(const QDateTime& lastUserWords) const {
        if (!instantDoneAt) return false;
        const double after = secondsSince(*instantDoneAt);
        return after >= 0 && after < instantRepeatSeconds && lastUserWords <= *instantDoneAt;
    }
};

} // namespace ixo
