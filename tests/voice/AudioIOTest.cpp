// The conversation audio engine over a fake sound server, on virtual time: start and its
// fallbacks, the stall memory, recovery, the silence feeder, early reply audio, self-hearing
// and the meters.
#include "voice/AudioIO.h"
#include "base/AppPaths.h"
#include "base/Reporter.h"

#include "support/FakeAudioBackend.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/VirtualClock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace ixo;

namespace {

std::vector<float> constant(int frames, float value) {
    return std::vector<float>(std::size_t(frames), value);
}

// Alternating +-value: a "tone" whose root mean square is exactly `value`.
std::vector<float> tone(int frames, float value) {
    std::vector<float> s(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        s[i] = i % 2 ? -value : value;
    return s;
}

QByteArray pcmChunk(qint16 value, int samples = 480) {
    QByteArray out;
    for (int i = 0; i < samples; ++i) {
        out.append(char(quint16(value) & 0xff));
        out.append(char(quint16(value) >> 8));
    }
    return out;
}

struct Outcome {
    bool done = false;
    std::optional<AudioError> error;
};

class AudioIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        Reporter::setTesting(true);
    }

    std::unique_ptr<AudioIO> makeAudio() {
        auto audio = std::make_unique<AudioIO>(devices, AudioIO::Dispatch::Inline);
        audio->onMicChunk = [this](const QByteArray& chunk) { chunks.append(chunk); };
        return audio;
    }

    std::shared_ptr<Outcome> start(AudioIO& audio, bool capture) {
        auto outcome = std::make_shared<Outcome>();
        audio.startAsync(capture, [outcome](std::optional<AudioError> error) {
            outcome->done = true;
            outcome->error = std::move(error);
        });
        clock.runDue();
        return outcome;
    }

    // Starts with echo cancellation and lets the first buffer arrive.
    void startEchoCancelled(AudioIO& audio) {
        auto outcome = start(audio, true);
        ASSERT_FALSE(outcome->done);
        ASSERT_TRUE(backend->capture(constant(240, 0)));
        clock.runDue();
        ASSERT_TRUE(outcome->done);
        ASSERT_FALSE(outcome->error);
        ASSERT_TRUE(audio.echoCancelled());
    }

    // Starts on plain audio: echo cancellation gets 1.5 s of silence.
    void startPlain(AudioIO& audio) {
        auto outcome = start(audio, true);
        clock.advance(seconds(1.5));
        ASSERT_TRUE(outcome->done);
        ASSERT_FALSE(outcome->error);
        ASSERT_FALSE(audio.echoCancelled());
        ASSERT_TRUE(audio.isCapturing());
    }

    void stop(AudioIO& audio) {
        audio.stopAsync();
        clock.runDue();
    }

    // The log without its time stamps.
    QStringList logLines() {
        QStringList lines;
        for (const QString& line : test::logText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines.append(line.mid(13));
        return lines;
    }

    test::LogFolder folder;
    test::VirtualClock clock;
    std::shared_ptr<test::FakeAudioBackend> backend = std::make_shared<test::FakeAudioBackend>();
    std::shared_ptr<AudioDevices> devices = std::make_shared<AudioDevices>(backend);
    QList<QByteArray> chunks;
};

} // namespace

TEST_F(AudioIOTest, CapturesEchoCancelledChunksOf960BytesCarryingTheRemainder) {
    auto audio = makeAudio();
    startEchoCancelled(*audio);
    EXPECT_EQ(logLines(),
              QStringList{QStringLiteral("Audio started (mic: true, echo cancellation: true)")});
    chunks.clear();

    // The canceller works in 10 ms frames; 960 samples of capture come out as two chunks,
    // whatever the sizes of the buffers they arrive in.
    int delivered = 0;
    for (int frames : {700, 100, 160}) {
        ASSERT_TRUE(backend->capture(tone(frames, 0.1f)));
        delivered += frames;
    }
    ASSERT_EQ(delivered, 960);
    ASSERT_EQ(chunks.size(), 2);
    for (const QByteArray& chunk : chunks)
        EXPECT_EQ(chunk.size(), 960);

    stop(*audio);
    // 1200 frames went through: the 240 of the start and the 960 above.
    EXPECT_TRUE(logLines().contains(QStringLiteral("Microphone delivered 0.1s of audio")));
    EXPECT_FALSE(backend->hasOpenStreams());
}

