// Carrying out the backend computer model's calls: bursts of screen actions answered with a
// fresh screenshot, the function tools of the conversation, and the screenshots of a task.
#include "assistant/ComputerCalls.h"

#include "accessibility/AX.h"
#include "agent/ActionText.h"
#include "agent/AnswerBudget.h"
#include "agent/ComputerController.h"
#include "agent/LocalTools.h"
#include "agent/UserTakeover.h"
#include "assistant/AppState.h"
#include "assistant/ParallelRunner.h"
#include "assistant/Phrases.h"
#include "assistant/Transcript.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "knowledge/ConversationWorkflows.h"
#include "settings/Permissions.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>

#include <algorithm>
#include <exception>

namespace ixo {

namespace {

const QString typeKey = QStringLiteral("type");
// How a screenshot answer is named in the transport's log.
const QString screenshotEvent = QStringLiteral("response.item.create");

// How long a screenshot of a task may take before the task gives up on it.
constexpr Clock::Duration captureLimit = ixo::seconds(ComputerCalls::captureLimitSeconds);
// The pause after every action of a burst, failed or not.
constexpr Clock::Duration afterAction = std::chrono::milliseconds(40);
// The computer model's "wait": at least this long, then until the screen is still.
constexpr double pageWaitLeast = 0.3;
constexpr double pageWaitMost = 1.0;
// The budget of one accessibility search for press_element.
constexpr double pressSearchSeconds = 0.8;
// A browser that has just been asked to build its page tree gets this long first.
constexpr Clock::Duration webTreeWait = ixo::seconds(0.4);
// The pause after pressing a control, for the application to react.
constexpr Clock::Duration afterPress = ixo::seconds(0.25);

// Written out exactly so: the model has seen this text for a superseded task all along.
const QString skippedText =
    QStringLiteral(R"({"ok":false,"error":"Skipped: superseded by a newer request"})");

QString typeOf(const QJsonObject& action) {
    return action.value(typeKey).toString();
}

bool looksOnly(const QJsonObject& action) {
    const QString type = typeOf(action);
    return type == QLatin1String("screenshot") || type == QLatin1String("wait");
}

// A tool's success: its fields with "ok": true.
QString toolResult(QJsonObject fields) {
    fields.insert(QStringLiteral("ok"), true);
    return QString::fromUtf8(Json::compact(fields));
}

// A tool's failure, as the model reads it.
QString toolError(const QString& message) {
    return QString::fromUtf8(Json::compact(
        QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), message}}));
}

// The actions of a computer call: "actions", or its single "action" when that list is
// missing or empty.
QList<QJsonObject> actionsOf(const QJsonObject& item) {
    QList<QJsonObject> actions;
    const QJsonArray list = item.value(QStringLiteral("actions")).toArray();
    for (const QJsonValue& action : list)
        actions.append(action.toObject());
    if (actions.isEmpty() && item.value(QStringLiteral("action")).isObject())
        actions.append(item.value(QStringLiteral("action")).toObject());
    return actions;
}

// A function call's arguments: a JSON object in a text; anything else is no arguments.
QJsonObject argumentsOf(const QJsonObject& item) {
    const QJsonValue value = item.value(QStringLiteral("arguments"));
    if (value.isObject()) return value.toObject();
    if (!value.isString()) return {};
    return Json::parseObject(value.toString().toUtf8()).value_or(QJsonObject());
}

// A text argument trimmed of white space; none when missing, not a text or empty.
std::optional<QString> trimmedArgument(const QJsonObject& args, const QString& key) {
    const QJsonValue value = args.value(key);
    if (!value.isString()) return std::nullopt;
    const QString text = Text::trimmed(value.toString());
    if (text.isEmpty()) return std::nullopt;
    return text;
}

std::optional<QPointF> centreOf(const AXInfo& info) {
    if (!info.x || !info.y || !info.width || !info.height) return std::nullopt;
    return QPointF(*info.x + *info.width / 2, *info.y + *info.height / 2);
}

QByteArray makeBlankScreenshot() {
    // Zeroed, so the placeholder is plain black rather than whatever memory held.
    QImage image(16, 16, QImage::Format_RGB888);
    if (image.isNull()) return {};
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPEG")) return {};
    return bytes.toBase64();
}

} // namespace

ComputerCalls::ComputerCalls(ConversationState& conversation, const Transcript& spoken,
                             LiveChannel& live, const AppState& state,
                             std::unique_ptr<ComputerController> controller, Desktop desktop,
                             CallReports& reports, QObject* parent)
    : QObject(parent), conv(conversation), spoken(spoken), live(live), state(state),
      desktop(desktop), reports(reports), actionGate(desktop.takeover),
      screenActions(std::move(controller)) {
    // The last task is over: whatever it held goes back up.
    connect(&state, &AppState::taskActiveChanged, this, [this] {
        if (!this->state.taskActive()) releaseHeldInput();
    });
}

