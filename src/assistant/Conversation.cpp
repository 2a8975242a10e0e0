#include "assistant/Conversation.h"

#include "accessibility/AX.h"
#include "agent/ComputerController.h"
#include "agent/LocalTools.h"
#include "agent/ScreenCapture.h"
#include "agent/UserTakeover.h"
#include "assistant/ParallelRunner.h"
#include "platform/DesktopSnapshot.h"
#include "voice/DirectVoiceFailures.h"

#include "account/IxoAccount.h"
#include "assistant/Anticipation.h"
#include "assistant/AppState.h"
#include "assistant/ConfirmationRequest.h"
#include "assistant/LiveSockets.h"
#include "assistant/LiveToken.h"
#include "assistant/Prompts.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/MainThread.h"
#include "base/Text.h"
#include "base/Timer.h"
#include "knowledge/ConversationWorkflows.h"
#include "knowledge/MemoryDistiller.h"
#include "knowledge/MemoryStore.h"
#include "knowledge/PlaceStore.h"
#include "knowledge/WorkflowStore.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "voice/ChimePlayer.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <exception>

namespace ixo {

namespace {

// A controller of screen actions over the poster and grabber the services name: for the whole
// screen (the conversation's one), or for one column of it (an agent working beside others).
std::unique_ptr<ComputerController> controllerFor(const Conversation::Services& services,
                                                  std::optional<QRectF> region = std::nullopt) {
    return std::make_unique<ComputerController>(
        services.poster, region, nullptr,
        std::make_unique<ScreenCapture>(region, services.grabber, services.captureWorker),
        services.clipboard);
}

// Absent readers of other applications and absent tools are ones that find and open nothing.
Conversation::Services withDefaults(Conversation::Services services) {
    if (!services.accessibility) services.accessibility = std::make_shared<AX>(nullptr);
    if (!services.localTools)
        services.localTools = std::make_shared<LocalTools>(LocalTools::Desktop{});
    return services;
}

} // namespace

Conversation::Conversation(Services given, QObject* parent)
    : QObject(parent), services(withDefaults(std::move(given))), state(*services.state),
      settings(*services.settings), account(*services.account), sockets(services.sockets),
      centre(shared, spoken, *this, state, calls,
             TaskCentre::Outside{services.knowledge.workflows, services.knowledge.places,
                                 services.takeover, services.frontWindow, services.accessibility,
                                 services.desktop, services.unreadableBrowsers}),
      calls(shared, spoken, *this, state, controllerFor(services),
            ComputerCalls::Desktop{services.permissions, services.takeover, services.workflows,
                                   services.knowledge.memory, services.accessibility,
                                   services.localTools},
            centre),
      early(shared, spoken, *this, state, centre, services.workflows, services.localTools),
      instant(shared, spoken, *this, state, settings, calls, centre, early,
              InstantRunner::Outside{
                  services.workflows, services.knowledge.workflows, services.knowledge.places,
                  services.knowledge.memory, services.takeover, services.permissions,
                  services.accessibility, services.localTools, services.desktop}),
      watchdogs(shared, spoken, *this, state, centre, early, services.takeover, services.workflows),
      client(shared, spoken, *this, state, settings, centre, calls, services.agentSessions,
             services.knowledge) {
    if (!sockets) sockets = std::make_shared<WarmSockets>(account);
    shared.lastKickoffAt = shared.lastSpeech = Clock::distantPast();
    beganAt = shared.lastActivity = Clock::now();

    centre.toClient = [this](const ClientStart& task) { startClient(task); };
    startClientTask = [this](const ClientStart& task) { client.start(task); };
    calls.confirm = [this](QString message, CancellationToken stop) {
        return confirm(std::move(message), std::move(stop));
    };
    calls.needsSetup = [this](SetupNeed need) {
        if (onNeedsSetup) onNeedsSetup(need);
    };
    calls.parallel = [this](std::function<bool()> isCancelled, std::function<void(bool)> acting,
                            CancellationToken token) {
        ParallelRunner::Services parallel;
        parallel.settings = &settings;
        parallel.knowledge = services.knowledge;
        parallel.memory = services.knowledge.memory;
        parallel.gate = &calls.screenGate();
        parallel.takeover = services.takeover;
        parallel.sessions = services.agentSessions;
        parallel.controllers = [this](QRectF column) { return controllerFor(services, column); };
        parallel.tools = services.localTools;
        parallel.windows = services.windows;
        parallel.redraws = services.redraws;
        parallel.opener = services.opener;
        parallel.dividers = services.dividers;
        parallel.workArea = services.workArea;
        return std::make_shared<ParallelRunner>(std::move(parallel), std::move(isCancelled),
                                                std::move(acting), std::move(token));
    };
    decide = [this](const Realtime::Decision& decision, std::optional<int> order) {
        instant.anticipate(decision, order);
    };
    handClientOff = [this](const Realtime::DelegationCreated& created) { centre.handOff(created); };

    tick = new Timer(this);
    tick->setInterval(ixo::seconds(tickSeconds));
    connect(tick, &Timer::timeout, this, &Conversation::onTick);

    if (UserTakeover* takeover = services.takeover)
        connect(takeover, &UserTakeover::tookOverChanged, this, &Conversation::takeoverChanged);
    // The user may have read a question for a long while: the idle time counts from the moment
    // it came or went, answered or withdrawn.
    connect(&state, &AppState::questionsShownChanged, this, [this] {
        if (live && !shared.ending) shared.lastActivity = Clock::now();
    });

    if (auto* workflows = services.workflows) {
        workflows->say = [this](const QString& text) {
            sendOnLive(Realtime::commentaryAppend(std::nullopt, text));
        };
        workflows->tellLive = [this](const QString& text) {
            sendOnLive(Realtime::thinkingAppend(std::nullopt, text));
        };
        workflows->teachingChanged = [this](bool teaching) {
            state.setRecording(teaching);
            shared.lastActivity = Clock::now();
        };
        workflows->transcriptSince = [this](const QDateTime& from) {
            QList<ConversationWorkflows::TranscriptLine> since;
            for (const Transcript::Line& line : spoken.lines())
                if (line.at >= from) since.append({line.role, line.text, line.at});
            return since;
        };
    }

    // The spare socket belongs to the user who was signed in when it connected.
    knownUser = account.userID();
    connect(&account, &IxoAccount::sessionChanged, this, [this] {
        const auto user = account.userID();
        if (user == knownUser) return;
        knownUser = user;
        sockets->reset();
    });
}

Conversation::~Conversation() {
    // A question of ours still waiting would hold its asker for ever.
    if (asked) asked->resolve(false);
    if (live) {
        live->onEvent = nullptr;
        live->onDisconnect = nullptr;
    }
    if (services.workflows) {
        services.workflows->say = nullptr;
        services.workflows->tellLive = nullptr;
        services.workflows->teachingChanged = nullptr;
        services.workflows->transcriptSince = nullptr;
    }
}

// ---- Opening ---------------------------------------------------------------------------------

void Conversation::toggle() {
    if (live) {
        end(QStringLiteral("toggle"));
    } else if (opening) {
        // Pressed again while the checks still ran: the user changed their mind.
        ++openAttempt;
        opening = false;
        openingTyped.reset();
        wakeGate.reset();
        Log::info(QStringLiteral("Session begin cancelled"));
    } else {
        begin();
    }
}

void Conversation::begin(std::optional<QString> typed, bool allowWithoutMicrophone,
                         bool deferMicrophone) {
    if (live) {
        if (typed) sendTyped(*typed);
        return;
    }
    if (opening) {
        // The checks of the first begin are still running; a later text replaces an earlier.
        if (typed) openingTyped = typed;
        return;
    }
    if (stopAutomation) stopAutomation();
    // A launch by a command address can ask before the stored session is read: open() waits.
    if (!account.signedIn() && !account.restoring()) {
        needs(SetupNeed::signIn);
        return;
    }
    opening = true;
    openingTyped = typed;
    open(allowWithoutMicrophone, deferMicrophone, ++openAttempt);
}

QCoro::Task<void> Conversation::open(bool allowWithoutMicrophone, bool deferMicrophone,
                                     quint64 attempt) {
    QPointer<Conversation> self(this);
    if (account.restoring()) {
        co_await account.start();
        if (!self || attempt != openAttempt || !opening) co_return;
        if (!account.signedIn()) {
            opening = false;
            needs(SetupNeed::signIn);
            co_return;
        }
    }
    Permissions* permissions = services.permissions;
    if (permissions) co_await permissions->refresh();
    if (!self || attempt != openAttempt || !opening) co_return;

    const bool microphone = !permissions || permissions->microphone();
    if (!microphone && !openingTyped && !allowWithoutMicrophone) {
        opening = false;
        wakeGate.reset();
        needs(SetupNeed::permissions);
        co_return;
    }

    LiveToken::Outcome fetched = co_await LiveToken::fetch(account);
    QString token = std::move(fetched.token);
    std::optional<AccountError> refused = std::move(fetched.refused);
    if (!self || attempt != openAttempt || !opening) co_return;
    opening = false;
    if (refused) {
        wakeGate.reset();
        if (refused->signedOut) {
            Log::error(QStringLiteral("Session begin refused: "), Log::Private(refused->message));
            needs(SetupNeed::signIn);
        } else {
            // Shown like any failed conversation, so the user sees why nothing opened.
            state.setVisible(true);
            fail(refused->message, QStringLiteral("Ixo's server refused to begin a conversation: "),
                 refused->message);
        }
        co_return;
    }

    resetConversation();
    state.setVisible(true);

    const QString model = settings.computerModel();
    Log::info(QStringLiteral("Session begin (voice ") + settings.voiceModel() +
              QStringLiteral(", agent ") + model + QStringLiteral(", reasoning ") +
              Settings::effort(settings.reasoningEffort(), model) + QStringLiteral(", tier ") +
              settings.computerTier() + QStringLiteral(") \u00B7 ") +
              (permissions ? Permissions::describe(permissions->grants())
                           : QStringLiteral("no permission checks")));

    gate = wakeGate ? std::exchange(wakeGate, nullptr) : std::make_shared<MicGate>();
    if (services.audio) {
        auto* engine = new AudioIO(services.audio, services.audioDispatch, this);
        audio = engine;
        QPointer<AudioIO> weakEngine(engine);
        std::shared_ptr<MicGate> chunksTo = gate;
        engine->onMicChunk = [chunksTo](const QByteArray& chunk) { chunksTo->push(chunk); };
        engine->onMicLevel = [self, weakEngine](float level) {
            runOnMain([self, weakEngine, level] {
                if (!self || !weakEngine || self->audio != weakEngine) return;
                self->state.setMicLevel(level);
            });
        };
        engine->onOutputLevel = [self, weakEngine](float level) {
            runOnMain([self, weakEngine, level] {
                if (!self || !weakEngine || self->audio != weakEngine) return;
                self->state.setOutputLevel(level);
                if (level > 0.3f)
                    self->shared.lastSpeech = self->shared.lastActivity = Clock::now();
            });
        };
        engine->onReply = [self](ReplyMeter::Reply reply) {
            runOnMain([self, reply] {
                if (!self) return;
                const QString name = self->live ? self->live->transportName() : QStringLiteral("?");
                if (reply.seconds < 0.2)
                    Log::info(
                        QStringLiteral("\u23F1 reply began within 0.2s of your last words (") +
                        name + QStringLiteral(")"));
                else
                    Log::info(QStringLiteral("\u23F1 reply ") +
                              QString::asprintf("%.2f", reply.seconds) +
                              QStringLiteral("s after you stopped talking (") + name +
                              QStringLiteral(")"));
            });
        };
    }

    // Direct voice while it is chosen and has not failed lately; the WebSocket otherwise.
    const bool direct = settings.directVoice() && services.directVoice &&
                        !(services.directFailures && services.directFailures->failedRecently());
    if (!direct || !useDirect(token)) useSocket(token, account.userID().value_or(QString()));

    beganAt = Clock::now();
    if (deferMicrophone)
        startAudio = [this, microphone] { startAudioNow(microphone); };
    else
        startAudioNow(microphone);

    tick->start();
    // An empty text opened a typed conversation; there is nothing to send for it.
    const QString typedText =
        Text::trimmed(std::exchange(openingTyped, std::nullopt).value_or(QString()));
    if (!typedText.isEmpty()) pendingTypedText = typedText;
}

void Conversation::resetConversation() {
    ++shared.number;
    shared.scope.renew();
    centre.reset();
    client.reset();
    shared.clientMode =
        Realtime::delegationFor(settings.computerModel()) == Realtime::Delegation::Client;
    shared.lastKickoffAt = Clock::distantPast();
    shared.nothingRunningSince.reset();
    shared.sessionStarted = audioReady = chimed = shared.ending = false;
    beganAt = shared.lastActivity = Clock::now();
    pendingTypedText.reset();
    retriedSignIn = false;
    reconnects = 0;
    spoken.reset();
    shared.earlyKickoffID.reset();
    shared.earlyWorkflowID.reset();
    shared.covered.clear();
    shared.kickoffSentAt.reset();
    shared.deltaOrder.clear();
    shared.deltaCount = 0;
    shared.newestDecision = 0;
    shared.instantHandledThisUtterance = false;
    shared.instantDoneAt.reset();
    unusedEventTypes.clear();
    calls.setLatestFrame(std::nullopt);
    state.reset();
    state.setPhase(Phase::connecting());
}

std::shared_ptr<MicGate> Conversation::beginFromWakeWord(const QList<QByteArray>& heard) {
    if (live || opening) return nullptr;
    auto fresh = std::make_shared<MicGate>();
    for (const QByteArray& chunk : heard)
        fresh->pushEarly(chunk);
    wakeGate = fresh;
    begin(std::nullopt, false, true);
    if (!opening && !live) {
        wakeGate.reset();
        return nullptr;
    }
    return fresh;
}

void Conversation::startDeferredAudio() {
    if (auto run = std::exchange(startAudio, nullptr)) run();
}

void Conversation::startAudioNow(bool captureMicrophone) {
    if (!audio) {
        // No audio engine (the sound server was not given): nothing to wait for.
        audioReady = true;
        readyToListen();
        return;
    }
    QPointer<Conversation> self(this);
    QPointer<AudioIO> engine(audio);
    audio->startAsync(captureMicrophone, [self, engine](std::optional<AudioError> error) {
        if (!self || !engine || self->audio != engine || self->shared.ending) return;
        if (error) {
            self->fail(QStringLiteral("Couldn't start audio: ") + error->message,
                       QStringLiteral("The conversation's audio didn't start: "), error->message);
            return;
        }
        Log::info(QStringLiteral("\u23F1 audio ready in ") + Phrases::seconds(self->beganAt));
        self->audioReady = true;
        self->readyToListen();
    });
}

void Conversation::readyToListen() {
    if (state.phase().isError()) return;
    state.setPhase(Phase::listening());
    if (chimed) return;
    chimed = true;
    if (settings.playChime() && services.chimes) services.chimes->play(settings.chime());
    Log::info(QStringLiteral("\u23F1 listening in ") + Phrases::seconds(beganAt));
}

QJsonObject Conversation::sessionConfig(Realtime::Transport transport) const {
    auto inputs = Realtime::SessionInputs::fromSettings(settings);
    const Prompts::Sources& sources = services.knowledge;
    inputs.instructions = Prompts::live(settings, sources);
    // The backend request goes out only when the backend runs the tasks.
    if (inputs.delegation == Realtime::Delegation::Responses) {
        inputs.backend.instructions = Prompts::backend(settings, sources);
        inputs.backend.localTools = LocalTools::definitions();
    }
    inputs.previous = spoken.previous();

    // The decisions the live session makes on the user's unfinished words.
    const double now = Clock::monotonicSeconds();
    if (!installedAppsCache || now - installedAppsCachedAt >= installedAppsSeconds) {
        const DesktopSnapshot::State seen =
            services.desktop ? services.desktop->current() : DesktopSnapshot::State{};
        installedAppsCache =
            Anticipation::appChoices(maxAppChoices, seen.applications, seen.running);
        installedAppsCachedAt = now;
    }
    const QString profile =
        services.knowledge.memory ? services.knowledge.memory->profile() : QString();
    const QList<Workflow> saved =
        services.knowledge.workflows
            ? services.knowledge.workflows->workflows().mid(0, Anticipation::maxWorkflowChoices)
            : QList<Workflow>();
    const std::optional<QString> front =
        services.knowledge.frontApp ? services.knowledge.frontApp() : std::nullopt;
    const QList<Anticipation::Site> places = services.knowledge.places
                                                 ? services.knowledge.places->triggerSites(30)
                                                 : QList<Anticipation::Site>();
    inputs.trigger = Anticipation::trigger(*installedAppsCache, profile, saved, front,
                                           settings.instantActions(), places);
    return Realtime::sessionConfig(inputs, transport, Clock::now());
}

void Conversation::beginForTest(std::shared_ptr<LiveTransport> transport) {
    resetConversation();
    shared.clientMode = false;
    startedWarm = false;
    chimed = true;
    state.setVisible(true);
    gate = std::make_shared<MicGate>();
    attach(transport);
    tick->start();
}

// ---- Simulated speech ------------------------------------------------------------------------

void Conversation::simulateSpeech(const QString& text) {
    if (!live) begin(std::nullopt, true, false);
    QPointer<Conversation> self(this);
    SimulatedSpeech::Feed hooks;
    hooks.sessionStarted = [self] { return self && self->shared.sessionStarted; };
    hooks.live = [self] { return self && self->isLive(); };
    hooks.gate = [self] { return self ? self->gate : nullptr; };
    hooks.voiceHeard = [self] {
        if (self && self->audio) self->audio->replies().voice(Clock::monotonicSeconds());
    };
    hooks.synthesize = synthesizeSpeech;
    SimulatedSpeech::feed(std::move(hooks), text);
}

// ---- Typed text ------------------------------------------------------------------------------

void Conversation::sendTyped(const QString& raw) {
    const QString text = Text::trimmed(raw);
    if (text.isEmpty()) return;
    if (!live) {
        begin(text, false, false);
        return;
    }
    if (shared.ending) {
        Log::info(QStringLiteral("Typed request dropped: the conversation is ending"));
        return;
    }
    if (!shared.sessionStarted) {
        pendingTypedText = text;
        return;
    }
    const QDateTime now = Clock::now();
    spoken.addLine(QStringLiteral("user"), text, now);
    shared.lastActivity = now;
    resumeTakeover(QStringLiteral("the user typed a request"));
    centre.tellProgress();
    if (!shared.clientMode) {
        shared.lastKickoffAt = now;
        sendOnLive(Realtime::userMessage(text));
        sendOnLive(Realtime::responseCreate());
        return;
    }
    if (const auto running = centre.firstRunning()) {
        running->typed.append(text);
        return;
    }
    ++shared.kickoffCount;
    startClient(
        ClientStart{QStringLiteral("ixo_typed_") + QString::number(shared.kickoffCount),
                    QStringLiteral("The user typed: \u201C") + text + QStringLiteral("\u201D"),
                    false, std::nullopt});
}

// ---- Attachment and events -------------------------------------------------------------------

void Conversation::attach(const std::shared_ptr<LiveTransport>& transport) {
    live = transport;
    std::weak_ptr<LiveTransport> weak = transport;
    // A direct transport's reply audio is pulled by the engine as it plays; a socket's comes
    // as events, and nothing is left to pull from a transport that was replaced.
    if (audio) audio->setRemotePlayout(transport->remotePlayout());
    gate->setSend([weak](const QByteArray& chunk) {
        if (auto target = weak.lock()) target->sendAudio(chunk);
    });
    QPointer<Conversation> self(this);
    QPointer<AudioIO> engine(audio);
    transport->onEvent = [self, weak, engine](const QJsonObject& event) {
        if (Realtime::kindOf(event) == Realtime::Received::OutputAudioDelta) {
            // Reply audio plays at once, even from a transport that was just replaced: it is
            // the end of what the user is already hearing.
            const auto delta = Realtime::readOutputAudioDelta(event);
            if (delta && engine) engine->play(delta->pcm);
            return;
        }
        runOnMain([self, weak, event] {
            const auto from = weak.lock();
            if (!self || !from || self->live != from) return;
            self->handle(event);
        });
    };
    transport->onDisconnect = [self, weak](const std::optional<QString>& reason) {
        runOnMain([self, weak, reason] {
            if (self) self->disconnected(reason, weak);
        });
    };
}

void Conversation::handle(const QJsonObject& received) {
    if (shared.ending || received.isEmpty()) return;
    // Every text the backend sends is cut to size here, before anything keeps or shows it.
    const QJsonObject event = Realtime::bounded(received);
    const auto type = Json::string(event, QStringLiteral("type"));
    if (!type) return;
    using Realtime::Received;
    switch (Realtime::kindOf(event)) {
    case Received::SessionStarted:
        sessionDidStart(event);
        return;
    case Received::InputTranscriptDelta: {
        const auto read = Realtime::readInputTranscriptDelta(event);
        const QString delta = read ? read->delta : QString();
        ++shared.deltaCount;
        if (const auto id = Json::string(event, QStringLiteral("event_id"))) {
            shared.deltaOrder[*id] = shared.deltaCount;
            if (shared.deltaOrder.size() > 400) {
                std::erase_if(shared.deltaOrder, [this](const auto& entry) {
                    return entry.second <= shared.deltaCount - 200;
                });
            }
        }
        trackUtterance(delta);
        shared.lastActivity = Clock::now();
        return;
    }
    case Received::OutputTranscriptDelta: {
        const auto read = Realtime::readOutputTranscriptDelta(event);
        spoken.heardAssistant(read ? read->delta : QString());
        shared.lastActivity = Clock::now();
        return;
    }
    case Received::Decision: {
        std::optional<int> order;
        if (const auto source = Json::string(event, QStringLiteral("source_event_id"))) {
            const auto known = shared.deltaOrder.find(*source);
            if (known != shared.deltaOrder.end()) {
                // A decision about older words that arrived after one about newer words.
                if (known->second < shared.newestDecision) return;
                shared.newestDecision = known->second;
                order = known->second;
            }
        }
        if (const auto decision = Realtime::readDecision(event); decision && decide)
            decide(*decision, order);
        return;
    }
    case Received::DelegationCreated:
        delegationCreated(event);
        return;
    case Received::ResponseEvent:
        if (const auto wrapped = Realtime::readResponseEvent(event))
            centre.handleBackend(wrapped->event, wrapped->delegationId);
        return;
    case Received::Error: {
        const QJsonObject error =
            Json::object(event, QStringLiteral("error")).value_or(QJsonObject());
        const QString message = Json::string(error, QStringLiteral("message"))
                                    .value_or(QStringLiteral("Unknown error"));
        const QString code = Json::string(error, QStringLiteral("code")).value_or(QString());
        // The code is the backend's text like the message: neither goes into a title.
        const QString outside =
            code.isEmpty() ? message
                           : QString(QLatin1Char('[') + code + QStringLiteral("] ") + message);
        if (code == Realtime::validationFailedCode || !shared.sessionStarted) {
            fail(message,
                 QStringLiteral("The voice service ended the conversation with an error: "),
                 outside);
            return;
        }
        Log::error(QStringLiteral("The voice service reported an error: "), Log::Private(outside));
        if (code == Realtime::toolOutputsRequiredCode) centre.retryAfterOutputs();
        return;
    }
    case Received::SessionClosed:
        Log::info(QStringLiteral("Live session closed: "),
                  Log::Private(Json::string(event, QStringLiteral("reason")).value_or(QString())));
        end(QStringLiteral("closed by server"));
        return;
    case Received::OutputAudioDelta: // played where it arrives (attach)
        return;
    case Received::Other:
        break;
    }
    const bool trouble = type->contains(QLatin1String("error")) ||
                         type->contains(QLatin1String("fail")) ||
                         type->contains(QLatin1String("cancel"));
    if (trouble) {
        Log::info(QStringLiteral("GPT-Live event Ixo doesn't use: "),
                  Log::Private(Phrases::brief(event, 800)));
    } else if (!unusedEventTypes.contains(*type)) {
        unusedEventTypes.insert(*type);
        Log::info(QStringLiteral("GPT-Live event Ixo doesn't use: "),
                  Log::Private(Phrases::brief(event, 300)));
    }
}

void Conversation::sessionDidStart(const QJsonObject& event) {
    shared.sessionStarted = true;
    reconnects = 0;
    warmCheck.cancel();
    gate->goLive();
    if (audioReady || startAudio || !audio) readyToListen();
    const auto started = Realtime::readSessionStarted(event);
    const QString on = startedDirect ? QStringLiteral("WebRTC connection")
                       : startedWarm ? QStringLiteral("pre-connected socket")
                                     : QStringLiteral("new socket");
    Log::info(QStringLiteral("\u23F1 live session ready in ") + Phrases::seconds(beganAt) +
              QStringLiteral(" on a ") + on + QStringLiteral(" (") +
              (started ? started->sessionId.value_or(QString()) : QString()) + QStringLiteral(")"));
    if (pendingTypedText) sendTyped(*std::exchange(pendingTypedText, std::nullopt));
}

void Conversation::delegationCreated(const QJsonObject& event) {
    const auto created = Realtime::readDelegationCreated(event);
    if (!created || created->id.isEmpty()) return;
    if (created->isClient()) {
        if (handClientOff) handClientOff(*created);
        return;
    }
    centre.delegationCreated(*created);
}

void Conversation::trackUtterance(const QString& delta) {
    if (spoken.startsUtterance()) {
        centre.tellProgress();
        shared.stopHeard = false;
        shared.utteranceStartOrder = shared.deltaCount - 1;
        shared.covered.clear();
        shared.instantHandledThisUtterance = false;
    }
    spoken.hear(delta);
    if (!state.userSpeaking()) state.setUserSpeaking(true);
    if (onUserWords) onUserWords(spoken.utterance());
}

// ---- Tick, failure and end -------------------------------------------------------------------

void Conversation::onTick() {
    if (!live || shared.ending) return;
    const bool speaking = secondsSince(spoken.lastUserWords()) < speakingHoldSeconds;
    if (state.userSpeaking() != speaking) state.setUserSpeaking(speaking);

    instant.runInstantIfReady();
    instant.handOverIfNobodyActed();
    early.followUpIfNeeded();
    centre.stopIfAsked();
    centre.carryOnIfAsked();
    watchdogs.superviseTasks();
    centre.sayNarrationIfClear();
    spoken.log(false);
    // A check may have ended the conversation.
    if (!live || shared.ending) return;

    if (state.phase().isError()) return;
    const bool replyLoud = secondsSince(shared.lastSpeech) < replyLoudSeconds;
    Phase phase;
    if (!shared.sessionStarted)
        phase = chimed ? Phase::listening() : Phase::connecting();
    else if (!chimed)
        phase = Phase::connecting();
    else if (shared.actionsInFlight > 0)
        phase = Phase::acting();
    else if (replyLoud)
        phase = Phase::speaking();
    else if (!centre.empty())
        phase = Phase::thinking();
    else
        phase = Phase::listening();
    if (!(state.phase() == phase)) state.setPhase(phase);

    const bool awaiting = spoken.awaitingAnswer();
    double limit = settings.idleTimeout();
    if (awaiting) limit = std::max(limit, awaitingAnswerIdleSeconds);
    // A confirmation that nothing shows is never answered: neither it nor the task waiting on
    // it keeps the conversation open, and the end answers it no. One on screen (the island's,
    // or the shell-script consent's notification) waits for the user. Tasks that were
    // superseded or stopped no longer count.
    const bool unseenQuestion = state.hasConfirmation() && !state.confirmationShown();
    const bool working = !unseenQuestion && (centre.firstRunning() || state.taskActive());
    const bool busy = working || replyLoud || state.questionsShown() || state.typing() ||
                      state.recording() || (services.workflows && services.workflows->isBusy());
    if (busy) return;
    if (secondsSince(shared.lastActivity) > limit)
        end(awaiting ? QStringLiteral("no answer") : QStringLiteral("idle"));
}

void Conversation::fail(const QString& shown, const Log::Placed& cause,
                        const std::optional<QString>& outside) {
    state.setPhase(Phase::error(shown));
    if (outside)
        Log::error(cause, Log::Private(*outside));
    else
        Log::error(cause.text, cause.where);
    const quint64 failed = shared.number;
    WorkItem::after(this, ixo::seconds(errorEndSeconds), [this, failed] {
        if (failed != shared.number || !state.phase().isError()) return;
        if (live) {
            end(QStringLiteral("error"));
        } else {
            // Failed before a transport was opened: only the island has something to put away.
            state.setVisible(false);
            state.reset();
        }
    });
}

void Conversation::end(const QString& reason) {
    if (!live || shared.ending) return;
    shared.ending = true;
    Log::info(QStringLiteral("Session end: ") + reason);
    if (services.workflows) services.workflows->sessionEnded();

    // Taken off first: a task's coroutines wake up when its token is cancelled.
    const auto stopping = centre.takeAll();
    // Every task's token, and those of instant actions and early work, are children of it.
    shared.scope.cancel();
    client.reset();

    centre.cancelIndicatorRelease();
    warmCheck.cancel();
    tick->stop();

    // `live` stays set until the clean-up, so late callbacks still find it.
    live->close();

    if (audio) {
        AudioIO* engine = audio;
        audio = nullptr;
        engine->stopAsync();
        engine->deleteLater();
    }
    startAudio = nullptr;
    opening = false;

    state.setVisible(false);
    state.setTaskActive(false);
    if (const auto question = state.confirmation()) {
        const ConfirmationRequest pending = *question;
        pending.resolve(false);
        state.setConfirmation(std::nullopt);
    }

    spoken.log(true);
    const QString text = spoken.keepTail();
    if (!text.isEmpty() && services.distiller)
        services.distiller->distill(text, settings.memoryModel());

    const quint64 ended = shared.number;
    WorkItem::after(this, ixo::seconds(cleanupSeconds), [this, ended] {
        if (!shared.ending || ended != shared.number) return;
        live.reset();
        shared.ending = false;
        state.reset();
    });
}

// ---- Confirmation ----------------------------------------------------------------------------

QCoro::Task<bool> Conversation::confirm(QString message, CancellationToken stop) {
    // Nobody is left to act on the answer.
    if (stop.isCancelled()) co_return false;
    QPointer<Conversation> self(this);
    Completion answered;
    auto answer = std::make_shared<bool>(false);
    auto id = std::make_shared<QUuid>();
    ConfirmationRequest request(message, [self, answered, answer, id](bool yes) mutable {
        *answer = yes;
        // Only this question leaves the island; a newer one stays.
        if (self && self->state.confirmation() && self->state.confirmation()->id() == *id)
            self->state.setConfirmation(std::nullopt);
        answered.complete();
    });
    *id = request.id();
    // One question at a time: an older one still waiting is answered no.
    if (const auto older = state.confirmation()) {
        const ConfirmationRequest previous = *older;
        previous.resolve(false);
    }
    asked = request;
    state.setConfirmation(request);
    const CancellationToken::Registration withdraw =
        stop.onCancel([request] { request.resolve(false); });
    co_await answered;
    co_return *answer;
}

// ---- Small helpers ---------------------------------------------------------------------------

void Conversation::takeoverChanged(bool tookOver) {
    if (!live || shared.ending) return;
    if (!centre.firstRunning()) return;
    shared.lastActivity = Clock::now();
    const QString content =
        tookOver ? QStringLiteral("The user has taken the mouse and keyboard to do something "
                                  "themselves, so Ixo has paused the "
                                  "computer task, and the pointer is theirs. It carries on by "
                                  "itself once they leave the mouse "
                                  "and keyboard alone for a few seconds, or straight away when "
                                  "they say so (\u201Ccarry on\u201D), "
                                  "press Carry on in the island, or ask for something new; "
                                  "\u201Chold on\u201D keeps it waiting. "
                                  "Don't bring it up unless they ask.")
                 : QStringLiteral(
                       "The user handed the controls back, and the computer task is carrying on.");
    sendOnLive(Realtime::thinkingAppend(std::nullopt, content));
    Log::info(QStringLiteral("Takeover note: "), Log::Private(content));
}

QString Conversation::send(const QJsonObject& event) {
    if (live && !shared.ending) return live->send(event);
    return {};
}

QString Conversation::sendText(const QByteArray& text, const QString& type) {
    if (live && !shared.ending) return live->sendText(text, type);
    return {};
}

void Conversation::stopTasks(bool byVoice) {
    centre.stopTasks(byVoice);
}

void Conversation::resumeTakeover(const QString& reason) {
    if (services.takeover) services.takeover->resume(reason);
}

// ---- Steps the later parts fill in -----------------------------------------------------------

void Conversation::startClient(const ClientStart& task) {
    if (startClientTask) {
        startClientTask(task);
        return;
    }
    // A request must never vanish: the voice model tells the user it can't be done.
    Log::error(QStringLiteral("Task ") + Phrases::shortId(task.id) +
               QStringLiteral(" can't start: nothing runs tasks for ") + settings.computerModel());
    sendOnLive(Realtime::thinkingAppend(
        task.liveID, QStringLiteral("Ixo can't carry out computer tasks with the computer model ") +
                         settings.computerModel() +
                         QStringLiteral(" right now. Tell the user in one short sentence.")));
}

} // namespace ixo
