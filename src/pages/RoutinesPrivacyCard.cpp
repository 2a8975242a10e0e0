#include "pages/RoutinesPrivacyCard.h"

#include "pages/RoutineRows.h"
#include "platform/DesktopOpener.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>

namespace ixo {

RoutinesPrivacyCardModel::RoutinesPrivacyCardModel(RoutineCenter& routines, Settings& settings,
                                                   std::shared_ptr<DesktopOpener> opener,
                                                   const CalendarContext& calendar,
                                                   const Clock& clock, QObject* parent)
    : QObject(parent), routines(&routines), settings(settings), opener(std::move(opener)),
      wording(calendar, clock) {
    connect(&routines, &RoutineCenter::statusChanged, this, &RoutinesPrivacyCardModel::changed);
    connect(&routines, &RoutineCenter::stateChanged, this, &RoutinesPrivacyCardModel::changed);
    connect(&settings, &Settings::noticeRoutinesChanged, this, [this] {
        // Noticing turned on, here or elsewhere: the explanation has done its work.
        if (noticing()) explainingFlag = false;
        Q_EMIT changed();
    });
    connect(&settings, &Settings::routinesPausedUntilChanged, this,
            &RoutinesPrivacyCardModel::changed);
}

RoutinesPrivacyCardModel::~RoutinesPrivacyCardModel() = default;

bool RoutinesPrivacyCardModel::noticing() const {
    return settings.noticeRoutines();
}

QString RoutinesPrivacyCardModel::summary() const {
    if (!noticing()) return offSummary;
    if (!routines) return onSummary;
    const RoutineCenter::Status& status = routines->status();
    switch (status.kind) {
    case RoutineCenter::Status::Kind::Paused:
        return QStringLiteral("Paused until ") + wording.time(status.until) + QStringLiteral(".");
    case RoutineCenter::Status::Kind::NeedsAccessibility:
        return waitingSummary;
    case RoutineCenter::Status::Kind::Watching:
    case RoutineCenter::Status::Kind::Off:
        break;
    }
    return onSummary;
}

bool RoutinesPrivacyCardModel::paused() const {
    return routines && routines->status().kind == RoutineCenter::Status::Kind::Paused;
}

QString RoutinesPrivacyCardModel::pauseTitle() const {
    return paused() ? QStringLiteral("Paused") : QStringLiteral("Pause");
}

QString RoutinesPrivacyCardModel::pauseSubtitle() const {
    if (paused())
        return QStringLiteral("Until ") + wording.time(routines->status().until) +
               QStringLiteral(".");
    return QStringLiteral("Stop noticing for a while, then pick up again by itself.");
}

QString RoutinesPrivacyCardModel::recordedText() const {
    return routines ? wording.recorded(*routines) : wording.recorded(RoutineTexts::Totals{});
}

QString RoutinesPrivacyCardModel::reviewButton() const {
    return reviewingFlag ? QStringLiteral("Hide") : QStringLiteral("Review");
}

QVariantList RoutinesPrivacyCardModel::browsers() const {
    QVariantList list;
    if (!routines) return list;
    for (const RoutineCenter::BrowserAccess& browser : routines->browsers())
        list.append(RoutineRows::browser(browser));
    return list;
}

void RoutinesPrivacyCardModel::shown() {
    if (!routines) return;
    routines->refreshTotals();
    routines->checkBrowsers();
}

void RoutinesPrivacyCardModel::setSwitch(bool on) {
    if (on) {
        setFlag(explainingFlag, true);
        return;
    }
    setFlag(explainingFlag, false);
    settings.setNoticeRoutines(false);
}

void RoutinesPrivacyCardModel::turnOn() {
    settings.setNoticeRoutines(true);
    setFlag(explainingFlag, false);
}

void RoutinesPrivacyCardModel::closeExplanation() {
    setFlag(explainingFlag, false);
}

void RoutinesPrivacyCardModel::pauseForAnHour() {
    if (routines) routines->pause(1);
}

void RoutinesPrivacyCardModel::pauseUntilTomorrow() {
    if (routines) routines->pause(wording.hoursUntilTomorrowMorning(Clock::now()));
}

void RoutinesPrivacyCardModel::resume() {
    if (routines) routines->resume();
}

void RoutinesPrivacyCardModel::toggleReview() {
    if (!reviewingFlag && routines) routines->loadRecent();
    setFlag(reviewingFlag, !reviewingFlag);
}

bool RoutinesPrivacyCardModel::showActivityFolder() {
    if (!routines || !opener) return false;
    QString folder = routines->activityFolder();
    if (folder.isEmpty()) return false;
    // Before anything was recorded the folder may not exist: its nearest existing parent.
    QDir dir(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    while (!dir.exists() && !dir.isRoot())
        if (!dir.cdUp()) break;
    return opener->open(QUrl::fromLocalFile(dir.absolutePath()));
}

void RoutinesPrivacyCardModel::allow(const QString& browserId) {
    if (!routines) return;
    const QList<RoutineCenter::BrowserAccess>& listed = routines->browsers();
    const auto found = std::find_if(listed.begin(), listed.end(),
                                    [&](const auto& browser) { return browser.id == browserId; });
    // Copied: the centre may publish a new list while it asks.
    if (found != listed.end()) routines->allow(RoutineCenter::BrowserAccess(*found));
}

void RoutinesPrivacyCardModel::askToDelete() {
    setFlag(confirmFlag, true);
}

void RoutinesPrivacyCardModel::cancelDelete() {
    setFlag(confirmFlag, false);
}

void RoutinesPrivacyCardModel::confirmDelete() {
    setFlag(confirmFlag, false);
    if (routines) routines->deleteEverything();
}

void RoutinesPrivacyCardModel::setFlag(bool& flag, bool value) {
    if (flag == value) return;
    flag = value;
    Q_EMIT changed();
}

} // namespace ixo
