// The life of a delegated computer task: the voice model's hand-off, the backend model's events
// for each task, the follow-up request after every answered response, the hand-over of the
// model's words to the voice model, and the end of a task. Late events of a task that is over
// are still answered, so the backend never waits for an output that will not come.
#include "assistant/TaskCentre.h"
#include "assistant/Phrases.h"
#include "assistant/Transcript.h"
#include "knowledge/PlaceStore.h"
#include "knowledge/WorkflowStore.h"

#include "agent/ComputerController.h"
#include "agent/UserTakeover.h"
#include "assistant/AppState.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>
#include <exception>

namespace ixo {

namespace {

// The follow-up waits this long at most for a narration to make room, checking this often.
constexpr double narrationWaitSeconds = 6;
constexpr double narrationPollSeconds = 0.1;
// ... and this long at most for the user to finish the request of an early task.
constexpr double wordsWaitSeconds = 0.7;
constexpr double wordsPollSeconds = 0.05;
// A new response for a task that ended this recently is an echo of the old task.
constexpr double reviveEchoSeconds = 3;
// The backend is asked again this long after it reported missing call outputs.
constexpr double retrySeconds = 0.8;
// A narration still being said this much further on keeps the follow-up waiting.
constexpr double narrationRoomSeconds = 2;

const QString somethingNew = QStringLiteral("the user asked for something new");

// The texts of a message item's parts, joined with single spaces and trimmed; no longer than
// one piece of the transcript, however many parts there are.
QString messageText(const QJsonObject& item) {
    QString joined;
    const QJsonArray content = Json::array(item, QStringLiteral("content")).value_or(QJsonArray());
    for (const QJsonValue& part : content) {
        const auto text = Json::string(part.toObject(), QStringLiteral("text"));
        if (!text) continue;
        if (!joined.isEmpty()) joined += QLatin1Char(' ');
        joined += *text;
        if (joined.size() > Realtime::maxSpokenText * 4) break;
    }
    return Text::trimmed(Phrases::clip(joined, Realtime::maxSpokenText));
}

// Why a response failed, in order of preference.
QString failureReason(const QJsonObject& event) {
    const QJsonObject response =
        Json::object(event, QStringLiteral("response")).value_or(QJsonObject());
    const QJsonObject responseError =
        Json::object(response, QStringLiteral("error")).value_or(QJsonObject());
    if (const auto message = Json::string(responseError, QStringLiteral("message")))
        return *message;
    const QJsonObject ownError =
        Json::object(event, QStringLiteral("error")).value_or(QJsonObject());
    if (const auto message = Json::string(ownError, QStringLiteral("message"))) return *message;
    const QJsonObject details =
        Json::object(response, QStringLiteral("incomplete_details")).value_or(QJsonObject());
    if (const auto reason = Json::string(details, QStringLiteral("reason")))
        return QStringLiteral("stopped early (") + *reason + QStringLiteral(")");
    return QStringLiteral("unknown failure");
}

} // namespace

TaskCentre::TaskCentre(ConversationState& conversation, Transcript& spoken, LiveChannel& live,
                       AppState& state, ComputerCalls& calls, Outside outside, QObject* parent)
    : QObject(parent), conv(conversation), spoken(spoken), live(live), state(state), calls(calls),
      outside(std::move(outside)) {}

void TaskCentre::reset() {
    tasks.clear();
    finished.clear();
    finishedAt.clear();
    pendingNarration.reset();
    narrationEndsAt = Clock::distantPast();
    progressToldAt = QDateTime();
}

std::map<QString, std::shared_ptr<Delegation>> TaskCentre::takeAll() {
    return std::exchange(tasks, {});
}

std::shared_ptr<Delegation> TaskCentre::firstRunning() const {
    for (const auto& [id, task] : tasks)
        if (!task->cancelled()) return task;
    return nullptr;
}

void TaskCentre::resumeTakeover(const QString& reason) {
    if (outside.takeover) outside.takeover->resume(reason);
}

void TaskCentre::releaseIndicatorAfter(double seconds) {
    indicatorRelease.cancel();
    indicatorRelease = WorkItem::after(this, ixo::seconds(seconds), [this] {
        if (!firstRunning()) state.setTaskActive(false);
    });
}

void TaskCentre::answered(const std::shared_ptr<Delegation>& task) {
    --task->pending;
    tryContinue(task);
}

void TaskCentre::narrate(const QString& taskId, const QString& text) {
    pendingNarration = PendingNarration{text, taskId};
    sayNarrationIfClear();
}

// ---- Hand-off ---------------------------------------------------------------------------------

void TaskCentre::handOff(const Realtime::DelegationCreated& created) {
    const QString& id = created.id;
    live.send(Realtime::thinkingAppend(id, QString()));

    if (conv.repeatsInstant(spoken.lastUserWords())) {
        live.send(Realtime::thinkingAppend(
            id, QStringLiteral(
                    "Ixo already did this on the spot, so there's nothing more to do for it.")));
        Log::info(QStringLiteral("Hand-off ") + Phrases::shortId(id) +
                  QStringLiteral(" not started: Ixo already did it on the spot"));
        return;
    }

    for (auto& [taskId, task] : tasks) {
        if (task->cancelled()) continue;
        resumeTakeover(somethingNew);
        // The same hand-off twice must not close its own id twice at the end.
        if (task->liveID && *task->liveID != id) task->mergedIDs.append(*task->liveID);
        task->liveID = id;
        task->joined = true;
        Log::info(QStringLiteral("Hand-off ") + Phrases::shortId(id) +
                  QStringLiteral(" joins task ") + Phrases::shortId(taskId));
        return;
    }

    if (toClient) toClient(ClientStart{id, std::nullopt, false, id});
}

// ---- Hand-over to the backend ---------------------------------------------------------------

void TaskCentre::delegationCreated(const Realtime::DelegationCreated& handed) {
    const Realtime::DelegationCreated* created = &handed;
    const bool early = conv.earlyKickoffID && created->clientEventId == conv.earlyKickoffID;
    // The newest hand-off always wins. Collected first: a cancelled task's coroutines wake up
    // at once and may end it.
    std::vector<std::shared_ptr<Delegation>> superseded;
    for (auto& [id, task] : tasks) {
        if (task->cancelled() || id == created->id) continue;
        superseded.push_back(task);
        Log::info(QStringLiteral("Task ") + Phrases::shortId(id) +
                  QStringLiteral(" superseded by ") + Phrases::shortId(created->id));
    }
    for (const auto& task : superseded)
        task->cancel();
    const auto task = start(created->id);
    if (!task) {
        Log::info(QStringLiteral("Hand-off ") + Phrases::shortId(created->id) +
                  QStringLiteral(" ignored: that task is already over"));
        return;
    }
    conv.nothingRunningSince.reset();
    conv.covered = spoken.words();
    conv.kickoffSentAt.reset();
    conv.instantHandledThisUtterance = true;
    QString label;
    if (early) {
        takeUpKickoff(*task, conv.covered);
        label = QStringLiteral("early, mid-sentence");
    } else {
        label = QStringLiteral("by GPT-Live");
        // The hand-off repeats what an instant action has just done on the spot.
        if (conv.repeatsInstant(spoken.lastUserWords())) {
            task->cancel();
            Log::info(QStringLiteral("Task ") + Phrases::shortId(created->id) +
                      QStringLiteral(" stopped before acting: Ixo already did it on the spot"));
        }
    }
    Log::info(QStringLiteral("Task ") + Phrases::shortId(created->id) +
                  QStringLiteral(" started (") + label + QStringLiteral("): "),
              Log::Private(spoken.utterance().trimmed()));
}

void TaskCentre::takeUpKickoff(Delegation& task, const QString& words) {
    task.early = true;
    task.sentUtterance = words;
    task.heardEnd = !state.userSpeaking();
    task.workflowID = std::exchange(conv.earlyWorkflowID, std::nullopt);
}

std::shared_ptr<Delegation> TaskCentre::start(const QString& id) {
    if (finished.contains(id)) return nullptr;
    auto& slot = tasks[id];
    if (slot) return slot;
    slot = std::make_shared<Delegation>(id, conv.scope.token());
    slot->trail = std::make_shared<PageTrail>(
        PageTrail::frontPageOf(outside.accessibility, outside.unreadableBrowsers));
    slot->liveID = id;
    const QDateTime now = Clock::now();
    conv.lastTaskBeganAt = now;
    indicatorRelease.cancel();
    resumeTakeover(QStringLiteral("the user asked for something new"));
    state.setTaskActive(true);
    conv.lastActivity = now;
    return slot;
}

// ---- Backend events ---------------------------------------------------------------------------

void TaskCentre::handleBackend(const QJsonObject& event, const QString& delegationId) {
    const QString type = Json::string(event, QStringLiteral("type")).value_or(QString());
    const std::optional<QJsonObject> item = Json::object(event, QStringLiteral("item"));

    std::shared_ptr<Delegation> task;
    if (const auto listed = tasks.find(delegationId); listed != tasks.end()) task = listed->second;
    if (!task) task = start(delegationId);
    if (!task) task = revive(delegationId, type);

    if (!task) {
        // The task is over: answer what would keep the backend waiting, note the rest.
        if (type == QLatin1String("response.output_item.done") && item) {
            calls.answerWithoutRunning(*item, delegationId);
        } else if (type == QLatin1String("response.created") ||
                   type == QLatin1String("response.failed") ||
                   type == QLatin1String("response.incomplete") || type == QLatin1String("error")) {
            QString line = QStringLiteral("Task ") + Phrases::shortId(delegationId) +
                           QStringLiteral(" is over: ignored its ") + type;
            if (type != QLatin1String("response.created"))
                line += Log::line(QStringLiteral(" ("), Log::Private(Phrases::brief(event, 300)),
                                  QStringLiteral(")"));
            Log::info(line);
        }
        return;
    }

    const QDateTime now = Clock::now();
    conv.lastActivity = now;
    task->lastEventAt = now;

    if (type == QLatin1String("response.created")) {
        task->awaitingResponse = false;
        task->callsThisResponse = 0;
        task->lookingAgain = false;
        task->continued = false;
        task->said.reset();
        task->saidPassedOn = false;
        return;
    }

    if (type == QLatin1String("response.output_item.done")) {
        if (!item) return;
        const QString kind = Json::string(*item, QStringLiteral("type")).value_or(QString());
        if (kind == QLatin1String("computer_call") || kind == QLatin1String("function_call")) {
            ++task->callsThisResponse;
            ++task->pending;
            ++task->turns;
            const double modelSeconds = double(task->requestedAt.msecsTo(now)) / 1000.0;
            // Each call runs on its own; the screen gate puts the computer calls in a row.
            if (kind == QLatin1String("computer_call"))
                calls.runComputerCall(*item, task, modelSeconds);
            else
                calls.runFunctionCall(*item, task, modelSeconds);
        } else if (kind == QLatin1String("message")) {
            const QString text = messageText(*item);
            if (text.isEmpty()) return;
            task->result = text;
            task->said = text;
            spoken.addLine(QStringLiteral("result"), text, now);
        }
        return;
    }

    if (type == QLatin1String("response.completed")) {
        const QJsonObject response =
            Json::object(event, QStringLiteral("response")).value_or(QJsonObject());
        if (const auto tier = Json::string(response, QStringLiteral("service_tier")))
            task->tier = *tier;
        if (task->said) {
            Log::info(task->callsThisResponse >= 1 ? QStringLiteral("Narration: ")
                                                   : QStringLiteral("Result: "),
                      Log::Private(*task->said));
            if (task->callsThisResponse > 0) narrate(task);
        }
        if (task->callsThisResponse != 0 || task->pending != 0)
            tryContinue(task);
        else
            finish(task); // a response without calls is the task's answer
        return;
    }

    if (type == QLatin1String("response.failed") || type == QLatin1String("response.incomplete") ||
        type == QLatin1String("error")) {
        const QString reason = failureReason(event);
        if (task->said) Log::info(QStringLiteral("Result: "), Log::Private(*task->said));
        Log::error(QStringLiteral("Task ") + Phrases::shortId(task->id) + QStringLiteral(" ") +
                       type + QStringLiteral(": "),
                   Log::Private(reason));
        finish(task);
    }
}

std::shared_ptr<Delegation> TaskCentre::revive(const QString& id, const QString& type) {
    if (type != QLatin1String("response.created")) return nullptr;
    const auto ended = finishedAt.find(id);
    if (ended == finishedAt.end()) return nullptr;
    const QDateTime endedAt = ended->second;
    // An early kick-off sent after the task ended: the program asked for this new work.
    const bool byIxo = conv.lastKickoffAt > endedAt;
    if (!byIxo && secondsSince(endedAt) <= reviveEchoSeconds)
        return nullptr; // a late echo of the old task

    finished.remove(id);
    finishedAt.erase(ended);
    auto task = start(id);
    if (!task) return nullptr;
    conv.nothingRunningSince.reset();
    const QString words = spoken.words();
    QString label;
    if (byIxo) {
        conv.kickoffSentAt.reset();
        takeUpKickoff(*task, words);
        label = QStringLiteral("started by Ixo");
    } else {
        label = QStringLiteral("handed over by GPT-Live");
    }
    conv.covered = words;
    Log::info(QStringLiteral("Task ") + Phrases::shortId(id) +
                  QStringLiteral(" takes up new work where the stopped task left off (") + label +
                  QStringLiteral("): "),
              Log::Private(conv.covered));
    return task;
}

void TaskCentre::retryAfterOutputs() {
    const quint64 asked = conv.number;
    WorkItem::after(this, ixo::seconds(retrySeconds), [this, asked] {
        if (!live.isLive() || asked != conv.number) return;
        const bool waiting =
            conv.kickoffSentAt.has_value() ||
            std::any_of(tasks.begin(), tasks.end(), [](const auto& entry) {
                return !entry.second->cancelled() && entry.second->awaitingResponse;
            });
        if (!waiting) return;
        Log::info(QStringLiteral("Asking the backend again now that every call has its answer"));
        live.send(Realtime::responseCreate());
    });
}

// ---- Follow-up --------------------------------------------------------------------------------

void TaskCentre::tryContinue(const std::shared_ptr<Delegation>& task) {
    // Calls still running, a response without calls, or the follow-up already went.
    if (task->pending != 0 || task->callsThisResponse < 1 || task->continued) return;
    task->continued = true;
    if (task->cancelled() || conv.ending) {
        finish(task);
        return;
    }
    narrate(task);
    if (task->narrating && narrationBusy()) {
        continueWhenClear(task, true);
        return;
    }
    if (task->early && stillRequesting(*task)) {
        continueWhenClear(task, false);
        return;
    }
    sendContinuation(task);
}

QCoro::Task<void> TaskCentre::continueWhenClear(std::shared_ptr<Delegation> task,
                                                bool forNarration) {
    QPointer<TaskCentre> self(this);
    const quint64 waitingIn = conv.number;
    const double limit = forNarration ? narrationWaitSeconds : wordsWaitSeconds;
    const Clock::Duration poll =
        ixo::seconds(forNarration ? narrationPollSeconds : wordsPollSeconds);
    const QDateTime until = Clock::now().addMSecs(qint64(limit * 1000));
    while (Clock::now() < until) {
        const bool waiting = forNarration ? narrationBusy() : stillRequesting(*task);
        if (!waiting || task->cancelled() || conv.ending || waitingIn != conv.number) break;
        const bool slept = co_await sleepFor(poll, task->token);
        if (!self) co_return;
        if (!slept) break;
    }
    if (!self) co_return;
    if (task->cancelled() || conv.ending || waitingIn != conv.number)
        finish(task);
    else
        sendContinuation(task);
}

void TaskCentre::sendContinuation(const std::shared_ptr<Delegation>& task) {
    // The backend answers the request with everything sent before it, so the order matters.
    if (task->takeoverNote)
        live.send(Realtime::userMessage(*std::exchange(task->takeoverNote, std::nullopt)));
    if (task->early) sendTranscriptUpdate(task);
    live.send(Realtime::responseCreate());
    const QDateTime now = Clock::now();
    task->requestedAt = now;
    task->lastEventAt = now;
    task->awaitingResponse = true;
}

bool TaskCentre::stillRequesting(const Delegation& task) const {
    return state.userSpeaking() && !task.inAside && spoken.words().startsWith(task.sentUtterance);
}

bool TaskCentre::narrationBusy() const {
    return pendingNarration.has_value() || secondsSince(narrationEndsAt) < -narrationRoomSeconds;
}

void TaskCentre::narrate(const std::shared_ptr<Delegation>& task) {
    if (!task->said || task->saidPassedOn || task->cancelled()) return;
    task->saidPassedOn = true;
    task->narrating = true;
    pendingNarration = PendingNarration{*task->said, task->id};
    sayNarrationIfClear();
}

// ---- The end of a task ------------------------------------------------------------------------

void TaskCentre::finish(std::shared_ptr<Delegation> task) {
    // A task ends once: a record already taken off (stopped, or the conversation ended) has
    // been accounted for, and a later record under the same id is not this one's to end.
    const auto listed = tasks.find(task->id);
    if (listed == tasks.end() || listed->second != task) return;
    tasks.erase(listed);
    const QDateTime now = Clock::now();
    finished.insert(task->id);
    finishedAt[task->id] = now;

    if (task->cancelled()) {
        if (tasks.empty()) conv.nothingRunningSince = now;
    } else {
        if (task->workflowID && outside.workflows)
            recordWorkflowRun(*task->workflowID, task->result);
        if (outside.places) outside.places->record(*task->trail, request(*task), task->result, now);
        QString line = QStringLiteral("\u23F1 task ") + Phrases::shortId(task->id) +
                       QStringLiteral(" done in ") + Phrases::seconds(task->startedAt) +
                       QStringLiteral(" over ") + QString::number(task->turns) +
                       QStringLiteral(" turns");
        if (task->startedAt < spoken.lastUserWords())
            line += QStringLiteral(" \u00B7 ") + Phrases::seconds(spoken.lastUserWords()) +
                    QStringLiteral(" after the last words");
        if (task->tier) line += QStringLiteral(" \u00B7 ") + *task->tier + QStringLiteral(" tier");
        Log::info(line);
    }

    // Superseded tasks stay listed until their late events are answered, but nothing runs.
    if (!firstRunning()) {
        state.setTaskActive(false);
        conv.lastActivity = now;
    }
}

QCoro::Task<void> TaskCentre::recordWorkflowRun(QString id, std::optional<QString> result) {
    QPointer<TaskCentre> self(this);
    QString name;
    for (const Workflow& saved : outside.workflows->workflows())
        if (saved.id == id) name = saved.name;
    QCoro::Task<FileIO::WriteResult> recording = outside.workflows->recordRun(id, result);
    const FileIO::WriteResult written = co_await std::move(recording);
    // The store logged the failure; the model hears it, as it does a fact not remembered.
    if (written || !self) co_return;
    const QString which = name.isEmpty() ? QStringLiteral("the saved workflow")
                                         : QStringLiteral("the workflow ") + Text::quoted(name);
    self->live.send(Realtime::thinkingAppend(
        std::nullopt, QStringLiteral("Ixo couldn't record this run of ") + which +
                          QStringLiteral(": its file could not be written (") + written.reason +
                          QStringLiteral("). Tell the user in one short sentence.")));
}

void TaskCentre::cancel(const std::shared_ptr<Delegation>& task, const QString& note) {
    // The note goes first: the task's waits end at once when its token is cancelled.
    live.send(Realtime::thinkingAppend(task->liveID, note));
    task->cancel();
    finish(task);
}

QString TaskCentre::request(const Delegation& task) const {
    if (!task.sentUtterance.isEmpty()) return task.sentUtterance;
    return spoken.userWordsOf(task.startedAt).join(QLatin1Char(' '));
}

} // namespace ixo
