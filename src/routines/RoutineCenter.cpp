#include "routines/RoutineCenter.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "base/Text.h"
#include "base/Timer.h"
#include "base/Worker.h"
#include "knowledge/FileWorkflowStore.h"
#include "knowledge/StoreFile.h"
#include "platform/ApplicationIndex.h"
#include "routines/ActivityLog.h"
#include "routines/AutomationCenter.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"

#include <QDir>

#include <algorithm>

namespace ixo {

namespace {

QDateTime nowInSeconds() {
    return StoreFile::wholeSeconds(Clock::now());
}

QSet<QString> featureSet(const QStringList& features) {
    return QSet<QString>(features.begin(), features.end());
}

} // namespace

RoutineCenter::RoutineCenter(Parts given, QObject* parent)
    : QObject(parent), parts(std::move(given)), persisting(!parts.support.isEmpty()) {
    if (!parts.calendar) parts.calendar = &CalendarContext::system;
    file = std::make_unique<StoreFile>(
        persisting ? QDir(parts.support).filePath(relativePath) : QString(),
        QStringLiteral("Routine suggestions"), StoreFile::Folder::MadePrivate);
    if (parts.disk) file->writeOn(parts.disk);
    if (parts.settings) {
        const QVariant stored = parts.settings->storedValue(lastAnalysisKey);
        const QDateTime at = stored.toDateTime();
        if (stored.isValid() && stored.metaType().id() == QMetaType::QDateTime && at.isValid())
            lastAnalysisAt = at;
    }
    if (persisting && parts.makeWatcher) watching = parts.makeWatcher();
    if (persisting) load();
}

RoutineCenter::RoutineCenter(Preview, QObject* parent) : QObject(parent) {
    file = std::make_unique<StoreFile>(QString(), QStringLiteral("Routine suggestions"));
}

std::unique_ptr<RoutineCenter>
RoutineCenter::preview(QList<RoutineSuggestion> suggestions, Status status, qint64 recorded,
                       qint64 days, QList<ActivityEvent> recent, QList<BrowserAccess> browsers,
                       QList<RoutinePattern> patterns, QObject* parent,
                       std::optional<LocalDay> newestDay) {
    std::unique_ptr<RoutineCenter> made(new RoutineCenter(Preview{}, parent));
    made->list = std::move(suggestions);
    made->currentStatus = std::move(status);
    made->recordedEvents = recorded;
    made->recordedDayCount = days;
    made->newestDay = newestDay;
    made->recentEvents = std::move(recent);
    made->browserList = std::move(browsers);
    made->patternList = std::move(patterns);
    return made;
}

RoutineCenter::~RoutineCenter() {
    if (watching) watching->stop();
}

// ---- The suggestions ----

void RoutineCenter::load() {
    const std::optional<QJsonValue> document = file->read();
    if (!document) return;
    std::optional<QList<RoutineSuggestion>> loaded;
    if (document->isArray()) loaded = RoutineSuggestion::fromJson(document->toArray());
    if (!loaded) {
        // Kept aside before the first save replaces it; the list starts empty.
        file->markDamaged(QStringLiteral("it is not a list of suggestions"));
        Log::info(QStringLiteral("Routine suggestions: the file could not be read; it is kept "
                                 "aside at the next save"));
        return;
    }
    list = std::move(*loaded);
}

void RoutineCenter::save() {
    if (!persisting) return;
    Json::WriteOptions options;
    options.escapeSlashes = true;
    // The file logs a failed write; the list stays as changed and is written at the next one.
    file->write(RoutineSuggestion::toJson(list), options);
}

qsizetype RoutineCenter::indexOf(const QString& id) const {
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].id == id) return i;
    return -1;
}

void RoutineCenter::update(const QString& id,
                           const std::function<void(RoutineSuggestion&)>& change) {
    const qsizetype index = indexOf(id);
    if (index < 0) return;
    change(list[index]);
    Q_EMIT suggestionsChanged();
    save();
}

QList<RoutineSuggestion> RoutineCenter::waiting() const {
    const QDateTime now = Clock::now();
    QList<RoutineSuggestion> found;
    for (const RoutineSuggestion& suggestion : list) {
        if (suggestion.status != RoutineSuggestion::Status::New) continue;
        if (suggestion.snoozedUntil && !(*suggestion.snoozedUntil < now)) continue;
        found.append(suggestion);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const RoutineSuggestion& a, const RoutineSuggestion& b) {
                         return a.occurrences * a.typicalSeconds > b.occurrences * b.typicalSeconds;
                     });
    return found;
}

