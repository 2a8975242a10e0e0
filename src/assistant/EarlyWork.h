#pragma once

#include "assistant/ConversationState.h"
#include "assistant/LiveChannel.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace ixo {

class LocalTools;

class AppState;
class ConversationWorkflows;
class TaskCentre;
class Transcript;
struct Workflow;

// Work the program starts on the user's unfinished words: opening what the request will need
// while the user is still speaking, starting a saved workflow before the sentence is over,
// carrying a finished task on when the user says more, and the kick-off of the program's own
// tasks. Main thread only.
class EarlyWork : public QObject {
public:
    EarlyWork(ConversationState& conversation, const Transcript& spoken, LiveChannel& live,
              AppState& state, TaskCentre& centre, ConversationWorkflows* workflows,
              std::shared_ptr<LocalTools> tools, QObject* parent = nullptr);

    // Opens `title` ahead of time with `action` and tells the voice model it is open.
    void prepare(const QString& title, std::function<QCoro::Task<void>()> action);
    // Prepares a saved workflow's start page or app and may start it early with its guide (not
    // when it has no steps).
    void runSavedWorkflowEarly(const Workflow& workflow, double ready, bool busy);
    // The program itself kicks off a task with `note` as the user's message; numbers it
    // "ixo_early_N" and marks the current words as given to it.
    void startEarlyTask(const QString& note);
    // The tick's check: the user said more after the last task finished, or mid-sentence
    // after a kick-off; a new task carries on with the new words.
    void followUpIfNeeded();

    // Hands `url` to its default application at once, without waiting for it; logs and
    // answers false when that could not be done.
    static bool openAddress(LocalTools* tools, const QUrl& url);

private:
    // Waits for a preparation's work, then lets the task indicator go after a while.
    QCoro::Task<void> finishPreparation(QString title, std::function<QCoro::Task<void>()> action,
                                        quint64 forConversation, CancellationToken token);

    ConversationState& conv;
    const Transcript& spoken;
    LiveChannel& live;
    AppState& state;
    TaskCentre& centre;
    ConversationWorkflows* workflows;
    // Opens the apps and pages prepared ahead of time.
    std::shared_ptr<LocalTools> tools;
};

} // namespace ixo
