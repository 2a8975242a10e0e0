#pragma once

#include "assistant/ConversationState.h"
#include "assistant/LiveChannel.h"

#include <QDateTime>
#include <QObject>

#include <optional>

namespace ixo {

class AppState;
class ConversationWorkflows;
class EarlyWork;
class TaskCentre;
class Transcript;
class UserTakeover;

// The task watchdogs of the conversation: they repair the ways a delegated task can stall
// silently between the live session and the backend (a kick-off that never became a task, a
// next-step request the model never started, a response whose calls were all answered but
// never followed up), tell the voice model when a task waits unusually long, and hand a
// finished utterance that nothing answered to the computer model. Main thread, inside the tick.
class TaskWatchdog {
public:
    TaskWatchdog(ConversationState& conversation, const Transcript& spoken, LiveChannel& live,
                 const AppState& state, TaskCentre& centre, EarlyWork& early,
                 UserTakeover* takeover, ConversationWorkflows* workflows);

    // The tick's check; looks at the tasks at most once a second.
    void superviseTasks();
    // Hands a finished utterance that nothing answered to the computer model as a task;
    // `now` is the watchdogs' pass time.
    void superviseAnswers(const QDateTime& now);

private:
    ConversationState& conv;
    const Transcript& spoken;
    LiveChannel& live;
    const AppState& state;
    TaskCentre& centre;
    EarlyWork& early;
    UserTakeover* takeover;
    ConversationWorkflows* workflows;

    // When the task watchdogs last ran.
    QDateTime checkedAt = Clock::distantPast();
    // The utterance (by when it began) that the unanswered-words watchdog already handed to
    // a task; a new utterance is not covered by it.
    std::optional<QDateTime> startedUnanswered;
};

} // namespace ixo
