// The task watchdogs of the conversation: they repair the ways a delegated task can stall
// silently between the live session and the backend (a kick-off that never became a task, a
// next-step request the model never started, a response whose calls were all answered but
// never followed up), tell the voice model when a task waits unusually long, and hand a
// finished utterance that nothing answered to the computer model. Main thread, inside the tick.
#include "assistant/TaskWatchdog.h"

#include "assistant/EarlyWork.h"
#include "assistant/Phrases.h"
#include "assistant/TaskCentre.h"
#include "assistant/Transcript.h"

#include "agent/UserTakeover.h"
#include "assistant/AppState.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/Text.h"
#include "knowledge/ConversationWorkflows.h"

#include <algorithm>
#include <vector>

namespace ixo {

namespace {

// The watchdogs look at the tasks at most this often.
constexpr qint64 passMs = 1000;
// A kick-off without a task is asked for again after this long, and given up after this long.
constexpr qint64 kickoffRetryMs = 4000;
constexpr qint64 kickoffGiveUpMs = 9000;
// A task waiting for the model's next response is nudged after this long without an event.
constexpr qint64 stepNudgeMs = 10000;
// A response whose calls are all answered is followed up after this long without an event.
constexpr qint64 continueMs = 3000;
// A task that heard nothing for this long is reported to the voice model.
constexpr qint64 modelStallMs = 45000;
// A finished utterance that nothing answered for this long goes to the computer model.
constexpr int unansweredSeconds = 6;

const QString gaveUpNote = QStringLiteral(
    "Ixo tried to start the computer task for the user's latest request, but it didn't begin, so "
    "nothing is running on the computer right now. Don't say you're working on it. If the user "
    "still wants it done, generate <|SpawnThinking|> to hand it over.");

const QString stallNote = QStringLiteral(
    "The computer task is taking longer than usual: it has been waiting on the model for 45 "
    "seconds. If the user asks, say so plainly.");

} // namespace

TaskWatchdog::TaskWatchdog(ConversationState& conversation, const Transcript& spoken,
                           LiveChannel& live, const AppState& state, TaskCentre& centre,
                           EarlyWork& early, UserTakeover* takeover,
                           ConversationWorkflows* workflows)
    : conv(conversation), spoken(spoken), live(live), state(state), centre(centre), early(early),
      takeover(takeover), workflows(workflows) {}

void TaskWatchdog::superviseTasks() {
    const QDateTime now = Clock::now();
    if (!conv.sessionStarted) return;
    if (checkedAt.msecsTo(now) < passMs) return;
    checkedAt = now;

    // A kick-off that no task took up: ask once more, then give up.
    if (conv.kickoffSentAt && centre.empty()) {
        const qint64 elapsed = conv.kickoffSentAt->msecsTo(now);
        if (elapsed >= kickoffRetryMs && !conv.kickoffRetried) {
            conv.kickoffRetried = true;
            Log::error(QStringLiteral(
                "Watchdog: a task Ixo started hadn't begun after 4 s; asking again"));
            live.send(Realtime::responseCreate());
        } else if (elapsed >= kickoffGiveUpMs) {
            conv.kickoffSentAt.reset();
            conv.nothingRunningSince = now;
            Log::error(QStringLiteral("Watchdog: a task Ixo started never began"));
            live.send(Realtime::thinkingAppend(std::nullopt, gaveUpNote));
        }
    }

    superviseAnswers(now);

    // The backend tasks' own stalls; the program's own agent watches its loop itself.
    if (conv.clientMode) return;
    if (takeover && takeover->paused()) return;
    if (state.confirmation()) return;
    // A step below may end or add tasks; look at the ones running now.
    std::vector<std::shared_ptr<Delegation>> running;
    running.reserve(centre.delegations().size());
    for (const auto& [id, task] : centre.delegations())
        running.push_back(task);
    for (const std::shared_ptr<Delegation>& task : running) {
        if (task->cancelled() || task->pending != 0) continue;
        const qint64 elapsed = task->lastEventAt.msecsTo(now);
        if (task->awaitingResponse && elapsed >= stepNudgeMs && !task->nudged) {
            task->nudged = true;
            task->lastEventAt = now;
            Log::error(QStringLiteral("Watchdog: task ") + Phrases::shortId(task->id) +
                       QStringLiteral(" asked for its next step 10 s ago and the model hasn't "
                                      "started it; asking again"));
            live.send(Realtime::responseCreate());
        } else if (task->callsThisResponse >= 1 && !task->continued && elapsed >= continueMs) {
            Log::error(
                QStringLiteral("Watchdog: task ") + Phrases::shortId(task->id) +
                QStringLiteral(" finished its steps but never asked for the next; asking now"));
            centre.tryContinue(task);
        } else if (elapsed >= modelStallMs && !task->stallNoted) {
            task->stallNoted = true;
            Log::error(QStringLiteral("Watchdog: task ") + Phrases::shortId(task->id) +
                       QStringLiteral(" has heard nothing from the model for 45 s"));
            live.send(Realtime::thinkingAppend(std::nullopt, stallNote));
        }
    }
}

void TaskWatchdog::superviseAnswers(const QDateTime& now) {
    if (startedUnanswered && *startedUnanswered == spoken.utteranceBeganAt()) return;
    if (state.userSpeaking() || state.muted()) return;
    if (workflows && workflows->isRecording()) return;
    if (state.confirmation()) return;
    if (takeover && takeover->paused()) return;
    if (spoken.lastUserWords().msecsTo(now) < qint64(unansweredSeconds) * 1000) return;

    QDateTime answered = std::max(
        {spoken.lastAssistantWords(), conv.lastSpeech, conv.lastTaskBeganAt, conv.lastKickoffAt});
    if (conv.instantDoneAt) answered = std::max(answered, *conv.instantDoneAt);
    if (!(answered < spoken.utteranceBeganAt())) return;
    if (!centre.empty() || conv.kickoffSentAt || conv.actionsInFlight != 0 || conv.instantRunning)
        return;

    const QString words = spoken.words();
    // Fillers alone ("okay", "stop") ask for nothing; the next pass looks again.
    if (Phrases::realWords(words) < 2) return;

    startedUnanswered = spoken.utteranceBeganAt();
    conv.kickedOffThisUtterance = true;
    // The words are the user's: marked, so that a problem report carries "…" in their place.
    Log::error(QStringLiteral("Watchdog: nothing answered \u201C") + Log::userWords(words) +
               QStringLiteral("\u201D for ") + QString::number(unansweredSeconds) +
               QStringLiteral(" s (no reply from GPT-Live, no task); Ixo starts it as a task"));
    early.startEarlyTask(
        QStringLiteral("Live transcript update: the user has finished speaking and nothing has "
                       "answered them yet. Their words: \u201C") +
        words +
        QStringLiteral("\u201D. Do what they asked, from the current screen. If it needs nothing "
                       "on the computer, answer in one short sentence without using it."));
}

} // namespace ixo
