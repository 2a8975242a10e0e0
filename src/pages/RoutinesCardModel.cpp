#include "pages/RoutinesCardModel.h"

#include "knowledge/FileWorkflowStore.h"
#include "routines/RoutineCenter.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"

namespace ixo {

namespace {

using RoutineStatusKind = RoutineCenter::Status::Kind;

} // namespace

const QString RoutinesCardModel::watchingFooter =
    QStringLiteral("Tasks you've repeated, as Ixo saw them. Ixo suggests one once it has seen "
                   "it ") +
    QString::number(RoutineTexts::readyOccurrences) + QStringLiteral(" times on ") +
    QString::number(RoutineTexts::readyDays) +
    QStringLiteral(" different days. This list is worked out on your computer and stays here.");

RoutinesCardModel::RoutinesCardModel(Parts given, const Clock& clock, QObject* parent)
    : RoutineRowActions(*given.routines, parent), parts(std::move(given)),
      wording(parts.calendar, clock) {
    connect(&routines, &RoutineCenter::suggestionsChanged, this, &RoutinesCardModel::changed);
    connect(&routines, &RoutineCenter::statusChanged, this, &RoutinesCardModel::changed);
    connect(&routines, &RoutineCenter::stateChanged, this, &RoutinesCardModel::changed);
    connect(parts.settings, &Settings::noticeRoutinesChanged, this, &RoutinesCardModel::changed);
    if (parts.store)
        connect(parts.store, &FileWorkflowStore::draftingChanged, this,
                &RoutinesCardModel::changed);
}

RoutinesCardModel::~RoutinesCardModel() = default;

bool RoutinesCardModel::noticing() const {
    return parts.settings->noticeRoutines();
}

QString RoutinesCardModel::invitationFooter() const {
    if (explanationOpen) return {};
    return QStringLiteral(
        "Off until you turn it on. Ixo never records what you type or your screen.");
}

QString RoutinesCardModel::suggestionsTitle() const {
    const qsizetype waiting = routines.waiting().size();
    if (waiting == 0) return QStringLiteral("Routines");
    return QStringLiteral("Ixo noticed \u00b7 ") + QString::number(waiting);
}

bool RoutinesCardModel::settingUp(const RoutineSuggestion& suggestion) const {
    return parts.store && parts.store->drafting().contains(suggestion.name);
}

QVariantList RoutinesCardModel::suggestions() const {
    QVariantList rows;
    for (const RoutineSuggestion& suggestion : routines.waiting())
        rows.append(RoutineRows::suggestion(suggestion, settingUp(suggestion)));
    return rows;
}

QString RoutinesCardModel::statusIcon() const {
    switch (routines.status().kind) {
    case RoutineStatusKind::Paused:
        return QStringLiteral("pause.fill");
    case RoutineStatusKind::NeedsAccessibility:
        return QStringLiteral("hand.point.up.left.fill");
    case RoutineStatusKind::Off:
    case RoutineStatusKind::Watching:
        break;
    }
    return QStringLiteral("eye");
}

QString RoutinesCardModel::statusTint() const {
    switch (routines.status().kind) {
    case RoutineStatusKind::Paused:
    case RoutineStatusKind::NeedsAccessibility:
        return QStringLiteral("warning");
    case RoutineStatusKind::Off:
    case RoutineStatusKind::Watching:
        break;
    }
    return QStringLiteral("accent");
}

QString RoutinesCardModel::statusTitle() const {
    const RoutineCenter::Status& status = routines.status();
    switch (status.kind) {
    case RoutineStatusKind::Paused:
        return QStringLiteral("Paused until ") + wording.time(status.until);
    case RoutineStatusKind::NeedsAccessibility:
        return QStringLiteral("Allow Accessibility");
    case RoutineStatusKind::Off:
    case RoutineStatusKind::Watching:
        break;
    }
    return routines.analyzing() ? QStringLiteral("Looking for routines\u2026")
                                : QStringLiteral("Noticing your routines");
}

QString RoutinesCardModel::statusSubtitle() const {
    switch (routines.status().kind) {
    case RoutineStatusKind::Paused:
        return QStringLiteral("Ixo isn't noticing anything right now.");
    case RoutineStatusKind::NeedsAccessibility:
        return QStringLiteral(
            "Ixo needs it to notice which buttons you click and shortcuts you press.");
    case RoutineStatusKind::Off:
    case RoutineStatusKind::Watching:
        break;
    }
    return wording.progress(routines);
}

QString RoutinesCardModel::statusAccessory() const {
    switch (routines.status().kind) {
    case RoutineStatusKind::Paused:
        return QStringLiteral("resume");
    case RoutineStatusKind::NeedsAccessibility:
        return QStringLiteral("allow");
    case RoutineStatusKind::Off:
    case RoutineStatusKind::Watching:
        break;
    }
    return QStringLiteral("controls");
}

bool RoutinesCardModel::lookNowShown() const {
    return routines.recordedDays() >= 2;
}

bool RoutinesCardModel::lookNowEnabled() const {
    return !routines.analyzing();
}

QVariantList RoutinesCardModel::browsers() const {
    QVariantList rows;
    for (const RoutineCenter::BrowserAccess& browser : routines.browsers())
        rows.append(RoutineRows::browser(browser));
    return rows;
}

QString RoutinesCardModel::watchingTitle() const {
    return QStringLiteral("Watching \u00b7 ") + QString::number(routines.patterns().size());
}

QVariantList RoutinesCardModel::patterns() const {
    QVariantList rows;
    for (const RoutinePattern& pattern : routines.patterns())
        rows.append(RoutineRows::pattern(pattern, wording));
    return rows;
}

QString RoutinesCardModel::passedTitle() const {
    return QStringLiteral("Ixo passed on \u00b7 ") + QString::number(routines.passed().size());
}

QVariantList RoutinesCardModel::passed() const {
    QVariantList rows;
    for (const RoutineSuggestion& suggestion : routines.passed())
        rows.append(RoutineRows::passed(suggestion));
    return rows;
}

void RoutinesCardModel::shown() {
    routines.refreshTotals();
    routines.checkBrowsers();
}

void RoutinesCardModel::noticedShown() {
    routines.refreshPatterns();
}

void RoutinesCardModel::explain() {
    if (explanationOpen) return;
    explanationOpen = true;
    Q_EMIT changed();
}

void RoutinesCardModel::cancelExplanation() {
    if (!explanationOpen) return;
    explanationOpen = false;
    Q_EMIT changed();
}

void RoutinesCardModel::turnOn() {
    parts.settings->setNoticeRoutines(true);
    cancelExplanation();
}

void RoutinesCardModel::resume() {
    routines.resume();
}

void RoutinesCardModel::allowAccessibility() {
    if (!parts.permissions) return;
    QCoro::Task<void> asking = parts.permissions->requestAccessibility();
    Q_UNUSED(asking);
}

void RoutinesCardModel::lookNow() {
    if (routines.analyzing()) return;
    // Runs on its own; the centre publishes `analyzing` and what it finds.
    QCoro::Task<void> analysis = routines.analyze();
    Q_UNUSED(analysis);
}

void RoutinesCardModel::pause() {
    routines.pause(1);
}

void RoutinesCardModel::privacy() {
    if (parts.onPrivacy) parts.onPrivacy();
}

void RoutinesCardModel::allowBrowser(const QString& id) {
    for (const RoutineCenter::BrowserAccess& browser : routines.browsers()) {
        if (browser.id == id) {
            routines.allow(browser);
            return;
        }
    }
}

void RoutinesCardModel::togglePassed() {
    passedUnfolded = !passedUnfolded;
    Q_EMIT changed();
}

} // namespace ixo
