// The routines self-test's live checks: the describer and the write-up asked through the
// signed-in account, on the made-up week.
#include "selftest/RoutineSelfTest.h"

#include "account/IxoAccount.h"
#include "base/Clock.h"
#include "knowledge/ModelResponses.h"
#include "knowledge/Workflow.h"
#include "knowledge/WorkflowWriteUp.h"
#include "routines/RoutineCenter.h"
#include "routines/RoutineDescriber.h"
#include "routines/RoutineFinder.h"
#include "routines/RoutineSuggestion.h"
#include "selftest/SortedTexts.h"

#include <QDir>

#include <algorithm>

namespace ixo::RoutineSelfTest {

namespace {

using RoutineFinder::Candidate;

std::optional<Candidate> firstWhere(const std::vector<Candidate>& candidates,
                                    const std::function<bool(const Candidate&)>& wanted) {
    const auto found = std::find_if(candidates.begin(), candidates.end(), wanted);
    if (found == candidates.end()) return std::nullopt;
    return *found;
}

// Seconds since `start` (Clock::monotonicSeconds), with one decimal.
QString secondsSince(double start) {
    return QString::number(Clock::monotonicSeconds() - start, 'f', 1);
}

QString yesNo(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A failed request, said once with the error's own words and counted.
void failed(CheckPrinter& out, const QString& why) {
    out.check(false, QStringLiteral("live check failed: ") + why);
}

} // namespace

QCoro::Task<void> checkModel(CheckPrinter& out, IxoAccount& account, Models models,
                             std::vector<ActivityEvent> week, QDateTime now,
                             CalendarContext calendar) {
    if (!account.signedIn()) {
        out.check(false, QStringLiteral("sign in to Ixo (in the app) to run the live checks"));
        co_return;
    }
    const std::vector<Candidate> candidates = RoutineFinder::candidates(week, 3, 2, calendar);
    const std::optional<Candidate> routine =
        firstWhere(candidates, [](const Candidate& c) { return c.shared.contains(exportFeature); });
    if (routine) {
        const double started = Clock::monotonicSeconds();
        std::optional<RoutineDescriber::Draft> draft;
        QString failure;
        try {
            QCoro::Task<RoutineDescriber::Draft> asking = RoutineDescriber::describe(
                account, *routine, QStringList(), models.memoryModel, calendar);
            draft = co_await std::move(asking);
        } catch (...) {
            failure = ModelResponses::describe(std::current_exception());
        }
        if (!draft) {
            failed(out, failure);
        } else {
            out.say(QStringLiteral("Described in ") + secondsSince(started) +
                    QStringLiteral("s with ") + models.memoryModel + QLatin1Char(':'));
            out.say(QStringLiteral("  suggest: ") + yesNo(draft->suggest) +
                    QStringLiteral("\n  name: ") + draft->name + QStringLiteral("\n  summary: ") +
                    draft->summary + QStringLiteral("\n  request: ") + draft->request +
                    QStringLiteral("\n  reason: ") + draft->reason);
            out.check(draft->suggest,
                      QStringLiteral("the model thinks the routine is worth offering"));

            const std::vector<RoutineFinder::Episode> examples = routine->examples();
            RoutineSuggestion suggestion;
            suggestion.id = QStringLiteral("live");
            suggestion.name = draft->name;
            suggestion.summary = draft->summary;
            suggestion.request = draft->request;
            suggestion.apps = routine->apps();
            suggestion.occurrences = qint64(routine->episodes.size());
            suggestion.days = routine->days;
            suggestion.typicalSeconds = routine->typicalSeconds;
            suggestion.foundAt = now;
            suggestion.lastSeen = routine->lastSeen();
            suggestion.features = sortedTexts(routine->shared);
            if (!examples.empty())
                suggestion.example = RoutineFinder::outline(examples.front(), *routine, 40);
            const Recording recording = RoutineCenter::recording(suggestion);
            std::optional<Workflow> workflow;
            try {
                QCoro::Task<Workflow> writing =
                    WorkflowWriteUp::distill(account, recording, QDir::tempPath(), std::nullopt,
                                             models.workflowModel, nullptr);
                workflow = co_await std::move(writing);
            } catch (...) {
                failure = ModelResponses::describe(std::current_exception());
            }
            if (!workflow) {
                failed(out, failure);
            } else {
                out.say(QStringLiteral("Written up in ") + secondsSince(started) +
                        QStringLiteral("s with ") + models.workflowModel + QStringLiteral(":\n") +
                        workflow->guide());
                out.say(QStringLiteral("Phrases: ") +
                        workflow->phrases.join(QStringLiteral(" | ")));
                out.check(workflow->steps.size() >= 3,
                          QStringLiteral("it becomes a workflow with steps"));
            }
        }
    }

    const std::optional<Candidate> mail = firstWhere(candidates, [](const Candidate& c) {
        return std::any_of(c.shared.begin(), c.shared.end(), [](const QString& feature) {
            return feature.startsWith(QStringLiteral("click:com.apple.mail"));
        });
    });
    if (!mail) co_return;
    std::optional<RoutineDescriber::Draft> habit;
    try {
        QCoro::Task<RoutineDescriber::Draft> asking =
            RoutineDescriber::describe(account, *mail, QStringList(), models.memoryModel, calendar);
        habit = co_await std::move(asking);
    } catch (...) {
        // Silent: the routine's own requests have said what failed.
    }
    if (!habit) co_return;
    out.say(QStringLiteral("Email habit: suggest ") + yesNo(habit->suggest) +
            QStringLiteral(" \u2014 ") + habit->reason);
    out.check(!habit->suggest, QStringLiteral("reading email isn't offered as a routine"));
}

} // namespace ixo::RoutineSelfTest
