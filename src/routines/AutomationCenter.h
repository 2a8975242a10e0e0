#pragma once

#include "assistant/AutomationsBrief.h"
#include "platform/KeepAwake.h"
#include "routines/Automation.h"
#include "routines/AutomationFile.h"
#include "routines/AutomationRunner.h"
#include "routines/AutomationTool.h"
#include "routines/CalendarContext.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class MemoryStore;
class SystemSleep;
class Timer;
class Worker;
class WorkflowStore;

// The desktop notices the centre posts and the user's answers to them: the app hands in the
// notifier's side of it.
class AutomationNotices {
public:
    struct Button {
        QString id;
        QString title;
    };
    // The chosen action (a button's id, or anything else for a click on the notice itself) and
    // the notice's item id, when it had one.
    using Handler =
        std::function<void(const QString& action, const std::optional<QString>& itemId)>;

    virtual ~AutomationNotices() = default;
    virtual void registerKind(const QString& kind, const QList<Button>& buttons,
                              Handler handler) = 0;
    virtual void post(const QString& kind, const QString& id, const QString& title,
                      const QString& body, bool withButtons) = 0;
    virtual void requestPermission(const QString& purpose) = 0;
};

// The user's automations: one list kept in "Automations/automations.json" of the support
// folder, the operations the pages, the tool and the application change it with, and the
// scheduler. Every 15 seconds (and after a wake from sleep, and 20 seconds after start) a tick
// marks due automations as waiting, records those too late as missed, and starts at most one
// waiting automation: once no conversation is open, the screen is unlocked and, unless the
// automation says otherwise, the user has left the mouse and keyboard alone for 45 seconds.
// A run ends an open conversation, wakes the display, keeps the computer awake while the runner
// works, and records, saves, logs, remembers and notices its outcome. One automation runs at a
// time. Main thread only.
class AutomationCenter : public QObject, public AutomationBook, public AutomationsBrief {
    Q_OBJECT

public:
    // What the centre works with. Each part may be absent: no support folder keeps nothing on
    // disk and schedules nothing; no notices post nothing; an unknown lock reads unlocked and
    // an unknown idle time idle (each logged once); no keep-awake holds nothing.
    struct Parts {
        QString support;
        std::function<CalendarContext()> calendar = &CalendarContext::system;
        AutomationNotices* notices = nullptr;
        // Whether the screen is locked now; none when unknown.
        std::function<std::optional<bool>()> screenLocked;
        // Seconds since the user's own last input; none when unknown. Asked at every tick.
        std::function<std::optional<double>()> userIdle;
        // Wakes the display before a run.
        std::function<void()> wakeDisplay;
        KeepAwake* keepAwake = nullptr;
        // Its wakes from sleep start a tick.
        SystemSleep* sleep = nullptr;
        // Whether an account is signed in; unset reads signed out.
        std::function<bool()> signedIn;
        WorkflowStore* workflows = nullptr;
        MemoryStore* memory = nullptr;
        // Writes the file, so the main thread never waits for the disk; none: at once.
        std::shared_ptr<Worker> disk;
    };

    static constexpr double tickSeconds = 15;
    static constexpr double firstTickSeconds = 20;
    // Found due later than this after its time: missed, the computer was away.
    static constexpr double missedAfterSeconds = 43200;
    // Waited longer than this for a free moment: missed.
    static constexpr double waitLimitSeconds = 10800;
    // Waited this long while the user works: the ready-to-run notice.
    static constexpr double nudgeAfterSeconds = 600;
    // The user's hands off the mouse and keyboard this long: the computer is free.
    static constexpr double idleSeconds = 45;
    // An open conversation gets this long to end before a run starts.
    static constexpr double conversationEndSeconds = 0.7;
    // After a run the next waiting automation is looked at this soon.
    static constexpr double nextLookSeconds = 2;

    static inline const QString noticeKind = QStringLiteral("automation");
    static inline const QString runNowAction = QStringLiteral("runNow");
    static inline const QString skipAction = QStringLiteral("skip");
    static inline const QString signedOut = QStringLiteral("Sign in to Ixo to run automations.");
    static inline const QString workflowDeleted = QStringLiteral("Its workflow has been deleted.");
    static inline const QString waitedTooLong =
        QStringLiteral("Ixo waited 3 hours for a moment when you weren't using the computer.");

    // Reads the file of `parts.support`.
    explicit AutomationCenter(Parts parts, QObject* parent = nullptr);
    // A preview for the pages' pictures: shows `automations` as given, `running` as the one
    // that runs; reads, writes, schedules and starts nothing.
    static std::unique_ptr<AutomationCenter> preview(QList<Automation> automations,
                                                     std::optional<QString> running,
                                                     QObject* parent = nullptr);
    ~AutomationCenter() override;

