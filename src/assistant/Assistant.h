#pragma once

#include "accessibility/AXInfo.h"
#include "assistant/ConfirmationRequest.h"
#include "agent/ScreenFrame.h"
#include "assistant/Anticipation.h"
#include "assistant/Delegation.h"
#include "assistant/MicGate.h"
#include "assistant/Phrases.h"
#include "assistant/Prompts.h"
#include "assistant/RealtimeProtocol.h"
#include "assistant/SerialGate.h"
#include "assistant/SetupNeed.h"
#include "assistant/Transcript.h"
#include "base/Async.h"
#include "base/Clock.h"
#include "base/TaskScope.h"
#include "base/WorkItem.h"
#include "voice/AudioIO.h"
#include "voice/LiveTransport.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace ixo {

class AppState;
class AudioDevices;
class AX;
class ChimePlayer;
class DesktopSnapshot;
class LocalTools;
class Worker;
class ConversationWorkflows;
class IxoAccount;
class LiveSockets;
class MemoryDistiller;
class Permissions;
class Settings;
class Timer;
class UserTakeover;
class ComputerController;
class InputPoster;
class ScreenGrabber;

namespace test {
class AssistantDelegationProbe;
class AssistantNarrationProbe;
class AssistantInstantProbe;
class AssistantWatchdogsProbe;
class AssistantEarlyProbe;
}

// The conversation controller: one for the life of the process. It runs one spoken
// conversation at a time: checks what a conversation needs, opens the live transport and the
// audio, follows the live events and the transcript, drives the phase the island shows, and
// ends the conversation on request, on idleness or after an error, tearing everything down
// in a fixed order. Main thread only; audio and transport callbacks are handed over to it.
class Assistant : public QObject {
    Q_OBJECT

public:
    // What the controller works with. The account, permissions, state and settings must
    // outlive it; the optional pieces may be absent.
    struct Services {
        AppState* state = nullptr;
        Settings* settings = nullptr;
        IxoAccount* account = nullptr;
        Permissions* permissions = nullptr;
        // The sound server (and its control worker) for the conversation audio; none:
        // conversations run without audio.
        std::shared_ptr<AudioDevices> audio;
        // Plays the listening chime; none: no chime.
        ChimePlayer* chimes = nullptr;
        AudioIO::Dispatch audioDispatch = AudioIO::Dispatch::Queues;
        // Where live sockets come from; none: the backend's, with a warm spare for the account.
        std::shared_ptr<LiveSockets> sockets;
        ConversationWorkflows* workflows = nullptr;
        MemoryDistiller* distiller = nullptr;
        // The watcher of the user's own mouse and keyboard; none: nothing ever pauses.
        UserTakeover* takeover = nullptr;
        // Where the controller's screen actions go; none: they are skipped.
        std::shared_ptr<InputPoster> poster;
        // Where its screenshots come from; none: there is no screen, every screenshot fails.
        std::shared_ptr<ScreenGrabber> grabber;
        // The worker that grabs and encodes them, shared with every other capture; none: the
        // capture makes its own.
        std::shared_ptr<Worker> captureWorker;
        // Reads and presses other applications' controls; none: nothing can be read.
        std::shared_ptr<AX> accessibility;
        // Names the front window for progress notes; none: the desktop snapshot's.
        std::function<std::optional<QString>()> frontWindow;
        // What the desktop showed at the last look (front application, installed ones); read
        // instead of the display, never blocking. None: nothing is known of the desktop.
        std::shared_ptr<DesktopSnapshot> desktop;
        // The function tools that need only the system; none: tools without a desktop
        // (nothing launches or opens).
        std::shared_ptr<LocalTools> localTools;
        // The stores and desktop facts that the models' instructions and the decisions trigger
        // read; each may be absent.
        Prompts::Sources knowledge;
    };

    // A screenshot that was not ready in time.
    class CaptureTimeout : public std::runtime_error {
    public:
        CaptureTimeout() : std::runtime_error("The screenshot took too long") {}
        static QString message() { return QStringLiteral("The screenshot took too long"); }
    };

