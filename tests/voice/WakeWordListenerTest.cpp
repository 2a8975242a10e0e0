// The wake-phrase listener on virtual time over a recording engine: which status wins, what
// the user reads and the log keeps, the polls of the sound server, the pauses for the lock,
// sleep, battery and conversations, engine failures and their retry, and what the engine's
// callbacks reach.
#include "voice/WakeWordListener.h"

#include "base/AppPaths.h"
#include "base/Worker.h"
#include "platform/LoginSession.h"
#include "platform/PowerSource.h"
#include "platform/SystemSleep.h"
#include "settings/Permissions.h"
#include "settings/Settings.h"
#include "support/EventLoop.h"
#include "support/FakePermissionProbes.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/RecordingWakeEngine.h"
#include "support/VirtualClock.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ixo {
namespace {

using Kind = WakeWordListener::Status::Kind;

QCoro::Task<void> refreshInto(Permissions& permissions, std::shared_ptr<bool> done) {
    co_await permissions.refresh();
    *done = true;
}

class WakeWordListenerTest : public ::testing::Test {
public: // the rule table's conditions act on the fixture
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        grantMicrophone(true);
    }

    void grantMicrophone(bool granted) {
        probes->set(granted, true, true, true);
        auto done = std::make_shared<bool>(false);
        auto running = refreshInto(permissions, done);
        ASSERT_TRUE(test::waitUntil([&] { return *done; }));
        ASSERT_EQ(permissions.microphone(), granted);
    }

    // A started listener over the fixture's sources; the engine stays reachable as `engine`.
    WakeWordListener& make(bool withEngine = true) {
        WakeWordListener::Parts parts;
        if (withEngine) {
            auto recording = std::make_unique<test::RecordingWakeEngine>();
            recording->recognizer = recognizer;
            engine = recording.get();
            parts.engine = std::move(recording);
        } else {
            engine = nullptr;
        }
        parts.sleep = &sleep;
        parts.session = &session;
        parts.power = &power;
        parts.microphones.soundServer = [this] { return soundServer.load(); };
        parts.microphones.available = [this] {
            ++asked;
            return microphone.load();
        };
        parts.microphones.recordingApp = [this]() -> std::optional<QString> {
            const std::lock_guard hold(lock);
            return recording;
        };
        listener = std::make_unique<WakeWordListener>(settings, permissions, std::move(parts));
        listener->start();
        return *listener;
    }

    void setRecording(std::optional<QString> app) {
        const std::lock_guard hold(lock);
        recording = std::move(app);
    }

    // The "Wake word: " lines logged so far, without the prefix.
    static QStringList statusLines() {
        QStringList lines;
        const QString marker = QStringLiteral("Wake word: ");
        for (const QString& line : test::logText().split(QLatin1Char('\n'))) {
            const qsizetype at = line.indexOf(marker);
            if (at >= 0) lines.append(line.mid(at + marker.size()));
        }
        return lines;
    }

    test::LogFolder folder;
    const bool logHere = (AppPaths::overrideSupport(folder.path()), true);
    test::VirtualClock clock;
    Settings settings{std::make_unique<QSettings>(folder.filePath(QStringLiteral("ixo.conf")),
                                                  QSettings::IniFormat)};
    std::shared_ptr<test::FakePermissionProbes> probes =
        std::make_shared<test::FakePermissionProbes>();
    Permissions permissions{probes};
    // Never on a bus: the tests speak for them through their signals.
    SystemSleep sleep{QDBusConnection(QStringLiteral("never-connected"))};
    LoginSession session{QDBusConnection(QStringLiteral("never-connected"))};
    PowerSource power{QDBusConnection(QStringLiteral("never-connected"))};
    // What the sound server answers; asked from the worker's thread in one test.
    std::atomic<AudioBackend::Server> soundServer{AudioBackend::Server::Answers};
    std::atomic<bool> microphone{true};
    std::atomic<int> asked{0};
    std::mutex lock;
    std::optional<QString> recording;
    // Whether the next engine make() makes can recognise speech.
    bool recognizer = true;
    test::RecordingWakeEngine* engine = nullptr;
    std::unique_ptr<WakeWordListener> listener;
};