    // ---- Hooks, filled by the application before start() ----
    // Makes the runner of one run; none (or unset): the automation stays due.
    std::function<std::unique_ptr<AutomationRunner>()> makeRunner;
    std::function<bool()> isConversationOpen;
    std::function<void()> endConversation;
    // The name of the automation now running, or none when the run is over.
    std::function<void(const std::optional<QString>&)> showRunning;
    std::function<void()> showAutomations;

    // Starts the scheduler once: the notices' buttons, next runs for the enabled automations
    // that have none, the tick every 15 s, on every wake and 20 s from now. Does nothing
    // without a support folder.
    void start();
    // Stops the running automation now, its model request in flight too; nothing when none
    // runs.
    void stop();
    // Starts `id` now unless an automation runs; an unknown id changes nothing and is logged.
    void runNow(const QString& id);
    // Skips the next occurrence of `id`.
    void skip(const QString& id);
    // Saves the list with `automation` first; it is kept (listed, scheduled, logged as added,
    // changed()) only once that save is done, and not at all when it failed (logged). Until
    // then every save carries it, and nothing else sees it. A centre gone by then keeps
    // nothing; the answer is still the save's outcome.
    QCoro::Task<FileIO::WriteResult> add(Automation automation) override;
    // Stores a changed record. Its run history is the stored one, whatever the copy held.
    void update(Automation automation);
    void setEnabled(const QString& id, bool enabled);
    void remove(const QString& id);
    // Runs the scheduler's step now.
    void tick();

    // What another part of the program hands the new-automation composer to start from (a
    // saved workflow to schedule, an instruction); the composer takes it and clears it.
    struct Draft {
        QString instruction;
        std::optional<QString> workflowID;

        bool operator==(const Draft&) const = default;
    };
    const std::optional<Draft>& draft() const { return pendingDraft; }
    // Signals draftChanged() only when the value differs.
    void setDraft(const std::optional<Draft>& draft);

    QList<Automation> automations() const override { return list; }
    std::optional<Automation> automation(const QString& id) const;
    // The calendar the schedules are computed in now; the pages write schedules in it too.
    CalendarContext calendar() const { return parts.calendar(); }
    // The enabled automations with a next run, earliest first (equal times in list order).
    QList<Automation> upcoming() const;
    // The automation running now.
    const std::optional<QString>& running() const { return runningId; }
    std::optional<QString> runningName() const;
    // Due automations not started yet, with the time they became due.
    const QMap<QString, QDateTime>& waiting() const { return waitingSince; }

    // AutomationsBrief.
    QString liveBlock(const QString& name) const override;
    QString backendBlock(const QString& name) const override;
    // The centre's function tools ("create_automation"): none for another name.
    QCoro::Task<std::optional<QString>> handle(QString name, QJsonObject args);

    // "“<name>” is done", "… is waiting for you", "… couldn't finish", "… was stopped",
    // "… didn't run", "… was skipped".
    static QString title(AutomationRun::Outcome outcome, const QString& name);

Q_SIGNALS:
    // The tick marked automations as due or took them off the waiting list.
    void waitingChanged();
    // The list or a record changed.
    void changed();
    // An automation started or finished running.
    void runningChanged();
    void draftChanged();

private:
    QCoro::Task<void> run(QString id, bool manual);
    // Records the end of a run of `id`, moves its next run on, saves, logs, remembers and
    // notices it, and looks again 2 s later.
    void finish(const QString& id, const QString& name, const QDateTime& startedAt,
                const std::optional<QDateTime>& due, bool manual,
                const AutomationRunner::Result& result);
    void missed(const QString& id, const QDateTime& due, const QString& reason);
    // Puts `run` first in the history of `id`, keeping at most 20; does not save.
    void record(const QString& id, const AutomationRun& run);
    void save();
    // Lists a saved new automation first, asks for the notices' permission, logs and tells it.
    void keep(const Automation& automation);
    qsizetype indexOf(const QString& id) const;
    std::optional<QDateTime> nextRun(const AutomationSchedule& schedule,
                                     const QDateTime& after) const;
    bool screenIsLocked();
    std::optional<double> userIdleSeconds();
    void answer(const QString& action, const std::optional<QString>& itemId);

    Parts parts;
    AutomationFile file;
    bool persists = false;
    QList<Automation> list;
    // New automations whose save is under way, newest first.
    QList<Automation> adding;
    std::optional<QString> runningId;
    std::optional<Draft> pendingDraft;
    QMap<QString, QDateTime> waitingSince;
    QSet<QString> nudged;
    bool cancelled = false;
    // The running automation's stop; a fresh one for each run.
    CancellationToken stopping;
    bool started = false;
    Timer* timer = nullptr;
    bool lockUnknownLogged = false;
    bool idleUnknownLogged = false;
};

} // namespace ixo
