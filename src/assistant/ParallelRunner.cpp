#include "assistant/ParallelRunner.h"

#include "agent/ActionText.h"
#include "agent/ComputerController.h"
#include "agent/ComputerError.h"
#include "agent/IxoRelay.h"
#include "agent/LocalTools.h"
#include "agent/UserTakeover.h"
#include "assistant/ColumnDividers.h"
#include "assistant/SerialGate.h"
#include "assistant/ToolSettle.h"
#include "base/Async.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/Text.h"
#include "platform/DesktopOpener.h"
#include "settings/Settings.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace ixo {

struct ParallelRunner::Agent {
    int index = 0;
    Job job;
    QRectF region;
    std::unique_ptr<ComputerController> computer;
    // Claimed windows, oldest first; the last is the agent's current window.
    QList<DesktopWindow> windows;
    QString status = QStringLiteral("unfinished");
    QString summary;
    int turns = 0;
    // The screen gate while the agent holds it.
    SerialGate::Hold hold;
    // The window last moved into the column, until the agent's next look has waited for it
    // to draw itself there.
    std::unique_ptr<WindowRedraws::Watch> redraw;
};

namespace {

// Pauses of the runner's own, in seconds.
constexpr double afterRaise = 0.12;
constexpr double afterParallelAction = 0.04;
constexpr double windowSearchStep = 0.1;
constexpr int windowSearchChecks = 15;
// The longest label of a job in the log: its goal is the user's words and stays out of it.
constexpr int jobLabelLength = 24;

QString what(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// A job as the log names it: its number and its app, or the first words of its goal.
QString jobLabel(int index, const ParallelRunner::Job& job) {
    const QString name = job.app.trimmed().isEmpty() ? job.goal : job.app;
    QString label = Text::prefix(Text::trimmed(name), jobLabelLength);
    if (label.size() < Text::trimmed(name).size()) label += QStringLiteral("\u2026");
    return Log::line(QString::number(index + 1) + QStringLiteral(" ("), Log::Private(label),
                     QStringLiteral(")"));
}

} // namespace

ParallelRunner::ParallelRunner(Services services, std::function<bool()> isCancelled,
                               std::function<void(bool)> acting, CancellationToken token)
    : services(std::move(services)), isCancelled(std::move(isCancelled)), acting(std::move(acting)),
      token(std::move(token)) {}

ParallelRunner::~ParallelRunner() {
    // A run that never reached its end still takes its lines off the screen.
    if (dividersShown && services.dividers) services.dividers->hide();
}

bool ParallelRunner::cancelled() const {
    return token.isCancelled() || (isCancelled && isCancelled());
}

QList<QRectF> ParallelRunner::columns(std::optional<QRectF> workArea, int count) {
    if (count < 1 || !workArea || workArea->isEmpty()) return {};
    const double width = std::floor((workArea->width() - (count - 1) * gap) / count);
    if (width < 1) return {};
    QList<QRectF> result;
    for (int i = 0; i < count; ++i)
        result << QRectF(workArea->x() + (width + gap) * i, workArea->y(), width,
                         workArea->height());
    return result;
}

QList<QRectF> ParallelRunner::dividerRects(const QList<QRectF>& columns) {
    QList<QRectF> result;
    for (qsizetype i = 0; i + 1 < columns.size(); ++i) {
        const QRectF& left = columns[i];
        const QRectF& right = columns[i + 1];
        const double middle = (left.right() + right.left()) / 2;
        result << QRectF(middle - dividerWidth / 2, left.y(), dividerWidth, left.height());
    }
    return result;
}

QString ParallelRunner::partName(int index, int count) {
    static const QStringList halves = {QStringLiteral("left half"), QStringLiteral("right half")};
    static const QStringList thirds = {QStringLiteral("left third"), QStringLiteral("middle third"),
                                       QStringLiteral("right third")};
    const QStringList& names = count == 2 ? halves : thirds;
    const qsizetype at = std::clamp<qsizetype>(index, 0, names.size() - 1);
    return names[at] + QStringLiteral(" of the screen");
}

const QJsonArray& ParallelRunner::tools() {
    static const QJsonArray list = [] {
        QJsonArray tools;
        for (const QJsonValue& definition : LocalTools::definitions()) {
            const QString name = definition.toObject().value(QStringLiteral("name")).toString();
            if (name == QLatin1String("open_app") || name == QLatin1String("run_applescript"))
                tools.append(definition);
        }
        const QJsonObject url{{QStringLiteral("type"), QStringLiteral("string")},
                              {QStringLiteral("description"),
                               QStringLiteral("Fully formed URL; percent-encode query values")}};
        tools.append(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("function")},
            {QStringLiteral("name"), QStringLiteral("open_url")},
            {QStringLiteral("description"),
             QStringLiteral("Open a website in a new browser window of your own, which Ixo places "
                            "in your part of the screen. Also works for mailto:, sms: and app URL "
                            "schemes.")},
            {QStringLiteral("strict"), true},
            {QStringLiteral("parameters"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                         {QStringLiteral("properties"), QJsonObject{{QStringLiteral("url"), url}}},
                         {QStringLiteral("required"), QJsonArray{QStringLiteral("url")}},
                         {QStringLiteral("additionalProperties"), false}}}});
        return tools;
    }();
    return list;
}