    // Limits of the conversation, in seconds.
    static constexpr double tickSeconds = 0.1;
    static constexpr double speakingHoldSeconds = 0.8;  // words this recent: still speaking
    static constexpr double replyLoudSeconds = 0.35;    // reply audio this recent: speaking
    static constexpr double awaitingAnswerIdleSeconds = 300;
    static constexpr double errorEndSeconds = 4.5;
    static constexpr double cleanupSeconds = 0.5;
    static constexpr double warmStartSeconds = 2.5;
    // Every screenshot taken for a task gives up after this long.
    static constexpr double captureLimitSeconds = 10;
    // A new socket whose session has not started by then has stopped answering.
    static constexpr double coldStartSeconds = 20;
    // Reconnections in one conversation before its session ever started; one more fails.
    static constexpr int maxReconnects = 3;

    explicit Assistant(Services services, QObject* parent = nullptr);
    ~Assistant() override;

    // Told when sign-in or a permission is missing.
    std::function<void(SetupNeed)> onNeedsSetup;
    // Told the whole current utterance every time the user's words grow.
    std::function<void(const QString&)> onUserWords;
    // Asked to stop a running automation before a conversation opens.
    std::function<void()> stopAutomation;

    // The hot key's and the menu's action: ends an open conversation, else opens one.
    void toggle();
    // Opens a conversation; with one open it only passes `typed` on. The checks and the
    // permission refresh finish asynchronously.
    void begin(std::optional<QString> typed = std::nullopt, bool allowWithoutMicrophone = false,
               bool deferMicrophone = false);
    // Opens a conversation for the wake phrase: its microphone starts later
    // (startDeferredAudio) and the returned gate holds the heard chunks, and whatever the
    // wake engine pushes next, until the session starts. None when a conversation is open
    // or opening, or none can open.
    std::shared_ptr<MicGate> beginFromWakeWord(const QList<QByteArray>& heard);
    // Runs the audio start that a deferred begin put aside, once.
    void startDeferredAudio();
    // A typed request from the island or a URL command.
    void sendTyped(const QString& text);
    // Ends the conversation; reasons: "toggle", "idle", "no answer", "error",
    // "server closed", "closed by server", or the caller's own.
    void end(const QString& reason);
    // Opens a conversation on `transport` for the self-tests: no sign-in, permission,
    // audio or configuration.
    void beginForTest(std::shared_ptr<LiveTransport> transport);

    // The user took the mouse and keyboard over from a running task (true) or handed them
    // back (false); the voice model is told so it can answer questions about it.
    void takeoverChanged(bool tookOver);

    // Asks the user a yes/no question on the island; the end of the conversation answers no.
    QCoro::Task<bool> confirm(QString message);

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

    // ---- What the conversation is doing ----
    bool isOpen() const { return live != nullptr; }
    bool isEnding() const { return ending; }
    bool isOpening() const { return opening; }
    bool hasSessionStarted() const { return sessionStarted; }
    LiveTransport* liveTransport() const { return live.get(); }
    // What was said, in this conversation and at the end of the last one.
    const Transcript& transcript() const { return spoken; }
    const std::map<QString, std::shared_ptr<Delegation>>& delegations() const { return tasks; }
    std::optional<QString> pendingTyped() const { return pendingTypedText; }
    SerialGate& screenGate() { return actionGate; }
    // Cancelled when the conversation ends: every task's token, and the tokens of instant
    // actions and early work, are children of it.
    const CancellationToken& conversationToken() const { return scope.token(); }
    // The one controller of screen actions of the conversations, for the whole display.
    ComputerController& computer() { return *screenActions; }

    // The application in front and its window's title ("Files, “Documents”"), for progress
    // notes, as the desktop snapshot last saw them; none without an active window or a
    // snapshot.
    std::optional<QString> frontWindow() const;

    // ---- Stop ----
    // Stops every computer task of the conversation and clears the active task, then tells the
    // voice model: by voice, not to start it again; from the keyboard, to confirm the stop.
    // Does nothing when no task exists and none is active. Main thread.
    void stopTasks(bool byVoice);
    // The live session judged the current utterance a stop. The flag lasts until the stop check
    // acts on it or a new utterance begins; the words must still sound like a stop.
    void noteStopHeard() { stopHeard = true; }

    // ---- Where later parts attach ----
    // Where the live session's decisions on the user's unfinished words go, newest words
    // only, with the order of the words they answer (absent when unknown). Set by the
    // constructor to the conversation's own anticipation (instant actions, early work); a
    // later anticipation part, or a test, puts itself here instead.
    std::function<void(const Realtime::Decision&, std::optional<int> order)> decide;
    // Where a hand-off for the program's own agent goes (the live session's "client" target).
    // Set by the constructor to the conversation's own: a repeat of an instant action starts
    // nothing, a running task takes it up, else startClientTask gets the conversation so far.
    std::function<void(const Realtime::DelegationCreated&)> handClientOff;
    // The program's own computer-use agent: runs task `id` ("ixo_typed_N", "ixo_early_N" or the
    // live session's id) from `text`. None in this build: client tasks start nothing.
    std::function<void(const QString& id, const QString& text)> startClientTask;

