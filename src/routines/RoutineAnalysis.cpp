// The routine analysis: a week of activity mined for tasks the user repeats, each task folded
// into the suggestion it already is or described by a model as a new one.
#include "routines/RoutineCenter.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "base/Worker.h"
#include "knowledge/FileWorkflowStore.h"
#include "knowledge/ModelResponses.h"
#include "knowledge/StoreFile.h"
#include "routines/ActivityLog.h"
#include "routines/RoutineDescriber.h"
#include "settings/Settings.h"

#include <algorithm>

namespace ixo {

namespace {

QStringList sortedFeatures(const RoutineFinder::Features& features) {
    QStringList sorted(features.begin(), features.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

} // namespace

QCoro::Task<void> RoutineCenter::analyze() {
    QCoro::Task<void> running = runAnalysis(QPointer<RoutineCenter>(this));
    co_await std::move(running);
}

QCoro::Task<void> RoutineCenter::runAnalysis(QPointer<RoutineCenter> self) {
    if (!self || self->analysisRunning || !self->persisting) co_return;
    self->analysisRunning = true;
    self->problem.reset();
    Q_EMIT self->stateChanged();
    // Deleting the activity meanwhile (noticing off, delete everything) raises it: the run
    // then writes nothing back.
    const quint64 generation = self->generation;

    const QDateTime now = Clock::now();
    std::shared_ptr<ActivityLog> log = self->parts.log;
    if (log) {
        QCoro::Task<void> purging = log->purgeAsync(now);
        Q_UNUSED(purging);
    }
    const QDateTime since = now.addSecs(-static_cast<qint64>(weekSeconds));
    const CalendarContext calendar = self->parts.calendar();
    self->background();
    std::shared_ptr<Worker> worker = self->parts.worker;
    std::function<std::vector<RoutineFinder::Candidate>()> mine = [log, since, calendar] {
        if (!log) return std::vector<RoutineFinder::Candidate>();
        const std::vector<ActivityEvent> events = log->events(since);
        return RoutineFinder::candidates(events, 3, 2, calendar);
    };
    std::vector<RoutineFinder::Candidate> candidates;
    try {
        QCoro::Task<std::vector<RoutineFinder::Candidate>> mining = worker->run(std::move(mine));
        candidates = co_await std::move(mining);
    } catch (...) {
        candidates.clear();
    }
    if (!self) co_return;
    const auto abandoned = [&] {
        if (self->generation == generation) return false;
        Log::info(QStringLiteral("Routines: the activity was deleted during the analysis; "
                                 "nothing of it is kept"));
        self->analysisRunning = false;
        Q_EMIT self->stateChanged();
        return true;
    };
    if (abandoned()) co_return;
    Log::info(QStringLiteral("Routines: ") + QString::number(candidates.size()) +
              QStringLiteral(" candidates"));

    int described = 0;
    const size_t considered = std::min<size_t>(candidates.size(), maxCandidates);
    for (size_t i = 0; i < considered; ++i) {
        const RoutineFinder::Candidate& candidate = candidates[i];
        const std::vector<RoutineFinder::Episode> examples = candidate.examples();

        // Matched against the list as it is now, so a task added earlier in this run is
        // updated rather than made twice.
        qsizetype match = -1;
        for (qsizetype k = 0; k < self->list.size(); ++k) {
            const QStringList& features = self->list[k].features;
            if (similarity(QSet<QString>(features.begin(), features.end()), candidate.shared) >=
                0.5) {
                match = k;
                break;
            }
        }
        if (match >= 0) {
            RoutineSuggestion& known = self->list[match];
            known.occurrences = static_cast<qint64>(candidate.episodes.size());
            known.days = candidate.days;
            known.typicalSeconds = candidate.typicalSeconds;
            known.lastSeen = StoreFile::wholeSeconds(candidate.lastSeen());
            if (known.status == RoutineSuggestion::Status::New && !examples.empty())
                known.example = RoutineFinder::outline(examples.front(), candidate, exampleLimit);
            Q_EMIT self->suggestionsChanged();
            continue;
        }

        if (described >= maxDescriptions) continue;
        const bool signedIn = self->parts.account && self->parts.signedIn && self->parts.signedIn();
        if (!signedIn) continue;
        ++described;

        QStringList workflows;
        if (self->parts.store)
            for (const Workflow& workflow : self->parts.store->workflows())
                workflows << workflow.name;
        const QString model =
            self->parts.settings ? self->parts.settings->memoryModel() : QString();
        IxoAccount& account = *self->parts.account;
        std::optional<RoutineDescriber::Draft> draft;
        std::optional<QString> failure;
        try {
            QCoro::Task<RoutineDescriber::Draft> asking =
                RoutineDescriber::describe(account, candidate, workflows, model, calendar);
            RoutineDescriber::Draft answered = co_await std::move(asking);
            draft = std::move(answered);
        } catch (...) {
            failure = ModelResponses::describe(std::current_exception());
        }
        if (!self) co_return;
        if (abandoned()) co_return;

        if (!draft) {
            self->problem = QStringLiteral("Couldn't describe a routine: ") + *failure;
            Log::error(QStringLiteral("Routine description failed: "), Log::Private(*failure));
            Q_EMIT self->stateChanged();
            continue;
        }

        RoutineSuggestion made;
        do
            made.id = StoreFile::newId();
        while (self->indexOf(made.id) >= 0);
        made.name = draft->name;
        made.summary = draft->summary;
        made.request = draft->request;
        made.apps = candidate.apps();
        made.occurrences = static_cast<qint64>(candidate.episodes.size());
        made.days = candidate.days;
        made.typicalSeconds = candidate.typicalSeconds;
        made.foundAt = StoreFile::wholeSeconds(Clock::now());
        made.lastSeen = StoreFile::wholeSeconds(candidate.lastSeen());
        made.features = sortedFeatures(candidate.shared);
        if (!examples.empty())
            made.example = RoutineFinder::outline(examples.front(), candidate, exampleLimit);
        made.status =
            draft->suggest ? RoutineSuggestion::Status::New : RoutineSuggestion::Status::Skipped;
        made.reason = draft->reason;
        self->list.append(made);
        Q_EMIT self->suggestionsChanged();
        Log::info(QStringLiteral("Routine \u201C"), Log::Private(draft->name),
                  QStringLiteral("\u201D (") + QString::number(made.occurrences) +
                      (draft->suggest ? QStringLiteral("\u00D7): suggested \u2014 ")
                                      : QStringLiteral("\u00D7): skipped \u2014 ")),
                  Log::Private(draft->reason));
        if (made.status == RoutineSuggestion::Status::New) self->notify(made);
    }

    self->setLastAnalysis(StoreFile::wholeSeconds(Clock::now()));
    self->expireOldSuggestions();
    self->save();
    self->analysisRunning = false;
    Q_EMIT self->stateChanged();
    self->refreshTotals();
    self->refreshPatterns();
}

} // namespace ixo
