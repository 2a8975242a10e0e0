#include "routines/AutomationCenter.h"

#include "assistant/Phrases.h"
#include "base/Async.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/Text.h"
#include "base/Timer.h"
#include "base/WorkItem.h"
#include "knowledge/MemoryStore.h"
#include "knowledge/StoreFile.h"
#include "knowledge/WorkflowStore.h"
#include "platform/SystemSleep.h"

#include <QPointer>

#include <algorithm>
#include <exception>

namespace ixo {

namespace {

double secondsBetween(const QDateTime& from, const QDateTime& to) {
    return static_cast<double>(from.msecsTo(to)) / 1000.0;
}

// An id that came from outside (a notice, the menu, an address), fit for a log line.
QString shown(const QString& id) {
    return Text::clip(id, 64, 256);
}

} // namespace

AutomationCenter::AutomationCenter(Parts given, QObject* parent)
    : QObject(parent), parts(std::move(given)), file(parts.support),
      persists(!parts.support.isEmpty()) {
    if (!parts.calendar) parts.calendar = &CalendarContext::system;
    if (parts.disk) file.writeOn(parts.disk);
    if (persists) list = file.load();
}

std::unique_ptr<AutomationCenter> AutomationCenter::preview(QList<Automation> automations,
                                                            std::optional<QString> running,
                                                            QObject* parent) {
    auto made = std::make_unique<AutomationCenter>(Parts{}, parent);
    made->list = std::move(automations);
    made->runningId = std::move(running);
    return made;
}

AutomationCenter::~AutomationCenter() = default;

// ---- The list ----

qsizetype AutomationCenter::indexOf(const QString& id) const {
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id == id) return i;
    }
    return -1;
}

std::optional<Automation> AutomationCenter::automation(const QString& id) const {
    const qsizetype index = indexOf(id);
    if (index < 0) return std::nullopt;
    return list[index];
}

void AutomationCenter::setDraft(const std::optional<Draft>& draft) {
    if (draft == pendingDraft) return;
    pendingDraft = draft;
    Q_EMIT draftChanged();
}

std::optional<QString> AutomationCenter::runningName() const {
    if (!runningId) return std::nullopt;
    const qsizetype index = indexOf(*runningId);
    if (index < 0) return std::nullopt;
    return list[index].name;
}

std::optional<QDateTime> AutomationCenter::nextRun(const AutomationSchedule& schedule,
                                                   const QDateTime& after) const {
    return schedule.next(after, parts.calendar());
}

void AutomationCenter::save() {
    if (!persists) return;
    // A failure is logged by the file, which writes the whole list again at the next change.
    // The automations still being added go along: a save that overtakes theirs carries them.
    file.save(adding + list);
}

void AutomationCenter::record(const QString& id, const AutomationRun& run) {
    const qsizetype index = indexOf(id);
    if (index < 0) return;
    QList<AutomationRun>& runs = list[index].runs;
    runs.prepend(run);
    while (runs.size() > Automation::maxRuns)
        runs.removeLast();
}

QCoro::Task<FileIO::WriteResult> AutomationCenter::add(Automation automation) {
    automation.nextRun =
        automation.enabled ? nextRun(automation.schedule, Clock::now()) : std::nullopt;
    if (!persists) {
        keep(automation);
        co_return FileIO::WriteResult::success();
    }
    // One that is not on disk would run now and be gone after a restart: it waits outside the
    // list, where no tick starts it and no page shows it, until its save is done.
    adding.prepend(automation);
    save();
    const quint64 ours = file.savesHandedIn();
    QPointer<AutomationCenter> self(this);
    QCoro::Task<FileIO::WriteResult> saving = file.written();
    const FileIO::WriteResult saved = co_await std::move(saving);
    if (!self) co_return saved;
    adding.removeIf([&](const Automation& waiting) { return waiting.id == automation.id; });
    if (!saved) {
        Log::error(QStringLiteral("Automation "), Log::Private(Phrases::quoted(automation.name)),
                   QStringLiteral(" not added: it could not be saved"));
        // The saves handed in since carried it too: the file must not keep it behind the
        // answer's back when one of them works.
        if (file.savesHandedIn() != ours) save();
        co_return saved;
    }
    keep(automation);
    co_return saved;
}

