#pragma once

#include "accessibility/AXInfo.h"
#include "agent/ComputerAgent.h"
#include "agent/ScreenFrame.h"
#include "assistant/ConversationState.h"
#include "assistant/Delegation.h"
#include "assistant/LiveChannel.h"
#include "assistant/SerialGate.h"
#include "assistant/SetupNeed.h"
#include "base/Async.h"
#include "base/Clock.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace ixo {

class AX;
class DesktopSnapshot;
class LocalTools;

class AppState;
class ComputerController;
class ConversationWorkflows;
class MemoryStore;
class ParallelRunner;
class Permissions;
class Transcript;
class UserTakeover;

// What the computer calls tell the task centre about the task they run for, so the two don't
// know each other.
class CallReports {
public:
    virtual ~CallReports() = default;
    // Stops `task`, telling the voice model `note`.
    virtual void cancel(const std::shared_ptr<Delegation>& task, const QString& note) = 0;
    // One call of `task` has sent its answer.
    virtual void answered(const std::shared_ptr<Delegation>& task) = 0;
};

// Carries out the backend computer model's calls for the conversation's tasks: bursts of
// screen actions under the screen gate answered with a fresh screenshot, the function tools,
// element presses, and the screenshots of a task (10 s limit, the blank screenshot). Owns the
// one controller of screen actions and the screen gate, which instant actions share. Main
// thread only.
class ComputerCalls : public QObject {
public:
    // What the calls need of the desktop; each may be absent.
    struct Desktop {
        Permissions* permissions = nullptr;
        // The watcher of the user's own mouse and keyboard; none: nothing ever pauses.
        UserTakeover* takeover = nullptr;
        ConversationWorkflows* workflows = nullptr;
        MemoryStore* memory = nullptr;
        // Reads and presses other applications' controls.
        std::shared_ptr<AX> accessibility;
        // The function tools that need only the system.
        std::shared_ptr<LocalTools> localTools;
    };

    // A screenshot that was not ready in time.
    class CaptureTimeout : public std::runtime_error {
    public:
        CaptureTimeout() : std::runtime_error("The screenshot took too long") {}
        static QString message() { return QStringLiteral("The screenshot took too long"); }
    };
    // Every screenshot taken for a task gives up after this long.
    static constexpr double captureLimitSeconds = 10;

    ComputerCalls(ConversationState& conversation, const Transcript& spoken, LiveChannel& live,
                  const AppState& state, std::unique_ptr<ComputerController> controller,
                  Desktop desktop, CallReports& reports, QObject* parent = nullptr);
    ~ComputerCalls() override;

    // Asks the user a yes/no question (a safety check of the model); none: the answer is no.
    // A cancelled token takes the question down and answers it no.
    std::function<QCoro::Task<bool>(QString, CancellationToken)> confirm;
    // Told when a permission is missing.
    std::function<void(SetupNeed)> needsSetup;
    // Makes the runner of one run_parallel call, told whether the task was stopped and each
    // time one of its agents takes (true) or gives back (false) the screen gate; none:
    // parallel agents aren't available and the model is told so.
    std::function<std::shared_ptr<ParallelRunner>(std::function<bool()> isCancelled,
                                                  std::function<void(bool)> acting,
                                                  CancellationToken token)>
        parallel;

    // Races `operation` against `limit`; throws CaptureTimeout when it is late, or the
    // operation's own error. Never waits past the limit.
    // A cancelled `token` ends the wait as a time-out does.
    template <typename T>
    static QCoro::Task<T> withTimeout(Clock::Duration limit,
                                      std::function<QCoro::Task<T>(CancellationToken)> operation,
                                      CancellationToken token = {}) {
        auto result = co_await ixo::withTimeout<T>(limit, std::move(operation), std::move(token));
        if (!result) throw CaptureTimeout();
        co_return std::move(*result);
    }