ComputerCalls::~ComputerCalls() = default;

void ComputerCalls::releaseHeldInput() {
    releaseOnStop.reset();
    holder.reset();
    screenActions->releaseAll();
}

void ComputerCalls::holdFor(const std::shared_ptr<Delegation>& task) {
    if (holder.lock() == task) return;
    holder = task;
    // A stop, the task's failure and the end of the conversation all cancel its token.
    releaseOnStop = task->token.onCancel([this] { releaseHeldInput(); });
}

// ---- Computer calls --------------------------------------------------------------------------

QCoro::Task<void> ComputerCalls::runComputerCall(QJsonObject item, std::shared_ptr<Delegation> task,
                                                 double modelSeconds) {
    QPointer<ComputerCalls> self(this);
    const quint64 mine = conv.number;
    const QString callId = item.value(QStringLiteral("call_id")).toString();
    QList<QJsonObject> actions = actionsOf(item);
    const QJsonArray checks = item.value(QStringLiteral("pending_safety_checks")).toArray();
    // A call carries out a bounded number of actions, as an answer does calls; the model
    // hears what became of the rest with the next follow-up.
    std::optional<QString> cutNote;
    if (actions.size() > AgentCall::maxActions) {
        Log::info(QStringLiteral("Task ") + Phrases::shortId(task->id) +
                  QStringLiteral(": a computer call asked for %1 actions; the first %2 are done")
                      .arg(actions.size())
                      .arg(AgentCall::maxActions));
        cutNote = cutActionsNote(actions.size());
        actions = actions.mid(0, AgentCall::maxActions);
    }
    // Actions of a type no controller knows fail one by one; the log names them once.
    if (const std::optional<QString> unknown = AnswerBudget::unknownLine(actions))
        Log::error(QStringLiteral("Task ") + Phrases::shortId(task->id) + QStringLiteral(": ") +
                   *unknown);

    // A safety question of the model is the user's to answer before anything happens.
    if (!checks.isEmpty() && !task->cancelled()) {
        Realtime::ComputerCall call;
        call.pendingSafetyChecks = checks;
        const QString joined = call.safetyMessages().join(QLatin1Char(' '));
        live.send(Realtime::thinkingAppend(
            std::nullopt, QStringLiteral("Safety check paused the task: ") + joined +
                              QStringLiteral(" The user is being asked to approve on screen.")));
        const QString question =
            joined.isEmpty() ? QStringLiteral("This step needs your approval.") : joined;
        bool approved = false;
        if (confirm) {
            // A task superseded or stopped meanwhile takes its question down with it.
            QCoro::Task<bool> asking = confirm(question, task->token);
            approved = co_await asking;
            if (!self) co_return;
        }
        // Whatever the answer, a task that is over carries nothing out (below), and nothing is
        // acknowledged for it.
        if (!approved && !task->cancelled()) {
            reports.cancel(
                task,
                QStringLiteral("The user declined the safety check, so the task was stopped."));
            answerWithoutRunning(item, task->id);
            co_return;
        }
    }

    const bool allowed = co_await mayAct(actions, task);
    if (!self) co_return;
    if (!allowed) {
        answerWithoutRunning(item, task->id);
        co_return;
    }

    // A task stopped while it waits for the screen gives up its place in the queue at once.
    SerialGate::Hold hold = co_await actionGate.acquire(task->token);
    if (!self) co_return;

    UserTakeover* takeover = desktop.takeover;
    // A task that gave up its place in the queue does not act.
    if (takeover && hold) takeover->taskActing();
    // What the model saw: input of the user's after it makes the rest of the burst stale.
    const QDateTime seen = screenActions->lookedAt();
    const double burstStart = Clock::monotonicSeconds();

    // Until performed, every action is one not done.
    QList<QJsonObject> skipped = actions;
    if (hold && !task->cancelled()) {
        QStringList failures;
        const QList<QJsonObject> left =
            co_await performActions(actions, task, mine, seen, failures);
        if (!self) co_return;
        skipped = left;
        // Logged as they happen; the model sees what happened on the next screenshot.
    }
    const QList<QJsonObject> done = actions.mid(0, actions.size() - skipped.size());

    const double settle = task->cancelled() ? 0 : ComputerController::settleDelay(actions);
    if (settle > 0) {
        co_await sleepFor(ixo::seconds(settle), task->token);
        if (!self) co_return;
    }
    const double settledAt = Clock::monotonicSeconds();
    if (conv.ending || mine != conv.number) {
        hold.release();
        co_return;
    }

    const std::optional<ScreenFrame> frame =
        co_await screen(ComputerController::defaultWidth, task);
    if (!self) co_return;
    if (!frame) {
        answerWithoutRunning(item, task->id);
        hold.release();
        co_return;
    }

    // A safety check is acknowledged only for a step that was carried out, at least in part.
    live.sendText(Realtime::computerCallOutputText(callId, frame->jpegBase64,
                                                   done.isEmpty() ? QJsonArray() : checks),
                  screenshotEvent);
    // Stopped before its first action: nothing of it is told as done.
    if (done.isEmpty() && !actions.isEmpty() && task->cancelled()) {
        Log::info(QStringLiteral("Task ") + Phrases::shortId(task->id) +
                  QStringLiteral(" is over: answered its computer call without running it"));
        reports.answered(task);
        hold.release();
        co_return;
    }

    if (!skipped.isEmpty() && !task->cancelled() && !task->lookingAgain) {
        task->lookingAgain = true;
        task->takeoverNote = UserTakeover::note(skipped);
        Log::info(QStringLiteral("Task ") + Phrases::shortId(task->id) +
                  QStringLiteral(" looks again: the user stepped in before ") +
                  QString::number(skipped.size()) + QStringLiteral(" of its actions"));
    }
    if (cutNote && !task->cancelled())
        task->takeoverNote =
            task->takeoverNote ? *task->takeoverNote + QLatin1Char(' ') + *cutNote : *cutNote;

    if (desktop.workflows && desktop.workflows->isRecording())
        desktop.workflows->noteIxoScreen(frame->jpegBase64);

    if (!task->cancelled()) Phrases::noteProgress(*task, ActionText::progressText(done));

    // Only what was carried out.
    QStringList labels;
    for (const QJsonObject& action : done)
        labels.append(ActionText::logLabel(action));
    const double acted = std::max(0.0, settledAt - burstStart - settle);
    Log::info(Log::timingMark + QStringLiteral(" ") + Phrases::shortId(task->id) +
              QStringLiteral(" turn ") + QString::number(task->turns) +
              QString::asprintf(" \u00B7 model %.2fs \u00B7 act %.2fs \u00B7 settle %.2fs "
                                "\u00B7 shot %.2fs (%lld KB) \u00B7 ",
                                modelSeconds, acted, settle, frame->captureSeconds,
                                static_cast<long long>(frame->jpegBytes / 1024)) +
              labels.join(QStringLiteral(", ")));

    reports.answered(task);
    hold.release();
}

