// The wake-phrase engine on virtual time: the speech gate, recognition while someone speaks,
// the pre-roll, the hand-off to the conversation and its release, and the microphone's
// failures and restarts. Audio is fed offline or through the fake sound server; the
// recogniser is scripted.
#include "voice/WakeEngine.h"

#include "base/AppPaths.h"
#include "voice/WakeNetRecognizer.h"
#include "voice/WakePhrase.h"

#include "support/FakeAudioBackend.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/ScriptedRecognizer.h"
#include "support/SpeechClips.h"
#include "support/VirtualClock.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>

using namespace ixo;

namespace {

// Buffers of 1/32 s: every audio time the engine adds up is exact in binary, so the tests'
// boundaries (0.6 s of look-back, a pause of 0.9 s) fall where arithmetic says.
constexpr int frames = 750;
constexpr double step = 1.0 / 32;

std::vector<float> toneAt(float decibels, int count = frames) {
    const float amplitude = std::pow(10.0f, decibels / 20.0f);
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[std::size_t(i)] = i % 2 ? -amplitude : amplitude;
    return samples;
}

// A 500 Hz tone whose root mean square is `decibels`, at `rate`.
std::vector<float> sine(float decibels, int count, int rate) {
    const double amplitude = std::pow(10.0, decibels / 20.0) * std::sqrt(2.0);
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[std::size_t(i)] = float(amplitude * std::sin(2 * M_PI * 500.0 * i / rate));
    return samples;
}

AudioInputDevice microphone(const char* id = "mic") {
    return {QString::fromLatin1(id), QStringLiteral("Built-in Microphone"), QStringLiteral("pci"),
            QStringLiteral("internal")};
}

class WakeEngineTest : public ::testing::Test {
protected:
    struct Seen {
        std::mutex lock;
        QStringList traces;
        QList<QList<QByteArray>> phrases;
        QByteArray fed;
        int feedCalls = 0;
        std::vector<float> levels;
        int released = 0;
        QStringList failures;
    };

    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
    }

    void TearDown() override { engine.reset(); }

    // `acceptChunks`: how many chunks the conversation's gate takes before its own
    // microphone starts (pushEarly gives false); negative for all of them. `giveFeed` false:
    // no conversation takes the phrase.
    void make(bool withRecognizer = true, WakeEngine::DeviceChoice choose = {},
              std::unique_ptr<SpeechRecognizer> recognizer = {}) {
        if (withRecognizer && !recognizer) {
            auto scripted = std::make_unique<test::ScriptedRecognizer>();
            script = scripted.get();
            requests = scripted->log;
            recognizer = std::move(scripted);
        }
        if (!choose) choose = [] { return std::optional<AudioInputDevice>(microphone()); };
        engine = std::make_unique<WakeEngine>(backend, std::move(recognizer), choose);
        engine->setTrace([s = seen](const QString& line) {
            std::lock_guard guard(s->lock);
            s->traces.append(line);
        });
        WakeEngineControl::Callbacks callbacks;
        callbacks.phrase = [this](const QList<QByteArray>& chunks) -> WakeEngineControl::Feed {
            seen->phrases.append(chunks); // main thread, while the queue waits for it
            if (!giveFeed) return {};
            return [s = seen, limit = acceptChunks](const QByteArray& chunk) {
                std::lock_guard guard(s->lock);
                if (limit >= 0 && s->feedCalls >= limit) return false;
                ++s->feedCalls;
                s->fed += chunk;
                return true;
            };
        };
        callbacks.released = [s = seen] { ++s->released; };
        callbacks.failure = [s = seen](const QString& message) { s->failures.append(message); };
        callbacks.level = [s = seen](float level) {
            std::lock_guard guard(s->lock);
            s->levels.push_back(level);
        };
        engine->setCallbacks(std::move(callbacks));
    }

