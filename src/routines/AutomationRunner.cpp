#include "routines/AutomationRunner.h"

#include "agent/ActionText.h"
#include "agent/ComputerController.h"
#include "agent/ComputerError.h"
#include "agent/LocalTools.h"
#include "agent/UserTakeover.h"
#include "assistant/SerialGate.h"
#include "assistant/ToolSettle.h"
#include "base/Async.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "knowledge/PlaceStore.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"

#include <QJsonValue>

#include <algorithm>
#include <exception>

namespace ixo {

namespace {

// A wait action settles at least this long (or its whole length when shorter).
constexpr double waitSettleLeast = 0.3;

// Spaces and tabs at both ends; line breaks stay.
QString trimmedSpacesAndTabs(const QString& text) {
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// The first character upper-cased by the full mapping ("ß" becomes "SS"), the rest as it is.
QString capitalised(const QString& text) {
    if (text.isEmpty()) return text;
    const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(first).toUpper() + text.mid(first);
}

QString errorText(const std::exception& error) {
    if (const auto* computer = dynamic_cast<const ComputerError*>(&error)) return computer->text();
    return QString::fromUtf8(error.what());
}

} // namespace

AutomationRunner::Result AutomationRunner::result(const QString& words) {
    using Outcome = AutomationRun::Outcome;
    const QString text = words.isEmpty() ? QStringLiteral("Done.") : words;
    static const std::pair<QString, Outcome> prefixes[] = {
        {QStringLiteral("Done:"), Outcome::Done},
        {QStringLiteral("Waiting for you:"), Outcome::NeedsYou},
        {QStringLiteral("Couldn't finish:"), Outcome::Failed},
    };
    for (const auto& [prefix, outcome] : prefixes) {
        if (!text.startsWith(prefix)) continue;
        const QString rest = trimmedSpacesAndTabs(text.mid(prefix.size()));
        return Result{outcome, rest.isEmpty() ? text : capitalised(rest)};
    }
    return Result{Outcome::Done, text};
}

AutomationAgentRunner::AutomationAgentRunner(Parts given)
    : parts(std::move(given)), trail(std::make_unique<PageTrail>()) {}

AutomationAgentRunner::~AutomationAgentRunner() = default;

QJsonArray AutomationAgentRunner::tools() {
    static const QStringList kept{QStringLiteral("open_app"), QStringLiteral("open_url"),
                                  QStringLiteral("run_applescript")};
    QJsonArray chosen;
    for (const QJsonValue& definition : LocalTools::definitions()) {
        const QJsonValue name = definition.toObject().value(QStringLiteral("name"));
        if (name.isString() && kept.contains(name.toString())) chosen.append(definition);
    }
    return chosen;
}

bool AutomationAgentRunner::cancelled() const {
    return stopping.isCancelled() || (isCancelled && isCancelled());
}

void AutomationAgentRunner::setActing(bool value) {
    if (parts.acting) parts.acting(value);
}

QCoro::Task<std::optional<ScreenFrame>> AutomationAgentRunner::screenshot(double width,
                                                                          QString* failure) {
    ComputerController* computer = parts.computer;
    std::function<QCoro::Task<ScreenFrame>(CancellationToken)> capturing =
        [computer, width](CancellationToken) { return computer->capture(width); };
    const Clock::Duration limit = seconds(screenshotLimitSeconds);
    const CancellationToken stop = stopping;
    try {
        std::optional<ScreenFrame> frame =
            co_await withTimeout<ScreenFrame>(limit, capturing, stop);
        if (!frame && failure) *failure = QStringLiteral("The screenshot took too long");
        co_return frame;
    } catch (const std::exception& error) {
        if (failure) *failure = errorText(error);
    } catch (...) {
        if (failure) *failure = QStringLiteral("unknown error");
    }
    co_return std::nullopt;
}

QCoro::Task<AutomationRunner::Result> AutomationAgentRunner::run(Automation automation,
                                                                 std::optional<Workflow> workflow) {
    using Outcome = AutomationRun::Outcome;
    // 1. Without the grants nothing else happens: no session, no screenshot, no places.
    if (Permissions* permissions = parts.permissions) {
        const bool control = co_await permissions->canControl();
        co_await permissions->refresh();
        const bool screen = permissions->screenRecording();
        if (!control || !screen) co_return Result{Outcome::Failed, noPermission};
    }

    trail = std::make_unique<PageTrail>(parts.pages);

    Prompts::AutomationRun described;
    described.name = automation.name;
    described.instruction = automation.instruction;
    described.schedule =
        automation.schedule.summary(parts.calendar ? parts.calendar() : CalendarContext::system());
    described.allowRisky = automation.allowRisky;
    const Workflow* followed = workflow ? &*workflow : nullptr;
    const QString instructions =
        Prompts::automation(*parts.settings, parts.knowledge, described, followed);

    const QString model = parts.settings->computerModel();
    const std::shared_ptr<ComputerSession> session =
        parts.sessions ? parts.sessions(model, instructions, tools()) : nullptr;
    if (!session)
        co_return Result{Outcome::Failed, QStringLiteral("Ixo couldn't reach its computer model ") +
                                              model + QStringLiteral(" (is Ixo signed in?).")};
    const double width = session->screenshotWidth();

    QString failure;
    const std::optional<ScreenFrame> first = co_await screenshot(width, &failure);
    if (!first && cancelled()) co_return Result{Outcome::Stopped, stopped};
    if (!first)
        co_return Result{Outcome::Failed, QStringLiteral("Couldn't see the screen: ") + failure};

    ComputerController* computer = parts.computer;
    ComputerAgent agent(
        session, QStringLiteral("automation"),
        [this, width](QList<QJsonObject> actions, bool look) -> QCoro::Task<ComputerAgent::Burst> {
            ComputerAgent::Burst burst = co_await act(std::move(actions), look, width);
            co_return burst;
        },
        [this, width]() -> QCoro::Task<std::optional<ScreenFrame>> {
            std::optional<ScreenFrame> frame = co_await screenshot(width, nullptr);
            trail->sample();
            co_return frame;
        },
        [this](QString name, QJsonObject args) -> QCoro::Task<QString> {
            QString answer = co_await call(std::move(name), std::move(args));
            co_return answer;
        });
    agent.maxTurns = maxTurns;
    agent.isCancelled = [this] { return cancelled(); };
    agent.stop = stopping;
    agent.zoom = [computer, width](QRectF region) -> QCoro::Task<std::optional<ScreenFrame>> {
        try {
            ScreenFrame frame = co_await computer->zoom(region, width);
            co_return frame;
        } catch (...) {
            co_return std::nullopt;
        }
    };
    agent.cursor = [computer]() -> std::optional<QPointF> {
        return QPointF(computer->cursorPosition());
    };
    agent.settle = [computer, stop = stopping](QString tool) -> QCoro::Task<void> {
        const double most = toolSettleMost(tool);
        const std::function<bool()> never;
        co_await computer->settle(toolSettleLeast, most, never, stop);
    };

    const QString goal = QStringLiteral("Run the automation \u201C") + automation.name +
                         QStringLiteral("\u201D now.");
    const ComputerAgent::Outcome outcome = co_await agent.run(goal, first);
    // Nothing a burst held down outlives the run.
    computer->releaseAll();

    if (outcome.stopped) co_return Result{Outcome::Stopped, stopped};

    if (PlaceStore* places = parts.knowledge.places) {
        const QString request = QStringLiteral("Automation \u201C") + automation.name +
                                QStringLiteral("\u201D: ") + automation.instruction;
        const std::optional<QString> said =
            outcome.problem ? outcome.problem : std::optional<QString>(outcome.message);
        places->record(*trail, request, said, Clock::now());
    }
    if (outcome.approval)
        co_return Result{Outcome::NeedsYou,
                         QStringLiteral("Paused for a safety check: ") + *outcome.approval};
    if (outcome.problem) co_return Result{Outcome::Failed, *outcome.problem};
    co_return result(outcome.message);
}

QCoro::Task<ComputerAgent::Burst> AutomationAgentRunner::act(QList<QJsonObject> actions, bool look,
                                                             double width) {
    using Burst = ComputerAgent::Burst;
    ComputerController* computer = parts.computer;
    UserTakeover* takeover = parts.takeover;

    const CancellationToken stop = stopping;
    const std::function<bool()> never;
    SerialGate::Hold hold = co_await parts.gate->acquire(stop);
    // Refused only when the run was stopped while it queued.
    if (!hold) co_return Burst::halt();
    setActing(true);
    if (takeover) takeover->taskActing();
    const QDateTime seen = computer->lookedAt();

    QList<QJsonObject> skipped;
    QStringList failures;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (takeover && takeover->paused()) {
            setActing(false);
            co_await takeover->waitWhilePaused();
            setActing(true);
        }
        if (cancelled()) break;
        if (takeover && takeover->changedSince(seen)) {
            skipped = actions.mid(i);
            break;
        }
        const QJsonObject& action = actions[i];
        if (action.value(QStringLiteral("type")).toString() == QLatin1String("wait")) {
            const std::optional<double> ms =
                ComputerController::number(action.value(QStringLiteral("ms")));
            const double wait =
                ms ? std::clamp(*ms / 1000.0, 0.0, longestWaitSeconds) : defaultWaitSeconds;
            co_await computer->settle(std::min(wait, waitSettleLeast), wait, never, stop);
            continue;
        }
        QString problem;
        std::optional<QString> logged;
        try {
            co_await computer->perform(action, stop);
        } catch (const std::exception& error) {
            problem = errorText(error);
            // An unknown action is logged once for the whole answer by the loop.
            if (!ComputerError::unsupportedAction(error)) logged = ComputerError::forLog(error);
        } catch (...) {
            problem = QStringLiteral("unknown error");
            logged = problem;
        }
        if (!problem.isEmpty()) {
            if (logged) Log::error(QStringLiteral("Automation action failed: ") + *logged);
            failures.append(ActionText::describe(action) + QStringLiteral(" (") + problem +
                            QLatin1Char(')'));
        }
        const Clock::Duration pause = std::chrono::milliseconds(pauseBetweenActionsMs);
        co_await sleepFor(pause, stop);
    }