QCoro::Task<QList<QJsonObject>> ComputerCalls::performActions(QList<QJsonObject> actions,
                                                              std::shared_ptr<Delegation> task,
                                                              quint64 mine, QDateTime seen,
                                                              QStringList& failures) {
    QPointer<ComputerCalls> self(this);
    UserTakeover* takeover = desktop.takeover;
    QList<QJsonObject> skipped;
    // Keys or buttons another task left held are not this task's to act with.
    if (screenActions->holdsInput() && holder.lock() != task) releaseHeldInput();
    ++conv.actionsInFlight;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (takeover) co_await takeover->waitWhilePaused();
        if (!self) co_return skipped;
        if (task->cancelled() || conv.ending || mine != conv.number) {
            skipped = actions.mid(i);
            break;
        }
        const bool changed = takeover && takeover->changedSince(seen);
        if (task->lookingAgain || changed) {
            skipped = actions.mid(i);
            break;
        }
        const QJsonObject action = actions[i];
        if (typeOf(action) == QLatin1String("wait")) {
            co_await waitForPage(task);
            if (!self) co_return skipped;
            continue;
        }
        if (desktop.workflows && desktop.workflows->isRecording()) noteForRecording(action);
        std::optional<QString> failure;
        std::optional<QString> logged;
        try {
            const CancellationToken token = task->token;
            co_await screenActions->perform(action, token);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
            // Unknown actions are logged once for the whole answer or call, not one by one.
            if (!ComputerError::unsupportedAction(error)) logged = ComputerError::forLog(error);
        }
        if (!self) co_return skipped;
        if (failure) {
            if (logged) Log::error(QStringLiteral("Action failed: ") + *logged);
            failures.append(ActionText::describe(action) + QStringLiteral(" (") + *failure +
                            QStringLiteral(")"));
        }
        // The pause gives the desktop time to take in the events; a screenshot posts none.
        if (looksOnly(action)) continue;
        co_await sleepFor(afterAction, task->token);
        if (!self) co_return skipped;
    }
    --conv.actionsInFlight;
    // What the burst holds stays held for the task's next call, until the task ends.
    if (task->cancelled() || conv.ending || mine != conv.number)
        releaseHeldInput();
    else if (screenActions->holdsInput())
        holdFor(task);
    co_return skipped;
}