TEST_F(AudioIOTest, PlainCaptureCutsAt700SamplesAndKeeps440Bytes) {
    auto audio = makeAudio();
    startPlain(*audio);
    chunks.clear();
    std::vector<float> ramp(960);
    for (int i = 0; i < 960; ++i)
        ramp[i] = float(i) / 1000.0f;
    ASSERT_TRUE(backend->capture({ramp.begin(), ramp.begin() + 700}));
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_EQ(chunks[0].size(), 960);
    // The 220 samples (440 bytes) held back open the next chunk.
    ASSERT_TRUE(backend->capture({ramp.begin() + 700, ramp.end()}));
    ASSERT_EQ(chunks.size(), 2);
    const auto first = qint16(quint8(chunks[1][0]) | quint8(chunks[1][1]) << 8);
    EXPECT_EQ(first, PCM16Chunker::toPCM16(ramp[480]));
}

TEST_F(AudioIOTest, WithoutTheMicrophoneSendsASilentChunkEvery20msUntilStopped) {
    auto audio = makeAudio();
    auto outcome = start(*audio, false);
    ASSERT_TRUE(outcome->done);
    ASSERT_FALSE(outcome->error);
    EXPECT_EQ(backend->events, QStringList{QStringLiteral("open output")});
    EXPECT_EQ(logLines(),
              QStringList{QStringLiteral("Audio started (mic: false, echo cancellation: false)")});
    ASSERT_EQ(chunks.size(), 1); // the first goes out at once

    clock.advance(std::chrono::milliseconds(19));
    EXPECT_EQ(chunks.size(), 1);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(chunks.size(), 2);
    clock.advance(std::chrono::milliseconds(980));
    EXPECT_EQ(chunks.size(), 51);
    for (const QByteArray& chunk : chunks)
        EXPECT_EQ(chunk, QByteArray(960, '\0'));

    stop(*audio);
    clock.advance(seconds(1));
    EXPECT_EQ(chunks.size(), 51);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(AudioIOTest, SilentEchoCancellationFallsBackToPlainAndIsRememberedFor600s) {
    {
        auto audio = makeAudio();
        startPlain(*audio);
        EXPECT_EQ(backend->events,
                  (QStringList{"open capture", "watch devices", "close", "open capture"}));
        EXPECT_EQ(logLines(),
                  (QStringList{
                      QStringLiteral(
                          "\u26A0\uFE0E Echo-cancelled audio failed (it started but delivered no "
                          "audio); using plain audio"),
                      QStringLiteral("Audio started (mic: true, echo cancellation: false)")}));
        stop(*audio);
    }

    // A conversation soon after goes straight to plain audio.
    backend->events.clear();
    clock.advance(seconds(599));
    {
        auto audio = makeAudio();
        auto outcome = start(*audio, true);
        ASSERT_TRUE(outcome->done);
        EXPECT_FALSE(audio->echoCancelled());
        EXPECT_EQ(backend->events, QStringList{"open capture"});
        EXPECT_TRUE(logLines().contains(
            QStringLiteral("Echo cancellation is still stuck; using plain audio")));
        stop(*audio);
    }

    // 600 s on, echo cancellation is tried again.
    clock.advance(seconds(1));
    {
        auto audio = makeAudio();
        startEchoCancelled(*audio);
        stop(*audio);
    }
}

TEST_F(AudioIOTest, AChangeOfDefaultDeviceLetsTheNextConversationTryEchoCancellationAgain) {
    {
        auto audio = makeAudio();
        startPlain(*audio);
        stop(*audio);
    }
    EXPECT_TRUE(backend->events.contains(QStringLiteral("watch devices")));
    backend->changeDefaultDevice();
    auto audio = makeAudio();
    startEchoCancelled(*audio);
}

TEST_F(AudioIOTest, StartFailuresFallBackOnceThenSurfaceTheError) {
    const AudioDeviceError refused(AudioDeviceError::Kind::Failed,
                                   QStringLiteral("Connection refused"));
    const struct {
        const char* name;
        bool capture;
        std::vector<test::FakeAudioBackend::Outcome> outcomes;
        std::optional<int> code; // of the error start ends with
        int opens;
        bool echoCancelled;
    } cases[] = {
        {"echo-cancelled streams refused, plain ones open",
         true,
         {{refused, {24000, 1}}},
         {},
         2,
         false},
        {"no microphone either way", true, {{{}, {0, 0}}, {{}, {0, 0}}}, 1, 2, false},
        {"no capture device",
         true,
         {{AudioDeviceError(AudioDeviceError::Kind::NoInput, "No such entity"), {}},
          {AudioDeviceError(AudioDeviceError::Kind::NoInput, "No such entity"), {}}},
         1,
         2,
         false},
        {"the server refuses both", true, {{refused, {}}, {refused, {}}}, 0, 2, false},
        {"output only is not retried", false, {{refused, {}}}, 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devices->forgetEchoStall();
        backend->events.clear();
        for (const auto& o : c.outcomes)
            backend->queueOutcome(o);
        auto audio = makeAudio();
        auto outcome = start(*audio, c.capture);
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(outcome->error.has_value(), c.code.has_value());
        if (outcome->error && c.code) {
            EXPECT_EQ(outcome->error->code, *c.code);
            const QString expected = *c.code == 1 ? QStringLiteral("No microphone available")
                                                  : QStringLiteral("Connection refused");
            EXPECT_EQ(outcome->error->message, expected);
        }
        EXPECT_EQ(backend->events.count(QStringLiteral("open capture")) +
                      backend->events.count(QStringLiteral("open output")),
                  c.opens);
        EXPECT_EQ(audio->echoCancelled(), c.echoCancelled);
        EXPECT_EQ(audio->isRunning(), !c.code.has_value());
        EXPECT_EQ(backend->hasOpenStreams(), !c.code.has_value());
        stop(*audio);
    }
}

TEST_F(AudioIOTest, RestartsThreeTimesIn20sThenGivesUp) {
    const struct {
        double every; // seconds between stops
        int stops;
        int restarts;
    } cases[] = {{4, 4, 3}, {7, 6, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "a stop every " << c.every << " s");
        devices->forgetEchoStall();
        auto audio = makeAudio();
        startPlain(*audio);
        backend->events.clear();
        const qsizetype logged = logLines().size();
        for (int i = 0; i < c.stops; ++i) {
            clock.advance(seconds(c.every));
            backend->stopStreams();
            clock.runDue();
        }
        EXPECT_EQ(backend->events.count(QStringLiteral("open capture")), c.restarts);
        const QStringList log = logLines().mid(logged);
        EXPECT_EQ(log.count(QStringLiteral(
                      "PulseAudio stopped the audio (devices changed); restarting it")),
                  c.restarts);
        EXPECT_EQ(
            log.count(QStringLiteral("Audio restarted (mic: true, echo cancellation: false)")),
            c.restarts);
        EXPECT_EQ(log.contains(QStringLiteral(
                      "\u26A0\uFE0E Audio keeps stopping; giving up on restarting it")),
                  c.restarts < c.stops);
        // Given up or not, the conversation still counts as running until it is stopped.
        EXPECT_TRUE(audio->isRunning());
        stop(*audio);
    }
}

TEST_F(AudioIOTest, EchoCancellationThatStallsEarlyIsRestartedOnceThenDropped) {
    auto audio = makeAudio();
    startEchoCancelled(*audio);

    // Stops 2 s after it was configured: one more try with echo cancellation.
    clock.advance(seconds(2));
    backend->stopStreams();
    clock.runDue();
    ASSERT_TRUE(backend->capture(constant(240, 0)));
    clock.runDue();
    EXPECT_TRUE(audio->echoCancelled());
    EXPECT_TRUE(logLines().contains(QStringLiteral("Audio restarted with echo cancellation")));

    // A second stall in the same conversation goes straight to plain audio and is remembered.
    clock.advance(seconds(1));
    backend->stopStreams();
    clock.runDue();
    EXPECT_FALSE(audio->echoCancelled());
    EXPECT_TRUE(audio->isCapturing());
    const QStringList log = logLines();
    EXPECT_TRUE(log.contains(
        QStringLiteral("Echo cancellation stopped after 2.0s; starting it once more")));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "\u26A0\uFE0E Echo cancellation stopped after 1.0s; restarting on plain audio")));
    EXPECT_EQ(log.last(), QStringLiteral("Audio restarted (mic: true, echo cancellation: false)"));
    stop(*audio);

    auto next = makeAudio();
    auto outcome = start(*next, true);
    EXPECT_TRUE(outcome->done);
    EXPECT_FALSE(next->echoCancelled());
}