void AutomationCenter::keep(const Automation& automation) {
    list.prepend(automation);
    if (parts.notices) parts.notices->requestPermission(QStringLiteral("automations"));
    Log::info(QStringLiteral("Automation "), Log::Private(Phrases::quoted(automation.name)),
              QStringLiteral(" added: ") + automation.schedule.summary(parts.calendar()));
    Q_EMIT changed();
}

void AutomationCenter::update(Automation automation) {
    const qsizetype index = indexOf(automation.id);
    if (index < 0) {
        Log::info(QStringLiteral("Automations: no automation has the id ") + shown(automation.id) +
                  QStringLiteral(" to update"));
        return;
    }
    const Automation& stored = list[index];
    // The history is the centre's: a copy made before a run ended must not drop that run.
    automation.runs = stored.runs;
    if (automation.schedule != stored.schedule || automation.enabled != stored.enabled) {
        automation.nextRun =
            automation.enabled ? nextRun(automation.schedule, Clock::now()) : std::nullopt;
        waitingSince.remove(automation.id);
    }
    list[index] = std::move(automation);
    save();
    Q_EMIT changed();
}

void AutomationCenter::setEnabled(const QString& id, bool enabled) {
    const qsizetype index = indexOf(id);
    if (index < 0) {
        Log::info(QStringLiteral("Automations: no automation has the id ") + shown(id));
        return;
    }
    Automation copy = list[index];
    copy.enabled = enabled;
    update(std::move(copy));
}

void AutomationCenter::remove(const QString& id) {
    if (indexOf(id) < 0) {
        Log::info(QStringLiteral("Automations: no automation has the id ") + shown(id));
        return;
    }
    if (runningId == id) stop();
    list.removeIf([&](const Automation& automation) { return automation.id == id; });
    waitingSince.remove(id);
    save();
    Q_EMIT changed();
}

QList<Automation> AutomationCenter::upcoming() const {
    QList<Automation> due;
    for (const Automation& automation : list) {
        if (automation.enabled && automation.nextRun) due.append(automation);
    }
    std::stable_sort(due.begin(), due.end(), [](const Automation& a, const Automation& b) {
        return *a.nextRun < *b.nextRun;
    });
    return due;
}

// ---- The scheduler ----

void AutomationCenter::start() {
    if (!persists || started) return;
    started = true;

    if (parts.notices) {
        QPointer<AutomationCenter> self(this);
        parts.notices->registerKind(
            noticeKind,
            {AutomationNotices::Button{runNowAction, QStringLiteral("Run Now")},
             AutomationNotices::Button{skipAction, QStringLiteral("Skip This Time")}},
            [self](const QString& action, const std::optional<QString>& itemId) {
                if (self) self->answer(action, itemId);
            });
    }

    const QDateTime now = Clock::now();
    for (Automation& automation : list) {
        if (automation.enabled && !automation.nextRun)
            automation.nextRun = nextRun(automation.schedule, now);
    }

    timer = new Timer(this);
    timer->setInterval(seconds(tickSeconds));
    connect(timer, &Timer::timeout, this, &AutomationCenter::tick);
    timer->start();
    if (parts.sleep) connect(parts.sleep, &SystemSleep::woke, this, &AutomationCenter::tick);
    WorkItem::after(this, seconds(firstTickSeconds), [this] { tick(); });

    const auto enabled = std::count_if(
        list.begin(), list.end(), [](const Automation& automation) { return automation.enabled; });
    if (enabled > 0)
        Log::info(QStringLiteral("Automations: ") + QString::number(enabled) +
                  QStringLiteral(" scheduled"));
}

void AutomationCenter::answer(const QString& action, const std::optional<QString>& itemId) {
    if (action == runNowAction || action == skipAction) {
        if (!itemId) return;
        if (action == runNowAction)
            runNow(*itemId);
        else
            skip(*itemId);
        return;
    }
    if (showAutomations) showAutomations();
}