QList<RoutineSuggestion> RoutineCenter::passed() const {
    QList<RoutineSuggestion> found;
    for (const RoutineSuggestion& suggestion : list)
        if (suggestion.status == RoutineSuggestion::Status::Skipped ||
            suggestion.status == RoutineSuggestion::Status::Dismissed)
            found.append(suggestion);
    std::stable_sort(found.begin(), found.end(),
                     [](const RoutineSuggestion& a, const RoutineSuggestion& b) {
                         return a.lastSeen > b.lastSeen;
                     });
    return found;
}

void RoutineCenter::snooze(const QString& id) {
    const QDateTime until = nowInSeconds().addSecs(static_cast<qint64>(snoozeSeconds));
    update(id, [&](RoutineSuggestion& s) { s.snoozedUntil = until; });
}

void RoutineCenter::dismiss(const QString& id) {
    update(id, [](RoutineSuggestion& s) { s.status = RoutineSuggestion::Status::Dismissed; });
}

void RoutineCenter::suggestAgain(const QString& id) {
    update(id, [](RoutineSuggestion& s) {
        s.status = RoutineSuggestion::Status::New;
        s.snoozedUntil.reset();
    });
}

void RoutineCenter::expireOldSuggestions() {
    const QDateTime cutoff = Clock::now().addSecs(-static_cast<qint64>(expirySeconds));
    bool changed = false;
    for (RoutineSuggestion& suggestion : list) {
        if (suggestion.status == RoutineSuggestion::Status::New && suggestion.lastSeen < cutoff) {
            suggestion.status = RoutineSuggestion::Status::Skipped;
            suggestion.reason = expiredReason;
            changed = true;
        }
    }
    if (!changed) return;
    Q_EMIT suggestionsChanged();
    save();
}

// ---- Status and the watcher ----

QSet<QString> RoutineCenter::neverWatched() {
    if (!parts.settings) return {};
    if (!neverWatchedPrograms) {
        const ApplicationIndex applications(parts.applications ? parts.applications()
                                                               : DesktopEntries::all());
        neverWatchedPrograms = applications.programsOf(parts.settings->ignoredApps());
    }
    return *neverWatchedPrograms;
}

bool RoutineCenter::noticing() const {
    return parts.settings && parts.settings->noticeRoutines();
}

bool RoutineCenter::accessibilityGranted() const {
    return parts.permissions && parts.permissions->accessibility();
}

void RoutineCenter::start() {
    if (!persisting || started) return;
    started = true;
    QPointer<RoutineCenter> self(this);

    if (watching) {
        watching->setIgnored([self]() -> QSet<QString> {
            if (!self) return {};
            return self->neverWatched();
        });
        watching->setOnNeedsPermission([self](const QString& bundle) {
            if (!self) return;
            const bool listed = std::any_of(self->browserList.begin(), self->browserList.end(),
                                            [&](const BrowserAccess& b) { return b.id == bundle; });
            if (!listed) self->checkBrowsers();
        });
    }

    // Each hop lets the setting take its new value before the centre reads it again.
    const auto later = [this](std::function<void()> step) {
        WorkItem::after(this, Clock::Duration::zero(), std::move(step));
    };
    if (Settings* settings = parts.settings) {
        connect(settings, &Settings::ignoredAppsChanged, this,
                [this] { neverWatchedPrograms.reset(); });
        connect(settings, &Settings::noticeRoutinesChanged, this, [this, later, settings] {
            const bool on = settings->noticeRoutines();
            later([this, on] { noticeChanged(on); });
        });
        connect(settings, &Settings::routinesPausedUntilChanged, this,
                [this, later] { later([this] { refresh(); }); });
    }
    if (parts.permissions)
        connect(parts.permissions, &Permissions::accessibilityChanged, this,
                [this, later](bool) { later([this] { refresh(); }); });

    if (parts.screenLocked) screenLocked = parts.screenLocked().value_or(false);
    if (parts.watchLock)
        parts.watchLock([self](bool locked) {
            if (!self) return;
            self->screenLocked = locked;
            self->refresh();
        });

    setUpNotifications();
    refresh();

    timer = new Timer(this);
    timer->setInterval(seconds(tickSeconds));
    connect(timer, &Timer::timeout, this, &RoutineCenter::tick);
    timer->start();
    WorkItem::after(this, seconds(firstTickSeconds), [this] { tick(); });
}

