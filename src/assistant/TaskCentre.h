#pragma once

#include "assistant/ClientTasks.h"
#include "assistant/ComputerCalls.h"
#include "assistant/ConversationState.h"
#include "assistant/Delegation.h"
#include "assistant/LiveChannel.h"
#include "assistant/RealtimeProtocol.h"
#include "base/WorkItem.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ixo {

class AX;
class DesktopSnapshot;
class LocalTools;

class AppState;
class PlaceStore;
class Transcript;
class UserTakeover;
class WorkflowStore;

// The conversation's delegated computer tasks: the voice model's hand-offs, the backend
// model's events for each task, the follow-up request after every answered response, the
// task's words handed to the voice model as narration, progress notes, the user's newer words
// for a running task, stop, and the end of a task. Late events of a task that is over are
// still answered, so the backend never waits for an output that will not come. Main thread
// only.
class TaskCentre : public QObject, public CallReports {
public:
    // What the centre reads of the world outside the conversation; each may be absent.
    struct Outside {
        // The stores that record finished runs.
        WorkflowStore* workflows = nullptr;
        PlaceStore* places = nullptr;
        UserTakeover* takeover = nullptr;
        // Names the front window for progress notes; none: the desktop snapshot's.
        std::function<std::optional<QString>()> frontWindow;
        // Reads the front browser page for each task's page trail.
        std::shared_ptr<AX> accessibility;
        // The front application as last seen, for progress notes.
        std::shared_ptr<DesktopSnapshot> desktop;
        // Hears of a browser in front whose pages the trail can't read; none: nobody.
        std::shared_ptr<BrowserPage::UnreadableNotice> unreadableBrowsers;
    };

    TaskCentre(ConversationState& conversation, Transcript& spoken, LiveChannel& live,
               AppState& state, ComputerCalls& calls, Outside outside, QObject* parent = nullptr);

    // Hands a task to the program's own agent (set by the conversation).
    std::function<void(const ClientStart& task)> toClient;

    // Forgets the tasks of the last conversation.
    void reset();
    // Takes every task off, for the end of the conversation; the caller cancels them.
    std::map<QString, std::shared_ptr<Delegation>> takeAll();

    // ---- Events of the live session ----
    // The voice model handed a task to the backend's model.
    void delegationCreated(const Realtime::DelegationCreated& created);
    // The conversation's own answer to a hand-off for the program's own agent: a repeat of an
    // instant action starts nothing, a running task takes it up, else the agent gets the
    // conversation so far.
    void handOff(const Realtime::DelegationCreated& created);
    // An event of the backend's model for one task.
    void handleBackend(const QJsonObject& event, const QString& delegationId);
    // Asks the backend model again once every call has its answer.
    void retryAfterOutputs();

    // ---- Tasks ----
    const std::map<QString, std::shared_ptr<Delegation>>& delegations() const { return tasks; }
    bool empty() const { return tasks.empty(); }
    // A task that is not stopped, the first by id; none when every task is stopped.
    std::shared_ptr<Delegation> firstRunning() const;
    bool isFinished(const QString& id) const { return finished.contains(id); }
    // The record of task `id`, made when new; none when that task is over.
    std::shared_ptr<Delegation> start(const QString& id);
    // Sends the follow-up of `task`'s response once all its calls are answered.
    void tryContinue(const std::shared_ptr<Delegation>& task);
    // Ends `task` once. By value: the task leaves the map that a caller's reference may point
    // into.
    void finish(std::shared_ptr<Delegation> task);
    void cancel(const std::shared_ptr<Delegation>& task, const QString& note) override;
    void answered(const std::shared_ptr<Delegation>& task) override;
    // What the user asked of `task`.
    QString request(const Delegation& task) const;
    // The user is still saying the words `task` was last told: speaking, not in an aside, and
    // the current words begin with them.
    bool stillRequesting(const Delegation& task) const;
    // Passes the user's newer words on to a running task.
    void sendTranscriptUpdate(const std::shared_ptr<Delegation>& task);

    // ---- The task indicator ----
    // A preparation turned the indicator on: it goes off after `seconds` unless a task runs.
    void releaseIndicatorAfter(double seconds);
    void cancelIndicatorRelease() { indicatorRelease.cancel(); }

    // ---- What the voice model hears ----
    // A silent note on the running task (or that nothing runs) when the user starts talking.
    void tellProgress();
    // The application in front and its window's title ("Files, “Documents”"), for progress
    // notes, as the desktop snapshot last saw them; none without an active window or a
    // snapshot.
    std::optional<QString> frontWindow() const;
    // Passes `text` of `task` to the voice model once the line is clear.
    void narrate(const QString& taskId, const QString& text);
    // The tick's check: says the waiting narration when the user and the voice are quiet.
    void sayNarrationIfClear();
    bool narrationPending() const { return pendingNarration.has_value(); }
    void dropPendingNarration() { pendingNarration.reset(); }
    // When the voice model should be done saying the last narration.
    QDateTime narrationEnds() const { return narrationEndsAt; }
    void setNarrationEnds(const QDateTime& at) { narrationEndsAt = at; }
    // A narration waits or is still being said: a follow-up waits for room.
    bool narrationBusy() const;

    // ---- Stop ----
    // Stops every computer task and clears the active task, then tells the voice model: by
    // voice, not to start it again; from the keyboard, to confirm the stop. Does nothing when
    // no task exists and none is active.
    void stopTasks(bool byVoice);
    // The tick's checks: a spoken stop, and "hold on" or "carry on" while the user has the
    // mouse and keyboard.
    void stopIfAsked();
    void carryOnIfAsked();

private:
    std::shared_ptr<Delegation> revive(const QString& id, const QString& type);
    // The task takes up the program's own early kick-off: it carries `words` (the user's
    // utterance so far) and the saved workflow the kick-off ran.
    void takeUpKickoff(Delegation& task, const QString& words);
    // Sends the follow-up once the narration has room (`forNarration`) or the user has
    // finished the request, within a bound; finishes the task instead when it was stopped.
    QCoro::Task<void> continueWhenClear(std::shared_ptr<Delegation> task, bool forNarration);
    void sendContinuation(const std::shared_ptr<Delegation>& task);
    void narrate(const std::shared_ptr<Delegation>& task);
    void resumeTakeover(const QString& reason);
    // Counts a finished run of the saved workflow `id`; a record that could not be written is
    // told to the voice model.
    QCoro::Task<void> recordWorkflowRun(QString id, std::optional<QString> result);

    ConversationState& conv;
    Transcript& spoken;
    LiveChannel& live;
    AppState& state;
    ComputerCalls& calls;
    Outside outside;

    std::map<QString, std::shared_ptr<Delegation>> tasks;
    QSet<QString> finished;
    // When each finished task ended, by id.
    std::map<QString, QDateTime> finishedAt;
    WorkItem indicatorRelease;
    // A task's words waiting for the voice model to say them, and when it should be done
    // saying the last ones.
    struct PendingNarration {
        QString text;
        QString task;
    };
    std::optional<PendingNarration> pendingNarration;
    QDateTime narrationEndsAt = Clock::distantPast();
    // When the last progress note about a running task went out.
    QDateTime progressToldAt;
};

} // namespace ixo