    const double settle = ComputerController::settleDelay(actions);
    if (settle > 0) {
        const Clock::Duration pause = seconds(settle);
        co_await sleepFor(pause, stop);
    }

    const std::optional<QString> problem =
        failures.isEmpty() ? std::nullopt
                           : std::optional<QString>(QStringLiteral("Ixo couldn't do: ") +
                                                    failures.join(QStringLiteral("; ")));
    if (!look && skipped.isEmpty()) {
        setActing(false);
        hold.release();
        if (cancelled()) co_return Burst::halt();
        co_return Burst::done(std::nullopt, problem);
    }

    const std::optional<ScreenFrame> frame = co_await screenshot(width, nullptr);
    if (frame) trail->sample();
    setActing(false);
    hold.release();
    if (cancelled()) co_return Burst::halt();
    if (!frame) co_return Burst::halt(blindAfterBurst);
    if (!skipped.isEmpty()) co_return Burst::lookedAgain(*frame, UserTakeover::note(skipped));
    co_return Burst::done(frame, problem);
}

QCoro::Task<QString> AutomationAgentRunner::call(QString name, QJsonObject args) {
    const CancellationToken stop = stopping;
    SerialGate::Hold hold = co_await parts.gate->acquire(stop);
    if (!hold) co_return LocalTools::error(stopped);
    setActing(true);
    QString answer;
    if (const std::shared_ptr<LocalTools> tools = parts.tools)
        answer = co_await tools->run(name, args, parts.knowledge.memory);
    else
        answer = LocalTools::error(QStringLiteral("No tools are available here."));
    setActing(false);
    hold.release();
    co_return answer;
}

} // namespace ixo