    // ---- Carrying out the backend model's calls (the task's bookkeeping stays here; the
    // tests drive each call directly) ----
    // One computer call of `task`: the safety question, the burst of actions under the screen
    // gate (stopping where the user stepped in), the settle wait, and the screenshot answer.
    // `modelSeconds` is the model's time for the step, for the log.
    QCoro::Task<void> runComputerCall(QJsonObject item, std::shared_ptr<Delegation> task, double modelSeconds);
    // One function call of `task`, answered with the tool's result text.
    QCoro::Task<void> runFunctionCall(QJsonObject item, std::shared_ptr<Delegation> task, double modelSeconds);
    // The model's "wait": 0.3 s at least, then until the screen is still, 1 s at most; an early
    // task's wait ends once the user's newer words can go to it.
    QCoro::Task<void> waitForPage(std::shared_ptr<Delegation> task);
    // A screenshot for `task` at most `width` pixels wide, within 10 s. None after a failure,
    // which has already cancelled the task with a note for the voice model.
    QCoro::Task<std::optional<ScreenFrame>> screen(double width, std::shared_ptr<Delegation> task);
    // A 16x16 black JPEG in base64, for a call answered without a real screenshot; empty when
    // it can't be encoded. The same text on every read.
    static const QString& blankScreenshot();
    // The conversation's one entry for a function tool of the computer models; never throws,
    // every failure is a result text for the model.
    QCoro::Task<QString> runTool(QString name, QJsonObject args, std::shared_ptr<Delegation> task);
    QCoro::Task<QString> pressElement(QJsonObject args, CancellationToken token);
    QCoro::Task<QString> runParallel(QJsonObject args, std::shared_ptr<Delegation> task);
    void noteToolForRecording(const QString& name, const QJsonObject& args);
    // The last screenshot taken for any task of the conversation.
    const std::optional<ScreenFrame>& latestFrame() const { return lastFrame; }
    int screenActionsInFlight() const { return actionsInFlight; }

private:
    // The conversation's own answers to the hooks above.
    void anticipate(const Realtime::Decision& decision, std::optional<int> order);
    void handOff(const Realtime::DelegationCreated& created);
    // An event of the backend's model for one task.
    void handleBackend(const QJsonObject& event, const QString& delegationId);
    // Asks the backend model again once every call has its answer.
    void retryAfterOutputs();
    // Hands a task to the program's own agent, when one is attached.
    void startClient(const QString& id, const QString& text);

    // ---- Opening ----
    QCoro::Task<void> open(bool allowWithoutMicrophone, bool deferMicrophone, quint64 attempt);
    void resetConversation();
    void startAudioNow(bool captureMicrophone);
    void readyToListen();
    QJsonObject sessionConfig(Realtime::Transport transport) const;

    // ---- Events ----
    void attach(const std::shared_ptr<LiveTransport>& transport);
    void handle(const QJsonObject& event);
    void sessionDidStart(const QJsonObject& event);
    void delegationCreated(const QJsonObject& event);
    void trackUtterance(const QString& delta);
    std::shared_ptr<Delegation> startDelegation(const QString& id);
    // The task takes up the program's own early kick-off: it carries `words` (the user's
    // utterance so far) and the saved workflow the kick-off ran.
    void takeUpKickoff(Delegation& task, const QString& words);

    // ---- Supervision ----
    void watchStart(const std::shared_ptr<LiveTransport>& transport, double limit, bool warm);
    void disconnected(const std::optional<QString>& reason, const std::weak_ptr<LiveTransport>& from);
    void reconnect(const QString& because);
    QCoro::Task<void> reopen(quint64 conversation);
    void useSocket(const QString& token, const QString& owner);
    QCoro::Task<void> refreshSignIn(quint64 conversation, std::weak_ptr<LiveTransport> transport);
    void needs(SetupNeed need);