bool AutomationCenter::screenIsLocked() {
    const std::optional<bool> locked = parts.screenLocked ? parts.screenLocked() : std::nullopt;
    if (locked) return *locked;
    if (!lockUnknownLogged) {
        lockUnknownLogged = true;
        Log::info(QStringLiteral("Automations: whether the screen is locked is unknown here; it "
                                 "counts as unlocked"));
    }
    return false;
}

std::optional<double> AutomationCenter::userIdleSeconds() {
    const std::optional<double> idle = parts.userIdle ? parts.userIdle() : std::nullopt;
    if (!idle && !idleUnknownLogged) {
        idleUnknownLogged = true;
        Log::info(QStringLiteral("Automations: the time since the user's last input is unknown "
                                 "here; automations don't wait for it"));
    }
    return idle;
}

void AutomationCenter::tick() {
    const QDateTime now = Clock::now();
    // The pages show which automations wait: tell them when the tick changed that.
    struct WaitingWatch {
        AutomationCenter& centre;
        const QMap<QString, QDateTime> before;
        ~WaitingWatch() {
            if (centre.waitingSince != before) Q_EMIT centre.waitingChanged();
        }
    } watch{*this, waitingSince};
    // Read at every tick, so the user's own last input is known from before a run.
    const std::optional<double> idle = userIdleSeconds();

    for (const Automation& automation : QList<Automation>(list)) {
        if (!automation.enabled || runningId == automation.id || !automation.nextRun ||
            now < *automation.nextRun || waitingSince.contains(automation.id)) {
            continue;
        }
        const double late = secondsBetween(*automation.nextRun, now);
        if (late <= missedAfterSeconds) {
            waitingSince.insert(automation.id, *automation.nextRun);
            Log::info(QStringLiteral("Automation "), Log::Private(Phrases::quoted(automation.name)),
                      QStringLiteral(" is due"));
        } else {
            const LocalCalendar calendar(parts.calendar());
            missed(automation.id, *automation.nextRun,
                   QStringLiteral("Your computer was asleep, off or locked at ") +
                       calendar.dateAndTime(*automation.nextRun) + QLatin1Char('.'));
        }
    }

    if (runningId) return;

    // The earliest waiting automation; an entry whose automation is gone is dropped rather
    // than left to hold up every start.
    std::optional<QString> next;
    while (!waitingSince.isEmpty()) {
        auto earliest = std::min_element(waitingSince.cbegin(), waitingSince.cend());
        if (indexOf(earliest.key()) >= 0) {
            next = earliest.key();
            break;
        }
        Log::info(QStringLiteral("Automations: dropped a waiting entry of an automation that no "
                                 "longer exists"));
        waitingSince.remove(earliest.key());
    }
    if (!next) return;
    const QString id = *next;
    const QDateTime due = waitingSince.value(id);
    const Automation& automation = list[indexOf(id)];
    const double waited = secondsBetween(due, now);

    if (waited > waitLimitSeconds) {
        waitingSince.remove(id);
        missed(id, due, waitedTooLong);
        return;
    }
    const bool conversation = isConversationOpen && isConversationOpen();
    if (conversation || screenIsLocked()) return;

    if (!automation.waitUntilIdle || !idle || *idle >= idleSeconds) {
        run(id, false);
        return;
    }
    if (waited > nudgeAfterSeconds && !nudged.contains(id)) {
        nudged.insert(id);
        if (parts.notices)
            parts.notices->post(noticeKind, id,
                                Phrases::quoted(automation.name) +
                                    QStringLiteral(" is ready to run"),
                                QStringLiteral("Ixo is waiting until you're not using your "
                                               "computer, since it needs the mouse and keyboard."),
                                true);
    }
}

void AutomationCenter::missed(const QString& id, const QDateTime& due, const QString& reason) {
    const qsizetype index = indexOf(id);
    if (index < 0) return;
    record(id, AutomationRun{StoreFile::newId(), due, 0, AutomationRun::Outcome::Missed, reason});
    Automation& automation = list[index];
    automation.nextRun = nextRun(automation.schedule, Clock::now());
    save();
    Log::info(QStringLiteral("Automation "), Log::Private(Phrases::quoted(automation.name)),
              QStringLiteral(" missed: ") + reason);
    Q_EMIT changed();
}

