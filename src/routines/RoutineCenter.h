#pragma once

#include "assistant/RoutinesBrief.h"
#include "base/WorkItem.h"
#include "knowledge/Recording.h"
#include "knowledge/Workflow.h"
#include "platform/DesktopEntries.h"
#include "routines/ActivityEvent.h"
#include "routines/CalendarContext.h"
#include "routines/RoutineFinder.h"
#include "routines/RoutineSuggestion.h"
#include "routines/RoutineWatching.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class ActivityLog;
class AutomationNotices;
class FileWorkflowStore;
class IxoAccount;
class Permissions;
class Settings;
class StoreFile;
class Timer;
class Worker;

// Routine noticing, an opt-in feature: while the user allows it, the watcher writes the user's
// own actions into the activity log, a tick every half hour has the last week mined for tasks
// the user repeats (at most once in 20 hours), and tasks a model finds worth taking over
// become suggestions, offered in a notice, in the conversation and on the routines page. The
// centre owns the suggestions and their file ("Routines/suggestions.json"), the noticing status
// and when the watcher runs, pausing, the totals and patterns shown to the user, the "routine"
// notices, the deletion of all routine data, the set-up of a suggestion as a workflow and the
// conversation's two routine tools.
//
// One persisting centre is made by the composition root; any number of previews (nothing read,
// written, started or posted) serve the pages' renderers. Main thread only.
class RoutineCenter : public QObject, public RoutinesBrief {
    Q_OBJECT

public:
    struct Status {
        enum class Kind { Off, NeedsAccessibility, Paused, Watching };
        Kind kind = Kind::Off;
        // When the pause ends; only for Paused.
        QDateTime until;
        bool operator==(const Status&) const = default;
    };

    struct BrowserAccess {
        // The program name the watcher knows it by, and the name the user sees.
        QString id;
        QString name;
        // The user refused; false: never asked.
        bool denied = false;
        bool operator==(const BrowserAccess&) const = default;
    };

    // What the centre works with; each may be absent. Without a support folder the centre is
    // a preview.
    struct Parts {
        QString support;
        // Required.
        Settings* settings = nullptr;
        // The accessibility grant; none reads as missing.
        Permissions* permissions = nullptr;
        // Shared with the background reads, which may still run when the centre goes.
        std::shared_ptr<ActivityLog> log;
        FileWorkflowStore* store = nullptr;
        // Asks the models for descriptions and write-ups.
        IxoAccount* account = nullptr;
        std::function<bool()> signedIn;
        AutomationNotices* notices = nullptr;
        std::function<CalendarContext()> calendar = &CalendarContext::system;
        // Whether the screen is locked now (none: unknown, counts as unlocked), and a hook that
        // hands the centre's callback to whatever hears locks and unlocks.
        std::function<std::optional<bool>()> screenLocked;
        std::function<void(std::function<void(bool locked)>)> watchLock;
        // The desktop's application entries, to know the programs of the apps never watched
        // (unset: DesktopEntries::all()).
        std::function<QList<DesktopEntries::Entry>()> applications;
        // Makes the watcher once; unset or none: nothing is watched.
        std::function<std::unique_ptr<RoutineWatching>()> makeWatcher;
        // The browsers whose tab the watcher reads; none: no browsers to list.
        std::shared_ptr<BrowserTabAccess> browserTabs;
        // Reads and mines the log and asks the browsers, off the main thread (none: one of
        // the centre's own).
        std::shared_ptr<Worker> worker;
        // Reads frames for the write-up; there are none in a routine's recording.
        std::shared_ptr<Worker> files;
        // Writes the suggestions' file, so the main thread never waits for the disk; none: at
        // once.
        std::shared_ptr<Worker> disk;
    };