    // ---- Tick and end ----
    void onTick();
    void fail(const QString& message);
    void tellProgress();
    // The tick's checks, in the order they run; the parts that need them fill them in.
    void runInstantIfReady();       // instant actions
    void handOverIfNobodyActed();   // hand-over of the finished request
    void followUpIfNeeded();        // transcript updates for an early task
    void stopIfAsked();             // spoken stop
    void carryOnIfAsked();          // carrying on after a takeover
    void superviseTasks();          // task watchdogs
    // Hands a finished utterance that nothing answered to the computer model as a task;
    // `now` is the watchdogs' pass time. (AssistantWatchdogs.cpp)
    void superviseAnswers(const QDateTime& now);
    // The program itself kicks off a task with `note` as the user's message; numbers it
    // "ixo_early_N" and marks the current words as given to it. (AssistantWatchdogs.cpp)
    void startEarlyTask(const QString& note);
    void sayNarrationIfClear();     // narration
    void resumeTakeover(const QString& reason); // the takeover watcher

    // ---- Early work (AssistantEarly.cpp; startEarlyTask, with the watchdogs, starts the tasks) ----
    // Opens `title` ahead of time with `action` and tells the voice model it is open.
    void prepare(const QString& title, std::function<QCoro::Task<void>()> action);
    // Prepares a saved workflow's start page or app and may start it early (not without a
    // guide for the model).
    void runSavedWorkflowEarly(const Workflow& workflow, double ready, bool busy);
    // Waits for a preparation's work, then arms `prepTimeout`.
    QCoro::Task<void> finishPreparation(std::function<QCoro::Task<void>()> action, quint64 forConversation,
                                        CancellationToken token);

    // ---- Instant actions and acting on anticipation (AssistantInstant.cpp) ----
    // Clears the per-utterance anticipation state once a new utterance has begun.
    void noteUtterance();
    // A hand-off this soon after an instant action, with no new words since, repeats what the
    // action did on the spot.
    static constexpr double instantRepeatSeconds = 4;
    bool repeatsInstant() const;
    // Carries out one instant action under the screen gate and tells the voice model.
    QCoro::Task<void> runInstant(Anticipation::Read read, QString words);
    // Presses the one control of the front application labelled `label`; the done text.
    QCoro::Task<std::optional<QString>> pressNamed(QString label, CancellationToken token);
    // Scrolls the front window by `amount` of its height (positive: down).
    QCoro::Task<void> scrollFront(double amount, CancellationToken token);

    double since(const QDateTime& time) const;
    void sendOnLive(const QJsonObject& event);

    // ---- Delegation lifecycle: backend events, follow-up requests, narration, the end ----
    // The tests of the lifecycle drive these steps one by one.
    friend class test::AssistantDelegationProbe;
    friend class test::AssistantNarrationProbe;
    friend class test::AssistantInstantProbe;
    friend class test::AssistantWatchdogsProbe;
    friend class test::AssistantEarlyProbe;
    std::shared_ptr<Delegation> revive(const QString& id, const QString& type);
    void answerWithoutRunning(const QJsonObject& item, const QString& taskId);
    // Answers a late computer call with a fresh screenshot, or the blank one when none comes.
    QCoro::Task<void> answerWithScreenshot(QString callId);
    void tryContinue(const std::shared_ptr<Delegation>& task);
    // Sends the follow-up once the narration has room (`forNarration`) or the user has
    // finished the request, within a bound; finishes the task instead when it was stopped.
    QCoro::Task<void> continueWhenClear(std::shared_ptr<Delegation> task, bool forNarration);
    void sendContinuation(const std::shared_ptr<Delegation>& task);
    bool stillRequesting(const Delegation& task) const;
    bool narrationBusy() const;
    void narrate(const std::shared_ptr<Delegation>& task);
    void finish(const std::shared_ptr<Delegation>& task);
    void cancel(const std::shared_ptr<Delegation>& task, const QString& note);
    QString request(const Delegation& task) const;
    void sendTranscriptUpdate(const std::shared_ptr<Delegation>& task);
    void noteForRecording(const QJsonObject& action);
    // One of the program's own steps for the teaching recording, waiting for the control it
    // touched to be looked up.
    struct RecordingStep {
        enum class Control { None, AtPoint, Focused };
        QString type;  // the action's type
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


    Services services;
    AppState& state;
    Settings& settings;
    IxoAccount& account;
    std::shared_ptr<LiveSockets> sockets;

    std::shared_ptr<LiveTransport> live;
    bool startedWarm = false;
    QJsonObject config;
    WorkItem warmCheck;
    QPointer<AudioIO> audio;
    std::shared_ptr<MicGate> gate = std::make_shared<MicGate>();
    std::function<void()> startAudio;
    SerialGate actionGate;
    std::unique_ptr<ComputerController> screenActions;

