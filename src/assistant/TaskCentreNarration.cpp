// What the voice model hears about running tasks: a silent progress note when the user starts
// talking or types, and the task's own words as narration once the line is clear.
#include "assistant/Phrases.h"
#include "assistant/TaskCentre.h"
#include "assistant/Transcript.h"

#include "assistant/AppState.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/Text.h"
#include "knowledge/PageTrail.h"
#include "platform/DesktopSnapshot.h"
#include "platform/PrivateBrowsing.h"

namespace ixo {

namespace {

// A progress note never comes in a task's first seconds, nor sooner after the last one.
constexpr double progressSpacingSeconds = 3.0;
// After the last task ended, the user hears that nothing runs only this long.
constexpr double nothingRunningNoteSeconds = 180;
// Reply audio this recent means the voice model is still talking.
constexpr double narrationQuietSeconds = 0.5;
// How long a narration takes to say: words at this rate, plus a little.
constexpr double wordsPerSecond = 2.7;
constexpr double narrationPadSeconds = 0.8;

} // namespace

std::optional<QString> TaskCentre::frontWindow() const {
    if (!outside.desktop) return std::nullopt;
    const std::optional<DesktopSnapshot::Front> front = outside.desktop->current().front;
    if (!front) return std::nullopt;
    // The model hears nothing of a private window but its application, nor of a browser window
    // that can't be checked: its accessible name is not read on the main thread, so a window of
    // the Chromium family, whose X title never carries the mark, is named by its application.
    const bool hidden = !PrivateBrowsing::mayRead(front->title, std::nullopt, front->pid);
    return Phrases::describeFront(front->application, hidden ? QString() : front->title);
}

void TaskCentre::tellProgress() {
    std::shared_ptr<Delegation> newest;
    for (const auto& [id, task] : tasks)
        if (!task->cancelled() && (!newest || task->startedAt > newest->startedAt)) newest = task;
    if (!newest) {
        if (conv.nothingRunningSince &&
            secondsSince(*conv.nothingRunningSince) < nothingRunningNoteSeconds) {
            conv.nothingRunningSince.reset();
            live.send(Realtime::thinkingAppend(
                std::nullopt,
                QStringLiteral("No computer task is running right now. Don't say you're working on "
                               "something. If the user wants something done on the computer, "
                               "generate <|SpawnThinking|>.")));
            Log::info(QStringLiteral("Progress note: nothing is running"));
        }
        return;
    }
    if (secondsSince(newest->startedAt) < progressSpacingSeconds) return;
    if (progressToldAt.isValid() && secondsSince(progressToldAt) < progressSpacingSeconds) return;
    progressToldAt = Clock::now();
    QString content =
        QStringLiteral("Task progress, for answering the user (don't bring it up unprompted): ") +
        QString::number(qint64(secondsSince(newest->startedAt))) +
        QStringLiteral(" s in and still working.");
    if (!newest->steps.isEmpty())
        content += QStringLiteral(" Latest steps: ") + newest->steps.join(QStringLiteral("; ")) +
                   QStringLiteral(".");
    if (const std::optional<QString> front =
            outside.frontWindow ? outside.frontWindow() : frontWindow())
        content += QStringLiteral(" In front: ") + *front + QStringLiteral(".");
    // So that the model can say why the task works without the browser's pages, if asked.
    if (newest->trail && !newest->trail->unreadable.isEmpty())
        content += QLatin1Char(' ') + newest->trail->unreadable;
    live.send(Realtime::thinkingAppend(std::nullopt, content));
    Log::info(QStringLiteral("Progress note: "), Log::Private(content));
}

void TaskCentre::sayNarrationIfClear() {
    if (!pendingNarration || conv.ending) return;
    const auto task = tasks.find(pendingNarration->task);
    if (task == tasks.end() || task->second->cancelled()) {
        pendingNarration.reset();
        return;
    }
    if (state.userSpeaking() || secondsSince(conv.lastSpeech) <= narrationQuietSeconds) return;
    const QString text = std::exchange(pendingNarration, std::nullopt)->text;
    live.send(Realtime::commentaryAppend(std::nullopt, text));
    const qsizetype words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
    narrationEndsAt = Clock::now().addMSecs(
        qint64((double(words) / wordsPerSecond + narrationPadSeconds) * 1000.0));
    Log::info(QStringLiteral("Narrating: "), Log::Private(text));
}

} // namespace ixo
