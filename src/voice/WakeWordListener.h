#pragma once

#include "base/Clock.h"
#include "base/WorkItem.h"
#include "voice/WakeEngine.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ixo {

class LoginSession;
class Permissions;
class PowerSource;
class Settings;
class SystemSleep;
class Timer;
class Worker;

// Decides whether the wake-phrase engine should listen right now, from the settings, the
// microphone grant and the state of the computer (locked, asleep, on battery, another
// application recording, no suitable microphone, a conversation on screen or just over),
// publishes that decision as a status with a one-line summary, and connects the engine to
// the rest of the program: the phrase starts a conversation, the end of the hand-off gives the
// microphone to it, and a conversation pauses the listener.
//
// One instance, made by the composition root and started once by the application. All of its
// state lives on the main thread; the questions to the sound server run on a worker.
class WakeWordListener : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString summary READ summary NOTIFY statusChanged)

public:
    struct Status {
        enum class Kind {
            Off,         // the setting is off
            Listening,   // the engine listens
            Paused,      // not now; `reason` follows "Paused " in the summary
            Unavailable, // not until something is fixed; `reason` is a whole sentence
        };
        Kind kind = Kind::Off;
        QString reason;

        static Status off() { return {Kind::Off, {}}; }
        static Status listening() { return {Kind::Listening, {}}; }
        static Status paused(QString why) { return {Kind::Paused, std::move(why)}; }
        static Status unavailable(QString why) { return {Kind::Unavailable, std::move(why)}; }
        bool operator==(const Status&) const = default;
    };

    // What the listener asks of the sound server. Each blocks (they wait for the server's
    // answer) and runs on `worker`; without a worker they run on the calling thread (tests).
    struct Microphones {
        // Whether a sound server answers at all (none: taken to answer).
        std::function<AudioBackend::Server()> soundServer;
        // Whether there is a microphone the engine may listen on (a built-in or wired one).
        std::function<bool()> available;
        // The name of another application recording from a microphone now, or nothing.
        std::function<std::optional<QString>()> recordingApp;
        std::shared_ptr<Worker> worker;
    };

    // Where the listener hears about the computer; each may be none (never heard of).
    struct Parts {
        // Without an engine there is nothing to recognise the phrase with.
        std::unique_ptr<WakeEngineControl> engine;
        SystemSleep* sleep = nullptr;
        LoginSession* session = nullptr;
        PowerSource* power = nullptr;
        Microphones microphones;
    };
    // The parts on the desktop's own services: the engine listens through `sound` with
    // `recognizer`, and the sound server's microphones are looked at on `worker`. Without a
    // sound server there is no engine: nothing to listen on.
    static Parts desktopParts(const std::shared_ptr<AudioBackend>& sound,
                              std::unique_ptr<SpeechRecognizer> recognizer, SystemSleep* sleep,
                              LoginSession* session, PowerSource* power,
                              std::shared_ptr<Worker> worker);

    // While the setting is on, the sound server is asked again this often: another
    // application that starts or stops recording is noticed within that time.
    static constexpr Clock::Duration pollInterval = seconds(2.0);
    // An engine failure is shown this long, then listening is tried again.
    static constexpr Clock::Duration failureShown = seconds(10.0);
    // After a conversation the listener stays paused this long ("for a moment") ...
    static constexpr Clock::Duration pauseAfterConversation = seconds(1.5);
    // ... and looks again this long after it closed.
    static constexpr Clock::Duration resumeCheck = seconds(1.6);

    // The texts of the statuses.
    static const QString offSummary;
    static const QString listeningSummary;
    static const QString noSoundServer;
    static const QString soundServerSilent;
    static const QString microphoneNotAllowed;
    static const QString noRecognizer;
    static const QString duringConversation;
    static const QString whileLocked;
    static const QString onBatteryPower;
    static const QString noMicrophone;
    static const QString forAMoment;

    // `settings` and `permissions` outlive the listener, as do the sources in `parts`.
    WakeWordListener(Settings& settings, Permissions& permissions, Parts parts,
                     QObject* parent = nullptr);
    ~WakeWordListener() override;

    // Hooks the engine up, follows the settings and the computer, and decides for the first
    // time. Once; later calls do nothing.
    void start();

    Status status() const { return current; }
    // One line for the status, as the settings page shows it.
    QString summary() const { return summaryOf(current); }
    static QString summaryOf(const Status& status);

    // The phrase was heard: gets the audio from just before it and returns where the rest of
    // what the user says goes (an empty Feed when no conversation took it).
    std::function<WakeEngineControl::Feed(const QList<QByteArray>& preRoll)> onWake;
    // The engine has handed the microphone over to the conversation.
    std::function<void()> onRelease;
    // The level (0...1) of each buffer passed on during a hand-off, called on the engine's own
    // thread. Any thread; once this returns, the previous callback is no longer called.
    void setOnLevel(std::function<void(float level)> level);

    // A conversation is on screen. Its end pauses the listener a little longer, so the
    // conversation's own sounds and the user's last words don't wake it again.
    void setSessionActive(bool active);
    bool sessionActive() const { return conversation; }

    // The sound server is asked again every pollInterval (only while the setting is on).
    bool isPolling() const { return poll != nullptr; }

Q_SIGNALS:
    void statusChanged();

private:
    struct Answers {
        AudioBackend::Server soundServer = AudioBackend::Server::Answers;
        bool microphone = false;
        std::optional<QString> recordingApp;
    };
    struct LevelSink;

    Status evaluate() const;
    void update();
    // Asks the sound server again, then updates.
    void refresh();
    void answered(int asked, const Answers& answers);
    void observeSystem();
    void engineFailed(const QString& message);

    Settings& settings;
    Permissions& permissions;
    Parts parts;
    std::shared_ptr<LevelSink> level;

    Status current;
    bool started = false;
    bool engineOn = false;
    bool conversation = false;
    bool locked = false;
    bool asleep = false;
    bool onBattery = false;
    // The sound server's last answers; unknown since the setting was last turned on until
    // the first answer comes, and the listener decides nothing in between.
    bool microphonesKnown = false;
    AudioBackend::Server soundServer = AudioBackend::Server::Answers;
    bool microphoneAvailable = false;
    std::optional<QString> busyApp;
    bool asking = false;
    // Counts the times the setting was turned off; an answer asked for before the last of
    // them is not used.
    int round = 0;
    std::optional<QString> failure;
    WorkItem failureClear;
    // Monotonic time before which listening stays paused after a conversation.
    Clock::Duration resumeAt = Clock::Duration::min();
    WorkItem resumeUpdate;
    Timer* poll = nullptr;
};

} // namespace ixo
