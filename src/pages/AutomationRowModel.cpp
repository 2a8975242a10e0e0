#include "pages/AutomationRowModel.h"

#include "pages/AppIcons.h"
#include "pages/DotSeparator.h"
#include "routines/AutomationCenter.h"
#include "window/TimeText.h"

namespace ixo {

namespace {

// The editor lists this many of the newest runs.
constexpr int shownRuns = 6;

} // namespace

AutomationRowModel::AutomationRowModel(AutomationCenter& center, const Automation& automation,
                                       const CalendarContext& calendar, const Clock& clock,
                                       IconCheck iconCheck, QObject* parent)
    : QObject(parent), center(center), words(calendar, clock), hasIcon(std::move(iconCheck)),
      stored(automation), edited(automation),
      picker(new SchedulePickerModel(calendar, automation.schedule, clock, this)) {
    if (!hasIcon)
        hasIcon = [](const QString& app) { return AppIcons::shared().icon(app).has_value(); };
    connect(&center, &AutomationCenter::changed, this, &AutomationRowModel::follow);
    connect(&center, &AutomationCenter::runningChanged, this, &AutomationRowModel::follow);
    connect(&center, &AutomationCenter::waitingChanged, this, &AutomationRowModel::changed);
    connect(picker, &SchedulePickerModel::scheduleChanged, this, [this] {
        if (syncing || picker->schedule() == edited.schedule) return;
        edited.schedule = picker->schedule();
        Q_EMIT draftChanged();
    });
}

// ---- Following the centre ----

void AutomationRowModel::follow() {
    const std::optional<Automation> now = center.automation(stored.id);
    // A deleted automation keeps its last record until the page drops the row.
    if (now && *now != stored) {
        // Whether the user had changed anything is judged against the record the draft was
        // made from: a change made elsewhere to a field the editor shows is not an edit.
        const bool edits = differs(edited, stored);
        stored = *now;
        if (!edits) setDraft(stored);
    }
    Q_EMIT changed();
    Q_EMIT draftChanged(); // dirty and the footer depend on the record too
}

void AutomationRowModel::setDraft(const Automation& draft) {
    edited = draft;
    syncing = true;
    picker->setSchedule(edited.schedule);
    syncing = false;
    Q_EMIT draftChanged();
}

bool AutomationRowModel::differs(const Automation& a, const Automation& b) {
    return a.name != b.name || a.instruction != b.instruction || a.schedule != b.schedule ||
           a.allowRisky != b.allowRisky || a.waitUntilIdle != b.waitUntilIdle;
}

void AutomationRowModel::setWorkflow(std::optional<Workflow> workflow) {
    if (workflow == linkedWorkflow) return;
    linkedWorkflow = std::move(workflow);
    Q_EMIT changed();
}

void AutomationRowModel::setExpanded(bool expanded) {
    if (expanded == open) return;
    open = expanded;
    Q_EMIT expandedChanged();
}

// ---- The header ----

QString AutomationRowModel::scheduleLine() const {
    return words.scheduleLine(stored);
}

QString AutomationRowModel::iconApp() const {
    if (!linkedWorkflow || linkedWorkflow->app.trimmed().isEmpty()) return {};
    return hasIcon(linkedWorkflow->app) ? linkedWorkflow->app : QString();
}

bool AutomationRowModel::running() const {
    return center.running() == stored.id;
}

QString AutomationRowModel::status() const {
    if (running()) return QStringLiteral("running");
    if (center.waiting().contains(stored.id)) return QStringLiteral("waiting");
    if (!stored.runs.isEmpty()) return QStringLiteral("run");
    return {};
}

QString AutomationRowModel::statusText() const {
    const QString kind = status();
    if (kind == QLatin1String("running")) return runningText;
    if (kind == QLatin1String("waiting")) return waitingText;
    if (kind == QLatin1String("run")) return statusRun().value(QStringLiteral("text")).toString();
    return {};
}

QVariantMap AutomationRowModel::statusRun() const {
    if (stored.runs.isEmpty()) return {};
    return runLine(stored.runs.first(), true, words);
}

bool AutomationRowModel::runNowEnabled() const {
    return !center.running().has_value();
}

QString AutomationRowModel::switchTip() const {
    return stored.enabled ? QStringLiteral("Pause it") : QStringLiteral("Turn it back on");
}

QVariantList AutomationRowModel::runs() const {
    QVariantList lines;
    for (const AutomationRun& run : stored.runs.mid(0, shownRuns))
        lines << runLine(run, false, words);
    return lines;
}

QVariantMap AutomationRowModel::runLine(const AutomationRun& run, bool compact,
                                        const AutomationText& words) {
    const QString lead =
        AutomationText::verb(run.outcome) + QLatin1Char(' ') + words.ago(run.started);
    const QString middle = !compact && run.seconds > 0
                               ? dotSeparator + TimeText::spoken(run.seconds) + dotSeparator
                               : dotSeparator;
    const QString rest = middle + run.summary;
    return {{QStringLiteral("id"), run.id},
            {QStringLiteral("icon"), AutomationText::icon(run.outcome)},
            {QStringLiteral("color"), AutomationText::color(run.outcome)},
            {QStringLiteral("lead"), lead},
            {QStringLiteral("rest"), rest},
            {QStringLiteral("text"), lead + rest},
            {QStringLiteral("richText"), QStringLiteral("<span style=\"font-weight:600\">") +
                                             lead.toHtmlEscaped() + QStringLiteral("</span>") +
                                             rest.toHtmlEscaped()}};
}

// ---- The editor ----

void AutomationRowModel::setDraftName(const QString& name) {
    if (name == edited.name) return;
    edited.name = name;
    Q_EMIT draftChanged();
}

void AutomationRowModel::setDraftInstruction(const QString& instruction) {
    if (instruction == edited.instruction) return;
    edited.instruction = instruction;
    Q_EMIT draftChanged();
}

void AutomationRowModel::setDraftAllowRisky(bool allow) {
    if (allow == edited.allowRisky) return;
    edited.allowRisky = allow;
    Q_EMIT draftChanged();
}

void AutomationRowModel::setDraftWaitUntilIdle(bool wait) {
    if (wait == edited.waitUntilIdle) return;
    edited.waitUntilIdle = wait;
    Q_EMIT draftChanged();
}

bool AutomationRowModel::dirty() const {
    return differs(edited, stored);
}

bool AutomationRowModel::showSkip() const {
    return !dirty() && stored.enabled && stored.nextRun.has_value();
}

QString AutomationRowModel::instructionLabel() const {
    if (linkedWorkflow)
        return QStringLiteral("Runs your workflow \u201C") + linkedWorkflow->name +
               QStringLiteral("\u201D with");
    return QStringLiteral("What Ixo does");
}

QString AutomationRowModel::instructionPlaceholder() const {
    return linkedWorkflow ? QStringLiteral("Details for each run (optional)")
                          : QStringLiteral("What should Ixo do?");
}

// ---- Actions ----

void AutomationRowModel::runNow() {
    center.runNow(stored.id);
}

void AutomationRowModel::stop() {
    if (running()) center.stop();
}

void AutomationRowModel::setEnabled(bool enabled) {
    center.setEnabled(stored.id, enabled);
}

void AutomationRowModel::skip() {
    center.skip(stored.id);
}

void AutomationRowModel::save() {
    std::optional<Automation> record = center.automation(stored.id);
    if (!record) return;
    // The name as the user left it, a blank one too: only a new automation gets a made-up name.
    record->name = edited.name;
    record->instruction = edited.instruction;
    record->schedule = edited.schedule;
    record->allowRisky = edited.allowRisky;
    record->waitUntilIdle = edited.waitUntilIdle;
    center.update(*record);
    // The draft starts over from what was stored.
    setDraft(center.automation(stored.id).value_or(*record));
}

void AutomationRowModel::discard() {
    setDraft(stored);
}

} // namespace ixo
