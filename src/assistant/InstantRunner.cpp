// Acting on the live session's decisions about the user's unfinished words, and the instant
// actions: one-step requests the program carries out itself, at once, under the screen gate.
#include "assistant/InstantRunner.h"

#include "assistant/ComputerCalls.h"
#include "assistant/EarlyWork.h"
#include "assistant/Phrases.h"
#include "assistant/TaskCentre.h"
#include "assistant/Transcript.h"

#include "accessibility/AX.h"
#include "agent/ComputerController.h"
#include "agent/LocalTools.h"
#include "agent/UserTakeover.h"
#include "assistant/AppState.h"
#include "assistant/InstantActions.h"
#include "base/Async.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "knowledge/ConversationWorkflows.h"
#include "knowledge/WorkflowStore.h"
#include "platform/DesktopSnapshot.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cmath>
#include <vector>

namespace ixo {

namespace {

// Thresholds of the decisions.
constexpr double stopAt = 0.8;
constexpr double notSimpleAt = 0.5; // teach or several: not one simple step
constexpr double workflowAt = 0.75;
constexpr double teachAt = 0.85;
constexpr double severalAt = 0.75;
constexpr double openAppAt = 0.88;
constexpr double openSiteAt = 0.9;
constexpr double knownTargetAt = 0.85;
constexpr double instantPendingAt = 0.6;
constexpr double earlyStartAt = 0.85;
// An instant action runs when it is this sure, the request this ready, and the user has
// been quiet this long.
constexpr double instantAt = 0.8;
constexpr double instantReadyAt = 0.7;
constexpr double instantQuietSeconds = 0.4;
constexpr double instantSiteAt = 0.88;
// An unacted instant request is handed over once the user has been quiet this long.
constexpr double handOverSilenceSeconds = 1.0;
// Opening an app, running a row's command, finding a control.
constexpr double openSeconds = 8;
constexpr double commandSeconds = 5;
constexpr double pressBudgetSeconds = 0.5;
constexpr auto pressWebTreeWait = std::chrono::milliseconds(400);
// A press target must equal the label on an actionable control.
constexpr int pressScore = 110;
constexpr int teachTitleLength = 80;

QString twoPlaces(double value) {
    return QString::number(value, 'f', 2);
}

// Whether the window in front, as the desktop snapshot last saw it, is one of this process:
// by the process that made it, and by its name only when the window doesn't say.
bool ixoInFront(const DesktopSnapshot* desktop) {
    if (!desktop) return false;
    const std::optional<DesktopSnapshot::Front> front = desktop->current().front;
    if (!front) return false;
    if (front->pid > 0) return front->pid == QCoreApplication::applicationPid();
    return Text::equalsIgnoringCase(front->application, QStringLiteral("Ixo"));
}

// The installed applications as the desktop snapshot last saw them, at most `limit`.
QStringList installedApps(const DesktopSnapshot* desktop, int limit) {
    if (!desktop) return {};
    const DesktopSnapshot::State seen = desktop->current();
    return Anticipation::appChoices(limit, seen.applications, seen.running);
}

// Opening work handed to EarlyWork::prepare(): plain coroutines that take their inputs by value.
QCoro::Task<void> openApp(std::shared_ptr<LocalTools> tools, QString name, MemoryStore* memory) {
    if (!tools) co_return;
    const QString tool = QStringLiteral("open_app");
    const QJsonObject args{{QStringLiteral("name"), name}};
    co_await tools->run(tool, args, memory);
}

// An address is handed to its application and not waited for.
QCoro::Task<void> openAddress(std::shared_ptr<LocalTools> tools, QUrl address) {
    EarlyWork::openAddress(tools.get(), address);
    co_return;
}

// The loudest channel of "pactl get-sink-volume" output ("front-left: 65536 / 100% / 0.00
// dB, ..."), in percent; none when the output names no percentage.
std::optional<int> loudestPercent(const QString& output) {
    static const QRegularExpression percent(QStringLiteral("(\\d+)%"));
    std::optional<int> loudest;
    for (auto it = percent.globalMatch(output); it.hasNext();) {
        const int value = it.next().captured(1).toInt();
        if (!loudest || value > *loudest) loudest = value;
    }
    return loudest;
}

// The sound server lets a raise go past 100 %, which distorts: bring it back to 100 %.
QCoro::Task<void> capVolume() {
    const QString pactl = QStringLiteral("pactl");
    const QStringList read{QStringLiteral("get-sink-volume"), QStringLiteral("@DEFAULT_SINK@")};
    const LocalTools::ShellOutput now = co_await LocalTools::shell(pactl, read, commandSeconds);
    if (now.status != 0) co_return;
    const std::optional<int> loudest = loudestPercent(now.stdoutText);
    if (!loudest || *loudest <= 100) co_return;
    const QStringList cap{QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"),
                          QStringLiteral("100%")};
    co_await LocalTools::shell(pactl, cap, commandSeconds);
}

const InstantActions::Action* rowFor(const QString& id) {
    for (const auto& row : InstantActions::actions())
        if (row.id == id) return &row;
    return nullptr;
}

} // namespace

InstantRunner::InstantRunner(ConversationState& conversation, const Transcript& spoken,
                             LiveChannel& live, const AppState& state, const Settings& settings,
                             ComputerCalls& calls, TaskCentre& centre, EarlyWork& early,
                             Outside outside, QObject* parent)
    : QObject(parent), conv(conversation), spoken(spoken), live(live), state(state),
      settings(settings), calls(calls), centre(centre), early(early), outside(outside) {}

void InstantRunner::noteUtterance() {
    conv.noteUtterance(spoken.utteranceBeganAt());
    // Another part may have noted the new utterance first.
    if (instantRead && instantRead->utterance != conv.anticipatedUtterance) instantRead.reset();
}

std::optional<InstantRunner::InstantRead> InstantRunner::pendingRead() const {
    if (instantRead && instantRead->utterance != conv.anticipatedUtterance) return std::nullopt;
    return instantRead;
}

void InstantRunner::noteRead(const Anticipation::Read& read, std::optional<int> order) {
    noteUtterance();
    instantRead = InstantRead{read, Clock::now(), order, conv.anticipatedUtterance};
}

void InstantRunner::anticipate(const Realtime::Decision& decision, std::optional<int> order) {
    if (!conv.sessionStarted || conv.ending) return;
    noteUtterance();
    const Anticipation::Read read = Anticipation::read(decision);
    const QDateTime now = Clock::now();

    if (read.stop >= stopAt && order && *order > conv.utteranceStartOrder) conv.stopHeard = true;

    if (settings.instantActions()) {
        const bool simple = read.instant && read.teach < notSimpleAt &&
                            read.several < notSimpleAt &&
                            !(read.workflow && read.workflowConfidence >= workflowAt);
        if (simple)
            instantRead = InstantRead{read, now, order, conv.anticipatedUtterance};
        else
            instantRead.reset();
        if (read.instant) {
            if (loggedInstantReadsOf != conv.number) {
                loggedInstantReads.clear();
                loggedInstantReadsOf = conv.number;
            }
            QString key = *read.instant + QStringLiteral(" ") + twoPlaces(read.instantConfidence) +
                          QStringLiteral(" \u00B7 ready ") + twoPlaces(read.ready);
            if (!simple) key += QStringLiteral(" \u00B7 not simple");
            if (!loggedInstantReads.contains(key)) {
                loggedInstantReads.insert(key);
                Log::info(QStringLiteral("Instant read: ") + key + QStringLiteral(" \u00B7 \u201C"),
                          Log::Private(spoken.words()), QStringLiteral("\u201D"));
            }
        }
    }

    ConversationWorkflows* coordinator = outside.workflows;
    const bool recording = coordinator && coordinator->isRecording();
    if (read.teach >= teachAt && !recording && coordinator) {
        conv.preparedThisUtterance = conv.kickedOffThisUtterance = true;
        const QString words = spoken.words();
        Log::info(QStringLiteral("Teaching detected mid-sentence: "), Log::Private(words));
        const QJsonObject args{{QStringLiteral("name"), Text::prefix(words, teachTitleLength)}};
        auto started = coordinator->handle(QStringLiteral("start_teaching"), args);
        Q_UNUSED(started);
        return;
    }
    if (recording) return;

    if (read.several >= severalAt && !conv.severalThisUtterance) {
        conv.severalThisUtterance = true;
        Log::info(QStringLiteral("Several tasks being listed: waiting for all of them"));
    }
    if (conv.severalThisUtterance) return;

    bool busy = conv.actionsInFlight >= 1;
    for (const auto& [id, task] : centre.delegations())
        if (!task->cancelled()) busy = true;

    if (read.workflow && read.workflowConfidence >= workflowAt && outside.savedWorkflows) {
        const QList<Workflow> saved = outside.savedWorkflows->workflows();
        for (const Workflow& workflow : saved) {
            if (workflow.id != *read.workflow) continue;
            early.runSavedWorkflowEarly(workflow, read.ready, busy);
            return;
        }
    }

    MemoryStore* memory = outside.memory;
    if (!busy && !conv.preparedThisUtterance) {
        if (read.app && read.appConfidence >= openAppAt) {
            conv.preparedThisUtterance = true;
            const QString name = *read.app;
            early.prepare(name, [tools = outside.localTools, name, memory] {
                return openApp(tools, name, memory);
            });
        } else if (read.site && read.siteConfidence >= openSiteAt) {
            const auto site = Anticipation::site(*read.site, outside.places);
            const QUrl address = site ? QUrl(site->url, QUrl::StrictMode) : QUrl();
            if (site && address.isValid() && !address.scheme().isEmpty()) {
                conv.preparedThisUtterance = true;
                early.prepare(site->title, [tools = outside.localTools, address] {
                    return openAddress(tools, address);
                });
            }
        }
    }

    const bool targetKnown = conv.preparedThisUtterance ||
                             (read.app && read.appConfidence >= knownTargetAt) ||
                             (read.site && read.siteConfidence >= knownTargetAt);
    const bool instantPending =
        instantRead && instantRead->read.instantConfidence >= instantPendingAt;
    if (conv.kickedOffThisUtterance || !centre.empty() || read.ready < earlyStartAt ||
        !targetKnown || instantPending)
        return;
    conv.kickedOffThisUtterance = true;
    const QString words = spoken.words();
    early.startEarlyTask(
        QStringLiteral("Live transcript: the user is still speaking. So far they've said: \u201C") +
        words +
        QStringLiteral(
            "\u201D. Do every step that's already clear. Use the computer tool's wait action "
            "only when there's nothing more you can safely do yet; the rest of their words "
            "arrive as transcript updates."));
    Log::info(QStringLiteral("Early start (ready ") + twoPlaces(read.ready) +
                  QStringLiteral(") from: "),
              Log::Private(words));
}

void InstantRunner::runInstantIfReady() {
    if (instantRead && instantRead->utterance != conv.anticipatedUtterance) instantRead.reset();
    if (!settings.instantActions()) return;
    if (!conv.sessionStarted || conv.ending) return;
    if (conv.instantHandledThisUtterance || !instantRead) return;
    const InstantRead candidate = *instantRead;
    if (candidate.read.instantConfidence < instantAt || candidate.read.ready < instantReadyAt)
        return;
    if (secondsSince(spoken.lastUserWords()) < instantQuietSeconds) return;
    if (candidate.order ? *candidate.order != conv.deltaCount
                        : candidate.at <= spoken.lastUserWords())
        return;
    if (!centre.empty() || conv.actionsInFlight != 0) return;
    if (conv.kickoffSentAt || conv.severalThisUtterance) return;
    if (outside.workflows && outside.workflows->isRecording()) return;
    if (state.confirmation()) return;
    if (ixoInFront(outside.desktop.get())) return;

    conv.instantHandledThisUtterance = true;
    const QString words = spoken.words();
    auto running = runInstant(candidate.read, words);
    Q_UNUSED(running);
}

void InstantRunner::handOverIfNobodyActed() {
    if (!settings.instantActions() || !conv.sessionStarted || conv.ending) return;
    noteUtterance();
    if (!instantRead) return;
    if (conv.kickedOffThisUtterance || conv.instantRunning) return;
    if (!centre.empty() || conv.actionsInFlight != 0 || conv.kickoffSentAt) return;
    if (conv.severalThisUtterance) return;
    if (outside.workflows && outside.workflows->isRecording()) return;
    if (state.hasConfirmation()) return;
    if (secondsSince(spoken.lastUserWords()) < handOverSilenceSeconds) return;
    if (conv.instantDoneAt && !(*conv.instantDoneAt < spoken.lastUserWords())) return;
    const QString words = spoken.words();
    if (words.isEmpty()) return;

    conv.kickedOffThisUtterance = true;
    conv.preparedThisUtterance = true;
    const Anticipation::Read read = instantRead->read;
    early.startEarlyTask(
        QStringLiteral(
            "Live transcript update: the user has finished speaking. Their full request: ") +
        Phrases::quoted(words) + QStringLiteral(". Complete it now, from the current screen."));
    Log::info(
        QStringLiteral("Instant ") + read.instant.value_or(QStringLiteral("?")) +
            QStringLiteral(" (") + QString::number(read.instantConfidence, 'f', 2) +
            QStringLiteral(") wasn't done on the spot; handing it to the computer-use model: "),
        Log::Private(words));
}

QCoro::Task<void> InstantRunner::runInstant(Anticipation::Read read, QString words) {
    QPointer<InstantRunner> self(this);
    const QString id = read.instant.value_or(QString());
    const QDateTime start = Clock::now();
    const double silence = double(spoken.lastUserWords().msecsTo(start)) / 1000.0;
    conv.instantRunning = true;
    if (outside.takeover)
        outside.takeover->resume(QStringLiteral("the user asked for something new"));

    // The end of the conversation stops the action, also while it waits for the screen.
    const CancellationToken token = conv.scope.child();
    SerialGate::Hold hold = co_await calls.screenGate().acquire(token);
    if (!self) co_return;
    if (!hold) {
        conv.instantRunning = false;
        co_return;
    }
    ++conv.actionsInFlight;

    MemoryStore* memory = outside.memory;
    std::optional<QString> done;
    if (id == QLatin1String("open_app")) {
        std::optional<QString> name;
        if (read.app && read.appConfidence >= openAppAt)
            name = read.app;
        else
            name = InstantActions::appNamed(words, installedApps(outside.desktop.get(), 1000));
        if (name) {
            if (conv.preparedTarget != name) {
                const QString app = *name;
                co_await openApp(outside.localTools, app, memory);
                if (!self) co_return;
            }
            done = QStringLiteral("opened ") + *name;
        }
    } else if (id == QLatin1String("open_site")) {
        const auto site = read.site && read.siteConfidence >= instantSiteAt
                              ? Anticipation::site(*read.site, outside.places)
                              : std::nullopt;
        const QUrl address = site ? QUrl(site->url, QUrl::StrictMode) : QUrl();
        if (site && address.isValid() && !address.scheme().isEmpty()) {
            // Handed over, not waited for: the screen gate is held meanwhile.
            if (conv.preparedTarget != site->title)
                EarlyWork::openAddress(outside.localTools.get(), address);
            done = QStringLiteral("opened ") + site->title;
        }
    } else if (id == QLatin1String("press")) {
        if (const auto label = InstantActions::pressLabel(words)) {
            const QString wanted = *label;
            done = co_await pressNamed(wanted, token);
            if (!self) co_return;
        }
    } else if (const InstantActions::Action* row = rowFor(id)) {
        const InstantActions::Action action = *row;
        if (!action.keys.isEmpty()) {
            try {
                const QStringList keys = action.keys;
                co_await calls.computer().keypress(keys, token);
            } catch (const std::exception& error) {
                Log::error(QStringLiteral("Instant keys failed: ") +
                           QString::fromUtf8(error.what()));
            }
            if (!self) co_return;
        } else if (!action.command.isEmpty()) {
            const QString program = action.command.first();
            const QStringList arguments = action.command.mid(1);
            co_await LocalTools::shell(program, arguments, commandSeconds);
            if (!self) co_return;
            if (action.id == QLatin1String("volume_up")) {
                co_await capVolume();
                if (!self) co_return;
            }
        } else if (action.scroll != 0) {
            const double amount = action.scroll;
            co_await scrollFront(amount, token);
            if (!self) co_return;
        }
        done = action.done;
    }

    if (done) {
        std::vector<std::shared_ptr<Delegation>> repeats;
        for (const auto& [taskId, task] : centre.delegations()) {
            if (task->startedAt < start || task->early || task->cancelled()) continue;
            repeats.push_back(task);
            Log::info(QStringLiteral("Task ") + Phrases::shortId(taskId) +
                      QStringLiteral(" stopped before acting: Ixo already did it on the spot"));
        }
        for (const auto& task : repeats)
            task->cancel();
    }
    --conv.actionsInFlight;
    hold.release();

    if (done && !conv.ending) {
        const QDateTime now = Clock::now();
        conv.instantDoneAt = now;
        conv.covered = words;
        conv.kickedOffThisUtterance = conv.preparedThisUtterance = true;
        {
            live.send(QJsonObject{
                {QStringLiteral("type"), QStringLiteral("session.thinking.append")},
                {QStringLiteral("delegation_id"), QJsonValue::Null},
                {QStringLiteral("content"),
                 QStringLiteral("Ixo already did what the user just asked, on the spot: it ") +
                     *done +
                     QStringLiteral(". Don't generate <|SpawnThinking|> for this request; just "
                                    "confirm it in two or "
                                    "three words.")}});
        }
        Log::info(QStringLiteral("\u23F1 instant %1 %2s after the last words, done in %3s: ")
                      .arg(id, twoPlaces(silence), twoPlaces(double(start.msecsTo(now)) / 1000.0)),
                  Log::Private(words), QStringLiteral(" \u2192 "), Log::Private(*done));
    } else {
        Log::info(QStringLiteral("Instant ") + id +
                      QStringLiteral(" couldn't be done by itself; leaving it to GPT-Live: "),
                  Log::Private(words));
    }
    conv.instantRunning = false;
}

QCoro::Task<std::optional<QString>> InstantRunner::pressNamed(QString label,
                                                              CancellationToken token) {
    QPointer<InstantRunner> self(this);
    if (Permissions* permissions = outside.permissions) {
        const bool trusted = co_await permissions->canControl();
        if (!self || !trusted) co_return std::nullopt;
    }
    if (ixoInFront(outside.desktop.get())) co_return std::nullopt;
    const std::optional<QString> front;
    const std::optional<AX::Application> target =
        co_await outside.accessibility->targetAppAsync(front);
    if (!self || !target) co_return std::nullopt;
    const AX::Application app = *target;
    const bool switchedOn = co_await outside.accessibility->enableWebAccessibilityAsync(app);
    if (switchedOn) co_await sleepFor(pressWebTreeWait, token);
    if (!self || token.isCancelled()) co_return std::nullopt;

    const std::optional<QString> anyRole;
    const std::vector<AX::Match> matches =
        co_await outside.accessibility->findAsync(label, anyRole, app, pressBudgetSeconds);
    if (!self) co_return std::nullopt;
    // The same control can be reached twice; different controls with the label make it unclear.
    std::vector<AX::Match> kept;
    QSet<QString> frames;
    for (const AX::Match& match : matches) {
        const AXInfo& info = match.info;
        if (match.score < pressScore || info.isTextInput()) continue;
        if (!info.x || !info.y || !info.width || !info.height) continue;
        const QString key = QStringLiteral("%1,%2,%3,%4")
                                .arg(qint64(std::trunc(*info.x)))
                                .arg(qint64(std::trunc(*info.y)))
                                .arg(qint64(std::trunc(*info.width)))
                                .arg(qint64(std::trunc(*info.height)));
        if (frames.contains(key)) continue;
        frames.insert(key);
        kept.push_back(match);
    }
    if (kept.size() != 1) co_return std::nullopt;

    const AX::Match hit = kept.front();
    const AX::Element element = hit.element;
    const bool pressed = co_await outside.accessibility->pressAsync(element);
    if (!self) co_return std::nullopt;
    if (!pressed) {
        const QPointF centre(*hit.info.x + *hit.info.width / 2, *hit.info.y + *hit.info.height / 2);
        co_await calls.computer().click(centre, token);
        if (!self) co_return std::nullopt;
    }
    const QString text = QStringLiteral("pressed ") + hit.info.summary();
    co_return text;
}

QCoro::Task<void> InstantRunner::scrollFront(double amount, CancellationToken token) {
    QPointer<InstantRunner> self(this);
    const QRectF display = calls.computer().displayBounds();
    QRectF area = display.adjusted(display.width() / 4, display.height() / 4, -display.width() / 4,
                                   -display.height() / 4);
    if (!ixoInFront(outside.desktop.get())) {
        const std::optional<QString> front;
        const std::optional<AX::Application> target =
            co_await outside.accessibility->targetAppAsync(front);
        if (!self) co_return;
        if (target) {
            const AX::Element appElement = target->element;
            std::shared_ptr<AX> ax = outside.accessibility;
            std::function<std::optional<QRectF>()> job = [ax, appElement] {
                const AX::Element window = ax->element(appElement, AX::Attribute::FocusedWindow);
                return ax->frame(window);
            };
            const std::optional<QRectF> none;
            const QString what = QStringLiteral("the front window's frame");
            const std::optional<QRectF> frame =
                co_await outside.accessibility->offMain<std::optional<QRectF>>(
                    job, none, std::chrono::seconds(1), what);
            if (!self) co_return;
            if (frame && frame->isValid()) area = *frame;
        }
    }
    const QPointF centre = area.center();
    co_await calls.computer().moveMouse(centre, {}, token);
    if (!self) co_return;
    co_await calls.computer().scroll(0, area.height() * amount, {}, token);
}

} // namespace ixo