std::pair<double, double> ParallelRunner::waitBounds(const QJsonValue& ms) {
    const std::optional<double> given = IxoRelay::number(ms);
    if (!given) return {0.3, 1.0};
    if (*given > 5000) return {0.3, 5.0};
    // A negative wait is no wait.
    const double most = std::max(0.0, *given / 1000);
    return {std::min(most, 0.3), most};
}

std::pair<QString, QString> ParallelRunner::verdict(const ComputerAgent::Outcome& outcome) {
    if (outcome.stopped)
        return {QStringLiteral("stopped"), QStringLiteral("Stopped before finishing.")};
    if (outcome.approval)
        return {QStringLiteral("needs_user"),
                QStringLiteral("Paused for a safety check: ") + *outcome.approval};
    if (outcome.problem)
        return {outcome.problem->startsWith(QLatin1String("Ran out of steps"))
                    ? QStringLiteral("unfinished")
                    : QStringLiteral("failed"),
                *outcome.problem};
    return {QStringLiteral("done"),
            outcome.message.isEmpty() ? QStringLiteral("Done.") : outcome.message};
}

QString ParallelRunner::openInNewWindow(const QString& address, DesktopOpener* opener) {
    const std::optional<QUrl> url = LocalTools::parseAddress(address);
    if (!url || url->scheme().isEmpty())
        return LocalTools::error(QStringLiteral("Not a valid URL"));
    // Opening a program or a desktop entry would start it: never on a model's word.
    if (LocalTools::startsAProgram(*url)) {
        Log::info(QStringLiteral("A parallel agent's open_url refused to start a program"));
        return LocalTools::error(QStringLiteral("could not open ") + address);
    }
    // Whether a window came is seen by the search for a new window that follows.
    if (opener) opener->openInNewWindow(*url);
    const QString opened = url->toString(QUrl::FullyEncoded);
    return LocalTools::result(
        {{QStringLiteral("opened"), opened}, {QStringLiteral("new_window"), true}});
}

// ---- The run ---------------------------------------------------------------------------------

QCoro::Task<QString> ParallelRunner::run(QList<Job> jobs) {
    std::shared_ptr<ParallelRunner> keep = shared_from_this();
    if (jobs.size() > maxJobs) jobs = jobs.mid(0, maxJobs);
    if (jobs.size() < 2)
        co_return LocalTools::error(
            QStringLiteral("run_parallel needs at least two tasks. Do a single task yourself."));
    const std::optional<QRectF> area =
        services.workArea ? services.workArea() : std::optional<QRectF>();
    const QList<QRectF> regions = columns(area, int(jobs.size()));
    if (regions.isEmpty() || !services.gate)
        co_return LocalTools::error(QStringLiteral("No display available"));

    QStringList labels;
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        auto agent = std::make_shared<Agent>();
        agent->index = int(i);
        agent->job = jobs[i];
        agent->region = regions[i];
        if (services.controllers) agent->computer = services.controllers(regions[i]);
        agents << agent;
        labels << jobLabel(int(i), jobs[i]);
    }
    if (services.dividers) {
        services.dividers->show(dividerRects(regions));
        dividersShown = true;
    }

    const double started = Clock::monotonicSeconds();
    Log::info(QStringLiteral("Parallel: ") + QString::number(jobs.size()) +
              QStringLiteral(" tasks \u00B7 ") + labels.join(QStringLiteral(" | ")));
    // Every drive starts at once and runs until its first wait; then they take turns.
    std::vector<QCoro::Task<void>> drives;
    for (const std::shared_ptr<Agent>& agent : agents)
        drives.push_back(drive(agent));
    for (QCoro::Task<void>& driving : drives)
        co_await std::move(driving);

    QStringList ends;
    QJsonArray results;
    for (const std::shared_ptr<Agent>& agent : agents) {
        ends << QString::number(agent->index + 1) + QLatin1Char(' ') + agent->status +
                    QStringLiteral(" in ") + QString::number(agent->turns) +
                    QStringLiteral(" turns");
        results.append(QJsonObject{{QStringLiteral("task"), agent->job.goal},
                                   {QStringLiteral("status"), agent->status},
                                   {QStringLiteral("result"), agent->summary}});
    }
    Log::info(
        Log::timingMark +
        QString::asprintf(" parallel done in %.1fs \u00B7 ", Clock::monotonicSeconds() - started) +
        ends.join(QStringLiteral(", ")));
    if (services.dividers) services.dividers->hide();
    dividersShown = false;
    // The controllers go with the run; nothing they held stays down.
    for (const std::shared_ptr<Agent>& agent : agents)
        if (agent->computer) agent->computer->releaseAll();
    co_return LocalTools::result({{QStringLiteral("results"), results}});
}

