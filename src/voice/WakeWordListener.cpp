#include "voice/WakeWordListener.h"

#include "base/Log.h"
#include "base/Timer.h"
#include "base/Worker.h"
#include "platform/LoginSession.h"
#include "platform/PowerSource.h"
#include "platform/SystemSleep.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "voice/WakeMicrophone.h"

#include <QPointer>

#include <mutex>

namespace ixo {

WakeWordListener::Parts WakeWordListener::desktopParts(const std::shared_ptr<AudioBackend>& sound,
                                                       std::unique_ptr<SpeechRecognizer> recognizer,
                                                       SystemSleep* sleep, LoginSession* session,
                                                       PowerSource* power,
                                                       std::shared_ptr<Worker> worker) {
    Parts parts;
    if (sound) parts.engine = std::make_unique<WakeEngine>(sound, std::move(recognizer));
    parts.sleep = sleep;
    parts.session = session;
    parts.power = power;
    parts.microphones.worker = std::move(worker);
    if (sound) {
        parts.microphones.soundServer = [sound] { return sound->server(); };
        parts.microphones.available = [sound] {
            return WakeMicrophone::listeningDevice(*sound).has_value();
        };
        parts.microphones.recordingApp = [sound] {
            return WakeMicrophone::appUsingMicrophone(*sound);
        };
    }
    return parts;
}

const QString WakeWordListener::offSummary =
    QStringLiteral("Say “Hey Ixo” from across the room to start talking. Uses on-device "
                   "speech recognition.");
const QString WakeWordListener::listeningSummary =
    QStringLiteral("Listening for “Hey Ixo”. Nothing is saved or sent until you say it.");
const QString WakeWordListener::noSoundServer =
    QStringLiteral("No sound server is running, so Ixo can't use the microphone. Start PulseAudio "
                   "or PipeWire, then try again.");
const QString WakeWordListener::soundServerSilent =
    QStringLiteral("The sound server does not answer, so Ixo can't use the microphone. Restart "
                   "PulseAudio or PipeWire, then try again.");
const QString WakeWordListener::microphoneNotAllowed =
    QStringLiteral("Allow microphone access first.");
const QString WakeWordListener::noRecognizer =
    QStringLiteral("On-device speech recognition isn't available: this copy of Ixo is "
                   "damaged. Reinstall Ixo, then try again.");
const QString WakeWordListener::duringConversation = QStringLiteral("during a conversation");
const QString WakeWordListener::whileLocked = QStringLiteral("while your computer is locked");
const QString WakeWordListener::onBatteryPower = QStringLiteral("on battery");
const QString WakeWordListener::noMicrophone =
    QStringLiteral("until a built-in or wired microphone is available");
const QString WakeWordListener::forAMoment = QStringLiteral("for a moment");

// The level callback is called on the engine's thread and may be replaced on the main one.
struct WakeWordListener::LevelSink {
    std::mutex lock;
    std::function<void(float)> fn;
};

WakeWordListener::WakeWordListener(Settings& settings, Permissions& permissions, Parts given,
                                   QObject* parent)
    : QObject(parent), settings(settings), permissions(permissions), parts(std::move(given)),
      level(std::make_shared<LevelSink>()) {}

WakeWordListener::~WakeWordListener() {
    // The engine goes first: nothing of it calls back into a listener half gone.
    parts.engine.reset();
}

QString WakeWordListener::summaryOf(const Status& status) {
    switch (status.kind) {
    case Status::Kind::Off:
        return offSummary;
    case Status::Kind::Listening:
        return listeningSummary;
    case Status::Kind::Paused:
        return QStringLiteral("Paused ") + status.reason + QStringLiteral(".");
    case Status::Kind::Unavailable:
        return status.reason;
    }
    return {};
}

void WakeWordListener::setOnLevel(std::function<void(float)> fn) {
    const std::lock_guard hold(level->lock);
    level->fn = std::move(fn);
}

void WakeWordListener::start() {
    if (started) return;
    started = true;

    if (parts.engine) {
        QPointer<WakeWordListener> self(this);
        WakeEngineControl::Callbacks callbacks;
        callbacks.phrase = [self](const QList<QByteArray>& preRoll) -> WakeEngineControl::Feed {
            if (!self || !self->onWake) return {};
            return self->onWake(preRoll);
        };
        callbacks.released = [self] {
            if (self && self->onRelease) self->onRelease();
        };
        callbacks.failure = [self](const QString& message) {
            if (self) self->engineFailed(message);
        };
        callbacks.level = [sink = level](float value) {
            const std::lock_guard hold(sink->lock);
            if (sink->fn) sink->fn(value);
        };
        parts.engine->setCallbacks(std::move(callbacks));
    }

    // Later changes only: the current values are read by the first decision below.
    connect(&settings, &Settings::wakeWordChanged, this, [this] {
        failure.reset();
        failureClear.cancel();
        // Turned on again, the sound server's old answers say nothing about now.
        if (!settings.wakeWord()) {
            microphonesKnown = false;
            ++round;
        }
        update();
    });
    connect(&settings, &Settings::wakeOnBatteryChanged, this, [this] { update(); });

    observeSystem();
    update();
}

void WakeWordListener::observeSystem() {
    if (parts.session) {
        connect(parts.session, &LoginSession::locked, this, [this] {
            locked = true;
            update();
        });
        connect(parts.session, &LoginSession::unlocked, this, [this] {
            locked = false;
            update();
        });
    }
    if (parts.sleep) {
        connect(parts.sleep, &SystemSleep::aboutToSleep, this, [this] {
            asleep = true;
            update();
        });
        connect(parts.sleep, &SystemSleep::woke, this, [this] {
            asleep = false;
            update();
        });
    }
    if (parts.power) {
        onBattery = parts.power->onBattery();
        connect(parts.power, &PowerSource::changed, this, [this](bool battery) {
            onBattery = battery;
            update();
        });
    }
}

void WakeWordListener::setSessionActive(bool active) {
    if (active == conversation) return;
    conversation = active;
    if (!active) {
        resumeAt = Clock::instance().monotonicNow() + pauseAfterConversation;
        resumeUpdate.cancel();
        resumeUpdate = WorkItem::after(this, resumeCheck, [this] { update(); });
    }
    update();
}

WakeWordListener::Status WakeWordListener::evaluate() const {
    if (!settings.wakeWord()) return Status::off();
    // Speech is recognised on this computer by a library of the program's own, so there is no
    // separate grant for speech recognition to wait for: the microphone is the only one.
    // Without a sound server the microphone reads as not granted too, but no grant would help.
    if (soundServer == AudioBackend::Server::Missing) return Status::unavailable(noSoundServer);
    if (soundServer == AudioBackend::Server::Silent) return Status::unavailable(soundServerSilent);
    if (!permissions.microphone()) return Status::unavailable(microphoneNotAllowed);
    if (!parts.engine || !parts.engine->hasRecognizer()) return Status::unavailable(noRecognizer);
    if (failure) return Status::unavailable(*failure);
    if (conversation) return Status::paused(duringConversation);
    if (locked || asleep) return Status::paused(whileLocked);
    if (onBattery && !settings.wakeOnBattery()) return Status::paused(onBatteryPower);
    if (busyApp)
        return Status::paused(QStringLiteral("while ") + *busyApp +
                              QStringLiteral(" uses the microphone"));
    if (!microphoneAvailable) return Status::paused(noMicrophone);
    if (Clock::instance().monotonicNow() < resumeAt) return Status::paused(forAMoment);
    return Status::listening();
}

void WakeWordListener::update() {
    // Whether a microphone can be used is the sound server's to say; until it has answered
    // since the setting came on, nothing is decided (the answer decides).
    if (settings.wakeWord() && !microphonesKnown) {
        refresh();
        return;
    }

    const Status next = evaluate();
    if (next != current) {
        current = next;
        Log::info(QStringLiteral("Wake word: ") + summary());
        Q_EMIT statusChanged();
    }

    const bool active = next.kind == Status::Kind::Listening;
    if (active != engineOn) {
        engineOn = active;
        if (parts.engine) parts.engine->setActive(active);
    }

    if (settings.wakeWord() && !poll) {
        poll = new Timer(this);
        poll->setInterval(pollInterval);
        connect(poll, &Timer::timeout, this, [this] { refresh(); });
        poll->start();
    } else if (!settings.wakeWord() && poll) {
        // Possibly from inside the timer's own signal: let it finish first.
        poll->stop();
        poll->deleteLater();
        poll = nullptr;
    }
}

void WakeWordListener::refresh() {
    if (!settings.wakeWord()) {
        update();
        return;
    }
    // An answer is on its way; it updates when it comes.
    if (asking) return;
    asking = true;
    // During a conversation another recording application doesn't matter (the listener is
    // paused anyway), and the conversation's own recording is not asked about.
    const bool askApp = !conversation;
    const int asked = round;
    // The questions alone, never the worker: a job that held its own worker could end up
    // destroying it on the worker's thread.
    auto ask = [soundServer = parts.microphones.soundServer,
                available = parts.microphones.available,
                recordingApp = parts.microphones.recordingApp, askApp]() {
        Answers answers;
        answers.soundServer = soundServer ? soundServer() : AudioBackend::Server::Answers;
        // Each further question would wait for it again.
        if (answers.soundServer != AudioBackend::Server::Answers) return answers;
        answers.microphone = available ? available() : false;
        if (askApp && recordingApp) answers.recordingApp = recordingApp();
        return answers;
    };
    const std::shared_ptr<Worker>& worker = parts.microphones.worker;
    if (!worker) {
        answered(asked, ask());
        return;
    }
    QPointer<WakeWordListener> self(this);
    // The job runs only while the worker lives, so it may hold the worker plainly.
    worker->post([ask, self, asked, worker = worker.get()] {
        Answers answers;
        try {
            answers = ask();
        } catch (...) {
            // Counts as no microphone and nobody recording; the next poll asks again.
        }
        worker->toMainThread([self, asked, answers] {
            if (self) self->answered(asked, answers);
        });
    });
}

void WakeWordListener::answered(int asked, const Answers& answers) {
    asking = false;
    // Asked before the setting was last turned off: ask again.
    if (asked != round) {
        update();
        return;
    }
    microphonesKnown = true;
    soundServer = answers.soundServer;
    microphoneAvailable = answers.microphone;
    busyApp = conversation ? std::nullopt : answers.recordingApp;
    update();
}

void WakeWordListener::engineFailed(const QString& message) {
    // The engine has stopped on its own: the next "listening" must start it anew.
    engineOn = false;
    failure = message;
    update();
    failureClear.cancel();
    failureClear = WorkItem::after(this, failureShown, [this] {
        failure.reset();
        update();
    });
}

} // namespace ixo