QCoro::Task<bool> ComputerCalls::mayAct(QList<QJsonObject> actions,
                                        std::shared_ptr<Delegation> task) {
    // Clicking and typing need the desktop's accessibility grant; looking and waiting do not.
    const bool acts = std::any_of(actions.begin(), actions.end(),
                                  [](const QJsonObject& a) { return !looksOnly(a); });
    if (!acts || task->cancelled() || !desktop.permissions) co_return true;
    QPointer<ComputerCalls> self(this);
    Permissions* permissions = desktop.permissions;
    const bool canControl = co_await permissions->canControl();
    if (!self || canControl) co_return true;
    const QString summary = co_await permissions->summary();
    if (!self) co_return false;
    Log::error(QStringLiteral("Can't click or type: the desktop hasn't given this copy of "
                              "Ixo Accessibility (") +
               summary + QStringLiteral(")"));
    reports.cancel(
        task, QStringLiteral(
                  "Ixo can't click or type: the desktop hasn't given this copy of Ixo "
                  "Accessibility, and "
                  "Ixo has opened its Permissions settings. Tell the user in one or two short "
                  "sentences "
                  "to turn on assistive technologies in the desktop's Accessibility settings."));
    if (needsSetup) needsSetup(SetupNeed::permissions);
    co_return false;
}

QCoro::Task<ComputerAgent::Burst> ComputerCalls::actOnScreen(QList<QJsonObject> actions, bool look,
                                                             double width,
                                                             std::shared_ptr<Delegation> task) {
    using Burst = ComputerAgent::Burst;
    QPointer<ComputerCalls> self(this);
    const quint64 mine = conv.number;
    const bool allowed = co_await mayAct(actions, task);
    if (!self || !allowed) co_return Burst::halt();

    // The gate is held from before the first action until the screenshot is taken.
    SerialGate::Hold hold = co_await actionGate.acquire(task->token);
    if (!self || !hold || task->cancelled() || conv.ending || mine != conv.number)
        co_return Burst::halt();

    UserTakeover* takeover = desktop.takeover;
    if (takeover) takeover->taskActing();
    const QDateTime seen = screenActions->lookedAt();
    const double burstStart = Clock::monotonicSeconds();
    QStringList failures;
    const QList<QJsonObject> skipped = co_await performActions(actions, task, mine, seen, failures);
    if (!self) co_return Burst::halt();

    const double settle = task->cancelled() ? 0 : ComputerController::settleDelay(actions);
    if (settle > 0) {
        co_await sleepFor(ixo::seconds(settle), task->token);
        if (!self) co_return Burst::halt();
    }
    const double elapsed = Clock::monotonicSeconds() - burstStart;
    if (task->cancelled() || conv.ending || mine != conv.number) co_return Burst::halt();

    Phrases::noteProgress(
        *task, ActionText::progressText(actions.mid(0, actions.size() - skipped.size())));
    const std::optional<QString> problem =
        failures.isEmpty() ? std::nullopt
                           : std::optional<QString>(QStringLiteral("Ixo couldn't do: ") +
                                                    failures.join(QStringLiteral("; ")));
    if (!look && skipped.isEmpty()) co_return Burst::done(std::nullopt, problem);

    const std::optional<ScreenFrame> frame = co_await screen(width, task);
    if (!self || !frame) co_return Burst::halt();
    if (desktop.workflows && desktop.workflows->isRecording())
        desktop.workflows->noteIxoScreen(frame->jpegBase64);
    Log::info(Log::timingMark + QStringLiteral(" ") + Phrases::shortId(task->id) +
              QString::asprintf(" act %.2fs \u00B7 settle %.2fs \u00B7 shot %.2fs (%lld KB)",
                                std::max(0.0, elapsed - settle), settle, frame->captureSeconds,
                                static_cast<long long>(frame->jpegBytes / 1024)));
    if (skipped.isEmpty()) co_return Burst::done(frame, problem);
    Log::info(QStringLiteral("Task ") + Phrases::shortId(task->id) +
              QStringLiteral(" looks again: the user stepped in before ") +
              QString::number(skipped.size()) + QStringLiteral(" of its actions"));
    QString note = UserTakeover::note(skipped);
    if (problem) note += QLatin1Char(' ') + *problem;
    co_return Burst::lookedAgain(*frame, note);
}

QCoro::Task<void> ComputerCalls::waitForPage(std::shared_ptr<Delegation> task) {
    QPointer<ComputerCalls> self(this);
    std::weak_ptr<Delegation> weak = task;
    // An early task's wait ends as soon as the user's newer words can go to it.
    std::function<bool()> until = [self, weak] {
        const auto d = weak.lock();
        if (!self || !d || !d->early || self->state.userSpeaking()) return false;
        return self->spoken.words() != d->sentUtterance || !d->heardEnd;
    };
    const CancellationToken token = task->token;
    co_await screenActions->settle(pageWaitLeast, pageWaitMost, until, token);
}

// ---- Function calls --------------------------------------------------------------------------