void ParallelRunner::finish(Agent& agent, const QString& status, const QString& summary) {
    agent.status = status;
    agent.summary = summary;
    Log::info(QStringLiteral("Parallel ") + QString::number(agent.index + 1) + QLatin1Char(' ') +
                  status + QStringLiteral(": "),
              Log::Private(summary));
}

QCoro::Task<void> ParallelRunner::drive(std::shared_ptr<Agent> agent) {
    std::weak_ptr<ParallelRunner> weak = weak_from_this();
    const int count = int(agents.size());
    const Prompts::Sources sources = services.knowledge;
    const QString model = services.settings ? services.settings->computerModel() : QString();
    const QString instructions =
        services.settings ? Prompts::parallelAgent(*services.settings, sources, agent->job.goal,
                                                   agent->job.app, partName(agent->index, count))
                          : QString();
    std::shared_ptr<ComputerSession> session =
        services.sessions ? services.sessions(model, instructions, tools()) : nullptr;
    if (!session || !agent->computer) {
        finish(*agent, QStringLiteral("failed"),
               QStringLiteral("The computer model ") + model +
                   QStringLiteral(" isn't available right now."));
        co_return;
    }
    const double width = session->screenshotWidth();
    ComputerController* computer = agent->computer.get();

    std::optional<ScreenFrame> first;
    try {
        ScreenFrame frame = co_await computer->capture(width);
        first = std::move(frame);
    } catch (const std::exception& error) {
        finish(*agent, QStringLiteral("failed"),
               QStringLiteral("Couldn't see the screen: ") + what(error));
        co_return;
    }

    ComputerAgent loop(
        session, QStringLiteral("parallel ") + QString::number(agent->index + 1),
        [weak, agent, width](QList<QJsonObject> actions,
                             bool look) -> QCoro::Task<ComputerAgent::Burst> {
            const std::shared_ptr<ParallelRunner> self = weak.lock();
            if (!self) co_return ComputerAgent::Burst::halt();
            ComputerAgent::Burst burst = co_await self->act(agent, std::move(actions), look, width);
            co_return burst;
        },
        [computer, width, agent, stop = token]() -> QCoro::Task<std::optional<ScreenFrame>> {
            co_await untilRedrawn(agent, stop);
            try {
                ScreenFrame frame = co_await computer->capture(width);
                co_return frame;
            } catch (const std::exception&) {
                co_return std::nullopt;
            }
        },
        [weak, agent](QString name, QJsonObject args) -> QCoro::Task<QString> {
            const std::shared_ptr<ParallelRunner> self = weak.lock();
            if (!self) co_return QStringLiteral("{}");
            const QString result = co_await self->call(agent, name, std::move(args));
            co_return result;
        });
    loop.maxTurns = maxTurns;
    loop.isCancelled = [weak] {
        const std::shared_ptr<ParallelRunner> self = weak.lock();
        return !self || self->cancelled();
    };
    loop.stop = token;
    loop.zoom = [computer, width, agent,
                 stop = token](QRectF region) -> QCoro::Task<std::optional<ScreenFrame>> {
        co_await untilRedrawn(agent, stop);
        try {
            ScreenFrame frame = co_await computer->zoom(region, width);
            co_return frame;
        } catch (const std::exception&) {
            co_return std::nullopt;
        }
    };
    loop.cursor = [computer]() -> std::optional<QPointF> {
        return QPointF(computer->cursorPosition());
    };
    const CancellationToken stop = token;
    loop.settle = [computer, stop](QString tool) -> QCoro::Task<void> {
        const double most = toolSettleMost(tool);
        co_await computer->settle(toolSettleLeast, most, {}, stop);
    };

    const QString goal = QStringLiteral("Your task: ") + agent->job.goal;
    const ComputerAgent::Outcome outcome = co_await loop.run(goal, first);
    agent->turns = outcome.turns;
    const auto [status, summary] = verdict(outcome);
    finish(*agent, status, summary);
}