TEST_F(AudioIOTest, EchoCancellationThatComesBackSilentFallsBackToPlain) {
    auto audio = makeAudio();
    startEchoCancelled(*audio);
    clock.advance(seconds(3));
    backend->stopStreams();
    clock.runDue();
    clock.advance(seconds(1.0));
    EXPECT_FALSE(audio->echoCancelled());
    const QStringList log = logLines();
    EXPECT_TRUE(log.contains(QStringLiteral("Echo cancellation came back without sound")));
    EXPECT_EQ(log.last(), QStringLiteral("Audio restarted (mic: true, echo cancellation: false)"));
}

TEST_F(AudioIOTest, ReplyAudioBeforeStartWaitsUpTo600ChunksAndPlaysInOrder) {
    auto audio = makeAudio();
    for (int i = 0; i < 700; ++i)
        audio->play(pcmChunk(qint16(i + 1)));
    auto outcome = start(*audio, false);
    ASSERT_TRUE(outcome->done);
    const auto out = backend->render(700 * 480);
    for (int i = 0; i < 600; ++i) {
        ASSERT_FLOAT_EQ(out[std::size_t(i) * 480], float(i + 1) / 32768.0f) << "chunk " << i;
        ASSERT_FLOAT_EQ(out[std::size_t(i) * 480 + 479], float(i + 1) / 32768.0f) << "chunk " << i;
    }
    EXPECT_EQ(out[600 * 480], 0.0f);
    stop(*audio);
}