QCoro::Task<void> ComputerCalls::runFunctionCall(QJsonObject item, std::shared_ptr<Delegation> task,
                                                 double modelSeconds) {
    QPointer<ComputerCalls> self(this);
    const quint64 mine = conv.number;
    const QString callId = item.value(QStringLiteral("call_id")).toString();
    const QString name = item.value(QStringLiteral("name")).toString();
    const QJsonObject args = argumentsOf(item);

    const double started = Clock::monotonicSeconds();
    const QString result = co_await runTool(name, args, task);
    if (!self) co_return;
    const double toolSeconds = Clock::monotonicSeconds() - started;
    if (conv.ending || mine != conv.number) co_return;

    live.send(Realtime::functionCallOutput(callId, result));
    Log::info(Log::timingMark + QStringLiteral(" ") + Phrases::shortId(task->id) +
                  QStringLiteral(" turn ") + QString::number(task->turns) +
                  QString::asprintf(" \u00B7 model %.2fs \u00B7 ", modelSeconds) +
                  LocalTools::nameForLog(name) + QString::asprintf(" %.2fs \u2192 ", toolSeconds),
              Log::Private(Text::prefix(result, 200)));
    if (!task->cancelled())
        Phrases::noteProgress(*task, ActionText::progressText(name, args, result));

    reports.answered(task);
}

// ---- Screenshots -----------------------------------------------------------------------------

QCoro::Task<std::optional<ScreenFrame>> ComputerCalls::screen(double width,
                                                              std::shared_ptr<Delegation> task) {
    QPointer<ComputerCalls> self(this);
    ComputerController* controller = screenActions.get();
    std::function<QCoro::Task<ScreenFrame>(CancellationToken)> capturing =
        [controller, width](CancellationToken) { return controller->capture(width); };

    bool timedOut = false;
    QString failure;
    // The conversation's token, not the task's: the screenshot is the answer the backend
    // waits for, also for a task stopped meanwhile.
    const CancellationToken token = conv.scope.token();
    try {
        ScreenFrame frame = co_await withTimeout<ScreenFrame>(captureLimit, capturing, token);
        if (!self) co_return std::nullopt;
        task->trail->sample();
        lastFrame = frame;
        co_return frame;
    } catch (const CaptureTimeout&) {
        // The end of the conversation cancels the wait: nothing failed, and nobody is left to
        // answer.
        if (token.isCancelled()) {
            Log::info(QStringLiteral("Screenshot cancelled: the conversation ended"));
            co_return std::nullopt;
        }
        timedOut = true;
        failure = CaptureTimeout::message();
    } catch (const ComputerError& error) {
        failure = error.text();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self) co_return std::nullopt;

    QString summary = QStringLiteral("no permission checks");
    bool screenRecording = true;
    if (Permissions* permissions = desktop.permissions) {
        // Reading the summary refreshes the grants, so the note below reads them fresh.
        summary = co_await permissions->summary();
        if (!self) co_return std::nullopt;
        screenRecording = permissions->screenRecording();
    }
    Log::error(QStringLiteral("Screenshot failed: ") + failure + QStringLiteral(" (") + summary +
               QStringLiteral(")"));

    QString note;
    if (timedOut)
        note = QStringLiteral(
            "Ixo couldn't see the screen: the screenshot never arrived, which happens while the "
            "desktop is asking whether Ixo may record the screen. Tell the user to look for that "
            "message and allow it.");
    else if (screenRecording)
        note = QStringLiteral("Couldn't capture the screen: ") + failure +
               QStringLiteral(". Tell the user.");
    else
        note = QStringLiteral("Ixo needs Screen Recording permission to see the screen, and has "
                              "opened its Permissions "
                              "settings. Tell the user to switch Ixo on under Screen Recording, "
                              "or, if it already looks "
                              "on, to press Reset there.");
    reports.cancel(task, note);
    if (!screenRecording && needsSetup) needsSetup(SetupNeed::permissions);
    co_return std::nullopt;
}

const QByteArray& ComputerCalls::blankScreenshot() {
    static const QByteArray blank = makeBlankScreenshot();
    return blank;
}

// ---- The conversation's tools ----------------------------------------------------------------

