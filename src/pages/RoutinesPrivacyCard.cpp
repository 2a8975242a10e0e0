#include "pages/RoutinesPrivacyCard.h"

#include "platform/DesktopOpener.h"
#include "settings/Settings.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>

namespace ixo {

namespace BrowserAccessText {

// The one browser that cannot tell its private windows apart keeps its own advice.
const QString privateWindowsUntold = QStringLiteral("com.apple.Safari");

QString title(const RoutineCenter::BrowserAccess& browser) {
    return (browser.denied ? QStringLiteral("Ixo can't check ")
                           : QStringLiteral("Let Ixo check ")) +
           browser.name;
}

QString subtitle(const RoutineCenter::BrowserAccess& browser) {
    if (browser.id == privateWindowsUntold)
        return QStringLiteral("So Ixo can note Safari's page addresses. Safari can't say when a "
                              "window is private, so add Safari to the apps Ixo never watches if "
                              "you browse privately in it.");
    return QStringLiteral("Ixo checks for private windows before noting anything in ") +
           browser.name + QStringLiteral(". Until you allow it, it notes nothing there.");
}

QString button(const RoutineCenter::BrowserAccess& browser) {
    return browser.denied ? QStringLiteral("Open Settings\u2026") : QStringLiteral("Allow\u2026");
}

} // namespace BrowserAccessText

RoutinesPrivacyCardModel::RoutinesPrivacyCardModel(RoutineCenter& routines, Settings& settings,
                                                   std::shared_ptr<DesktopOpener> opener,
                                                   const CalendarContext& calendar,
                                                   const Clock& clock, QObject* parent)
    : QObject(parent), routines(&routines), settings(settings), opener(std::move(opener)),
      calendar(calendar), dates(calendar.timeZone, calendar.locale, clock) {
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
        return QStringLiteral("Paused until ") + time(status.until) + QStringLiteral(".");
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
        return QStringLiteral("Until ") + time(routines->status().until) + QStringLiteral(".");
    return QStringLiteral("Stop noticing for a while, then pick up again by itself.");
}

QString RoutinesPrivacyCardModel::recordedText() const {
    const qint64 count = routines ? routines->recorded() : 0;
    if (count < 1) return QStringLiteral("Nothing yet. It's kept on this computer for 7 days.");
    const qint64 days = routines->recordedDays();
    const QLocale locale(calendar.locale.isEmpty() ? QLocale().name() : calendar.locale);
    // One day or a count not made yet reads as one day; never "over 0 days".
    const QString over =
        days <= 1 ? QStringLiteral("today")
                  : QStringLiteral("over ") + QString::number(days) + QStringLiteral(" days");
    return locale.toString(count) + QStringLiteral(" actions ") + over +
           QStringLiteral(", kept on this computer for 7 days.");
}

QString RoutinesPrivacyCardModel::reviewButton() const {
    return reviewingFlag ? QStringLiteral("Hide") : QStringLiteral("Review");
}

QVariantList RoutinesPrivacyCardModel::browsers() const {
    QVariantList list;
    if (!routines) return list;
    for (const RoutineCenter::BrowserAccess& browser : routines->browsers())
        list.append(QVariantMap{{QStringLiteral("id"), browser.id},
                                {QStringLiteral("name"), browser.name},
                                {QStringLiteral("denied"), browser.denied},
                                {QStringLiteral("title"), BrowserAccessText::title(browser)},
                                {QStringLiteral("subtitle"), BrowserAccessText::subtitle(browser)},
                                {QStringLiteral("button"), BrowserAccessText::button(browser)}});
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
    if (routines) routines->pause(hoursUntilTomorrowMorning(Clock::now()));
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

double RoutinesPrivacyCardModel::hoursUntilTomorrowMorning(const QDateTime& now) const {
    QDateTime morning = now;
    if (const std::optional<QDateTime> start = dates.startOfDay(now)) {
        const DateTexts::Fields today = dates.fieldsOf(*start);
        const QDate next = QDate(today.year, today.month, today.day).addDays(1);
        const std::optional<QDateTime> tomorrow =
            next.isValid() ? dates.instantOf({next.year(), next.month(), next.day(), 0, 0})
                           : std::nullopt;
        // Seven hours of elapsed time after the day starts: 06:00 or 08:00 on the wall clock
        // when the clocks change that night.
        morning = tomorrow ? tomorrow->addSecs(7 * 3600) : now;
    }
    return std::max(double(now.msecsTo(morning)) / 3'600'000.0, 1.0);
}

QString RoutinesPrivacyCardModel::time(const QDateTime& date) const {
    if (!date.isValid()) return {};
    const bool today = dates.daysFromToday(date) == 0;
    return dates.format(date, today ? QStringLiteral("jmm") : QStringLiteral("EEEEjmm"));
}

void RoutinesPrivacyCardModel::setFlag(bool& flag, bool value) {
    if (flag == value) return;
    flag = value;
    Q_EMIT changed();
}

} // namespace ixo