    // Fixed values.
    static constexpr double tickSeconds = 1800;
    static constexpr double firstTickSeconds = 90;
    static constexpr double analysisEverySeconds = 72000;
    static constexpr double snoozeSeconds = 604800;
    static constexpr double expirySeconds = 1814400;
    static constexpr double weekSeconds = 604800;
    static constexpr int recentCount = 80;
    static constexpr int maxCandidates = 6;
    static constexpr int maxDescriptions = 3;
    static constexpr int maxPatterns = 8;
    static constexpr int exampleLimit = 40;
    static constexpr int blockLimit = 5;

    static inline const QString relativePath = QStringLiteral("Routines/suggestions.json");
    static inline const QString lastAnalysisKey = QStringLiteral("routinesLastAnalysis");
    static inline const QString noticeKind = QStringLiteral("routine");
    static inline const QString setUpAction = QStringLiteral("setUp");
    static inline const QString laterAction = QStringLiteral("later");
    static inline const QString expiredReason =
        QStringLiteral("Ixo hasn't seen it for three weeks.");
    static inline const QString secondModel = QStringLiteral("gpt-6.1-terra");

    explicit RoutineCenter(Parts parts, QObject* parent = nullptr);
    // A preview: shows what it is given, reads and writes nothing, starts nothing.
    static std::unique_ptr<RoutineCenter>
    preview(QList<RoutineSuggestion> suggestions, Status status, qint64 recorded, qint64 days,
            QList<ActivityEvent> recent, QList<BrowserAccess> browsers,
            QList<RoutinePattern> patterns, QObject* parent = nullptr,
            std::optional<LocalDay> newestDay = std::nullopt);
    ~RoutineCenter() override;

    bool persists() const { return persisting; }

    // ---- Published state ----
    const QList<RoutineSuggestion>& suggestions() const { return list; }
    const Status& status() const { return currentStatus; }
    bool analyzing() const { return analysisRunning; }
    const std::optional<QDateTime>& lastAnalysis() const { return lastAnalysisAt; }
    const std::optional<QString>& lastProblem() const { return problem; }
    qint64 recorded() const { return recordedEvents; }
    qint64 recordedDays() const { return recordedDayCount; }
    // The latest day of the user's zone that has activity (a Gregorian day); none when the log
    // is empty or not counted yet.
    const std::optional<LocalDay>& newestRecordedDay() const { return newestDay; }
    const QList<ActivityEvent>& recent() const { return recentEvents; }
    const QList<BrowserAccess>& browsers() const { return browserList; }
    const QList<RoutinePattern>& patterns() const { return patternList; }
    // The suggestions to offer now (new, not snoozed), the biggest saving first.
    QList<RoutineSuggestion> waiting() const;
    // The dismissed and skipped ones, the latest seen first.
    QList<RoutineSuggestion> passed() const;
    // The running watcher, when one was made.
    RoutineWatching* watcher() const { return watching.get(); }
    // What the watcher leaves out: the program names of the apps in Settings::ignoredApps (see
    // ApplicationIndex::programsOf). Worked out when first asked after the setting changed or
    // the watcher started, so an app installed since counts from the next start.
    QSet<QString> neverWatched();

    // ---- Hooks, set by the application before start() ----
    std::function<void(const QString&)> say;
    std::function<bool()> isConversationOpen;
    std::function<void(const RoutineSuggestion&)> teach;
    std::function<void()> showSuggestions;
    // The island is shown or an automation runs; refresh() after changing it.
    bool conversationActive = false;

    // ---- Operations ----
    // Wires the settings, the grant, the lock and the notices, starts the tick. Once; nothing
    // in a preview.
    void start();
    // Recomputes the status and starts or stops the watcher.
    void refresh();
    void pause(double hours);
    void resume();
    void checkBrowsers();
    void allow(const BrowserAccess& browser);
    void refreshTotals();
    // Mines the last week for repeated tasks in the background and publishes them; empties
    // them while noticing is off.
    void refreshPatterns();
    void loadRecent();
    // Deletes the activity log and every suggestion not adopted, and empties the examples.
    void deleteEverything();