// ---- One burst and one tool call ----------------------------------------------------------------

QCoro::Task<ComputerAgent::Burst> ParallelRunner::act(std::shared_ptr<Agent> agent,
                                                      QList<QJsonObject> actions, bool look,
                                                      double width) {
    using Burst = ComputerAgent::Burst;
    std::shared_ptr<ParallelRunner> keep = shared_from_this();
    ComputerController& computer = *agent->computer;
    std::optional<DesktopWindow> inFront = co_await take(agent);
    if (!agent->hold) co_return Burst::halt();

    UserTakeover* takeover = services.takeover;
    if (takeover) takeover->taskActing();
    const QDateTime lookedAt = computer.lookedAt();

    QStringList failures;
    QList<QJsonObject> skipped;
    for (qsizetype k = 0; k < actions.size(); ++k) {
        if (takeover) co_await takeover->waitWhilePaused();
        if (cancelled()) break;
        if (takeover && takeover->changedSince(lookedAt)) {
            skipped = actions.mid(k);
            break;
        }
        const QJsonObject& action = actions[k];
        if (action.value(QStringLiteral("type")).toString() == QLatin1String("wait")) {
            // The others may act while this one waits for its screen.
            release(*agent);
            const auto [least, most] = waitBounds(action.value(QStringLiteral("ms")));
            co_await computer.settle(least, most, {}, token);
            inFront = co_await take(agent);
            if (!agent->hold) co_return Burst::halt();
            continue;
        }
        try {
            co_await computer.perform(action, token);
        } catch (const std::exception& error) {
            if (!ComputerError::unsupportedAction(error))
                Log::error(QStringLiteral("Parallel ") + QString::number(agent->index + 1) +
                           QStringLiteral(" action failed: ") + ComputerError::forLog(error));
            failures << ActionText::describe(action) + QStringLiteral(" (") + what(error) +
                            QStringLiteral(")");
        }
        co_await sleepFor(seconds(afterParallelAction), token);
    }

    const double settle = ComputerController::settleDelay(actions);
    if (settle > 0) co_await sleepFor(seconds(settle), token);

    if (const std::optional<DesktopWindow> now = frontWindow();
        now && (!inFront || *now != *inFront))
        claim(*now, *agent);

    const std::optional<QString> problem =
        failures.isEmpty() ? std::nullopt
                           : std::optional<QString>(QStringLiteral("Ixo couldn't do: ") +
                                                    failures.join(QStringLiteral("; ")));
    if (!look && skipped.isEmpty()) {
        release(*agent);
        if (cancelled()) co_return Burst::halt();
        co_return Burst::done(std::nullopt, problem);
    }

    // The frame is taken before the gate goes, so that it shows this burst's own effect, and
    // once a window that moved into the column has drawn itself there.
    co_await untilRedrawn(agent, token);
    if (cancelled()) {
        release(*agent);
        co_return Burst::halt();
    }
    std::optional<ScreenFrame> frame;
    try {
        ScreenFrame taken = co_await computer.capture(width);
        frame = std::move(taken);
    } catch (const std::exception&) {
    }
    release(*agent);
    if (cancelled()) co_return Burst::halt();
    if (!frame) co_return Burst::halt(QStringLiteral("Couldn't see the screen."));
    if (!skipped.isEmpty()) co_return Burst::lookedAgain(*frame, UserTakeover::note(skipped));
    co_return Burst::done(frame, problem);
}

QCoro::Task<QString> ParallelRunner::call(std::shared_ptr<Agent> agent, QString name,
                                          QJsonObject args) {
    std::shared_ptr<ParallelRunner> keep = shared_from_this();
    const std::optional<DesktopWindow> inFront = co_await take(agent);
    if (!agent->hold) co_return LocalTools::error(QStringLiteral("Stopped before finishing."));

    QString result;
    if (name == QLatin1String("open_url")) {
        const QJsonValue url = args.value(QStringLiteral("url"));
        result =
            openInNewWindow(url.isString() ? url.toString() : QString(), services.opener.get());
    } else if (name == QLatin1String("open_app") || name == QLatin1String("run_applescript")) {
        if (services.tools) {
            std::shared_ptr<LocalTools> tools = services.tools;
            MemoryStore* memory = services.memory;
            result = co_await tools->run(name, args, memory);
        } else {
            result = LocalTools::error(QStringLiteral("Unknown tool ") + name);
        }
    } else {
        result = LocalTools::error(QStringLiteral("Unknown tool ") + name);
    }
    // A script brings up no window of its own.
    if (name != QLatin1String("run_applescript")) co_await claimNewWindow(agent, inFront);
    release(*agent);
    co_return result;
}