void RoutineCenter::refresh() {
    const QDateTime now = Clock::now();
    const QDateTime pausedUntil =
        parts.settings ? parts.settings->routinesPausedUntil() : QDateTime();
    if (pausedUntil.isValid() && pausedUntil <= now) {
        // The setting's change runs refresh() again.
        parts.settings->setRoutinesPausedUntil(QDateTime());
        return;
    }

    Status next;
    if (!noticing())
        next.kind = Status::Kind::Off;
    else if (!accessibilityGranted())
        next.kind = Status::Kind::NeedsAccessibility;
    else if (pausedUntil.isValid())
        next = Status{Status::Kind::Paused, pausedUntil};
    else
        next.kind = Status::Kind::Watching;

    if (next.kind == Status::Kind::Paused) {
        resumeCheck.cancel();
        const qint64 remaining = now.msecsTo(pausedUntil) + 1000;
        resumeCheck =
            WorkItem::after(this, std::chrono::milliseconds(std::max<qint64>(1000, remaining)),
                            [this] { refresh(); });
    }

    if (next != currentStatus) {
        currentStatus = next;
        Q_EMIT statusChanged();
    }

    if (!watching) return;
    if (currentStatus.kind == Status::Kind::Watching && !conversationActive && !screenLocked) {
        if (!watching->isRunning()) neverWatchedPrograms.reset();
        watching->start();
    } else {
        watching->stop();
    }
}

void RoutineCenter::pause(double hours) {
    if (!parts.settings || !std::isfinite(hours)) return;
    const qint64 ms = static_cast<qint64>(std::llround(hours * 3600.0 * 1000.0));
    parts.settings->setRoutinesPausedUntil(Clock::now().addMSecs(ms));
}

void RoutineCenter::resume() {
    if (parts.settings) parts.settings->setRoutinesPausedUntil(QDateTime());
}

void RoutineCenter::forgetActivity() {
    ++generation;
    if (parts.log) {
        // Queued on the log: every later read sees the deletion.
        QCoro::Task<void> deleting = parts.log->deleteAllAsync();
        Q_UNUSED(deleting);
    }
    recentEvents.clear();
}

void RoutineCenter::noticeChanged(bool on) {
    if (on) {
        Log::info(QStringLiteral("Routine noticing turned on"));
        if (persisting && parts.notices)
            parts.notices->requestPermission(QStringLiteral("routines"));
    } else {
        forgetActivity();
        Log::info(QStringLiteral("Routine noticing turned off; activity log deleted"));
        Q_EMIT stateChanged();
    }
    refresh();
    refreshTotals();
    refreshPatterns();
    checkBrowsers();
}

void RoutineCenter::tick() {
    if (parts.permissions) {
        QCoro::Task<void> refreshing = parts.permissions->refresh();
        Q_UNUSED(refreshing);
    }
    refresh();
    if (!noticing()) return;
    if (parts.log) {
        QCoro::Task<void> purging = parts.log->purgeAsync(Clock::now());
        Q_UNUSED(purging);
    }
    expireOldSuggestions();
    const QDateTime now = Clock::now();
    if (!lastAnalysisAt ||
        static_cast<double>(lastAnalysisAt->msecsTo(now)) / 1000.0 > analysisEverySeconds) {
        QCoro::Task<void> running = analyze();
        Q_UNUSED(running);
    }
}

// ---- What the pages show ----

Worker& RoutineCenter::background() {
    if (parts.worker) return *parts.worker;
    if (!ownWorker) ownWorker = std::make_shared<Worker>(QStringLiteral("ixo.routines"));
    parts.worker = ownWorker;
    return *ownWorker;
}

