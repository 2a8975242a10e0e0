#include "assistant/ClientTasks.h"

#include "agent/ActionText.h"
#include "agent/ComputerController.h"
#include "agent/LocalTools.h"
#include "assistant/AppState.h"
#include "assistant/ComputerCalls.h"
#include "assistant/Phrases.h"
#include "assistant/RealtimeProtocol.h"
#include "assistant/TaskCentre.h"
#include "assistant/ToolSettle.h"
#include "assistant/Transcript.h"
#include "base/Async.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/Text.h"
#include "settings/Settings.h"

#include <QPointer>

#include <utility>

namespace ixo {

namespace {

// The most of a result the voice model is given to say.
constexpr qsizetype resultForVoice = 1500;
// How long news waits for the user to finish the words the task already has.
constexpr double newsWaitSeconds = 0.7;
constexpr Clock::Duration newsPoll = std::chrono::milliseconds(50);

} // namespace

ClientTasks::ClientTasks(ConversationState& conversation, Transcript& spoken, LiveChannel& live,
                         AppState& state, Settings& settings, TaskCentre& centre,
                         ComputerCalls& calls, SessionFactory sessions, Prompts::Sources knowledge,
                         QObject* parent)
    : QObject(parent), conv(conversation), spoken(spoken), live(live), state(state),
      settings(settings), centre(centre), calls(calls), sessions(std::move(sessions)),
      knowledge(knowledge) {}

void ClientTasks::reset() {
    session.reset();
    handed = 0;
}

QString ClientTasks::handOverText() const {
    const QList<Transcript::Line>& lines = spoken.lines();
    QStringList written;
    for (qsizetype i = std::min(handed, lines.size()); i < lines.size(); ++i) {
        const Transcript::Line& line = lines[i];
        const QString label = line.role == QLatin1String("user") ? QStringLiteral("User")
                              : line.role == QLatin1String("assistant")
                                  ? QStringLiteral("Ixo (speaking)")
                                  : QStringLiteral("Task result");
        written.append(label + QStringLiteral(": ") + Text::trimmed(line.text));
    }
    if (written.isEmpty())
        written.append(QStringLiteral("User: ") + Text::trimmed(spoken.utterance()));
    QString text =
        (session ? QStringLiteral("The conversation since your last task")
                 : QStringLiteral("The conversation so far")) +
        QStringLiteral(":\n") + written.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
        (state.userSpeaking() ? QStringLiteral("The user is still speaking: do what's already "
                                               "clear; the rest arrives as transcript updates.")
                              : QStringLiteral("Carry out what the user is asking for now."));
    const auto previous = spoken.previous();
    if (!session && previous &&
        previous->endedAt.msecsTo(Clock::now()) < qint64(Realtime::resumeWindowSeconds * 1000))
        text = QStringLiteral("The user is resuming a conversation from a few minutes ago. Recent "
                              "transcript:\n") +
               previous->tail + QStringLiteral("\n\n") + text;
    return text;
}

void ClientTasks::start(const ClientStart& start) {
    const QString text = start.text ? *start.text : handOverText();
    const auto task = centre.start(start.id);
    if (!task) return;
    task->liveID = start.liveID;
    task->early = start.early;
    task->sentUtterance = Text::trimmed(spoken.utterance());
    task->heardEnd = !state.userSpeaking();
    if (start.early) {
        task->workflowID = std::exchange(conv.earlyWorkflowID, std::nullopt);
        live.send(Realtime::thinkingAppend(
            std::nullopt,
            QStringLiteral("Ixo has already started on the user's request by itself, and keeps "
                           "it updated with their words as they talk. Don't generate "
                           "<|SpawnThinking|> for it again unless the request changes.")));
    }
    conv.covered = task->sentUtterance;
    handed = spoken.lines().size();
    const QString how = start.early    ? QStringLiteral("early, by Ixo")
                        : start.liveID ? QStringLiteral("by GPT-Live")
                                       : QStringLiteral("typed");
    Log::info(QStringLiteral("Task ") + Phrases::shortId(task->id) + QStringLiteral(" started (") +
                  how + QStringLiteral(" on ") + settings.computerModel() + QStringLiteral("): "),
              Log::Private(task->sentUtterance));
    run(task, text);
}

void ClientTasks::refuse(const std::shared_ptr<Delegation>& task, const QString& why,
                         const QString& note) {
    Log::error(QStringLiteral("Task ") + Phrases::shortId(task->id) +
               QStringLiteral(" can't start: ") + why);
    live.send(Realtime::thinkingAppend(task->liveID, note));
    centre.finish(task);
}

QCoro::Task<void> ClientTasks::run(std::shared_ptr<Delegation> task, QString text) {
    QPointer<ClientTasks> self(this);
    const QString label = Phrases::shortId(task->id);
    if (!session && sessions) {
        const QString model = settings.computerModel();
        session = sessions(model, Prompts::backend(settings, knowledge), LocalTools::definitions());
    }
    if (!session) {
        refuse(task,
               QStringLiteral("no session for the computer model ") + settings.computerModel(),
               QStringLiteral("Ixo couldn't start on this: its computer model ") +
                   settings.computerModel() +
                   QStringLiteral(" isn't available right now (the user may need to sign in "
                                  "again). Tell the user in one short sentence."));
        co_return;
    }
    const std::shared_ptr<ComputerSession> agentSession = session;
    const double width = agentSession->screenshotWidth();
    ComputerCalls* computerCalls = &calls;
    ComputerController* controller = &calls.computer();

    ComputerAgent agent(
        agentSession, label,
        [self, task, width](QList<QJsonObject> actions,
                            bool look) -> QCoro::Task<ComputerAgent::Burst> {
            if (!self) co_return ComputerAgent::Burst::halt();
            ComputerAgent::Burst burst =
                co_await self->calls.actOnScreen(std::move(actions), look, width, task);
            co_return burst;
        },
        [self, task, width]() -> QCoro::Task<std::optional<ScreenFrame>> {
            if (!self) co_return std::nullopt;
            std::optional<ScreenFrame> frame = co_await self->calls.screen(width, task);
            co_return frame;
        },
        [self, task](QString name, QJsonObject args) -> QCoro::Task<QString> {
            if (!self) co_return QStringLiteral("{}");
            const QString result = co_await self->calls.runTool(name, args, task);
            if (self && !task->cancelled())
                Phrases::noteProgress(*task, ActionText::progressText(name, args, result));
            co_return result;
        });
    std::weak_ptr<Delegation> weakTask = task;
    agent.isCancelled = [self, weakTask] {
        const auto d = weakTask.lock();
        return !self || !d || d->cancelled() || self->conv.ending;
    };
    // A stop of the task (or the conversation's end) aborts the model request in flight.
    agent.stop = task->token;
    agent.zoom = [controller, width](QRectF region) -> QCoro::Task<std::optional<ScreenFrame>> {
        try {
            ScreenFrame frame = co_await controller->zoom(region, width);
            co_return frame;
        } catch (const std::exception&) {
            co_return std::nullopt;
        }
    };
    agent.cursor = [controller]() -> std::optional<QPointF> {
        return QPointF(controller->cursorPosition());
    };
    agent.settle = [controller, task](QString tool) -> QCoro::Task<void> {
        const double most = toolSettleMost(tool);
        const CancellationToken token = task->token;
        co_await controller->settle(toolSettleLeast, most, {}, token);
    };
    agent.approve = [self, computerCalls, task](QString reason) -> QCoro::Task<bool> {
        if (!self) co_return false;
        self->live.send(Realtime::thinkingAppend(
            std::nullopt, QStringLiteral("Safety check paused the task: ") + reason +
                              QStringLiteral(" The user is being asked to approve on screen.")));
        if (!computerCalls->confirm) co_return false;
        QCoro::Task<bool> asking = computerCalls->confirm(reason, task->token);
        const bool approved = co_await asking;
        co_return approved;
    };
    agent.news = [self, task]() -> QCoro::Task<std::optional<QString>> {
        if (!self) co_return std::nullopt;
        std::optional<QString> heard = co_await self->news(task);
        co_return heard;
    };

    const std::optional<ScreenFrame> first = co_await calls.screen(width, task);
    if (!self) co_return;
    // Without a first look the screenshot step has already stopped the task and told why.
    if (!first) co_return;

    const ComputerAgent::Outcome outcome = co_await agent.run(text, first);
    if (!self) co_return;
    task->turns = outcome.turns;
    if (task->cancelled() || conv.ending || outcome.stopped) {
        centre.finish(task);
        co_return;
    }
    if (outcome.problem)
        Log::error(QStringLiteral("Task ") + label + QStringLiteral(" on ") +
                       agentSession->model() + QStringLiteral(" stopped: "),
                   Log::Private(*outcome.problem));
    QString result;
    if (!outcome.message.isEmpty())
        result = outcome.message;
    else if (outcome.problem)
        result = QStringLiteral("The task stopped: ") + *outcome.problem;
    else if (outcome.approval)
        result = QStringLiteral("The task stopped: it needs the user's approval first: ") +
                 *outcome.approval;
    else
        result = QStringLiteral("Done.");
    task->result = result;
    const QDateTime now = Clock::now();
    spoken.addLine(QStringLiteral("result"), result, now);
    handed = spoken.lines().size();
    Log::info(QStringLiteral("Result: "), Log::Private(result));
    live.send(Realtime::commentaryAppend(task->liveID, Text::prefix(result, resultForVoice)));
    for (const QString& merged : task->mergedIDs)
        live.send(Realtime::thinkingAppend(
            merged, QStringLiteral("Handled together with the newer request.")));
    centre.finish(task);
}

QCoro::Task<std::optional<QString>> ClientTasks::news(std::shared_ptr<Delegation> task) {
    QPointer<ClientTasks> self(this);
    const double until = Clock::monotonicSeconds() + newsWaitSeconds;
    while (Clock::monotonicSeconds() < until && centre.stillRequesting(*task) &&
           !task->cancelled() && !conv.ending) {
        co_await sleepFor(newsPoll);
        if (!self) co_return std::nullopt;
    }
    QStringList lines;
    for (const QString& typed : std::exchange(task->typed, {}))
        lines.append(QStringLiteral("The user typed: ") + Phrases::quoted(typed));

    const QString now = Text::trimmed(spoken.utterance());
    const bool speaking = state.userSpeaking();
    const QString& sent = task->sentUtterance;
    bool added = false;
    if (!now.isEmpty()) {
        const bool continues = sent.isEmpty() || now.startsWith(sent);
        if (now != sent && continues && speaking) {
            lines.append(QStringLiteral("Live transcript update: the user is still speaking. So "
                                        "far they've said: ") +
                         Phrases::quoted(now) + QStringLiteral("."));
            added = true;
        } else if ((now != sent && continues && !speaking) ||
                   (now == sent && !speaking && !task->heardEnd)) {
            lines.append(QStringLiteral("Live transcript update: the user has finished speaking. "
                                        "Their full request: ") +
                         Phrases::quoted(now) + QStringLiteral(". Complete it now."));
            added = true;
        } else if (!continues && task->joined) {
            lines.append(QStringLiteral("The user just said: ") + Phrases::quoted(now) +
                         (speaking ? QStringLiteral(" (still speaking)") : QString()) +
                         QStringLiteral(". Follow it if it changes or adds to the task."));
            added = true;
        }
    }
    if (added) {
        task->joined = false;
        task->sentUtterance = now;
        task->heardEnd = !speaking;
        conv.covered = now;
        Log::info(QStringLiteral("Sent transcript update to task ") + Phrases::shortId(task->id) +
                      QStringLiteral(" (") +
                      (speaking ? QStringLiteral("still speaking") : QStringLiteral("finished")) +
                      QStringLiteral("): "),
                  Log::Private(now));
    }
    if (lines.isEmpty()) co_return std::nullopt;
    co_return lines.join(QLatin1Char('\n'));
}

} // namespace ixo