// ---- Windows ---------------------------------------------------------------------------------

// Before an agent looks: a window just moved into its column shows its old contents at the old
// size, or nothing, until its application has drawn it anew, and a model would plan its next
// step on that picture. Waits for the drawing, at most the bound, and not at all once `stop`
// is cancelled.
QCoro::Task<void> ParallelRunner::untilRedrawn(std::shared_ptr<Agent> agent,
                                               CancellationToken stop) {
    std::unique_ptr<WindowRedraws::Watch> watch = std::move(agent->redraw);
    if (!watch) co_return;
    Completion over;
    bool drawn = false;
    watch->whenRedrawn([over, &drawn]() mutable {
        drawn = true;
        over.complete();
    });
    const Clock::TimerId bound =
        Clock::instance().schedule(seconds(redrawBound), [over]() mutable { over.complete(); });
    const CancellationToken::Registration stopped =
        stop.onCancel([over]() mutable { over.complete(); });
    co_await over;
    Clock::instance().cancel(bound);
    if (!drawn && !stop.isCancelled())
        Log::info(QStringLiteral("Parallel ") + QString::number(agent->index + 1) +
                  QStringLiteral(": its window hadn't drawn itself after ") +
                  QString::number(redrawBound) +
                  QStringLiteral(" s in its column; looking all the same"));
}

QCoro::Task<std::optional<DesktopWindow>> ParallelRunner::take(std::shared_ptr<Agent> agent) {
    std::shared_ptr<ParallelRunner> keep = shared_from_this();
    SerialGate::Hold hold = co_await services.gate->acquire(token);
    if (!hold) co_return std::nullopt;
    agent->hold = std::move(hold);
    if (acting) acting(true);

    DesktopWindows* windows = services.windows.get();
    if (!windows) co_return std::nullopt;
    // A window that closed meanwhile is no longer the agent's.
    agent->windows.removeIf([windows](const DesktopWindow& w) { return !windows->isOpen(w); });
    if (!agent->windows.isEmpty()) {
        const DesktopWindow current = agent->windows.last();
        const std::optional<DesktopWindow> front = frontWindow();
        if (!front || *front != current) {
            windows->activate(current);
            co_await sleepFor(seconds(afterRaise), token);
        }
    }
    co_return frontWindow();
}

void ParallelRunner::release(Agent& agent) {
    if (!agent.hold) return;
    if (acting) acting(false);
    agent.hold.release();
}

std::optional<DesktopWindow> ParallelRunner::frontWindow() const {
    if (!services.windows) return std::nullopt;
    // A window that never takes the keyboard (a clock, a meter) is never the active one: when
    // the manager has put it on top of the others, it is the window in front, as any other
    // window that an agent's action brought up.
    if (const std::optional<StackedWindow> top = services.windows->top(); top && !top->takesFocus)
        return top->window;
    return services.windows->front();
}

void ParallelRunner::claim(const DesktopWindow& window, Agent& agent) {
    for (const std::shared_ptr<Agent>& other : agents)
        if (other.get() != &agent && other->windows.contains(window)) return;
    agent.windows.removeAll(window);
    agent.windows.append(window);
    if (!services.windows) return;
    // Followed before the move is asked for, so that its configure can't come first.
    agent.redraw = services.redraws ? services.redraws->watch(window) : nullptr;
    services.windows->place(window, agent.region);
}

QCoro::Task<void> ParallelRunner::claimNewWindow(std::shared_ptr<Agent> agent,
                                                 std::optional<DesktopWindow> before) {
    std::shared_ptr<ParallelRunner> keep = shared_from_this();
    for (int check = 0; check < windowSearchChecks; ++check) {
        const std::optional<DesktopWindow> now = frontWindow();
        if (now && (!before || *now != *before)) {
            claim(*now, *agent);
            co_return;
        }
        // The last check is followed by one more pause too.
        co_await sleepFor(seconds(windowSearchStep), token);
    }
}

} // namespace ixo
