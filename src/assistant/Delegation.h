#pragma once

#include "base/Cancellation.h"
#include "knowledge/PageTrail.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace ixo {

// The record of one computer task that the conversation has handed off, keyed by `id` in
// the controller's delegations. One record is shared (std::shared_ptr) by the controller,
// the task's running code and the watchdog, so it can't be copied. Main thread only: the
// fields are read and written directly.
class Delegation {
public:
    // A new task: counters at 0, flags false, lists empty, optionals unset, and the three
    // times at Clock's now. Its token is a child of `scope` (the conversation's), so the end
    // of the conversation stops it too.
    explicit Delegation(QString id, const CancellationToken& scope = {});
    Delegation(const Delegation&) = delete;
    Delegation& operator=(const Delegation&) = delete;

    QString id;
    // When the task was created; durations and "what happened since the task began" count
    // from here.
    QDateTime startedAt;
    // When the last request went to the computer model; its thinking time counts from here.
    QDateTime requestedAt;
    // Model turns taken so far.
    int turns = 0;
    // Computer and function calls in the current model response; 0 at the response's end
    // means the response was the task's answer rather than a step.
    int callsThisResponse = 0;
    // Calls of the current response still being carried out; the follow-up waits for 0.
    int pending = 0;
    // The follow-up request for the current response has been sent.
    bool continued = false;
    // Cancelled when the task is stopped: by the user (spoken stop, Escape, the takeover
    // watcher's stop), a newer request, or the conversation's end. Every screen action, settle
    // wait and screen-gate wait of the task takes it, so a stopped task posts no further input.
    CancellationToken token;
    // Stopped: late events and results are ignored.
    bool cancelled() const { return token.isCancelled(); }
    void cancel() const { token.cancel(); }
    // Started from the live transcript before the voice model handed it over, so it keeps
    // receiving the user's words as they come.
    bool early = false;
    // The user's words last passed to the task, and whether they had finished speaking then.
    QString sentUtterance;
    bool heardEnd = false;
    // The saved workflow this task runs.
    std::optional<QString> workflowID;
    // The task's final result text.
    std::optional<QString> result;
    // The service tier the backend reported for the task's responses.
    std::optional<QString> tier;
    // The live session's own id for this task ("delegation_id" in notes to the voice model).
    std::optional<QString> liveID;
    // Earlier live ids of hand-offs that joined this task; each gets its own closing note.
    QStringList mergedIDs;
    // Requests the user typed while the task ran, not yet passed on to it.
    QStringList typed;
    // A newer hand-off joined this task; the next update carries the new request.
    bool joined = false;
    // The user's current words were last judged talk with the voice assistant rather than an
    // addition to the task.
    bool inAside = false;
    // Short descriptions of the steps done so far, for progress answers.
    QStringList steps;
    // The latest words the computer model wrote for the user, whether they went to the
    // voice model, and whether the voice model is narrating them.
    std::optional<QString> said;
    bool saidPassedOn = false;
    bool narrating = false;
    // After the user took over, the task takes a fresh screenshot before acting again;
    // cleared when a new model response starts.
    bool lookingAgain = false;
    // For the model with the next follow-up: actions skipped because the user took over, or
    // left out because a call asked for too many.
    std::optional<QString> takeoverNote;
    // Last sign of life (a backend event or a request sent), read by the watchdog.
    QDateTime lastEventAt;
    // A follow-up was sent and no response has started yet.
    bool awaitingResponse = false;
    // The watchdog has asked the model again once while awaiting this response.
    bool nudged = false;
    // The watchdog has told the voice model that the task waits unusually long.
    bool stallNoted = false;
    // The web pages seen in front while the task ran; shared with whoever samples them.
    std::shared_ptr<PageTrail> trail = std::make_shared<PageTrail>();
};

} // namespace ixo