namespace {

QCoro::Task<void>
publishBrowsers(QPointer<RoutineCenter> self, std::shared_ptr<Worker> worker,
                std::shared_ptr<BrowserTabAccess> tabs, QList<BrowserTabAccess::Browser> running,
                std::function<void(QList<RoutineCenter::BrowserAccess>)> publish) {
    std::function<QList<RoutineCenter::BrowserAccess>()> job = [tabs, running] {
        QList<RoutineCenter::BrowserAccess> kept;
        for (const BrowserTabAccess::Browser& browser : running) {
            const int status = tabs->status(browser.bundle, false);
            // The desktop's switch is off: the user has not been asked yet.
            if (status == BrowserTabAccess::mustAsk)
                kept.append({browser.bundle, browser.name, false});
            // A refusal, where the desktop knows one.
            else if (status == BrowserTabAccess::refused)
                kept.append({browser.bundle, browser.name, true});
        }
        std::stable_sort(kept.begin(), kept.end(),
                         [](const RoutineCenter::BrowserAccess& a,
                            const RoutineCenter::BrowserAccess& b) { return a.name < b.name; });
        return kept;
    };
    QList<RoutineCenter::BrowserAccess> kept;
    try {
        QCoro::Task<QList<RoutineCenter::BrowserAccess>> asking = worker->run(std::move(job));
        kept = co_await std::move(asking);
    } catch (...) {
        kept.clear();
    }
    if (!self) co_return;
    publish(kept);
}

QCoro::Task<void> askThenCheck(QPointer<RoutineCenter> self, std::shared_ptr<Worker> worker,
                               std::shared_ptr<BrowserTabAccess> tabs, QString bundle) {
    std::function<int()> job = [tabs, bundle] { return tabs->status(bundle, true); };
    try {
        QCoro::Task<int> asking = worker->run(std::move(job));
        const int answered = co_await std::move(asking);
        Q_UNUSED(answered);
    } catch (...) {
    }
    if (self) self->checkBrowsers();
}

} // namespace

void RoutineCenter::checkBrowsers() {
    if (!persisting) return;
    if (!noticing() || !parts.browserTabs) {
        if (!browserList.isEmpty()) {
            browserList.clear();
            Q_EMIT stateChanged();
        }
        return;
    }
    QList<BrowserTabAccess::Browser> running = parts.browserTabs->running();
    for (BrowserTabAccess::Browser& browser : running)
        if (browser.name.isEmpty()) browser.name = browser.bundle;
    background();
    QPointer<RoutineCenter> self(this);
    publishBrowsers(self, parts.worker, parts.browserTabs, std::move(running),
                    [self](QList<BrowserAccess> kept) {
                        if (!self || self->browserList == kept) return;
                        self->browserList = std::move(kept);
                        Q_EMIT self->stateChanged();
                    });
}

void RoutineCenter::allow(const BrowserAccess& browser) {
    if (!persisting || !parts.browserTabs) return;
    if (browser.denied) {
        // No settings page on this desktop gives the access back; the user is told on the page.
        Log::info(QStringLiteral("Routines: "), Log::Private(Text::clip(browser.name, 64, 256)),
                  QStringLiteral(" was refused earlier; nothing to ask"));
        return;
    }
    background();
    askThenCheck(QPointer<RoutineCenter>(this), parts.worker, parts.browserTabs, browser.id);
}

namespace {

QCoro::Task<void> publishTotals(QPointer<RoutineCenter> self, std::shared_ptr<ActivityLog> log,
                                std::function<void(ActivityLog::Totals)> publish) {
    QCoro::Task<ActivityLog::Totals> counting = log->totalsAsync();
    const ActivityLog::Totals totals = co_await std::move(counting);
    if (self) publish(totals);
}

QCoro::Task<void> publishRecent(QPointer<RoutineCenter> self, std::shared_ptr<ActivityLog> log,
                                std::function<void(std::vector<ActivityEvent>)> publish) {
    QCoro::Task<std::vector<ActivityEvent>> reading = log->recentAsync(RoutineCenter::recentCount);
    std::vector<ActivityEvent> events = co_await std::move(reading);
    if (self) publish(std::move(events));
}

QCoro::Task<void> publishPatterns(QPointer<RoutineCenter> self, std::shared_ptr<Worker> worker,
                                  std::function<std::vector<RoutinePattern>()> job,
                                  std::function<void(std::vector<RoutinePattern>)> publish) {
    std::vector<RoutinePattern> found;
    try {
        QCoro::Task<std::vector<RoutinePattern>> mining = worker->run(std::move(job));
        found = co_await std::move(mining);
    } catch (...) {
        found.clear();
    }
    if (self) publish(std::move(found));
}

} // namespace

void RoutineCenter::refreshTotals() {
    if (!persisting || !parts.log) return;
    QPointer<RoutineCenter> self(this);
    publishTotals(self, parts.log, [self](ActivityLog::Totals totals) {
        if (!self) return;
        self->recordedEvents = totals.events;
        self->recordedDayCount = totals.days;
        self->newestDay = totals.newest;
        Q_EMIT self->stateChanged();
    });
}

void RoutineCenter::loadRecent() {
    if (!persisting || !parts.log) return;
    QPointer<RoutineCenter> self(this);
    publishRecent(self, parts.log, [self](std::vector<ActivityEvent> events) {
        if (!self) return;
        self->recentEvents = QList<ActivityEvent>(events.begin(), events.end());
        Q_EMIT self->stateChanged();
    });
}