    // Lets the queue, the main thread's hand-overs and the queue again run to rest.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            engine->drain();
            clock.runDue();
        }
        engine->drain();
    }

    // `seconds` of audio at `decibels`, fed offline.
    void play(double seconds, float decibels) {
        const int count = int(std::lround(seconds / step));
        for (int i = 0; i < count; ++i)
            engine->feed(toneAt(decibels));
        settle();
    }

    QStringList traces() {
        std::lock_guard guard(seen->lock);
        return seen->traces;
    }
    QStringList tracesMatching(const QString& pattern) {
        return traces().filter(QRegularExpression(pattern));
    }
    // The audio time of the first trace that matches, or -1.
    double traceTime(const QString& pattern) {
        const QStringList found = tracesMatching(pattern);
        return found.isEmpty() ? -1.0 : found.first().section(QLatin1Char('s'), 0, 0).toDouble();
    }
    // Seconds of 24 kHz PCM16 in the pre-roll of phrase `i`.
    double preRollSeconds(int i = 0) {
        qsizetype bytes = 0;
        for (const QByteArray& chunk : seen->phrases.value(i))
            bytes += chunk.size();
        return double(bytes) / 48000.0;
    }

    test::LogFolder folder;
    test::VirtualClock clock;
    std::shared_ptr<test::FakeAudioBackend> backend = std::make_shared<test::FakeAudioBackend>();
    test::ScriptedRecognizer* script = nullptr;
    std::shared_ptr<test::ScriptedRecognizer::Log> requests;
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    bool giveFeed = true;
    int acceptChunks = -1;
    std::unique_ptr<WakeEngine> engine;
};

} // namespace

TEST_F(WakeEngineTest, TheSpeechGateOpensOnTheSecondLoudBufferAboveTheNoiseFloor) {
    const struct {
        const char* name;
        float background;
        float speech;
        // Audio time of the "speech" trace, or -1 when the gate never opens.
        double opensAt;
        const char* line;
    } cases[] = {
        // The floor settles near -70 dB: the threshold is max(-61, -65), and one loud
        // buffer alone does not open the gate.
        {"a speaker over a -70 dB room", -70, -40, 3 + 2 * step,
         "3.06s speech (level -40 dB, background -70 dB)"},
        {"just above the threshold", -70, -60, 3 + 2 * step, ""},
        {"just below the threshold", -70, -62, -1, ""},
        // In a quiet room the threshold never falls below -65 dB.
        {"-66 dB in a quiet room", -100, -66, -1, ""},
        {"-64 dB in a quiet room", -100, -64, 3 + 2 * step, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen = std::make_shared<Seen>();
        make();
        engine->startOffline();
        play(3.0, c.background);
        play(2.0, c.speech);
        // Traces give audio time to the hundredth.
        EXPECT_NEAR(traceTime(QStringLiteral("speech")), c.opensAt, 0.006)
            << traces().join('\n').toStdString();
        if (*c.line) {
            EXPECT_TRUE(traces().contains(QString::fromUtf8(c.line)))
                << traces().join('\n').toStdString();
        }
        // The recogniser hears nothing unless the gate opened.
        EXPECT_EQ(requests->count(), c.opensAt < 0 ? 0u : 1u);
    }
}

TEST_F(WakeEngineTest, APauseOfMoreThanNineTenthsOfASecondClosesTheGateAndEndsRecognition) {
    const struct {
        double pause;
        bool closes;
    } cases[] = {{0.8, false}, {0.875, false}, {1.0, true}, {2.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pause);
        seen = std::make_shared<Seen>();
        make();
        engine->startOffline();
        play(2.0, -70);
        play(1.0, -40);
        play(c.pause, -70);
        const auto first = requests->at(0);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->ended, c.closes);
        if (c.closes) {
            // Closed after the first quiet buffer past 0.9 s: the 29th.
            EXPECT_NEAR(traceTime(QStringLiteral("quiet")), 3.0 + 29 * step, 0.006);
        } else {
            EXPECT_TRUE(tracesMatching(QStringLiteral("quiet")).isEmpty());
        }
        play(1.0, -40);
        // Speech after a closed gate is a new request; after a kept one, the same.
        EXPECT_EQ(requests->count(), c.closes ? 2u : 1u);
    }
}

