#include "agent/ComputerAgent.h"

#include "agent/ActionText.h"
#include "agent/AnswerBudget.h"
#include "agent/ComputerModels.h"
#include "agent/LocalTools.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/Text.h"

#include <QStringList>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <utility>

namespace ixo {

namespace {

QCoro::Task<std::optional<ScreenFrame>> noFrame(QRectF) {
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> noNews() {
    co_return std::nullopt;
}

QCoro::Task<void> settled(QString) {
    co_return;
}

AgentResult failedResult(QString text) {
    return AgentResult{std::move(text), std::nullopt, true};
}

// "[640, 400]": the pointer's position cut toward zero. None for a point that has no whole
// number within int's range (not finite, or too far out).
std::optional<QString> pointText(QPointF point) {
    const double x = std::trunc(point.x());
    const double y = std::trunc(point.y());
    const auto fits = [](double v) {
        return std::isfinite(v) && v >= double(INT_MIN) && v <= double(INT_MAX);
    };
    if (!fits(x) || !fits(y)) return std::nullopt;
    return QStringLiteral("[") + QString::number(static_cast<int>(x)) + QStringLiteral(", ") +
           QString::number(static_cast<int>(y)) + QStringLiteral("]");
}

// " · “first words”" for the act line, empty without a message.
QString messagePart(const QString& message) {
    if (message.isEmpty()) return {};
    QString shown = Text::clip(message, 140, Log::maxEntry);
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The model's words: between the log's marks.
    return Log::line(QStringLiteral(" \u00B7 \u201C"), Log::Private(shown),
                     QStringLiteral("\u201D"));
}

QString lineStart(const QString& label, int turn, double modelSeconds) {
    return Log::timingMark + QStringLiteral(" ") + label + QStringLiteral(" turn ") +
           QString::number(turn) + QString::asprintf(" \u00B7 model %.2fs", modelSeconds);
}

} // namespace

ComputerAgent::Burst ComputerAgent::Burst::done(std::optional<ScreenFrame> frame,
                                                std::optional<QString> problem) {
    Burst burst;
    burst.kind = Kind::Done;
    burst.frame = std::move(frame);
    burst.problem = std::move(problem);
    return burst;
}

ComputerAgent::Burst ComputerAgent::Burst::halt(std::optional<QString> reason) {
    Burst burst;
    burst.kind = Kind::Halt;
    burst.problem = std::move(reason);
    return burst;
}

ComputerAgent::Burst ComputerAgent::Burst::lookedAgain(ScreenFrame frame, QString note) {
    Burst burst;
    burst.kind = Kind::LookedAgain;
    burst.frame = std::move(frame);
    burst.problem = std::move(note);
    return burst;
}

ComputerAgent::ComputerAgent(
    std::shared_ptr<ComputerSession> session, QString label,
    std::function<QCoro::Task<Burst>(QList<QJsonObject> actions, bool look)> act,
    std::function<QCoro::Task<std::optional<ScreenFrame>>()> look,
    std::function<QCoro::Task<QString>(QString name, QJsonObject args)> call)
    : session(std::move(session)), label(std::move(label)), isCancelled([] { return false; }),
      act(std::move(act)), look(std::move(look)), zoom(noFrame),
      cursor([]() -> std::optional<QPointF> { return std::nullopt; }), call(std::move(call)),
      news(noNews), settle(settled) {}

bool ComputerAgent::cancelled() const {
    return stop.isCancelled() || (isCancelled && isCancelled());
}

void ComputerAgent::settleFailure(Outcome& outcome, const std::exception& error) const {
    if (cancelled()) {
        Log::info(label + QStringLiteral(": stopped while the model was answering"));
        outcome.stopped = true;
        return;
    }
    outcome.problem = QString::fromUtf8(error.what());
}

std::optional<qsizetype> ComputerAgent::lookIndex(const QList<AgentCall>& calls, bool afterTools) {
    std::optional<qsizetype> index;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const AgentCall& item = calls.at(i);
        switch (item.kind) {
        case AgentCall::Kind::Act:
            index = i;
            break;
        case AgentCall::Kind::Screenshot:
        case AgentCall::Kind::Zoom:
            index.reset();
            break;
        case AgentCall::Kind::Function:
            if (afterTools && ComputerModels::screenTools().contains(item.name)) index = i;
            break;
        case AgentCall::Kind::Cursor:
        case AgentCall::Kind::Unsupported:
            break;
        }
    }
    return index;
}

QString ComputerAgent::callLabel(const AgentCall& call) {
    switch (call.kind) {
    case AgentCall::Kind::Act: {
        QStringList labels;
        for (const QJsonObject& action : call.actions)
            labels << ActionText::logLabel(action);
        return labels.join(QLatin1Char('+'));
    }
    case AgentCall::Kind::Screenshot:
        return QStringLiteral("screenshot");
    case AgentCall::Kind::Zoom:
        return QStringLiteral("zoom");
    case AgentCall::Kind::Cursor:
        return QStringLiteral("cursor");
    // Labels go to the log: a name the model made up stays between its marks.
    case AgentCall::Kind::Function:
        return LocalTools::nameForLog(call.name);
    case AgentCall::Kind::Unsupported:
        break;
    }
    return LocalTools::nameForLog(call.name) + QStringLiteral("?");
}

QCoro::Task<ComputerAgent::Outcome> ComputerAgent::run(QString goal,
                                                       std::optional<ScreenFrame> frame) {
    const std::shared_ptr<ComputerSession> model = session;
    const QString name = label;
    const int most = maxTurns;
    const CancellationToken cancel = stop;

    Outcome outcome;
    if (!model) {
        outcome.problem = QStringLiteral("No model to ask.");
        co_return outcome;
    }

    double modelStart = Clock::monotonicSeconds();
    AgentTurn turn;
    try {
        QCoro::Task<AgentTurn> first = model->send(std::move(goal), std::move(frame), {}, cancel);
        AgentTurn answered = co_await std::move(first);
        turn = std::move(answered);
    } catch (const std::exception& e) {
        settleFailure(outcome, e);
        co_return outcome;
    }
    int number = 1;

    while (true) {
        const double modelSeconds = Clock::monotonicSeconds() - modelStart;
        outcome.turns = number;
        if (onTurn) onTurn(modelSeconds);

        if (turn.calls.isEmpty()) {
            Log::info(lineStart(name, number, modelSeconds) + QStringLiteral(" \u00B7 answer") +
                      turn.note);
            outcome.message = turn.message;
            co_return outcome;
        }
        if (cancelled()) {
            outcome.stopped = true;
            co_return outcome;
        }

        const double actStart = Clock::monotonicSeconds();
        QList<AgentCall> calls = turn.calls;
        const qsizetype asked = calls.size() + turn.refused;
        if (asked > maxCallsPerTurn) {
            Log::info(label + QStringLiteral(": the model asked for %1 steps at once; the first "
                                             "%2 are done")
                                  .arg(asked)
                                  .arg(maxCallsPerTurn));
            calls = calls.mid(0, maxCallsPerTurn);
        }
        // The answer as a whole is bounded too; each cut is logged once per answer.
        const qsizetype handed = calls.size();
        AnswerBudget::Plan plan = AnswerBudget::plan(calls);
        if (const std::optional<QString> cut = AnswerBudget::cutLine(plan, handed))
            Log::info(label + QStringLiteral(": ") + *cut);
        if (const std::optional<QString> unknown =
                AnswerBudget::unknownLine(plan.unknown, plan.unknownTypes))
            Log::error(label + QStringLiteral(": ") + *unknown);
        const qsizetype carriedCalls = plan.calls.size();
        const qsizetype partlyKept = plan.partlyAsked > 0 ? plan.calls.last().actions.size() : 0;
        QStringList labels;
        for (const AgentCall& item : std::as_const(plan.calls))
            labels << callLabel(item);
        Carried carried;
        try {
            QCoro::Task<Carried> carrying = carryOut(std::move(plan.calls));
            Carried done = co_await std::move(carrying);
            carried = std::move(done);
        } catch (const std::exception& e) {
            // The callbacks answer troubles as data; one that throws all the same ends the task
            // rather than the owner's await.
            carried.halt = Halt{Halt::Kind::Problem, QString::fromUtf8(e.what())};
        }
        const double actSeconds = Clock::monotonicSeconds() - actStart;

        Log::info(lineStart(name, number, modelSeconds) +
                  QString::asprintf(" \u00B7 act %.2fs \u00B7 ", actSeconds) +
                  labels.join(QStringLiteral(", ")) + turn.note + messagePart(turn.message));

        if (carried.halt) {
            switch (carried.halt->kind) {
            case Halt::Kind::Approval:
                outcome.approval = carried.halt->text;
                break;
            case Halt::Kind::Problem:
                outcome.problem = carried.halt->text;
                break;
            case Halt::Kind::Stopped:
                outcome.stopped = true;
                break;
            }
            co_return outcome;
        }
        if (cancelled()) {
            outcome.stopped = true;
            co_return outcome;
        }
        if (number >= most) {
            outcome.problem = QStringLiteral("Ran out of steps before finishing.");
            co_return outcome;
        }
        // The call cut short says so; the calls past the answer's bounds were never started.
        if (plan.partlyAsked > 0 && carried.results.size() == carriedCalls) {
            AgentResult& last = carried.results.last();
            const QString note = AnswerBudget::partlyDone(plan.cut, partlyKept, plan.partlyAsked);
            last.text = last.text ? *last.text + QLatin1Char(' ') + note : note;
            last.failed = true;
        }
        for (qsizetype k = carriedCalls; k < handed; ++k)
            carried.results << failedResult(AnswerBudget::notDone(plan.cut));
        for (qsizetype k = maxCallsPerTurn; k < turn.calls.size(); ++k)
            carried.results << failedResult(
                QStringLiteral("Not done: Ixo carries out at most %1 steps of one answer. Look at "
                               "the screen, then ask for the rest.")
                    .arg(maxCallsPerTurn));

        try {
            std::optional<QString> added;
            if (news) {
                QCoro::Task<std::optional<QString>> asking = news();
                std::optional<QString> told = co_await std::move(asking);
                added = std::move(told);
            }
            modelStart = Clock::monotonicSeconds();
            QCoro::Task<AgentTurn> next =
                model->send(std::move(added), std::nullopt, std::move(carried.results), cancel);
            AgentTurn answered = co_await std::move(next);
            turn = std::move(answered);
        } catch (const std::exception& e) {
            settleFailure(outcome, e);
            co_return outcome;
        }
        ++number;
    }
}

QCoro::Task<ComputerAgent::Carried> ComputerAgent::carryOut(QList<AgentCall> calls) {
    Carried carried;
    const bool afterTools = session && session->seesAfterTools();
    const std::optional<qsizetype> lookAt = lookIndex(calls, afterTools);
    const qsizetype count = calls.size();

    qsizetype i = 0;
    while (i < count) {
        if (cancelled()) {
            carried.halt = Halt{Halt::Kind::Stopped, {}};
            co_return carried;
        }
        const AgentCall& item = calls.at(i);
        switch (item.kind) {
        case AgentCall::Kind::Act: {
            qsizetype end = i;
            QList<QJsonObject> actions;
            QStringList checks;
            while (end < count && calls.at(end).kind == AgentCall::Kind::Act) {
                actions << calls.at(end).actions;
                if (calls.at(end).safety) checks << *calls.at(end).safety;
                ++end;
            }
            for (const QString& check : std::as_const(checks)) {
                if (!approve) {
                    carried.halt = Halt{Halt::Kind::Approval, check};
                    co_return carried;
                }
                QCoro::Task<bool> asking = approve(check);
                const bool approved = co_await std::move(asking);
                if (!approved) {
                    carried.halt = Halt{Halt::Kind::Problem,
                                        QStringLiteral("The user didn't approve: ") + check};
                    co_return carried;
                }
            }
            const bool lookAfter = lookAt && *lookAt >= i && *lookAt < end;
            if (!act) {
                // Nothing can act: every call of the burst is answered as not done.
                for (qsizetype k = i; k < end; ++k)
                    carried.results << AgentResult{std::nullopt, std::nullopt, true};
                i = end;
                break;
            }
            QCoro::Task<Burst> acting = act(std::move(actions), lookAfter);
            Burst burst = co_await std::move(acting);
            switch (burst.kind) {
            case Burst::Kind::Done:
                for (qsizetype k = i; k < end - 1; ++k)
                    carried.results << AgentResult{};
                carried.results << AgentResult{burst.problem, std::move(burst.frame),
                                               burst.problem.has_value()};
                i = end;
                break;
            case Burst::Kind::Halt:
                if (burst.problem)
                    carried.halt = Halt{Halt::Kind::Problem, *burst.problem};
                else
                    carried.halt = Halt{Halt::Kind::Stopped, {}};
                co_return carried;
            case Burst::Kind::LookedAgain:
                for (qsizetype k = i; k < end - 1; ++k)
                    carried.results << failedResult(QStringLiteral("Not done."));
                carried.results << AgentResult{burst.problem.value_or(QString()),
                                               std::move(burst.frame), true};
                for (qsizetype k = end; k < count; ++k)
                    carried.results
                        << failedResult(QStringLiteral("Not done: the user stepped in first."));
                co_return carried;
            }
            break;
        }
        case AgentCall::Kind::Screenshot: {
            std::optional<ScreenFrame> shot;
            if (look) {
                QCoro::Task<std::optional<ScreenFrame>> looking = look();
                std::optional<ScreenFrame> seen = co_await std::move(looking);
                shot = std::move(seen);
            }
            if (shot)
                carried.results << AgentResult{std::nullopt, std::move(shot), false};
            else
                carried.results << failedResult(QStringLiteral("Couldn't see the screen."));
            ++i;
            break;
        }
        case AgentCall::Kind::Zoom: {
            std::optional<ScreenFrame> detail;
            if (zoom) {
                const QRectF region = item.region;
                QCoro::Task<std::optional<ScreenFrame>> zooming = zoom(region);
                std::optional<ScreenFrame> seen = co_await std::move(zooming);
                detail = std::move(seen);
            }
            if (detail)
                carried.results << AgentResult{std::nullopt, std::move(detail), false};
            else
                carried.results << failedResult(QStringLiteral("Couldn't zoom in there."));
            ++i;
            break;
        }
        case AgentCall::Kind::Cursor: {
            const std::optional<QPointF> point = cursor ? cursor() : std::nullopt;
            const std::optional<QString> text = point ? pointText(*point) : std::nullopt;
            if (text)
                carried.results << AgentResult{*text, std::nullopt, false};
            else
                carried.results << failedResult(QStringLiteral("Couldn't find the pointer."));
            ++i;
            break;
        }
        case AgentCall::Kind::Function: {
            const QString tool = item.name;
            const QJsonObject args = item.args;
            if (!call) {
                carried.results << AgentResult{std::nullopt, std::nullopt, true};
                ++i;
                break;
            }
            QCoro::Task<QString> running = call(tool, args);
            const QString output = co_await std::move(running);
            std::optional<ScreenFrame> after;
            if (lookAt == i) {
                if (settle) {
                    QCoro::Task<void> settling = settle(tool);
                    co_await std::move(settling);
                }
                if (look) {
                    QCoro::Task<std::optional<ScreenFrame>> looking = look();
                    std::optional<ScreenFrame> seen = co_await std::move(looking);
                    after = std::move(seen);
                }
            }
            carried.results << AgentResult{output, std::move(after), false};
            ++i;
            break;
        }
        case AgentCall::Kind::Unsupported:
            carried.results << failedResult(QStringLiteral("Ixo can't do \u201C") + item.name +
                                            QStringLiteral("\u201D on this computer."));
            ++i;
            break;
        }
    }
    co_return carried;
}

} // namespace ixo