double RoutineCenter::similarity(const QSet<QString>& a, const QSet<QString>& b) {
    const QSet<QString> both = QSet<QString>(a).unite(b);
    if (both.isEmpty()) return 0;
    const QSet<QString> shared = QSet<QString>(a).intersect(b);
    return static_cast<double>(shared.size()) / static_cast<double>(both.size());
}

void RoutineCenter::refreshPatterns() {
    if (!persisting) return;
    if (!noticing() || !parts.log) {
        if (!patternList.isEmpty()) {
            patternList.clear();
            Q_EMIT stateChanged();
        }
        return;
    }
    std::vector<QSet<QString>> known;
    for (const RoutineSuggestion& suggestion : list)
        known.push_back(featureSet(suggestion.features));
    const QDateTime since = Clock::now().addSecs(-static_cast<qint64>(weekSeconds));
    const CalendarContext calendar = parts.calendar();
    std::shared_ptr<ActivityLog> log = parts.log;
    std::function<std::vector<RoutinePattern>()> job = [log, since, calendar, known] {
        const std::vector<ActivityEvent> events = log->events(since);
        std::vector<RoutinePattern> found;
        for (const RoutineFinder::Candidate& candidate :
             RoutineFinder::candidates(events, 2, 1, calendar)) {
            const bool matches = std::any_of(known.begin(), known.end(), [&](const auto& features) {
                return similarity(candidate.shared, features) >= 0.5;
            });
            if (matches) continue;
            found.push_back(RoutineFinder::pattern(candidate));
            if (found.size() >= static_cast<size_t>(maxPatterns)) break;
        }
        return found;
    };
    background();
    const quint64 startedIn = generation;
    QPointer<RoutineCenter> self(this);
    publishPatterns(self, parts.worker, std::move(job),
                    [self, startedIn](std::vector<RoutinePattern> found) {
                        // Activity deleted meanwhile: what was read of it is gone too.
                        if (!self || self->generation != startedIn) return;
                        self->patternList = QList<RoutinePattern>(found.begin(), found.end());
                        Q_EMIT self->stateChanged();
                    });
}

void RoutineCenter::deleteEverything() {
    forgetActivity();
    list.removeIf(
        [](const RoutineSuggestion& s) { return s.status != RoutineSuggestion::Status::Adopted; });
    for (RoutineSuggestion& suggestion : list)
        suggestion.example.clear();
    patternList.clear();
    setLastAnalysis(std::nullopt);
    Q_EMIT suggestionsChanged();
    Q_EMIT stateChanged();
    save();
    refreshTotals();
    Log::info(QStringLiteral("Routine activity and suggestions deleted"));
}

void RoutineCenter::setLastAnalysis(const std::optional<QDateTime>& at) {
    lastAnalysisAt = at;
    if (parts.settings && persisting)
        parts.settings->setStoredValue(lastAnalysisKey, at ? QVariant(*at) : QVariant());
}

// ---- Notices ----

void RoutineCenter::setUpNotifications() {
    if (!parts.notices) return;
    QPointer<RoutineCenter> self(this);
    parts.notices->registerKind(
        noticeKind,
        {AutomationNotices::Button{setUpAction, QStringLiteral("Set It Up")},
         AutomationNotices::Button{laterAction, QStringLiteral("Not Now")}},
        [self](const QString& action, const std::optional<QString>& itemId) {
            if (self) self->answerNotice(action, itemId);
        });
}

void RoutineCenter::answerNotice(const QString& action, const std::optional<QString>& itemId) {
    if (action == setUpAction || action == laterAction) {
        if (!itemId) return;
        if (action == setUpAction)
            setUp(*itemId, false);
        else
            snooze(*itemId);
        return;
    }
    if (showSuggestions) showSuggestions();
}

void RoutineCenter::notify(const RoutineSuggestion& suggestion) {
    post(QStringLiteral("Ixo noticed something you do a lot"),
         suggestion.summary + QStringLiteral(" Want Ixo to take it over?"), suggestion.id, true);
}

void RoutineCenter::post(const QString& title, const QString& body, const QString& id,
                         bool withButtons) {
    if (!persisting || !parts.notices) return;
    parts.notices->post(noticeKind, id, title, body, withButtons);
}

QString RoutineCenter::activityFolder() const {
    return parts.log ? parts.log->directory() : QString();
}

} // namespace ixo
