#pragma once

#include "knowledge/Workflow.h"
#include "routines/ActivityEvent.h"
#include "routines/Automation.h"
#include "routines/CalendarContext.h"
#include "routines/RoutineFinder.h"
#include "routines/RoutineSuggestion.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <vector>

namespace ixo::PreviewSamples {

// The made-up data the feature pages' pictures show: a workflow, four automations, three
// routine suggestions, a minute of activity, two repeated tasks and the pages of three sites.
// Every time is relative to `now`; nothing here is anybody's real data.

Workflow workflow(const QDateTime& now);
// "a2" is the one shown running; "a4" is paused and has no next run. Next runs are the
// schedules' in `calendar`.
QList<Automation> automations(const QDateTime& now, const CalendarContext& calendar);
QList<RoutineSuggestion> suggestions(const QDateTime& now);
// Newest first.
QList<ActivityEvent> activity(const QDateTime& now);
QList<RoutinePattern> patterns(const QDateTime& now);

// One site's pages as the places card shows them after a task: each page by its address,
// title and looks, the page the task ended on, what the user asked and when.
struct SiteVisit {
    QString url;
    QString title;
    int looks = 1;
};
struct SiteTask {
    std::vector<SiteVisit> pages;
    QString endedOn; // one of the pages' addresses
    QString request;
    qint64 secondsAgo = 0;
};
QList<SiteTask> siteTasks();

} // namespace ixo::PreviewSamples
