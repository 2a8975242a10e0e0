#pragma once

#include "agent/AgentTurn.h"
#include "base/Cancellation.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

// Runs one computer task from a goal to an outcome: asks the model (through a ComputerSession)
// what to do, carries out the calls of each answer through the owner's callbacks, sends the
// results back, and stops when the model answers without calls, when the task is cancelled or
// halted, when an approval is needed and nobody can give it, or after maxTurns answers.
//
// The loop itself never touches the screen, the network or the user. Consecutive "act" calls
// run as one burst; besides the screenshots and zooms the model asks for, at most one
// screenshot is taken per turn, for the last screen-changing call (lookIndex). Safety checks
// are approved before the burst that carries them. A user's takeover turns the rest of the
// turn into "not done" answers.
//
// Main thread only; one thing is awaited at a time, never two callbacks at once.
class ComputerAgent {
public:
    // The answer of `act` for one burst of actions.
    struct Burst {
        enum class Kind {
            // The burst ran: `frame` is the screen after it when one was taken, `problem` a
            // text for the model when something went wrong.
            Done,
            // End the task now: with `problem` as its reason, or stopped without one.
            Halt,
            // The user took over before all the actions ran: `frame` shows the screen as the
            // user left it, `problem` is the note about the actions not done.
            LookedAgain,
        };
        Kind kind = Kind::Done;
        std::optional<ScreenFrame> frame;
        std::optional<QString> problem;

        static Burst done(std::optional<ScreenFrame> frame = std::nullopt,
                          std::optional<QString> problem = std::nullopt);
        static Burst halt(std::optional<QString> reason = std::nullopt);
        static Burst lookedAgain(ScreenFrame frame, QString note);
    };

    // How a task ended.
    struct Outcome {
        // The model's final words when it answered; empty in every other ending.
        QString message;
        // Cancelled, or halted without a reason.
        bool stopped = false;
        // Why the task ended without an answer.
        std::optional<QString> problem;
        // The safety check that needs the user's approval (only without an approve callback).
        std::optional<QString> approval;
        // Model answers received.
        int turns = 0;

        bool operator==(const Outcome&) const = default;
    };

    ComputerAgent(std::shared_ptr<ComputerSession> session, QString label,
                  std::function<QCoro::Task<Burst>(QList<QJsonObject> actions, bool look)> act,
                  std::function<QCoro::Task<std::optional<ScreenFrame>>()> look,
                  std::function<QCoro::Task<QString>(QString name, QJsonObject args)> call);

    std::shared_ptr<ComputerSession> session;
    // Names the task in log lines.
    QString label;
    int maxTurns = 60;
    // The calls of one answer that are carried out, so a model that asks for thousands at once
    // neither holds the desktop nor the task for long. The sessions leave out the rest (and
    // tell the model); calls past it that a session hands over all the same are answered as
    // not done, with the reason.
    // Within those, the answer's actions, waits and typed text are bounded in all
    // (AnswerBudget): the calls past a bound are answered as not done, the one it falls in is
    // cut short and says so. Each cut, and the answer's unknown actions, are logged once.
    static constexpr qsizetype maxCallsPerTurn = AgentTurn::maxCalls;

    // Answers at once whether the task must stop. Default: never.
    std::function<bool()> isCancelled;
    // Cancelled by the owner to stop the task now: the model request in flight is aborted and
    // the task ends stopped, as it does when isCancelled answers true.
    CancellationToken stop;
    std::function<QCoro::Task<Burst>(QList<QJsonObject> actions, bool look)> act;
    std::function<QCoro::Task<std::optional<ScreenFrame>>()> look;
    // A detailed capture of a region in pixels of the last screenshot. Default: none.
    std::function<QCoro::Task<std::optional<ScreenFrame>>(QRectF region)> zoom;
    // Where the pointer is, in the model's coordinates. Default: unknown.
    std::function<std::optional<QPointF>()> cursor;
    // Runs a function tool; errors come back as its text.
    std::function<QCoro::Task<QString>(QString name, QJsonObject args)> call;
    // Asks the user to approve a safety check. Unset: the task ends with the check as its
    // `approval`, for the owner to ask and start again.
    std::function<QCoro::Task<bool>(QString safety)> approve;
    // What the user added since the last turn. Default: nothing.
    std::function<QCoro::Task<std::optional<QString>>()> news;
    // Waits until the screen is steady after a screen-changing tool. Default: returns at once.
    std::function<QCoro::Task<void>(QString tool)> settle;
    // Told how long each model turn took, in seconds.
    std::function<void(double)> onTurn;

    // Runs the task. Never throws.
    QCoro::Task<Outcome> run(QString goal, std::optional<ScreenFrame> frame = std::nullopt);

    // The call whose answer carries the turn's screenshot: the last "act", or the last
    // screen-changing tool when `afterTools`; a later screenshot or zoom call clears it.
    static std::optional<qsizetype> lookIndex(const QList<AgentCall>& calls, bool afterTools);
    // A call as the log names it; a function name that none of our tools has stays between
    // the log's marks.
    static QString callLabel(const AgentCall& call);

private:
    struct Halt {
        enum class Kind { Approval, Problem, Stopped };
        Kind kind = Kind::Stopped;
        QString text;
    };
    struct Carried {
        QList<AgentResult> results;
        std::optional<Halt> halt;
    };
    QCoro::Task<Carried> carryOut(QList<AgentCall> calls);
    bool cancelled() const;
    // How a failed model request ends the task: stopped when the task was cancelled (the
    // failure is then the aborted request), else with the error's sentence as its problem.
    void settleFailure(Outcome& outcome, const std::exception& error) const;
};

} // namespace ixo
