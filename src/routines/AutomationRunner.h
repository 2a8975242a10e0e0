#pragma once

#include "agent/AgentTurn.h"
#include "agent/ComputerAgent.h"
#include "assistant/Prompts.h"
#include "base/Cancellation.h"
#include "knowledge/PageTrail.h"
#include "knowledge/Workflow.h"
#include "routines/Automation.h"
#include "routines/CalendarContext.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class ComputerController;
class LocalTools;
class Permissions;
class SerialGate;
class Settings;
class UserTakeover;

// Carries out one automation with nobody at the computer, and says how it went. The centre
// makes one for each run, sets its stop check and awaits run(). Main thread only.
class AutomationRunner {
public:
    // How one run ended: done, needsYou, failed or stopped, and a one-line summary.
    struct Result {
        AutomationRun::Outcome outcome = AutomationRun::Outcome::Done;
        QString summary;

        bool operator==(const Result&) const = default;
    };

    virtual ~AutomationRunner() = default;

    // Asked before every action and between the agent's turns; the run stops once it answers
    // true. By default it never does.
    std::function<bool()> isCancelled = [] { return false; };
    // Cancelled to stop the run now: the model request in flight is aborted and every wait of
    // the run (the screen gate, pauses, screenshots) ends at once.
    CancellationToken stopping;

    // Runs `automation`, following `workflow` when it names one. Never throws; returns when
    // the run has ended for any reason.
    virtual QCoro::Task<Result> run(Automation automation, std::optional<Workflow> workflow) = 0;

    // The outcome of the agent's last words: "Done:" gives done, "Waiting for you:" needsYou,
    // "Couldn't finish:" failed, each at the very start and in that letter case, the rest
    // trimmed of spaces and tabs with its first letter upper-cased; no prefix gives done with
    // the words as they are, and empty words "Done.".
    static Result result(const QString& words);
};

// The runner over the program's own computer-use agent: a model session with the automation's
// instructions and a reduced set of tools, a first screenshot, and the agent's turns. Each
// burst of actions and each tool call holds the screen gate it shares with the conversation,
// waits while the user has taken the mouse and keyboard over, drops what the user may have
// made stale, and stops at once when the run is asked to stop.
class AutomationAgentRunner final : public AutomationRunner {
public:
    // Makes the model session: (model, instructions, tools); none when no session can be made.
    using SessionFactory = std::function<std::shared_ptr<ComputerSession>(
        const QString& model, const QString& instructions, const QJsonArray& tools)>;

    // What a run works with. The settings, controller and gate are required and must outlive
    // the runner; the rest may be absent.
    struct Parts {
        Settings* settings = nullptr;
        // The memory, places and screen the instructions read; the memory also goes to the
        // tools and the places take the pages the run visited.
        Prompts::Sources knowledge;
        // The conversation's own controller and screen gate, so that an automation and a
        // conversation never act on the screen at once.
        ComputerController* computer = nullptr;
        SerialGate* gate = nullptr;
        // The watcher of the user's own mouse and keyboard; none: nothing ever pauses.
        UserTakeover* takeover = nullptr;
        // The grants; none: no check is made.
        Permissions* permissions = nullptr;
        // The function tools; none: every tool call answers an error.
        std::shared_ptr<LocalTools> tools;
        SessionFactory sessions;
        // Reads the front browser page for the run's trail; none: the trail stays empty.
        PageTrail::Source pages;
        // The user's calendar, for the schedule's sentence in the instructions.
        std::function<CalendarContext()> calendar = &CalendarContext::system;
        // Told true when the run starts driving the screen, false when it stops or pauses.
        std::function<void(bool)> acting;
    };

    // Screenshots give up after this long.
    static constexpr double screenshotLimitSeconds = 10;
    // The longest a model's wait action waits, and the wait of one without a readable length.
    static constexpr double longestWaitSeconds = 5;
    static constexpr double defaultWaitSeconds = 1;
    static constexpr int pauseBetweenActionsMs = 40;
    static constexpr int maxTurns = 60;

    static inline const QString noPermission = QStringLiteral(
        "The desktop hasn't allowed Ixo to see the screen and click (Settings → Permissions).");
    static inline const QString stopped = QStringLiteral("Stopped before finishing.");
    static inline const QString blindAfterBurst = QStringLiteral("Couldn't see the screen.");

    explicit AutomationAgentRunner(Parts parts);
    ~AutomationAgentRunner() override;

    QCoro::Task<Result> run(Automation automation, std::optional<Workflow> workflow) override;

    // The tools of an unattended run: open_app, open_url and run_applescript, in the order of
    // the local tools' definitions.
    static QJsonArray tools();

    // One burst of actions, as the agent's act callback; public for the tests.
    QCoro::Task<ComputerAgent::Burst> act(QList<QJsonObject> actions, bool look, double width);
    // One function-tool call, as the agent's call callback.
    QCoro::Task<QString> call(QString name, QJsonObject args);

private:
    // A screenshot at `width` within the limit (or until the run stops); the error's text
    // when it failed.
    QCoro::Task<std::optional<ScreenFrame>> screenshot(double width, QString* failure);
    bool cancelled() const;
    void setActing(bool value);

    Parts parts;
    std::unique_ptr<PageTrail> trail;
};

} // namespace ixo
