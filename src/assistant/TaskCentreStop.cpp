// Stopping computer tasks, by voice or from the keyboard, and the spoken "hold on" and
// "carry on" while the user has the mouse and keyboard. The tick checks the words itself, so
// a stop never waits for the voice model.
#include "assistant/Phrases.h"
#include "assistant/TaskCentre.h"
#include "assistant/Transcript.h"

#include "agent/UserTakeover.h"
#include "assistant/AppState.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/Text.h"

#include <algorithm>

namespace ixo {

namespace {

// The user's words must have settled this long before they are read as a request.
constexpr double settledSeconds = 0.5;

} // namespace

void TaskCentre::stopIfAsked() {
    const bool running = std::any_of(tasks.begin(), tasks.end(),
                                     [](const auto& entry) { return !entry.second->cancelled(); });
    if (!running) return;
    if (secondsSince(spoken.lastUserWords()) < settledSeconds) return;
    const QString words = spoken.words();
    if (Phrases::isStopRequest(words) || (conv.stopHeard && Phrases::soundsLikeStop(words))) {
        conv.stopHeard = false;
        Log::info(QStringLiteral("Stop heard: ") + Log::userWords(Phrases::quoted(words)));
        stopTasks(true);
    } else if (conv.stopHeard) {
        // The live session's stop signal alone never stops a task: "stop opening new tabs and
        // use this one" corrects it.
        conv.stopHeard = false;
        Log::info(QStringLiteral("Not stopping: ") + Log::userWords(Phrases::quoted(words)) +
                  QStringLiteral(" changes the task rather than stopping it"));
    }
}

void TaskCentre::carryOnIfAsked() {
    UserTakeover* takeover = outside.takeover;
    if (!takeover || !takeover->paused()) return;
    // Only words said since the pause answer it.
    if (!(spoken.lastUserWords() > takeover->pausedAt())) return;
    if (secondsSince(spoken.lastUserWords()) < settledSeconds) return;
    const QString words = spoken.words();
    // Hold wins, so "wait, go on" or "not yet" never resumes.
    if (Phrases::isHoldRequest(words))
        takeover->hold();
    else if (Phrases::isCarryOnRequest(words))
        takeover->resume(QStringLiteral("the user said ") + Phrases::quoted(words));
}

void TaskCentre::stopTasks(bool byVoice) {
    if (tasks.empty() && !state.taskActive()) return;
    const QDateTime now = Clock::now();
    // Taken off first: cancelling a task's token wakes its waits (typing, glides, the screen
    // gate, settle waits) at once, and they find the task over.
    const auto stopping = std::exchange(tasks, {});
    for (const auto& [id, task] : stopping) {
        finished.insert(id);
        finishedAt[id] = now;
    }
    conv.nothingRunningSince = now;
    indicatorRelease.cancel();
    pendingNarration.reset();
    state.setTaskActive(false);
    for (const auto& [id, task] : stopping)
        task->cancel();
    Log::info(byVoice ? QStringLiteral("Tasks stopped: the user said so")
                      : QStringLiteral("Tasks stopped by the user"));
    if (byVoice)
        live.send(Realtime::thinkingAppend(
            std::nullopt, QStringLiteral("Ixo has stopped the computer task, as the user asked. "
                                         "Don't start it again unless they ask.")));
    else
        live.send(Realtime::commentaryAppend(
            std::nullopt,
            QStringLiteral("The user stopped the computer task. Briefly confirm you've stopped.")));
}

} // namespace ixo
