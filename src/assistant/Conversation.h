#pragma once

#include "agent/ScreenFrame.h"
#include "assistant/Anticipation.h"
#include "assistant/ClientTasks.h"
#include "assistant/ComputerCalls.h"
#include "assistant/ConfirmationRequest.h"
#include "assistant/ConversationState.h"
#include "assistant/Delegation.h"
#include "assistant/EarlyWork.h"
#include "assistant/InstantRunner.h"
#include "assistant/LiveChannel.h"
#include "assistant/MicGate.h"
#include "assistant/Phrases.h"
#include "assistant/Prompts.h"
#include "assistant/RealtimeProtocol.h"
#include "assistant/SerialGate.h"
#include "assistant/SetupNeed.h"
#include "assistant/SimulatedSpeech.h"
#include "assistant/TaskCentre.h"
#include "assistant/TaskWatchdog.h"
#include "assistant/Transcript.h"
#include "base/Async.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/TaskScope.h"
#include "base/WorkItem.h"
#include "voice/AudioIO.h"
#include "voice/LiveTransport.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ixo {

class AppState;
class AudioDevices;
class AX;
class ChimePlayer;
class ClipboardGuard;
class ColumnDividers;
class DesktopOpener;
class DesktopSnapshot;
class DesktopWindows;
class DirectVoiceFailures;
class WindowRedraws;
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

// The conversation controller: one for the life of the process. It runs one spoken
// conversation at a time: checks what a conversation needs, opens the live transport and the
// audio, follows the live events and the transcript, drives the phase the island shows, and
// ends the conversation on request, on idleness or after an error, tearing everything down
// in a fixed order. Main thread only; audio and transport callbacks are handed over to it.
class Conversation : public QObject, private LiveChannel {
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
        // The program's one guard of the user's clipboard while it pastes, shared with every
        // other controller; none: the controller keeps its own.
        std::shared_ptr<ClipboardGuard> clipboard;
        // Where its screenshots come from; none: there is no screen, every screenshot fails.
        std::shared_ptr<ScreenGrabber> grabber;
        // The worker that grabs and encodes them, shared with every other capture; none: the
        // capture makes its own.
        std::shared_ptr<Worker> captureWorker;
        // Reads and presses other applications' controls; none: nothing can be read.
        std::shared_ptr<AX> accessibility;
        // Hears of a browser whose pages a task's page trail can't read; none: nobody.
        std::shared_ptr<BrowserPage::UnreadableNotice> unreadableBrowsers;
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
        // Makes the vendor sessions of the program's own computer-use agent (client mode);
        // none: client tasks can't start, and the voice model is told so.
        ClientTasks::SessionFactory agentSessions;
        // What agents that work side by side need beyond the above: other applications'
        // windows (none: not raised or placed) and when one has drawn itself after a move
        // (none: their screenshots don't wait for it), a new browser window of their own
        // (none: nothing opens), the lines between their columns (none: no lines) and the
        // main screen's work area (none: no display, they can't start).
        std::shared_ptr<DesktopWindows> windows;
        std::shared_ptr<WindowRedraws> redraws;
        std::shared_ptr<DesktopOpener> opener;
        std::shared_ptr<ColumnDividers> dividers;
        std::function<std::optional<QRectF>()> workArea;
        // Makes a direct (WebRTC) voice transport for an access token, used while the
        // "directVoice" setting is on; none: conversations always use the WebSocket.
        std::function<std::shared_ptr<LiveTransport>(const QString& token)> directVoice;
        // When direct voice last failed, shared by every conversation; none: nothing is
        // remembered.
        DirectVoiceFailures* directFailures = nullptr;
    };
    // A direct transport whose session has not started by then is given up for a WebSocket.
    static constexpr double directStartSeconds = 6;

    // Limits of the conversation, in seconds.
    static constexpr double tickSeconds = 0.1;
    static constexpr double speakingHoldSeconds = 0.8; // words this recent: still speaking
    static constexpr double replyLoudSeconds = 0.35;   // reply audio this recent: speaking
    static constexpr double awaitingAnswerIdleSeconds = 300;
    static constexpr double errorEndSeconds = 4.5;
    static constexpr double cleanupSeconds = 0.5;
    static constexpr double warmStartSeconds = 2.5;
    // A new socket whose session has not started by then has stopped answering.
    static constexpr double coldStartSeconds = 20;
    // Reconnections in one conversation before its session ever started; one more fails.
    static constexpr int maxReconnects = 3;

    explicit Conversation(Services services, QObject* parent = nullptr);
    ~Conversation() override;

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
    // Speaks `text` with the speech synthesiser into the live session as if the user had said
    // it, opening a conversation (without requiring the microphone) when none is open.
    // Returns at once; the feed runs on the main thread.
    void simulateSpeech(const QString& text);
    // How simulateSpeech turns the text into the conversation's audio; tests put a fake here.
    SimulatedSpeech::Synthesis synthesizeSpeech = &SimulatedSpeech::synthesize;

    // Opens a conversation on `transport` for the self-tests: no sign-in, permission,
    // audio or configuration.
    void beginForTest(std::shared_ptr<LiveTransport> transport);

    // The user took the mouse and keyboard over from a running task (true) or handed them
    // back (false); the voice model is told so it can answer questions about it.
    void takeoverChanged(bool tookOver);

    // Asks the user a yes/no question on the island; the end of the conversation answers no.
    // When `stop` is cancelled (the task that asks was superseded or stopped) the question is
    // taken down and answered no.
    QCoro::Task<bool> confirm(QString message, CancellationToken stop = {});

    // ---- What the conversation is doing ----
    bool isOpen() const { return live != nullptr; }
    bool isEnding() const { return shared.ending; }
    bool isOpening() const { return opening; }
    bool hasSessionStarted() const { return shared.sessionStarted; }
    LiveTransport* liveTransport() const { return live.get(); }
    // What was said, in this conversation and at the end of the last one.
    const Transcript& transcript() const { return spoken; }
    Transcript& transcript() { return spoken; }
    const std::map<QString, std::shared_ptr<Delegation>>& delegations() const {
        return centre.delegations();
    }
    std::optional<QString> pendingTyped() const { return pendingTypedText; }
    SerialGate& screenGate() { return calls.screenGate(); }
    // Cancelled when the conversation ends: every task's token, and the tokens of instant
    // actions and early work, are children of it.
    const CancellationToken& conversationToken() const { return shared.scope.token(); }
    // The one controller of screen actions of the conversations, for the whole display.
    ComputerController& computer() { return calls.computer(); }
    // The application in front and its window's title, as the desktop snapshot last saw them.
    std::optional<QString> frontWindow() const { return centre.frontWindow(); }
    int screenActionsInFlight() const { return shared.actionsInFlight; }

    // ---- Its parts ----
    // What the parts share of the conversation and the current utterance.
    ConversationState& conversationState() { return shared; }
    TaskCentre& taskCentre() { return centre; }
    ComputerCalls& computerCalls() { return calls; }
    EarlyWork& earlyWork() { return early; }
    ClientTasks& clientTasks() { return client; }
    InstantRunner& instantRunner() { return instant; }
    TaskWatchdog& watchdog() { return watchdogs; }

    // ---- Stop ----
    // Stops every computer task of the conversation and clears the active task, then tells the
    // voice model: by voice, not to start it again; from the keyboard, to confirm the stop.
    // Does nothing when no task exists and none is active. Main thread.
    void stopTasks(bool byVoice);
    // The live session judged the current utterance a stop. The flag lasts until the stop check
    // acts on it or a new utterance begins; the words must still sound like a stop.
    void noteStopHeard() { shared.stopHeard = true; }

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
    // The program's own computer-use agent: typed requests, early kick-offs and hand-offs reach
    // it in client mode. Set by the constructor to the conversation's own client tasks; none:
    // the voice model is told the task can't start.
    std::function<void(const ClientStart& task)> startClientTask;