    void snooze(const QString& id);
    void dismiss(const QString& id);
    void suggestAgain(const QString& id);

    // One analysis of the last week; returns at once while one runs or in a preview.
    QCoro::Task<void> analyze();

    // ---- Set-up and the conversation's tools ----
    void setUp(const QString& id, bool spoken);
    void showIxo(const QString& id);
    bool isSettingUp(const RoutineSuggestion& suggestion) const;
    // The teaching recording a routine's write-up reads.
    static Recording recording(const RoutineSuggestion& suggestion);
    // The name the recording and its scratch folder carry: "routine-" + the id when it is a
    // safe one, else a fresh scratch name.
    static QString recordingName(const RoutineSuggestion& suggestion);
    static const QSet<QString>& tools();
    // The result text of "set_up_routine" or "dismiss_routine"; none for another name.
    std::optional<QString> answer(const QString& name, const QJsonObject& args);
    QCoro::Task<std::optional<QString>> handle(QString name, QJsonObject args);

    // RoutinesBrief. The live block marks the routine it proposes as offered.
    QString liveBlock(const QString& name) override;
    QString backendBlock(const QString& name) const override;

    // The Jaccard similarity of two feature sets; 0 when both are empty.
    static double similarity(const QSet<QString>& a, const QSet<QString>& b);

    // The folder of the activity log's day files; empty for a centre without a log.
    QString activityFolder() const;

Q_SIGNALS:
    void suggestionsChanged();
    void statusChanged();
    // analyzing, lastAnalysis, lastProblem, totals, recent, browsers or patterns changed.
    void stateChanged();

private:
    struct Preview {};
    RoutineCenter(Preview, QObject* parent);

    void load();
    void save();
    qsizetype indexOf(const QString& id) const;
    // Applies `change` to the first suggestion with `id` and saves; nothing for an unknown id.
    void update(const QString& id, const std::function<void(RoutineSuggestion&)>& change);
    void expireOldSuggestions();
    void noticeChanged(bool on);
    void tick();
    void setUpNotifications();
    void answerNotice(const QString& action, const std::optional<QString>& itemId);
    void notify(const RoutineSuggestion& suggestion);
    void post(const QString& title, const QString& body, const QString& id, bool withButtons);
    void setLastAnalysis(const std::optional<QDateTime>& at);
    bool noticing() const;
    bool accessibilityGranted() const;
    Worker& background();
    // Drops everything learnt from the activity so far; a run under way writes nothing back.
    void forgetActivity();

    static QCoro::Task<void> writeUp(QPointer<RoutineCenter> self, RoutineSuggestion suggestion,
                                     bool spoken);
    // The end of a set-up once the workflow's file has answered (`saved`).
    void finishSetUp(const RoutineSuggestion& suggestion, const std::optional<Workflow>& made,
                     bool saved, const std::optional<QString>& failure, bool spoken);
    static QCoro::Task<void> runAnalysis(QPointer<RoutineCenter> self);

    Parts parts;
    bool persisting = false;
    std::unique_ptr<StoreFile> file;
    std::shared_ptr<Worker> ownWorker;
    std::unique_ptr<RoutineWatching> watching;
    std::optional<QSet<QString>> neverWatchedPrograms;

    QList<RoutineSuggestion> list;
    Status currentStatus;
    bool analysisRunning = false;
    std::optional<QDateTime> lastAnalysisAt;
    std::optional<QString> problem;
    qint64 recordedEvents = 0;
    qint64 recordedDayCount = 0;
    std::optional<LocalDay> newestDay;
    QList<ActivityEvent> recentEvents;
    QList<BrowserAccess> browserList;
    QList<RoutinePattern> patternList;

    bool started = false;
    bool screenLocked = false;
    // Raised each time the activity and what was learnt from it are deleted.
    quint64 generation = 0;
    Timer* timer = nullptr;
    WorkItem resumeCheck;
};

} // namespace ixo