TEST_F(AudioIOTest, StopBeforeStartDropsQueuedAudioAndLogsNothing) {
    auto audio = makeAudio();
    audio->play(pcmChunk(1000));
    stop(*audio);
    audio->play(pcmChunk(1000));
    EXPECT_TRUE(logLines().isEmpty());
    EXPECT_TRUE(backend->events.isEmpty());
    EXPECT_FALSE(audio->isRunning());
}

TEST_F(AudioIOTest, WithoutEchoCancellationTheMicrophoneIsSilencedWhileTheSpeakersAreLoud) {
    auto audio = makeAudio();
    std::vector<float> outputLevels;
    audio->onOutputLevel = [&](float level) { outputLevels.push_back(level); };
    startPlain(*audio);
    chunks.clear();

    audio->play(pcmChunk(8000, 1024)); // about -12 dBFS
    backend->render(1024);
    ASSERT_EQ(outputLevels.size(), 1u);
    EXPECT_NEAR(outputLevels[0], AudioIO::level(pcmChunk(8000, 1024)), 1e-5);

    ASSERT_TRUE(backend->capture(tone(480, 0.2f)));
    clock.advance(seconds(0.39));
    ASSERT_TRUE(backend->capture(tone(480, 0.2f)));
    clock.advance(seconds(0.02));
    ASSERT_TRUE(backend->capture(tone(480, 0.2f)));
    ASSERT_EQ(chunks.size(), 3);
    EXPECT_EQ(chunks[0], QByteArray(960, '\0'));
    EXPECT_EQ(chunks[1], QByteArray(960, '\0'));
    EXPECT_NE(chunks[2], QByteArray(960, '\0'));
}