QCoro::Task<QString> ComputerCalls::runTool(QString name, QJsonObject args,
                                            std::shared_ptr<Delegation> task) {
    if (task->cancelled()) co_return skippedText;
    if (name == QLatin1String("run_parallel")) {
        // The parallel runner takes the screen gate itself, agent by agent.
        const QString result = co_await runParallel(args, task);
        co_return result;
    }

    QPointer<ComputerCalls> self(this);
    const CancellationToken token = task->token;
    SerialGate::Hold hold = co_await actionGate.acquire(token);
    if (!self) co_return skippedText;
    // A task stopped while it waited for the gate gave its place up.
    if (!hold || task->cancelled()) co_return skippedText;
    ++conv.actionsInFlight;

    QString result;
    if (name == QLatin1String("press_element")) {
        result = co_await pressElement(args, token);
    } else {
        std::optional<QString> handled;
        if (ConversationWorkflows* workflows = desktop.workflows)
            handled = co_await workflows->handle(name, args);
        if (!self) co_return skippedText;
        if (handled) {
            if (name == QLatin1String("get_workflow")) {
                // The run is counted against this workflow when the task finishes.
                const auto workflow = Json::parseObject(handled->toUtf8());
                if (workflow)
                    if (const auto id = Json::string(*workflow, QStringLiteral("id")))
                        task->workflowID = *id;
            }
            result = *handled;
        } else {
            MemoryStore* memory = desktop.memory;
            std::shared_ptr<LocalTools> tools = desktop.localTools;
            result = co_await tools->run(name, args, memory);
            if (!self) co_return result;
            if (desktop.workflows && desktop.workflows->isRecording())
                noteToolForRecording(name, args);
        }
    }
    if (!self) co_return result;
    --conv.actionsInFlight;
    hold.release();
    co_return result;
}

QCoro::Task<QString> ComputerCalls::pressElement(QJsonObject args, CancellationToken token) {
    QPointer<ComputerCalls> self(this);
    const QJsonValue labelValue = args.value(QStringLiteral("label"));
    const QString label = Text::trimmed(labelValue.isString() ? labelValue.toString() : QString());
    const std::optional<QString> role = trimmedArgument(args, QStringLiteral("role"));
    const std::optional<QString> app = trimmedArgument(args, QStringLiteral("app"));

    if (label.isEmpty()) co_return toolError(QStringLiteral("Give the control's label."));
    if (Permissions* permissions = desktop.permissions) {
        // Asked now: the last refresh may be older than the user's change in the settings.
        const bool trusted = co_await permissions->canControl();
        if (!self)
            co_return toolError(
                QStringLiteral("Accessibility permission is off; click by sight instead."));
        if (!trusted)
            co_return toolError(
                QStringLiteral("Accessibility permission is off; click by sight instead."));
    }

    const std::optional<AX::Application> target =
        co_await desktop.accessibility->targetAppAsync(app);
    if (!self) co_return toolError(QStringLiteral("No app to search; click by sight instead."));
    if (!target) co_return toolError(QStringLiteral("No app to search; click by sight instead."));

    const AX::Application searched = *target;
    const bool switchedOn = co_await desktop.accessibility->enableWebAccessibilityAsync(searched);
    if (switchedOn) co_await sleepFor(webTreeWait, token);

    std::vector<AX::Match> hits =
        co_await desktop.accessibility->findAsync(label, role, searched, pressSearchSeconds);
    if (hits.empty() && role) {
        const std::optional<QString> anyRole;
        hits =
            co_await desktop.accessibility->findAsync(label, anyRole, searched, pressSearchSeconds);
    }
    if (!self) co_return toolError(QStringLiteral("No app to search; click by sight instead."));
    if (hits.empty()) {
        const QString where =
            searched.name.isEmpty() ? QStringLiteral("the front app") : searched.name;
        co_return toolError(QStringLiteral("Nothing labelled \u201C") + label +
                            QStringLiteral("\u201D found in ") + where +
                            QStringLiteral(". Click it by sight instead."));
    }

    const AX::Match hit = hits.front();
    const std::optional<QPointF> centre = centreOf(hit.info);
    const QString couldNotPress =
        QStringLiteral("Found \u201C") + label +
        QStringLiteral("\u201D but couldn't press it; click it by sight.");
    QString outcome;
    if (hit.info.isTextInput()) {
        // Our accessibility layer has no focus setter: a click on the field focuses it, and
        // a field without a frame can't be reached that way.
        if (!centre) co_return toolError(couldNotPress);
        const QPointF at = *centre;
        co_await screenActions->click(at, token);
        outcome = QStringLiteral("focused");
    } else {
        const AX::Element element = hit.element;
        const bool pressed = co_await desktop.accessibility->pressAsync(element);
        if (!self) co_return toolError(couldNotPress);
        if (pressed) {
            outcome = QStringLiteral("pressed");
        } else if (centre) {
            const QPointF at = *centre;
            co_await screenActions->click(at, token);
            outcome = QStringLiteral("clicked");
        } else {
            co_return toolError(couldNotPress);
        }
    }
    if (!self) co_return toolError(couldNotPress);

    const QString summary = hit.info.summary();
    if (desktop.workflows && desktop.workflows->isRecording())
        desktop.workflows->noteIxo(outcome + QStringLiteral(" ") + summary, hit.info);
    co_await sleepFor(afterPress, token);

    co_return toolResult({{QStringLiteral("done"), outcome},
                          {QStringLiteral("control"), summary},
                          {QStringLiteral("other_matches"), qint64(hits.size()) - 1}});
}