TEST_F(WakeWordListenerTest, TheFirstRuleThatAppliesWinsWithItsOwnText) {
    // Each condition, in the order of the rules. Case i holds condition i and every later one,
    // so a rule checked too late shows up as a later case's status. What the listener finds
    // at its start is set before it; the rest happens to a started listener, last condition
    // first (a conversation that is on stays on).
    struct Condition {
        const char* what;
        bool beforeStart;
        std::function<void(WakeWordListenerTest&)> apply;
        Kind kind;
        QString summary;
    };
    const QString failure = QStringLiteral("The microphone stopped working.");
    const std::vector<Condition> conditions = {
        {"setting off", true, [](auto& t) { t.settings.setWakeWord(false); }, Kind::Off,
         QStringLiteral("Say “Hey Ixo” from across the room to start talking. Uses on-device "
                        "speech recognition.")},
        // It takes the microphone grant along, as the desktop's probe finds no microphone then.
        {"no sound server", true, [](auto& t) { t.soundServer = AudioBackend::Server::Missing; },
         Kind::Unavailable,
         QStringLiteral("No sound server is running, so Ixo can't use the microphone. Start "
                        "PulseAudio or PipeWire, then try again.")},
        {"no microphone grant", true, [](auto& t) { t.grantMicrophone(false); }, Kind::Unavailable,
         QStringLiteral("Allow microphone access first.")},
        {"no recogniser", true, [](auto& t) { t.recognizer = false; }, Kind::Unavailable,
         QStringLiteral("On-device speech recognition isn't available: this copy of Ixo is "
                        "damaged. Reinstall Ixo, then try again.")},
        {"engine failure", false, [failure](auto& t) { t.engine->callbacks.failure(failure); },
         Kind::Unavailable, failure},
        {"conversation", false, [](auto& t) { t.listener->setSessionActive(true); }, Kind::Paused,
         QStringLiteral("Paused during a conversation.")},
        {"locked", false, [](auto& t) { Q_EMIT t.session.locked(); }, Kind::Paused,
         QStringLiteral("Paused while your computer is locked.")},
        {"asleep", false, [](auto& t) { Q_EMIT t.sleep.aboutToSleep(); }, Kind::Paused,
         QStringLiteral("Paused while your computer is locked.")},
        {"on battery", false, [](auto& t) { Q_EMIT t.power.changed(true); }, Kind::Paused,
         QStringLiteral("Paused on battery.")},
        {"another app records", true, [](auto& t) { t.setRecording(QStringLiteral("Recorder")); },
         Kind::Paused, QStringLiteral("Paused while Recorder uses the microphone.")},
        {"no microphone", true, [](auto& t) { t.microphone = false; }, Kind::Paused,
         QStringLiteral("Paused until a built-in or wired microphone is available.")},
        {"a conversation just ended", false,
         [](auto& t) {
             t.listener->setSessionActive(true);
             t.listener->setSessionActive(false);
         },
         Kind::Paused, QStringLiteral("Paused for a moment.")},
        {"nothing in the way", false, [](auto&) {}, Kind::Listening,
         QStringLiteral("Listening for “Hey Ixo”. Nothing is saved or sent until you say it.")},
    };
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        SCOPED_TRACE(conditions[i].what);
        grantMicrophone(true);
        soundServer = AudioBackend::Server::Answers;
        microphone = true;
        recognizer = true;
        setRecording(std::nullopt);
        settings.setWakeOnBattery(false);
        settings.setWakeWord(true);
        for (std::size_t j = i; j < conditions.size(); ++j)
            if (conditions[j].beforeStart) conditions[j].apply(*this);
        make();
        for (std::size_t j = conditions.size(); j-- > i;)
            if (!conditions[j].beforeStart) conditions[j].apply(*this);
        EXPECT_EQ(listener->status().kind, conditions[i].kind);
        EXPECT_EQ(listener->summary(), conditions[i].summary);
        // Only listening keeps the engine on.
        EXPECT_EQ(engine->active(), conditions[i].kind == Kind::Listening);
    }

    // Without an engine there is no recogniser either.
    recognizer = true;
    make(false);
    EXPECT_EQ(listener->status(),
              WakeWordListener::Status::unavailable(WakeWordListener::noRecognizer));
}