void AutomationCenter::skip(const QString& id) {
    const qsizetype index = indexOf(id);
    if (index < 0) {
        Log::info(QStringLiteral("Automations: no automation has the id ") + shown(id) +
                  QStringLiteral(" to skip"));
        return;
    }
    const QDateTime now = Clock::now();
    const QDateTime due = list[index].nextRun.value_or(now);
    waitingSince.remove(id);
    record(id, AutomationRun{StoreFile::newId(), due, 0, AutomationRun::Outcome::Skipped,
                             QStringLiteral("Skipped.")});
    Automation& automation = list[index];
    automation.nextRun = nextRun(automation.schedule, std::max(now, due));
    save();
    Q_EMIT changed();
}

void AutomationCenter::stop() {
    if (!runningId) return;
    cancelled = true;
    Log::info(QStringLiteral("Automation stopped by the user"));
    stopping.cancel();
}

void AutomationCenter::runNow(const QString& id) {
    if (indexOf(id) < 0) {
        Log::info(QStringLiteral("Automations: no automation has the id ") + shown(id) +
                  QStringLiteral(" to run"));
        return;
    }
    if (runningId) return;
    run(id, true);
}

// ---- One run ----

QString AutomationCenter::title(AutomationRun::Outcome outcome, const QString& name) {
    using Outcome = AutomationRun::Outcome;
    QString closing;
    switch (outcome) {
    case Outcome::Done:
        closing = QStringLiteral("\u201D is done");
        break;
    case Outcome::NeedsYou:
        closing = QStringLiteral("\u201D is waiting for you");
        break;
    case Outcome::Failed:
        closing = QStringLiteral("\u201D couldn't finish");
        break;
    case Outcome::Stopped:
        closing = QStringLiteral("\u201D was stopped");
        break;
    case Outcome::Missed:
        closing = QStringLiteral("\u201D didn't run");
        break;
    case Outcome::Skipped:
        closing = QStringLiteral("\u201D was skipped");
        break;
    }
    return QStringLiteral("\u201C") + name + closing;
}

QCoro::Task<void> AutomationCenter::run(QString id, bool manual) {
    using Outcome = AutomationRun::Outcome;
    QPointer<AutomationCenter> self(this);
    if (runningId || indexOf(id) < 0 || !makeRunner) co_return;
    std::unique_ptr<AutomationRunner> runner = makeRunner();
    if (!runner) co_return;

    // Claiming.
    const Automation automation = list[indexOf(id)];
    runningId = id;
    waitingSince.remove(id);
    nudged.remove(id);
    cancelled = false;
    stopping = CancellationToken();
    const std::optional<QDateTime> due = automation.nextRun;
    Log::info(QStringLiteral("Automation "), Log::Private(Phrases::quoted(automation.name)),
              QStringLiteral(" started") + (manual ? QStringLiteral(" (run now)") : QString()));
    const QDateTime startedAt = Clock::now();
    Q_EMIT runningChanged();

    // Checks.
    std::optional<Workflow> workflow;
    std::optional<QString> refused;
    if (!parts.signedIn || !parts.signedIn()) {
        refused = signedOut;
    } else if (automation.workflowID) {
        const QList<Workflow> saved =
            parts.workflows ? parts.workflows->workflows() : QList<Workflow>();
        const auto found = std::find_if(saved.begin(), saved.end(), [&](const Workflow& w) {
            return w.id == *automation.workflowID;
        });
        if (found == saved.end())
            refused = workflowDeleted;
        else
            workflow = *found;
    }
    if (refused) {
        finish(id, automation.name, startedAt, due, manual, {Outcome::Failed, *refused});
        co_return;
    }

    // Clearing the way.
    if (isConversationOpen && isConversationOpen()) {
        if (endConversation) endConversation();
        const Clock::Duration wait = seconds(conversationEndSeconds);
        const CancellationToken stop = stopping;
        co_await sleepFor(wait, stop);
        if (!self) co_return;
    }

    if (showRunning) showRunning(automation.name);
    if (parts.wakeDisplay) parts.wakeDisplay();
    const QString reason =
        QStringLiteral("Running the Ixo automation ") + Phrases::quoted(automation.name);
    // Released when the runner returns, and on every other way out of this frame.
    std::unique_ptr<KeepAwake::Hold> awake =
        parts.keepAwake ? parts.keepAwake->hold(reason) : nullptr;
    runner->isCancelled = [self] { return !self || self->cancelled; };
    runner->stopping = stopping;

    AutomationRunner::Result result;
    try {
        result = co_await runner->run(automation, workflow);
    } catch (const std::exception& error) {
        result = {Outcome::Failed, QString::fromUtf8(error.what())};
    } catch (...) {
        result = {Outcome::Failed, QStringLiteral("The run ended with an unknown error.")};
    }
    awake.reset();
    if (!self) co_return;
    if (showRunning) showRunning(std::nullopt);
    finish(id, automation.name, startedAt, due, manual, result);
}

