#pragma once

#include "agent/AgentTurn.h"
#include "agent/ComputerAgent.h"
#include "assistant/ClientTasks.h"
#include "assistant/Prompts.h"
#include "base/Cancellation.h"
#include "platform/DesktopWindows.h"
#include "platform/WindowRedraws.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace ixo {

class ColumnDividers;
class ComputerController;
class DesktopOpener;
class LocalTools;
class MemoryStore;
class SerialGate;
class Settings;
class UserTakeover;

// Two or three independent jobs done at once by agents of their own, each in its own column
// of the main screen with a glowing divider between neighbouring columns. Each agent has its
// own controller (its screenshots cover only its column), model session and turn loop; the
// loops run side by side, and only one agent at a time acts on the screen, through the
// conversation's screen gate. An agent brings its own window to the front before it acts, and
// every window that comes up in front after its actions or tools becomes its own and moves
// into its column.
//
// One runner per run_parallel call, which awaits run(). Main thread only.
class ParallelRunner : public std::enable_shared_from_this<ParallelRunner> {
public:
    struct Job {
        // The job's whole instruction: the agent sees nothing of the conversation.
        QString goal;
        // The app or web site the job uses; may be empty.
        QString app;
    };

    // What the runner works with; each part may be absent as said.
    struct Services {
        Settings* settings = nullptr; // required
        // What the agents' instructions read: the memory and the places the user's tasks
        // went to.
        Prompts::Sources knowledge;
        // Handed to the local tools.
        MemoryStore* memory = nullptr;
        // The one lock on the user's screen; required.
        SerialGate* gate = nullptr;
        // The watcher of the user's own mouse and keyboard; none: nothing pauses.
        UserTakeover* takeover = nullptr;
        // The agents' model sessions; none: every agent fails at its start.
        ClientTasks::SessionFactory sessions;
        // A controller whose actions and screenshots are confined to a column.
        std::function<std::unique_ptr<ComputerController>(QRectF column)> controllers;
        // open_app and run_applescript; none: they answer an error.
        std::shared_ptr<LocalTools> tools;
        // Other applications' windows; none: windows are neither raised nor claimed.
        std::shared_ptr<DesktopWindows> windows;
        // When a window moved into a column has drawn itself there; none: screenshots don't
        // wait for it.
        std::shared_ptr<WindowRedraws> redraws;
        // Where open_url opens its new window; none: nothing opens.
        std::shared_ptr<DesktopOpener> opener;
        // The lines between the columns; none: no lines.
        std::shared_ptr<ColumnDividers> dividers;
        // The main screen less the desktop's panels, in global logical pixels; none, or
        // nothing answered: there is no display.
        std::function<std::optional<QRectF>()> workArea;
    };

    // The most agents of one run; later jobs are dropped.
    static constexpr int maxJobs = 3;
    // The turns one agent may take.
    static constexpr int maxTurns = 40;
    // Points between two columns.
    static constexpr double gap = 10;
    // A divider's width, centred in the gap.
    static constexpr double dividerWidth = 8;
    // The longest an agent's next screenshot waits, in seconds, for a window moved into its
    // column to draw itself at its new size; then it is taken as the screen is.
    static constexpr double redrawBound = 0.4;

    // `isCancelled` answers whether the task that started the run was stopped; `acting` is
    // told true each time an agent takes the screen gate and false each time it gives it back.
    // `token` cuts the runner's pauses short when that task stops.
    ParallelRunner(Services services, std::function<bool()> isCancelled,
                   std::function<void(bool)> acting, CancellationToken token = {});
    ~ParallelRunner();
    ParallelRunner(const ParallelRunner&) = delete;
    ParallelRunner& operator=(const ParallelRunner&) = delete;

    // Runs the jobs, returns when every agent has finished: a JSON text for the model with
    // every job's status ("done", "stopped", "needs_user", "failed", "unfinished") and result.
    // Never throws. The runner must be owned by a shared_ptr while it runs.
    QCoro::Task<QString> run(QList<Job> jobs);

    // The columns of `count` agents in `workArea`, left to right: equal widths, 10 points
    // apart, the rest of the division left free at the right edge. Empty for a count below 1
    // or no work area.
    static QList<QRectF> columns(std::optional<QRectF> workArea, int count);
    // The divider rectangles between neighbouring columns, left to right.
    static QList<QRectF> dividerRects(const QList<QRectF>& columns);
    // An agent's part of the screen for its instructions: "left half of the screen".
    static QString partName(int index, int count);
    // The tools offered to each agent: open_app, run_applescript and an open_url of their own.
    static const QJsonArray& tools();
    // The bounds in seconds (least, most) of a "wait" action's settle, from its "ms".
    static std::pair<double, double> waitBounds(const QJsonValue& ms);
    // What one agent's loop ended with, as the run reports it: (status, summary).
    static std::pair<QString, QString> verdict(const ComputerAgent::Outcome& outcome);

    // Opens an address in a new window of the default browser (or with its default
    // application): the tool result for the model.
    static QString openInNewWindow(const QString& address, DesktopOpener* opener);

private:
    struct Agent;

    QCoro::Task<void> drive(std::shared_ptr<Agent> agent);
    QCoro::Task<ComputerAgent::Burst> act(std::shared_ptr<Agent> agent, QList<QJsonObject> actions,
                                          bool look, double width);
    QCoro::Task<QString> call(std::shared_ptr<Agent> agent, QString name, QJsonObject args);
    void finish(Agent& agent, const QString& status, const QString& summary);

    // Takes the screen gate for the agent and brings its current window to the front; the
    // window in front afterwards. Whether the gate was got is in the agent.
    QCoro::Task<std::optional<DesktopWindow>> take(std::shared_ptr<Agent> agent);
    void release(Agent& agent);
    // The window in front: the active window, or the top-most one when that one never takes
    // the keyboard.
    std::optional<DesktopWindow> frontWindow() const;
    // Makes the window the agent's current one and moves it into the agent's column, unless
    // another agent has it. The agent's next look waits for the window to draw there.
    void claim(const DesktopWindow& window, Agent& agent);
    // Looks for a window in front other than `before` for 1.5 s and claims the first one.
    QCoro::Task<void> claimNewWindow(std::shared_ptr<Agent> agent,
                                     std::optional<DesktopWindow> before);
    bool cancelled() const;
    // Before an agent looks: waits until the window last moved into its column has drawn
    // itself there, at most redrawBound, and not at all once `stop` is cancelled.
    static QCoro::Task<void> untilRedrawn(std::shared_ptr<Agent> agent, CancellationToken stop);

    Services services;
    std::function<bool()> isCancelled;
    std::function<void(bool)> acting;
    CancellationToken token;
    QList<std::shared_ptr<Agent>> agents;
    bool dividersShown = false;
};

} // namespace ixo