TEST_F(WakeEngineTest, TheRecogniserHearsTheLookBackAndThenOnlyWhileTheGateIsOpen) {
    make();
    engine->startOffline();
    play(2.0, -70);
    // The gate opens on the second loud buffer; the request gets the buffers that ended less
    // than 0.6 s before, the first loud buffer included (20 buffers of 1/32 s).
    play(2 * step, -40);
    ASSERT_EQ(requests->count(), 1u);
    EXPECT_EQ(requests->at(0)->frames, 20 * frames);
    EXPECT_EQ(requests->at(0)->options.hints, WakePhrase::hints());
    play(1.0, -40);
    EXPECT_EQ(requests->at(0)->frames, (20 + 32) * frames);
    // Gate closed: nothing more reaches it, though 1.5 s of audio went by.
    play(1.5, -70);
    const int heard = requests->at(0)->frames;
    EXPECT_EQ(heard, (20 + 32 + 28) * frames); // the quiet buffers before it closed
    EXPECT_TRUE(requests->at(0)->ended);

    // Speaking on past 10 s renews the request with 1.5 s of look-back (48 buffers).
    play(10.5, -40);
    ASSERT_EQ(requests->count(), 3u);
    EXPECT_TRUE(requests->at(1)->ended);
    EXPECT_FALSE(requests->at(2)->ended);
    EXPECT_GE(requests->at(2)->frames, 48 * frames);
    EXPECT_EQ(requests->at(0)->frames, heard);
}