QCoro::Task<QString> ComputerCalls::runParallel(QJsonObject args,
                                                std::shared_ptr<Delegation> task) {
    QPointer<ComputerCalls> self(this);
    const QString unavailable =
        QStringLiteral("Running tasks in parallel isn't available right now. Do the tasks one "
                       "after another yourself.");
    if (!parallel) co_return toolError(unavailable);
    if (Permissions* permissions = desktop.permissions) {
        const bool canControl = co_await permissions->canControl();
        if (!self) co_return toolError(unavailable);
        if (!canControl) {
            const QString summary = co_await permissions->summary();
            Log::info(QStringLiteral("Can't run tasks in parallel: no Accessibility (") + summary +
                      QStringLiteral(")"));
            if (self && needsSetup) needsSetup(SetupNeed::permissions);
            co_return toolError(
                QStringLiteral("Ixo can't click or type: the desktop hasn't given this copy of Ixo "
                               "Accessibility. Ixo has opened its "
                               "Permissions settings; tell the user to turn on assistive "
                               "technologies in the desktop's Accessibility "
                               "settings."));
        }
    }

    // Tasks without a goal are no tasks; the runner keeps the first three.
    QList<ParallelRunner::Job> jobs;
    for (const QJsonValue& entry : args.value(QStringLiteral("tasks")).toArray()) {
        const QJsonObject fields = entry.toObject();
        const QJsonValue goal = fields.value(QStringLiteral("goal"));
        const QJsonValue app = fields.value(QStringLiteral("app"));
        if (!goal.isString() || goal.toString().isEmpty()) continue;
        jobs.append({goal.toString(), app.isString() ? app.toString() : QString()});
    }
    const quint64 mine = conv.number;
    std::weak_ptr<Delegation> weak = task;
    const std::shared_ptr<ParallelRunner> runner = parallel(
        [self, weak, mine] {
            const auto running = weak.lock();
            return !self || !running || running->cancelled() || self->conv.ending ||
                   self->conv.number != mine;
        },
        [self](bool on) {
            if (!self) return;
            if (on)
                ++self->conv.actionsInFlight;
            else
                --self->conv.actionsInFlight;
        },
        task->token);
    if (!runner) co_return toolError(unavailable);
    const QString result = co_await runner->run(jobs);
    co_return result;
}

void ComputerCalls::noteToolForRecording(const QString& name, const QJsonObject& args) {
    ConversationWorkflows* workflows = desktop.workflows;
    if (!workflows) return;
    QString text;
    if (name == QLatin1String("open_app"))
        text = QStringLiteral("opened the app ") + args.value(QStringLiteral("name")).toString();
    else if (name == QLatin1String("open_url"))
        text = QStringLiteral("opened ") + args.value(QStringLiteral("url")).toString();
    else if (name == QLatin1String("run_applescript"))
        // The tool keeps its name; on this desktop it runs a shell script.
        text = QStringLiteral("ran a shell script: ") +
               Text::prefix(args.value(QStringLiteral("script")).toString(), 400);
    else
        return;
    workflows->noteIxo(text, std::nullopt);
}

// ---- Calls of tasks that are over -----------------------------------------------------------

void ComputerCalls::answerWithoutRunning(const QJsonObject& item, const QString& taskId) {
    const auto callId = Json::string(item, QStringLiteral("call_id"));
    if (!callId) return;
    const QString kind = Json::string(item, QStringLiteral("type")).value_or(QString());
    if (kind == QLatin1String("function_call")) {
        live.send(Realtime::functionCallOutput(
            *callId, QStringLiteral(R"({"ok":false,"error":"Skipped: the task was stopped"})")));
    } else if (kind == QLatin1String("computer_call")) {
        // A computer call can only be answered with a screenshot.
        if (lastFrame)
            live.sendText(Realtime::computerCallOutputText(*callId, lastFrame->jpegBase64),
                          screenshotEvent);
        else
            answerWithScreenshot(*callId);
    } else {
        return;
    }
    Log::info(QStringLiteral("Task ") + Phrases::shortId(taskId) +
              QStringLiteral(" is over: answered its late ") +
              (kind == QLatin1String("function_call")
                   ? LocalTools::nameForLog(
                         Json::string(item, QStringLiteral("name")).value_or(QString()))
                   : QStringLiteral("computer")) +
              QStringLiteral(" call without running it"));
}