private:
    // LiveChannel: what the parts send goes out on the live transport while it is open.
    QString send(const QJsonObject& event) override;
    QString sendText(const QByteArray& text, const QString& type) override;
    bool isLive() const override { return live && !shared.ending; }

    // Hands a task to the program's own agent, when one is attached.
    void startClient(const ClientStart& task);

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

    // ---- Supervision ----
    // What the start watcher does when the session has not started in time.
    enum class Watched { coldSocket, warmSocket, direct };
    void watchStart(const std::shared_ptr<LiveTransport>& transport, double limit, Watched kind);
    // Opens a direct (WebRTC) transport; false when none could be made.
    bool useDirect(const QString& token);
    void disconnected(const std::optional<QString>& reason,
                      const std::weak_ptr<LiveTransport>& from);
    void reconnect(const QString& because);
    QCoro::Task<void> reopen(quint64 conversation);
    void useSocket(const QString& token, const QString& owner);
    QCoro::Task<void> refreshSignIn(quint64 conversation, std::weak_ptr<LiveTransport> transport);
    void needs(SetupNeed need);

    // ---- Tick and end ----
    void onTick();
    // Shows `shown` on the island and ends the conversation. `cause` names what failed in a
    // fixed sentence of ours, written where the failure is found: it is the problem report's
    // title and fingerprint, so failures of different causes are told apart. Outside text (the
    // backend's words and error code, a transport's reason) goes only into `outside`, which the
    // log keeps between the privacy marks.
    void fail(const QString& shown, const Log::Placed& cause,
              const std::optional<QString>& outside = std::nullopt);
    void resumeTakeover(const QString& reason);
    void sendOnLive(const QJsonObject& event) { send(event); }

    Services services;
    AppState& state;
    Settings& settings;
    IxoAccount& account;
    std::shared_ptr<LiveSockets> sockets;

    std::shared_ptr<LiveTransport> live;
    bool startedWarm = false;
    // The live transport is a direct (WebRTC) one.
    bool startedDirect = false;
    QJsonObject config;
    WorkItem warmCheck;
    QPointer<AudioIO> audio;
    std::shared_ptr<MicGate> gate = std::make_shared<MicGate>();
    std::function<void()> startAudio;

    // Per conversation.
    ConversationState shared;
    Transcript spoken;
    bool opening = false;
    quint64 openAttempt = 0;
    std::optional<QString> openingTyped;
    // The gate a wake-phrase begin already handed out; the opening conversation uses it.
    std::shared_ptr<MicGate> wakeGate;
    std::optional<QString> knownUser;
    bool audioReady = false;
    bool chimed = false;
    QDateTime beganAt;
    Timer* tick = nullptr;
    std::optional<QString> pendingTypedText;
    bool retriedSignIn = false;
    int reconnects = 0;
    QSet<QString> unusedEventTypes;
    // The last question asked through confirm().
    std::optional<ConfirmationRequest> asked;
    // The installed application names offered as app choices: reading the desktop entries and
    // the open windows takes a moment, so a session start reuses a recent answer.
    static constexpr int maxAppChoices = 90;
    static constexpr double installedAppsSeconds = 600;
    mutable std::optional<QStringList> installedAppsCache;
    mutable double installedAppsCachedAt = 0; // Clock::monotonicSeconds()

    // The parts. The centre and the calls refer to each other (the calls through CallReports);
    // neither uses the other while it is built.
    TaskCentre centre;
    ComputerCalls calls;
    EarlyWork early;
    InstantRunner instant;
    TaskWatchdog watchdogs;
    ClientTasks client;
};

} // namespace ixo