TEST_F(WakeEngineTest, ThePreRollStartsJustBeforeThePhraseAndNeverMoreThanFourSecondsBack) {
    // 2 s of room, then the user speaks: the gate opens at 2 + 2/32 s, and the request's
    // first audio (20 buffers of look-back) begins at 2 - 18/32 s.
    const double gateOpens = 2 + 2 * step;
    const double origin = 2 - 18 * step;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    RecognitionResult noDuration = test::ScriptedRecognizer::words("hey ixo", 0.5, 0.0);
    RecognitionResult notANumber = test::ScriptedRecognizer::words("hey ixo", nan, 0.3);
    RecognitionResult endless = test::ScriptedRecognizer::words("hey ixo", 0.5, nan);
    RecognitionResult negative = test::ScriptedRecognizer::words("hey ixo", -3.0, 0.3);
    // One segment for two words: the second word starts halfway.
    RecognitionResult together = test::ScriptedRecognizer::words("hey", 0.2, 0.4);
    together.transcriptions[0].text = QStringLiteral("so hey ixo");
    together.transcriptions[0].segments = {{QStringLiteral("so hey"), 0.2, 0.4},
                                           {QStringLiteral("ixo"), 0.6, 0.3}};
    const struct {
        const char* name;
        double speech; // seconds spoken before the result comes
        RecognitionResult result;
        double start; // audio time where the pre-roll should begin
    } cases[] = {
        {"the phrase's first word at 0.7 s", 1.5, test::ScriptedRecognizer::words("hey ixo", 0.7),
         origin + 0.7 - 0.25},
        {"the greeting as the second word of a segment", 1.5, together, origin + 0.2 + 0.2 - 0.25},
        {"no duration: 0.3 s before the gate opened", 1.5, noDuration, gateOpens - 0.3},
        {"a timestamp that is no number", 1.5, notANumber, gateOpens - 0.3},
        {"a duration that is no number", 1.5, endless, gateOpens - 0.3},
        {"a negative timestamp", 1.5, negative, gateOpens - 0.3},
        {"the phrase later in the transcript, no position: 2 s back", 3.0,
         test::ScriptedRecognizer::words("open hey ixo", 0, 0), 2 + 3.0 - 2.0},
        {"never more than 4 s back", 5.0, test::ScriptedRecognizer::words("hey ixo", 0.0),
         2 + 5.0 - 4.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen = std::make_shared<Seen>();
        make();
        engine->startOffline();
        play(2.0, -70);
        play(c.speech, -40);
        const double now = 2.0 + c.speech;
        script->deliver(0, c.result);
        settle();
        ASSERT_EQ(seen->phrases.size(), 1);
        // Whole buffers after the start, cut into whole chunks: within a buffer and a chunk.
        EXPECT_NEAR(preRollSeconds(), now - c.start, step + 0.05);
        EXPECT_LE(preRollSeconds(), now - c.start + step);
        EXPECT_TRUE(requests->at(0)->cancelled);
    }
}

TEST_F(WakeEngineTest, OnlyAMatchingTranscriptFromARequestStillAliveWakesIt) {
    make();
    engine->startOffline();
    play(2.0, -70);
    play(1.0, -40);
    // The best three readings are looked at, best first; a fourth is not.
    RecognitionResult result;
    for (const char* text : {"hey there", "hay nixon", "a big ox", "hey ixo"})
        result.transcriptions.append({QString::fromUtf8(text), {}});
    script->deliver(0, result);
    settle();
    EXPECT_TRUE(seen->phrases.isEmpty());
    EXPECT_TRUE(
        traces().contains(QStringLiteral("3.00s heard “hey there” | “hay nixon” | “a big ox”")))
        << traces().join('\n').toStdString();

    // A split name among the three is found.
    result.transcriptions[2].text = QStringLiteral("hey ix o");
    script->deliver(0, result);
    settle();
    ASSERT_EQ(seen->phrases.size(), 1);
    EXPECT_TRUE(traces().contains(QStringLiteral("3.00s phrase “hey ix o”")));
    EXPECT_TRUE(test::logText().contains(QStringLiteral("Wake word: heard “") +
                                         Log::userWords(QStringLiteral("hey ix o")) +
                                         QStringLiteral("”")));

    // A request cancelled by the phrase (or by stopping) delivers no more.
    engine->stopOffline();
    engine->startOffline();
    play(2.0, -70);
    play(1.0, -40);
    script->deliver(0, test::ScriptedRecognizer::words("hey ixo"));
    settle();
    EXPECT_EQ(seen->phrases.size(), 1);
}

TEST_F(WakeEngineTest, TheHandOffFeedsTheConversationUntilTheUserPauses) {
    const struct {
        const char* name;
        const char* transcript;
        double talkAfter;  // seconds of speech after the phrase is heard
        double releasedAt; // seconds after the phrase
    } cases[] = {
        // The phrase alone: quiet since 0.7 s, released at 1.8 s.
        {"the phrase alone", "hey ixo", 0.0, 1.8},
        // The final transcript already holds a request: 0.7 s after the user stops.
        {"a request in the same breath", "hey ixo open my mail", 0.0, 0.7},
        {"a split name is no request", "hey ix o", 0.0, 1.8},
        // Speech after the phrase counts as a request once it is 0.3 s past it.
        {"talking on for 0.8 s", "hey ixo", 0.8, 0.8 + 0.7},
        {"talking on for 3 s", "hey ixo", 3.0, 3.0 + 0.7},
        {"talking on and on", "hey ixo", 20.0, 10.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen = std::make_shared<Seen>();
        make();
        engine->startOffline();
        play(2.0, -70);
        play(1.0, -40);
        script->deliver(0, test::ScriptedRecognizer::words(QString::fromUtf8(c.transcript)));
        settle();
        ASSERT_EQ(seen->phrases.size(), 1);
        play(c.talkAfter, -40);
        play(12.0, -70);
        const QStringList paused = tracesMatching(QStringLiteral("handing the microphone"));
        ASSERT_EQ(paused.size(), 1) << traces().join('\n').toStdString();
        const double since =
            paused.first().section(QStringLiteral("after "), 1).section('s', 0, 0).toDouble();
        EXPECT_NEAR(since, c.releasedAt, step);
        EXPECT_GE(since, c.releasedAt);
        EXPECT_EQ(seen->released, 1);
        // Everything up to the release went to the conversation, in 2400-byte chunks.
        std::lock_guard guard(seen->lock);
        EXPECT_NEAR(double(seen->fed.size()) / 48000.0, since, 0.05 + step);
        EXPECT_EQ(seen->fed.size() % 2400, 0);
        ASSERT_FALSE(seen->levels.empty());
        // -40 dB shows as 0.2, -70 dB as nothing.
        EXPECT_NEAR(*std::max_element(seen->levels.begin(), seen->levels.end()),
                    c.talkAfter > 0 ? 0.2f : 0.0f, 0.001f);
    }
}

TEST_F(WakeEngineTest, TheSafetyLimitEndsAHandOffThatHearsNoMoreAudio) {
    make();
    engine->startOffline();
    play(2.0, -70);
    play(1.0, -40);
    script->deliver(0, test::ScriptedRecognizer::words("hey ixo"));
    settle();
    ASSERT_EQ(seen->phrases.size(), 1);
    // The microphone stalls: no buffer comes to apply the release rules.
    clock.advance(seconds(11.9));
    settle();
    EXPECT_EQ(seen->released, 0);
    clock.advance(seconds(0.2));
    settle();
    EXPECT_EQ(seen->released, 1);
    // Listening goes on afterwards.
    play(1.0, -40);
    play(0.5, -70);
    engine->triggerNow();
    settle();
    EXPECT_EQ(seen->phrases.size(), 2);
}

TEST_F(WakeEngineTest, TheConversationsOwnMicrophoneEndsTheHandOff) {
    acceptChunks = 3;
    make();
    engine->startOffline();
    play(2.0, -70);
    play(1.0, -40);
    script->deliver(0, test::ScriptedRecognizer::words("hey ixo"));
    settle();
    play(2.0, -40);
    EXPECT_EQ(seen->fed.size(), 3 * 2400);
    EXPECT_EQ(tracesMatching(QStringLiteral("session microphone started")).size(), 1);
    EXPECT_EQ(seen->released, 1);
    // The audio after that is the wake detector's again.
    EXPECT_EQ(tracesMatching(QStringLiteral("speech \\(")).size(), 2);
}

TEST_F(WakeEngineTest, BuffersThatCameBeforeTheConversationTookTheHandOffAreHeldAndSent) {
    make();
    engine->startOffline();
    play(2.0, -70);
    play(1.0, -40);
    script->deliver(0, test::ScriptedRecognizer::words("hey ixo"));
    // The conversation is slow to start: the queue takes 0.5 s more of audio before the main
    // thread has answered.
    engine->drain();
    for (int i = 0; i < 16; ++i)
        engine->feed(toneAt(-40));
    engine->drain();
    EXPECT_EQ(seen->phrases.size(), 0);
    settle();
    ASSERT_EQ(seen->phrases.size(), 1);
    std::lock_guard guard(seen->lock);
    EXPECT_EQ(seen->fed.size(), 16 * frames * 2 / 2400 * 2400);
}

TEST_F(WakeEngineTest, WithoutAConversationTheHandOffEndsAtOnceAndTheMicrophoneReopens) {
    giveFeed = false;
    make();
    engine->setActive(true);
    settle();
    EXPECT_EQ(backend->events, (QStringList{QStringLiteral("watch devices"),
                                            QStringLiteral("open capture only from mic")}));
    EXPECT_TRUE(test::logText().contains(
        QStringLiteral("Wake word: listening on Built-in Microphone (en-US)")));
    // Audio through the sound server's thread reaches the detector.
    for (int i = 0; i < 48; ++i)
        backend->capture(toneAt(-40, 500));
    settle();
    EXPECT_EQ(tracesMatching(QStringLiteral("speech \\(")).size(), 1)
        << traces().join('\n').toStdString();

    engine->triggerNow();
    settle();
    ASSERT_EQ(seen->phrases.size(), 1);
    // Not at the start of a transcript and without a position: 2 s back (as much as there is).
    // Whole 2048-frame buffers of the one second captured, in whole chunks.
    EXPECT_NEAR(preRollSeconds(), 11 * 2048 / 24000.0, 0.05);
    EXPECT_EQ(seen->released, 0);
    EXPECT_EQ(
        backend->events,
        (QStringList{QStringLiteral("watch devices"), QStringLiteral("open capture only from mic"),
                     QStringLiteral("close"), QStringLiteral("open capture only from mic")}));
    EXPECT_TRUE(seen->failures.isEmpty());
}

TEST_F(WakeEngineTest, TurningOffDuringAHandOffWaitsForItsEnd) {
    make();
    engine->setActive(true);
    settle();
    for (int i = 0; i < 24; ++i)
        backend->capture(toneAt(-40, 1000));
    settle();
    engine->triggerNow();
    settle();
    engine->setActive(false);
    settle();
    EXPECT_TRUE(backend->hasOpenStreams());
    for (int i = 0; i < 60; ++i)
        backend->capture(toneAt(-70, 1000));
    settle();
    EXPECT_EQ(seen->released, 1);
    EXPECT_FALSE(backend->hasOpenStreams());
    EXPECT_EQ(backend->events.last(), QStringLiteral("close"));
}

TEST_F(WakeEngineTest, TheMicrophonesOwnFormatIsConvertedToItsFirstChannelAt24kHz) {
    backend->queueOutcome({std::nullopt, {48000, 2}});
    make();
    engine->setActive(true);
    settle();
    // One second of a quiet room, then speech on the left channel only.
    auto stereo = [](float left, float right, int count) {
        std::vector<float> samples;
        const std::vector<float> l = sine(left, count, 48000), r = sine(right, count, 48000);
        for (int i = 0; i < count; ++i) {
            samples.push_back(l[std::size_t(i)]);
            samples.push_back(r[std::size_t(i)]);
        }
        return samples;
    };
    for (int i = 0; i < 48; ++i)
        backend->capture(stereo(-70, -70, 1000), 2);
    for (int i = 0; i < 48; ++i)
        backend->capture(stereo(-30, -90, 1000), 2);
    settle();
    // Audio time follows the 24 kHz the engine works in: the speech began 1 s in.
    const double opened = traceTime(QStringLiteral("speech"));
    EXPECT_GT(opened, 1.0);
    EXPECT_LT(opened, 1.0 + 3 * 2048 / 24000.0);
}

TEST_F(WakeEngineTest, FailuresLeaveTheMicrophoneClosedAndSayWhy) {
    const struct {
        const char* name;
        std::optional<AudioDeviceError> error;
        AudioStreamFormat format;
        bool noDevice;
        const char* message;
    } cases[] = {
        {"no microphone to listen on", {}, {24000, 1}, true, "No microphone Ixo can listen on."},
        {"an input without a usable format", {}, {0, 0}, false, "No microphone Ixo can listen on."},
        {"the server refuses",
         AudioDeviceError(AudioDeviceError::Kind::Failed, QStringLiteral("Access denied")),
         {24000, 1},
         false,
         "Couldn't listen on the microphone: Access denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen = std::make_shared<Seen>();
        backend = std::make_shared<test::FakeAudioBackend>();
        backend->queueOutcome({c.error, c.format});
        const bool none = c.noDevice;
        make(true, [none] {
            return none ? std::nullopt : std::optional<AudioInputDevice>(microphone());
        });
        engine->setActive(true);
        settle();
        EXPECT_EQ(seen->failures, QStringList{QString::fromUtf8(c.message)});
        EXPECT_FALSE(backend->hasOpenStreams());
        EXPECT_TRUE(
            test::logText().contains(QStringLiteral("Wake word: ") + QString::fromUtf8(c.message)));
        // Nothing is heard while closed.
        engine->triggerNow();
        settle();
        EXPECT_TRUE(seen->phrases.isEmpty());
    }
}

TEST_F(WakeEngineTest, TheSixthMicrophoneStartWithin30SecondsGivesUp) {
    const struct {
        const char* name;
        double apart; // seconds between the device's failures
        bool givesUp;
    } cases[] = {{"five restarts in quick succession", 1.0, true},
                 {"restarts spread over more than 30 s", 7.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen = std::make_shared<Seen>();
        backend = std::make_shared<test::FakeAudioBackend>();
        make();
        engine->setActive(true);
        settle();
        for (int i = 0; i < 5; ++i) {
            clock.advance(seconds(c.apart - 0.5));
            backend->stopStreams();
            settle();
            // Half a second later the engine looks, finds it stopped and starts again.
            clock.advance(seconds(0.5));
            settle();
        }
        if (c.givesUp) {
            EXPECT_EQ(seen->failures,
                      QStringList{QStringLiteral(
                          "The microphone keeps changing, so Ixo stopped listening for now.")});
            EXPECT_FALSE(backend->hasOpenStreams());
            EXPECT_EQ(backend->events.count(QStringLiteral("open capture only from mic")), 5);
        } else {
            EXPECT_TRUE(seen->failures.isEmpty());
            EXPECT_TRUE(backend->hasOpenStreams());
            EXPECT_EQ(backend->events.count(QStringLiteral("open capture only from mic")), 6);
        }
    }
}

TEST_F(WakeEngineTest, ANewDefaultMicrophoneIsFollowedHalfASecondLater) {
    QString chosen = QStringLiteral("mic");
    std::mutex lock;
    make(true, [&] {
        std::lock_guard guard(lock);
        return std::optional<AudioInputDevice>(microphone(chosen.toLatin1().constData()));
    });
    engine->setActive(true);
    settle();
    // A change that leaves the choice as it was changes nothing.
    backend->changeDefaultDevice();
    settle();
    clock.advance(seconds(0.5));
    settle();
    EXPECT_EQ(backend->events.size(), 2); // "watch devices", the open
    {
        std::lock_guard guard(lock);
        chosen = QStringLiteral("usb");
    }
    backend->changeDefaultDevice();
    settle();
    clock.advance(seconds(0.4));
    settle();
    EXPECT_EQ(backend->events.size(), 2);
    clock.advance(seconds(0.1));
    settle();
    EXPECT_EQ(backend->events.mid(2),
              (QStringList{QStringLiteral("close"), QStringLiteral("open capture only from usb")}));
    engine.reset(); // before the choice's locals go
}

TEST_F(WakeEngineTest, TestHooksAndWithoutARecogniser) {
    make(false);
    EXPECT_FALSE(engine->hasRecognizer());
    EXPECT_EQ(engine->language(), QStringLiteral("none"));
    // Not listening: the trigger does nothing.
    engine->triggerNow();
    settle();
    EXPECT_TRUE(seen->phrases.isEmpty());

    // Without a recogniser the engine listens but never hears the phrase, except through the
    // speech-length hook.
    engine->startOffline();
    play(2.0, -70);
    play(1.0, -40);
    EXPECT_TRUE(seen->phrases.isEmpty());
    engine->setTriggerAfterSpeech(2.0);
    play(2.5, -40);
    ASSERT_EQ(seen->phrases.size(), 1);
    EXPECT_EQ(tracesMatching(QStringLiteral("phrase “\\(2.0s of speech\\)”")).size(), 1);
}

TEST_F(WakeEngineTest, TheRealNetworkWakesItAndNothingSaidAfterThePhraseIsLost) {
    auto spotter = makeWakeNetRecognizer();
    ASSERT_TRUE(spotter);
    if (!test::SpeechClips::available())
        GTEST_SKIP() << "needs flite and espeak-ng (scripts/setup)";
    test::SpeechClips clips(folder.path());
    const auto clip = clips.speak(QStringLiteral("flite"), QStringLiteral("slt"),
                                  QStringLiteral("Hey ickso, open my mail."));
    ASSERT_TRUE(clip);
    make(true, {}, std::move(spotter));
    engine->startOffline();
    // As the microphone hands it over, the main thread answering as it comes.
    for (std::size_t at = 0; at < clip->samples.size(); at += 2048) {
        const auto end = std::min(clip->samples.size(), at + 2048);
        engine->feed(std::vector<float>(clip->samples.begin() + std::ptrdiff_t(at),
                                        clip->samples.begin() + std::ptrdiff_t(end)));
        settle();
    }
    play(2.0, -70);
    ASSERT_EQ(seen->phrases.size(), 1) << traces().join('\n').toStdString();
    const double heard = traceTime(QStringLiteral("phrase “hey ixo”"));
    ASSERT_GT(heard, clip->speechStart);
    // The pre-roll reaches back to the voice's start, not much further.
    EXPECT_GE(preRollSeconds(), heard - clip->speechStart - 0.05)
        << traces().join('\n').toStdString();
    EXPECT_LE(preRollSeconds(), heard - clip->speechStart + 0.6);
    // Everything after the phrase went to the conversation until the user paused.
    EXPECT_EQ(tracesMatching(QStringLiteral("handing the microphone")).size(), 1);
    EXPECT_EQ(seen->released, 1);
    std::lock_guard guard(seen->lock);
    EXPECT_GE(double(seen->fed.size()) / 48000.0, clip->speechEnd - heard);
}

TEST_F(WakeEngineTest, ABufferOfBadSamplesNeverSwitchesListeningOff) {
    if (!test::SpeechClips::available())
        GTEST_SKIP() << "needs flite and espeak-ng (scripts/setup)";
    test::SpeechClips clips(folder.path());
    const auto clip =
        clips.speak(QStringLiteral("flite"), QStringLiteral("slt"), QStringLiteral("Hey ickso."));
    ASSERT_TRUE(clip);
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // A tenth of a second of each (a second of the clipped one), as a broken driver or a
    // converter's overflow hands it over.
    const auto filled = [](std::function<float(int)> sample, double seconds) {
        std::vector<float> out(std::size_t(seconds * WakeEngine::sampleRate));
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = sample(int(i));
        return out;
    };
    const struct {
        const char* name;
        std::vector<float> bad;
    } cases[] = {
        {"no numbers", filled([](int) { return nan; }, 0.1)},
        {"a number now and then",
         filled([](int i) { return i % 3 ? nan : 0.3f * std::sin(0.1f * float(i)); }, 0.1)},
        {"infinities", filled([](int i) { return i % 2 ? inf : -inf; }, 0.1)},
        {"a tone clipped at full scale",
         filled([](int i) { return std::clamp(20.0f * std::sin(0.13f * float(i)), -1.0f, 1.0f); },
                1.0)},
        {"enormous samples", filled([](int i) { return 1e30f * std::sin(0.13f * float(i)); }, 0.1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen = std::make_shared<Seen>();
        make(true, {}, makeWakeNetRecognizer());
        engine->startOffline();
        const auto feedAll = [this](const std::vector<float>& samples) {
            for (std::size_t at = 0; at < samples.size(); at += 2048) {
                const auto end = std::min(samples.size(), at + 2048);
                engine->feed(std::vector<float>(samples.begin() + std::ptrdiff_t(at),
                                                samples.begin() + std::ptrdiff_t(end)));
                settle();
            }
        };
        play(1.0, -70);
        feedAll(c.bad);
        // Two seconds of clean audio before the voice: one of quiet, one the clip's own.
        play(1.0, -70);
        feedAll(clip->samples);
        play(2.0, -70);
        ASSERT_EQ(seen->phrases.size(), 1) << traces().join('\n').toStdString();
        // Heard in the phrase, not in the bad audio before it.
        const double voice =
            2.0 + double(c.bad.size()) / WakeEngine::sampleRate + clip->speechStart;
        EXPECT_GT(traceTime(QStringLiteral("phrase “hey ixo”")), voice);
        // Every level and floor the gate reported is a number.
        EXPECT_TRUE(tracesMatching(QStringLiteral("nan|inf")).isEmpty())
            << traces().join('\n').toStdString();
    }
}