// A server that takes the connection and says nothing is named as such, and is not asked the
// further questions (each would wait for it again); once it answers, listening follows.
TEST_F(WakeWordListenerTest, ASoundServerThatDoesNotAnswerIsNamedAndListeningFollowsItsAnswer) {
    settings.setWakeWord(true);
    soundServer = AudioBackend::Server::Silent;
    make();
    EXPECT_EQ(listener->status(),
              WakeWordListener::Status::unavailable(WakeWordListener::soundServerSilent));
    EXPECT_TRUE(listener->summary().contains(QStringLiteral("sound server does not answer")));
    clock.advance(WakeWordListener::pollInterval * 2);
    EXPECT_EQ(asked.load(), 0) << "nothing more asked of a server that does not answer";
    EXPECT_FALSE(engine->active());

    soundServer = AudioBackend::Server::Answers;
    clock.advance(WakeWordListener::pollInterval);
    EXPECT_EQ(listener->status().kind, Kind::Listening);
    EXPECT_TRUE(engine->active());
}

TEST_F(WakeWordListenerTest, LogsTheStatusOnlyWhenItChanges) {
    settings.setWakeWord(true);
    make();
    clock.advance(WakeWordListener::pollInterval * 5);
    Q_EMIT session.locked();
    Q_EMIT session.locked();
    clock.advance(WakeWordListener::pollInterval * 2);
    Q_EMIT session.unlocked();
    clock.advance(WakeWordListener::pollInterval * 2);
    settings.setWakeWord(false);
    EXPECT_EQ(statusLines(),
              (QStringList{WakeWordListener::listeningSummary,
                           QStringLiteral("Paused while your computer is locked."),
                           WakeWordListener::listeningSummary, WakeWordListener::offSummary}));
}

TEST_F(WakeWordListenerTest, AnotherApplicationRecordingPausesWithinOnePollAndResumesWithinOne) {
    settings.setWakeWord(true);
    make();
    ASSERT_EQ(listener->status().kind, Kind::Listening);

    clock.advance(seconds(0.5));
    setRecording(QStringLiteral("Meeting"));
    clock.advance(WakeWordListener::pollInterval - seconds(0.5) - seconds(0.01));
    EXPECT_EQ(listener->status().kind, Kind::Listening);
    clock.advance(seconds(0.01));
    EXPECT_EQ(listener->summary(), QStringLiteral("Paused while Meeting uses the microphone."));

    setRecording(std::nullopt);
    clock.advance(WakeWordListener::pollInterval);
    EXPECT_EQ(listener->status().kind, Kind::Listening);
    EXPECT_EQ(engine->activations, (QList<bool>{true, false, true}));
}

TEST_F(WakeWordListenerTest, BatteryPausesOnlyWhileListeningOnBatteryIsOff) {
    settings.setWakeWord(true);
    make();
    struct Step {
        const char* what;
        std::function<void()> act;
        Kind kind;
    } const steps[] = {
        {"unplugged", [&] { Q_EMIT power.changed(true); }, Kind::Paused},
        {"plugged in", [&] { Q_EMIT power.changed(false); }, Kind::Listening},
        {"allowed on battery", [&] { settings.setWakeOnBattery(true); }, Kind::Listening},
        {"unplugged again", [&] { Q_EMIT power.changed(true); }, Kind::Listening},
        {"not allowed any more, at once", [&] { settings.setWakeOnBattery(false); }, Kind::Paused},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(listener->status().kind, step.kind);
        EXPECT_EQ(engine->active(), step.kind == Kind::Listening);
    }
    EXPECT_EQ(listener->summary(), QStringLiteral("Paused on battery."));
}