QCoro::Task<void> ComputerCalls::answerWithScreenshot(QString callId) {
    QPointer<ComputerCalls> self(this);
    const quint64 asked = conv.number;
    ComputerController* controller = screenActions.get();
    std::function<QCoro::Task<ScreenFrame>(CancellationToken)> capturing =
        [controller](CancellationToken) {
            return controller->capture(ComputerController::defaultWidth);
        };
    QByteArray jpeg;
    const CancellationToken token = conv.scope.token();
    try {
        // A screen that never answers must not leave the call unanswered.
        const ScreenFrame frame =
            co_await withTimeout<ScreenFrame>(ixo::seconds(captureLimitSeconds), capturing, token);
        jpeg = frame.jpegBase64;
    } catch (const std::exception& error) {
        jpeg.clear();
        // The end of the conversation cancelled it (hanging up while a question is on the
        // island answers it no): nothing failed, and no transport is left to answer on.
        if (token.isCancelled()) {
            Log::info(QStringLiteral("Screenshot for a late call cancelled: the conversation "
                                     "ended"));
            co_return;
        }
        Log::error(
            QStringLiteral("Screenshot for a late call failed, answered with a blank one: ") +
            QString::fromUtf8(error.what()));
    }
    if (!self || asked != conv.number) co_return; // the answer belongs to a transport that is gone
    if (jpeg.isEmpty()) jpeg = blankScreenshot();
    live.sendText(Realtime::computerCallOutputText(callId, jpeg), screenshotEvent);
}

// ---- Recording notes --------------------------------------------------------------------------

QString ComputerCalls::RecordingStep::note() const {
    if (type == QLatin1String("type")) {
        // A password typed by the program never goes into a recording.
        const QString what = found && found->secure ? QStringLiteral("a password (not recorded)")
                                                    : Phrases::quoted(typed);
        QString text = QStringLiteral("typed ") + what;
        if (found) text += QStringLiteral(" into ") + found->summary();
        return text;
    }
    if (control == Control::AtPoint && found) {
        const QString verb = type == QLatin1String("double_click")
                                 ? QStringLiteral("double-clicked")
                                 : QStringLiteral("clicked");
        return verb + QStringLiteral(" ") + found->summary();
    }
    return plain;
}

void ComputerCalls::noteForRecording(const QJsonObject& action) {
    ConversationWorkflows* workflows = desktop.workflows;
    if (!workflows || !workflows->isRecording()) return;

    RecordingStep step;
    step.type = Json::string(action, QStringLiteral("type")).value_or(QString());
    if (step.type == QLatin1String("click") || step.type == QLatin1String("double_click")) {
        const auto x = Json::number(action, QStringLiteral("x"));
        const auto y = Json::number(action, QStringLiteral("y"));
        if (!x || !y) return;
        // Read where the action will land now: a later screenshot changes the mapping.
        step.control = RecordingStep::Control::AtPoint;
        step.point = computer().globalPoint(*x, *y);
        step.plain = (step.type == QLatin1String("double_click") ? QStringLiteral("double-clicked")
                                                                 : QStringLiteral("clicked")) +
                     QStringLiteral(" at ") + QString::number(qint64(*x)) + QStringLiteral(", ") +
                     QString::number(qint64(*y));
    } else if (step.type == QLatin1String("type")) {
        step.control = RecordingStep::Control::Focused;
        step.typed = Json::string(action, QStringLiteral("text")).value_or(QString());
    } else if (step.type == QLatin1String("keypress")) {
        const QStringList keys =
            Json::stringList(action, QStringLiteral("keys")).value_or(QStringList());
        step.plain = QStringLiteral("pressed ") + keys.join(QLatin1Char('+'));
    } else if (step.type == QLatin1String("scroll")) {
        const auto dy = Json::number(action, QStringLiteral("scroll_y"));
        step.plain =
            dy && *dy < 0 ? QStringLiteral("scrolled up") : QStringLiteral("scrolled down");
    } else if (step.type == QLatin1String("drag")) {
        step.plain = QStringLiteral("dragged");
    } else {
        return;
    }

    auto queued = std::make_shared<RecordingStep>(step);
    recordingSteps.append(queued);
    lookUpForRecording(queued);
}

QCoro::Task<void> ComputerCalls::lookUpForRecording(std::shared_ptr<RecordingStep> step) {
    QPointer<ComputerCalls> self(this);
    // The look-up goes out now, before the step acts; the accessibility service answers in
    // the order it was asked.
    if (step->control == RecordingStep::Control::AtPoint) {
        const QPointF point = step->point;
        step->found = co_await desktop.accessibility->infoAtAsync(point);
    } else if (step->control == RecordingStep::Control::Focused) {
        step->found = co_await desktop.accessibility->focusedInfoAsync();
    }
    if (!self) co_return;
    step->lookedUp = true;
    while (!recordingSteps.isEmpty() && recordingSteps.first()->lookedUp) {
        const std::shared_ptr<RecordingStep> ready = recordingSteps.takeFirst();
        if (ConversationWorkflows* workflows = desktop.workflows)
            workflows->noteIxo(ready->note(), ready->found);
    }
}

} // namespace ixo