    // Per conversation.
    // Owns what the conversation starts: cancelled at its end, renewed at the next start.
    TaskScope scope;
    quint64 conversation = 0; // numbers conversations, so late steps of an old one do nothing
    bool opening = false;
    quint64 openAttempt = 0;
    std::optional<QString> openingTyped;
    // The gate a wake-phrase begin already handed out; the opening conversation uses it.
    std::shared_ptr<MicGate> wakeGate;
    std::optional<QString> knownUser;
    int kickoffCount = 0;
    std::map<QString, std::shared_ptr<Delegation>> tasks;
    bool clientMode = false;
    QSet<QString> finished;
    // When each finished task ended, by id.
    std::map<QString, QDateTime> finishedAt;
    QDateTime lastKickoffAt;
    std::optional<QDateTime> nothingRunningSince;
    bool sessionStarted = false;
    bool audioReady = false;
    bool chimed = false;
    bool ending = false;
    QDateTime beganAt;
    QDateTime lastActivity;
    QDateTime lastSpeech;
    Timer* tick = nullptr;
    int actionsInFlight = 0;
    std::optional<QString> pendingTypedText;
    bool retriedSignIn = false;
    int reconnects = 0;
    Transcript spoken;
    std::optional<QString> earlyKickoffID;
    std::optional<QString> earlyWorkflowID;
    QString covered;
    std::optional<QDateTime> kickoffSentAt;
    // The kick-off watchdog has already asked again for the current kick-off.
    bool kickoffRetried = false;
    // When the task watchdogs last ran; they run at most once a second.
    QDateTime watchdogCheckedAt = Clock::distantPast();
    // The utterance (by when it began) that the unanswered-words watchdog already handed to
    // a task; a new utterance is not covered by it.
    std::optional<QDateTime> startedUnanswered;
    // A task was kicked off for the current utterance.
    bool kickedOffThisUtterance = false;
    // An instant action is running.
    bool instantRunning = false;
    std::map<QString, int> deltaOrder;
    int deltaCount = 0;
    int newestDecision = 0;
    bool instantHandledThisUtterance = false;
    bool stopHeard = false;
    int utteranceStartOrder = 0;
    std::optional<QDateTime> instantDoneAt;
    // The newest decision that describes one simple instant action: the read, when it was
    // read and the order of the delta it answers.
    struct InstantRead {
        Anticipation::Read read;
        QDateTime at;
        std::optional<int> order;
    };
    std::optional<InstantRead> instantRead;
    // Something was opened ahead of time, or teaching or an early workflow took the utterance.
    bool preparedThisUtterance = false;
    // The user is listing several tasks in this utterance.
    bool severalThisUtterance = false;
    // The title of what was opened mid-sentence in this utterance.
    std::optional<QString> preparedTarget;
    // The utterance (its start) that the per-utterance anticipation state belongs to.
    QDateTime anticipatedUtterance;
    // Instant-read log keys already written, and the conversation they belong to.
    QSet<QString> loggedInstantReads;
    quint64 loggedInstantReadsOf = 0;
    // The last screenshot taken for any task: the answer to a late computer call.
    std::optional<ScreenFrame> lastFrame;
    QDateTime lastTaskBeganAt = Clock::distantPast();
    // A task's words waiting for the voice model to say them, and when it should be done
    // saying the last ones.
    struct PendingNarration {
        QString text;
        QString task;
    };
    std::optional<PendingNarration> pendingNarration;
    // When the last progress note about a running task went out.
    QDateTime progressToldAt;
    QDateTime narrationEnds = Clock::distantPast();
    // The program's own steps on their way into a teaching recording, oldest first.
    QList<std::shared_ptr<RecordingStep>> recordingSteps;
    QSet<QString> unusedEventTypes;
    WorkItem prepTimeout;
    // The last question asked through confirm().
    std::optional<ConfirmationRequest> asked;
    // The installed application names offered as app choices: reading the desktop entries and
    // the open windows takes a moment, so a session start reuses a recent answer.
    static constexpr int maxAppChoices = 90;
    static constexpr double installedAppsSeconds = 600;
    mutable std::optional<QStringList> installedAppsCache;
    mutable double installedAppsCachedAt = 0; // Clock::monotonicSeconds()
};

} // namespace ixo