    // One computer call of `task`: the safety question, the burst of actions under the screen
    // gate (stopping where the user stepped in), the settle wait, and the screenshot answer.
    // `modelSeconds` is the model's time for the step, for the log.
    QCoro::Task<void> runComputerCall(QJsonObject item, std::shared_ptr<Delegation> task,
                                      double modelSeconds);
    // One function call of `task`, answered with the tool's result text.
    QCoro::Task<void> runFunctionCall(QJsonObject item, std::shared_ptr<Delegation> task,
                                      double modelSeconds);
    // One burst of the program's own agent for `task`: the actions in order under the screen
    // gate, which is held until the screenshot is taken; a fresh screenshot `width` pixels
    // wide when `look` or when the user stepped in. Failing actions don't end the burst: they
    // come back as its problem.
    QCoro::Task<ComputerAgent::Burst> actOnScreen(QList<QJsonObject> actions, bool look,
                                                  double width, std::shared_ptr<Delegation> task);
    // The model's "wait": 0.3 s at least, then until the screen is still, 1 s at most; an early
    // task's wait ends once the user's newer words can go to it.
    QCoro::Task<void> waitForPage(std::shared_ptr<Delegation> task);
    // A screenshot for `task` at most `width` pixels wide, within 10 s. None after a failure,
    // which has already cancelled the task with a note for the voice model.
    QCoro::Task<std::optional<ScreenFrame>> screen(double width, std::shared_ptr<Delegation> task);
    // A 16x16 black JPEG in base64, for a call answered without a real screenshot; empty when
    // it can't be encoded. The same text on every read.
    static const QByteArray& blankScreenshot();
    // The conversation's one entry for a function tool of the computer models; never throws,
    // every failure is a result text for the model.
    QCoro::Task<QString> runTool(QString name, QJsonObject args, std::shared_ptr<Delegation> task);
    QCoro::Task<QString> pressElement(QJsonObject args, CancellationToken token);
    // Hands the call's two or three tasks to a parallel runner and answers with its report.
    QCoro::Task<QString> runParallel(QJsonObject args, std::shared_ptr<Delegation> task);
    // Answers a call of a task that is over without carrying it out, so the backend never
    // waits for an output that will not come.
    void answerWithoutRunning(const QJsonObject& item, const QString& taskId);

    // The notes that the program's own steps leave in a teaching recording.
    void noteForRecording(const QJsonObject& action);
    void noteToolForRecording(const QString& name, const QJsonObject& args);

    // The last screenshot taken for any task of the conversation.
    const std::optional<ScreenFrame>& latestFrame() const { return lastFrame; }
    void setLatestFrame(std::optional<ScreenFrame> frame) { lastFrame = std::move(frame); }
    SerialGate& screenGate() { return actionGate; }
    // The one controller of screen actions of the conversations, for the whole display.
    ComputerController& computer() { return *screenActions; }

private:
    // Carries out `actions` for `task` (the caller holds the screen gate), stopping where the
    // task stops or the user stepped in since `seen`; answers the actions not done. Each
    // failure is logged and added to `failures`.
    QCoro::Task<QList<QJsonObject>> performActions(QList<QJsonObject> actions,
                                                   std::shared_ptr<Delegation> task, quint64 mine,
                                                   QDateTime seen, QStringList& failures);
    // Whether `actions` may run: clicking and typing need the accessibility grant. Without it
    // the task is cancelled with a note for the voice model and the settings are asked for.
    QCoro::Task<bool> mayAct(QList<QJsonObject> actions, std::shared_ptr<Delegation> task);
    // Lets go of every key and button the controller holds. Runs when the task that holds
    // them is stopped, when no task is left running, before another task acts, and at the end
    // of the conversation, so nothing a task held down outlives it.
    void releaseHeldInput();
    // After a burst that left keys or buttons held for later calls of `task`.
    void holdFor(const std::shared_ptr<Delegation>& task);
    // Answers a late computer call with a fresh screenshot, or the blank one when none comes.
    QCoro::Task<void> answerWithScreenshot(QString callId);
    // One of the program's own steps for the teaching recording, waiting for the control it
    // touched to be looked up.
    struct RecordingStep {
        enum class Control { None, AtPoint, Focused };
        QString type; // the action's type
        Control control = Control::None;
        QPointF point; // global, for AtPoint
        QString plain; // the note without a control: "pressed ctrl+c", "clicked at 100, 200"
        QString typed; // the text of a "type" action
        // The control, once looked up.
        bool lookedUp = false;
        std::optional<AXInfo> found;
        QString note() const;
    };
    // Looks the step's control up (at once, before the step acts), then writes every step at
    // the front of the queue whose look-up is done, so the notes keep the steps' order.
    QCoro::Task<void> lookUpForRecording(std::shared_ptr<RecordingStep> step);

    ConversationState& conv;
    const Transcript& spoken;
    LiveChannel& live;
    const AppState& state;
    Desktop desktop;
    CallReports& reports;
    SerialGate actionGate;
    std::unique_ptr<ComputerController> screenActions;
    // The task whose keys or buttons the controller holds, and the release on its stop.
    std::weak_ptr<Delegation> holder;
    CancellationToken::Registration releaseOnStop;
    // The last screenshot taken for any task: the answer to a late computer call.
    std::optional<ScreenFrame> lastFrame;
    // The program's own steps on their way into a teaching recording, oldest first.
    QList<std::shared_ptr<RecordingStep>> recordingSteps;
};

} // namespace ixo