TEST_F(WakeWordListenerTest, LockAndSleepPauseUntilUnlockAndWake) {
    settings.setWakeWord(true);
    struct Case {
        const char* what;
        std::function<void()> pause, resume;
    } const cases[] = {
        {"lock", [&] { Q_EMIT session.locked(); }, [&] { Q_EMIT session.unlocked(); }},
        {"sleep", [&] { Q_EMIT sleep.aboutToSleep(); }, [&] { Q_EMIT sleep.woke(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make();
        c.pause();
        EXPECT_EQ(listener->summary(), QStringLiteral("Paused while your computer is locked."));
        clock.advance(WakeWordListener::pollInterval * 3);
        EXPECT_EQ(listener->status().kind, Kind::Paused);
        c.resume();
        EXPECT_EQ(listener->status().kind, Kind::Listening);
        EXPECT_EQ(engine->activations, (QList<bool>{true, false, true}));
    }
}

TEST_F(WakeWordListenerTest, AConversationPausesItAndListeningResumesOnePointSixSecondsAfter) {
    settings.setWakeWord(true);
    make();
    // Just after a poll, so that the next one comes after the resume.
    clock.advance(WakeWordListener::pollInterval);
    listener->setSessionActive(true);
    EXPECT_EQ(listener->summary(), QStringLiteral("Paused during a conversation."));
    // Whatever records meanwhile (the conversation's own microphone among them) is not asked.
    setRecording(QStringLiteral("Meeting"));
    clock.advance(WakeWordListener::pollInterval * 3);
    EXPECT_EQ(listener->summary(), QStringLiteral("Paused during a conversation."));
    setRecording(std::nullopt);

    clock.advance(seconds(0.4)); // again just after a poll
    listener->setSessionActive(false);
    EXPECT_EQ(listener->summary(), QStringLiteral("Paused for a moment."));
    clock.advance(seconds(1.59));
    EXPECT_EQ(listener->summary(), QStringLiteral("Paused for a moment."));
    clock.advance(seconds(0.01));
    EXPECT_EQ(listener->status().kind, Kind::Listening);
    EXPECT_EQ(engine->activations, (QList<bool>{true, false, true}));
}

TEST_F(WakeWordListenerTest, AnEngineFailureShowsForTenSecondsThenListeningStartsAnew) {
    settings.setWakeWord(true);
    make();
    ASSERT_EQ(engine->activations, QList<bool>{true});
    const QString message = QStringLiteral("The microphone stopped working.");
    engine->callbacks.failure(message);
    EXPECT_EQ(listener->status(), WakeWordListener::Status::unavailable(message));
    // The engine stopped itself: it is not told again.
    EXPECT_EQ(engine->activations, QList<bool>{true});
    clock.advance(WakeWordListener::failureShown - seconds(0.01));
    EXPECT_EQ(listener->summary(), message);
    clock.advance(seconds(0.01));
    EXPECT_EQ(listener->status().kind, Kind::Listening);
    EXPECT_EQ(engine->activations, (QList<bool>{true, true}));
    EXPECT_EQ(statusLines(), (QStringList{WakeWordListener::listeningSummary, message,
                                          WakeWordListener::listeningSummary}));

    // A failure while paused is shown all the same; turning the setting off and on clears it.
    Q_EMIT session.locked();
    engine->callbacks.failure(message);
    EXPECT_EQ(listener->summary(), message);
    settings.setWakeWord(false);
    settings.setWakeWord(true);
    EXPECT_EQ(listener->summary(), QStringLiteral("Paused while your computer is locked."));
}

TEST_F(WakeWordListenerTest, TheSettingStartsAndDropsThePollAndTheEngine) {
    make();
    EXPECT_EQ(listener->status().kind, Kind::Off);
    EXPECT_FALSE(listener->isPolling());
    clock.advance(WakeWordListener::pollInterval * 3);
    EXPECT_EQ(asked, 0) << "the sound server is left alone while the setting is off";
    EXPECT_TRUE(engine->activations.isEmpty());

    settings.setWakeWord(true);
    EXPECT_EQ(asked, 1) << "asked at once, not at the first poll";
    EXPECT_TRUE(listener->isPolling());
    EXPECT_EQ(listener->status().kind, Kind::Listening);
    clock.advance(WakeWordListener::pollInterval * 3);
    EXPECT_EQ(asked, 4);

    settings.setWakeWord(false);
    EXPECT_FALSE(listener->isPolling());
    EXPECT_EQ(listener->status().kind, Kind::Off);
    EXPECT_EQ(engine->activations, (QList<bool>{true, false}));
    clock.advance(WakeWordListener::pollInterval * 3);
    EXPECT_EQ(asked, 4);

    // Started with the setting on, it listens from the start; start() happens once.
    settings.setWakeWord(true);
    make();
    EXPECT_EQ(listener->status().kind, Kind::Listening);
    listener->start();
    EXPECT_EQ(engine->callbacksSet, 1);
    EXPECT_EQ(engine->activations, QList<bool>{true});
}

TEST_F(WakeWordListenerTest, AsksTheSoundServerOffTheMainThreadAndDecidesOnItsAnswer) {
    settings.setWakeWord(true);
    auto worker = std::make_shared<Worker>(QStringLiteral("wake-test"));
    std::thread::id askedOn;
    WakeWordListener::Parts parts;
    auto recording = std::make_unique<test::RecordingWakeEngine>();
    engine = recording.get();
    parts.engine = std::move(recording);
    parts.microphones.worker = worker;
    parts.microphones.available = [&] {
        askedOn = std::this_thread::get_id();
        return true;
    };
    parts.microphones.recordingApp = [] { return std::optional<QString>(QStringLiteral("Rec")); };
    listener = std::make_unique<WakeWordListener>(settings, permissions, std::move(parts));
    listener->start();
    // Nothing is decided, and the engine stays off, until the sound server has answered.
    EXPECT_EQ(listener->status().kind, Kind::Off);
    EXPECT_TRUE(engine->activations.isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return listener->status().kind != Kind::Off; }));
    EXPECT_NE(askedOn, std::this_thread::get_id());
    EXPECT_EQ(listener->summary(), QStringLiteral("Paused while Rec uses the microphone."));
    EXPECT_TRUE(listener->isPolling());
    listener.reset();
}

TEST_F(WakeWordListenerTest, TheEnginesCallbacksReachTheApplicationsHooks) {
    settings.setWakeWord(true);
    make();
    const QList<QByteArray> preRoll{QByteArray(2400, 'a'), QByteArray(2400, 'b')};

    // No hook yet: no conversation takes the phrase.
    EXPECT_FALSE(engine->callbacks.phrase(preRoll));
    engine->callbacks.released();

    QList<QByteArray> heard;
    int released = 0;
    listener->onWake = [&](const QList<QByteArray>& chunks) -> WakeEngineControl::Feed {
        heard = chunks;
        return [&](const QByteArray& chunk) {
            heard.append(chunk);
            return true;
        };
    };
    listener->onRelease = [&] { ++released; };
    const WakeEngineControl::Feed feed = engine->callbacks.phrase(preRoll);
    ASSERT_TRUE(feed);
    EXPECT_TRUE(feed(QByteArray(960, 'c')));
    EXPECT_EQ(heard, (QList<QByteArray>{preRoll[0], preRoll[1], QByteArray(960, 'c')}));
    engine->callbacks.released();
    EXPECT_EQ(released, 1);

    // Levels come from the engine's own thread; a replaced callback is not called again.
    std::atomic<int> levels{0};
    listener->setOnLevel([&](float value) {
        if (value > 0.4f && value < 0.6f) ++levels;
    });
    std::thread([level = engine->callbacks.level] { level(0.5f); }).join();
    EXPECT_EQ(levels, 1);
    listener->setOnLevel(nullptr);
    engine->callbacks.level(0.5f);
    EXPECT_EQ(levels, 1);

    // Once the listener is gone, the engine's callbacks reach nothing.
    const WakeEngineControl::Callbacks kept = engine->callbacks;
    listener.reset();
    EXPECT_FALSE(kept.phrase(preRoll));
    kept.released();
    kept.failure(QStringLiteral("gone"));
    EXPECT_EQ(released, 1);
}

} // namespace
} // namespace ixo