void AutomationCenter::finish(const QString& id, const QString& name, const QDateTime& startedAt,
                              const std::optional<QDateTime>& due, bool manual,
                              const AutomationRunner::Result& result) {
    const QDateTime now = Clock::now();
    const qint64 seconds = std::max<qint64>(0, startedAt.msecsTo(now) / 1000);
    record(id,
           AutomationRun{StoreFile::newId(), startedAt, seconds, result.outcome, result.summary});

    const qsizetype index = indexOf(id);
    if (index >= 0) {
        Automation& automation = list[index];
        const bool recompute = !manual || (due && *due <= now);
        if (recompute) {
            const QDateTime base = due ? std::max(startedAt, *due) : startedAt;
            automation.nextRun = nextRun(automation.schedule, base);
        }
    }
    save();
    runningId.reset();

    Log::info(QStringLiteral("Automation "), Log::Private(Phrases::quoted(name)),
              QStringLiteral(" %1 in %2s: ")
                  .arg(AutomationRun::rawValue(result.outcome), QString::number(seconds)),
              Log::Private(result.summary));
    if (parts.memory)
        parts.memory->addEpisode(QStringLiteral("Automation ") + Phrases::quoted(name) +
                                 QStringLiteral(": ") + result.summary);
    if (parts.notices)
        parts.notices->post(noticeKind, id, title(result.outcome, name), result.summary, false);
    Q_EMIT changed();
    Q_EMIT runningChanged();
    WorkItem::after(this, ixo::seconds(nextLookSeconds), [this] { tick(); });
}

// ---- Models ----

QString AutomationCenter::liveBlock(const QString& name) const {
    return AutomationBlocks::live(list, name, parts.calendar());
}

QString AutomationCenter::backendBlock(const QString& name) const {
    return AutomationBlocks::backend(list, name, parts.calendar());
}

namespace {

// The centre as the tool's book for one call. The tool reads the book again once the save is
// done, and the centre may be gone by then: a centre gone lists nothing and adds nothing.
class CentreBook final : public AutomationBook {
public:
    explicit CentreBook(AutomationCenter* centre) : centre(centre) {}

    QList<Automation> automations() const override {
        return centre ? centre->automations() : QList<Automation>();
    }
    QCoro::Task<FileIO::WriteResult> add(Automation automation) override {
        if (!centre) return gone();
        return centre->add(std::move(automation));
    }

private:
    static QCoro::Task<FileIO::WriteResult> gone() {
        co_return FileIO::WriteResult::failure(QStringLiteral("The automations are closed."));
    }

    QPointer<AutomationCenter> centre;
};

} // namespace

QCoro::Task<std::optional<QString>> AutomationCenter::handle(QString name, QJsonObject args) {
    // Outlives the tool's task, which it awaits here.
    CentreBook book(this);
    QCoro::Task<std::optional<QString>> answering = AutomationTool::handle(
        std::move(name), std::move(args), book, parts.workflows, parts.calendar());
    std::optional<QString> answer = co_await std::move(answering);
    co_return answer;
}

} // namespace ixo