TEST_F(AudioIOTest, WithEchoCancellationTheMicrophoneIsNeverSilencedForTheSpeakers) {
    auto audio = makeAudio();
    startEchoCancelled(*audio);
    chunks.clear();
    audio->play(pcmChunk(8000, 1024));
    backend->render(1024);
    // Whatever the canceller leaves of a loud voice is sent, not replaced by zeros.
    std::vector<float> voice(480 * 10);
    for (std::size_t i = 0; i < voice.size(); ++i)
        voice[i] = 0.5f * float(std::sin(2 * M_PI * 440.0 * double(i) / 24000.0));
    ASSERT_TRUE(backend->capture(voice));
    ASSERT_FALSE(chunks.isEmpty());
    EXPECT_NE(chunks.last(), QByteArray(960, '\0'));
}

TEST_F(AudioIOTest, ReportsMicrophoneLevelEvery50msAndTheReplyDelay) {
    auto audio = makeAudio();
    std::vector<float> levels;
    std::vector<double> replies;
    audio->onMicLevel = [&](float level) { levels.push_back(level); };
    audio->onReply = [&](ReplyMeter::Reply reply) { replies.push_back(reply.seconds); };
    startPlain(*audio);

    // 1200 frames make one report carrying the loudest buffer's level.
    ASSERT_TRUE(backend->capture(tone(600, 0.01f)));
    EXPECT_TRUE(levels.empty());
    ASSERT_TRUE(backend->capture(tone(600, 0.1f)));
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_NEAR(levels[0], 0.6f, 1e-5);

    // The user is loud at t, the reply starts playing 1.25 s later.
    clock.advance(seconds(1.25));
    audio->play(pcmChunk(8000));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_NEAR(replies[0], 1.25, 1e-6);
}

namespace {

struct LoudRemote : RemotePlayout {
    bool playout(std::int16_t* into, int frames) override {
        for (int i = 0; i < frames; ++i)
            into[i] = std::int16_t(i % 2 ? -8000 : 8000);
        return true;
    }
};

} // namespace

// The transport can change while the output plays: a source set then is heard at once, one
// cleared is silent at once, and the replaced one stays alive until the output closes, since
// the output's thread may be reading it at that very moment.
TEST_F(AudioIOTest, ARemoteSourceChangedWhilePlayingTakesEffectAndOutlivesTheOutput) {
    auto audio = makeAudio();
    startPlain(*audio);
    const auto loud = [&] {
        const auto out = backend->render(480);
        return std::count_if(out.begin(), out.end(), [](float x) { return std::abs(x) > 0.2f; });
    };
    EXPECT_EQ(loud(), 0);
    auto source = std::make_shared<LoudRemote>();
    std::weak_ptr<LoudRemote> watch = source;
    audio->setRemotePlayout(std::move(source));
    EXPECT_EQ(loud(), 480);
    audio->setRemotePlayout(nullptr);
    EXPECT_EQ(loud(), 0);
    EXPECT_FALSE(watch.expired());
    stop(*audio);
    EXPECT_TRUE(watch.expired());
}

TEST_F(AudioIOTest, MixesPulledWebRtcAudioAndCountsItsSpeech) {
    auto audio = makeAudio();
    audio->setRemotePlayout(std::make_shared<LoudRemote>());
    std::vector<double> replies;
    audio->onReply = [&](ReplyMeter::Reply reply) { replies.push_back(reply.seconds); };
    startPlain(*audio);
    ASSERT_TRUE(backend->capture(tone(480, 0.2f))); // the user speaks
    clock.advance(seconds(2));

    audio->play(pcmChunk(100, 4));
    const auto out = backend->render(24000);
    EXPECT_FLOAT_EQ(out[0], (100.0f + 8000.0f) / 32768.0f);
    EXPECT_FLOAT_EQ(out[5], -8000.0f / 32768.0f);
    // The pulled reply is measured when the microphone queue next runs.
    ASSERT_TRUE(backend->capture(tone(480, 0.0f)));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_NEAR(replies[0], 2.0, 1e-6);

    stop(*audio);
    // 24000 frames asked, at most 8192 pulled per render call.
    EXPECT_EQ(logLines().last(), QStringLiteral("WebRTC played 0.3s of audio, 0.3s of it speech"));
}
