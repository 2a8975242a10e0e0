// The real engine on a real (private) PulseAudio server: tests/support/with-pulseaudio
// starts one with a null sink "ixo_test", whose monitor is the default source. A chime is
// played into the sink and the engine records it back from the monitor. Pacing is real
// audio time here, so it is measured against the real clock.
#include "base/AppPaths.h"
#include "base/Reporter.h"
#include "base/Worker.h"
#include "platform/PulseAudioBackend.h"
#include "voice/AudioIO.h"
#include "voice/ChimePlayer.h"
#include "voice/ChimeSynth.h"
#include "voice/WakeMicrophone.h"

#include "support/EventLoop.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

using namespace ixo;

namespace {

class AudioEngineOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("IXO_PULSEAUDIO_SANDBOX"))
            GTEST_SKIP() << "needs the private sound server of tests/support/with-pulseaudio";
        ASSERT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        Reporter::setTesting(true);
    }

    test::LogFolder folder;
    std::shared_ptr<PulseAudioBackend> backend = std::make_shared<PulseAudioBackend>();
    std::shared_ptr<AudioDevices> devices = std::make_shared<AudioDevices>(
        backend, std::make_shared<Worker>(QStringLiteral("ixo.audio.control")));
};

using Steady = std::chrono::steady_clock;

// The callbacks run on the engine's threads; each one nudges the main loop so the waits
// below look at their condition again.
void wake() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
}

struct Recording {
    std::mutex lock;
    std::vector<Steady::time_point> arrivals;
    std::vector<qsizetype> sizes;
    std::vector<float> levels;
    std::vector<float> outputLevels;
};

} // namespace

TEST_F(AudioEngineOnPrivateBus, RecordsAPlayedChimeIn960ByteChunksAtThe20msPace) {
    auto recording = std::make_shared<Recording>();
    auto audio = std::make_unique<AudioIO>(devices);
    audio->onMicChunk = [recording](const QByteArray& chunk) {
        std::lock_guard guard(recording->lock);
        recording->arrivals.push_back(Steady::now());
        recording->sizes.push_back(chunk.size());
        wake();
    };
    audio->onMicLevel = [recording](float level) {
        std::lock_guard guard(recording->lock);
        recording->levels.push_back(level);
        wake();
    };
    audio->onOutputLevel = [recording](float level) {
        std::lock_guard guard(recording->lock);
        recording->outputLevels.push_back(level);
    };

    bool started = false;
    std::optional<AudioError> error;
    audio->startAsync(true, [&](std::optional<AudioError> e) {
        started = true;
        error = std::move(e);
    });
    ASSERT_TRUE(test::waitUntil([&] { return started; }, 10000));
    ASSERT_FALSE(error) << error->message.toStdString();
    EXPECT_TRUE(audio->isCapturing());
    EXPECT_TRUE(audio->echoCancelled());

    // Some quiet first, then the chime (its own stream, so echo cancellation does not
    // know it as the engine's output and leaves it in).
    auto count = [&] {
        std::lock_guard guard(recording->lock);
        return recording->arrivals.size();
    };
    ASSERT_TRUE(test::waitUntil([&] { return count() >= 25; }, 5000));
    auto chime = ChimeSound::fromWav(ChimeSynth::wav(Chime::glass));
    ASSERT_TRUE(chime);
    chime->volume = 1.0;
    chime->play(*backend);
    auto loudest = [&] {
        std::lock_guard guard(recording->lock);
        return recording->levels.empty()
                   ? 0.0f
                   : *std::max_element(recording->levels.begin(), recording->levels.end());
    };
    EXPECT_TRUE(test::waitUntil([&] { return loudest() > 0.3f; }, 5000))
        << "loudest level " << loudest();
    // Until at least 2 s of chunks have come.
    ASSERT_TRUE(test::waitUntil([&] { return count() >= 100; }, 10000));
    chime->stop();

    bool stopped = false;
    [](AudioIO* a, bool* done) -> QCoro::Task<void> {
        co_await a->stop();
        *done = true;
    }(audio.get(), &stopped);
    ASSERT_TRUE(test::waitUntil([&] { return stopped; }, 10000));

    std::lock_guard guard(recording->lock);
    for (qsizetype size : recording->sizes)
        ASSERT_EQ(size, 960);
    // The pace over the whole run: one chunk per 20 ms of audio. The first chunks may come
    // in a burst while the server fills its buffers, so the rate is taken from chunk 10 on.
    const auto& t = recording->arrivals;
    ASSERT_GE(t.size(), 100u);
    const double seconds = std::chrono::duration<double>(t.back() - t[10]).count();
    const double perChunk = seconds / double(t.size() - 1 - 10);
    // Arrival times carry the test machine's scheduling delay at both ends of the span, so the
    // bound is loose; a stream at the wrong rate is off by half or double.
    EXPECT_NEAR(perChunk, 0.020, 0.004) << t.size() << " chunks in " << seconds << " s";
    // No stall: the stream keeps flowing. The sound server hands captured audio over in
    // bursts of a few fragments, and a loaded test machine adds scheduling delay, so gaps of
    // about 0.1 s occur in healthy runs; a stalled stream stops for far longer.
    double longest = 0;
    for (std::size_t i = 11; i < t.size(); ++i)
        longest = std::max(longest, std::chrono::duration<double>(t[i] - t[i - 1]).count());
    EXPECT_LT(longest, 0.25);

    // Levels moved: quiet before the chime, loud during it.
    ASSERT_FALSE(recording->levels.empty());
    EXPECT_LT(*std::min_element(recording->levels.begin(), recording->levels.end()), 0.1f);
    EXPECT_GT(*std::max_element(recording->levels.begin(), recording->levels.end()), 0.3f);
    // The engine's own output runs too (silent: nothing was pushed).
    EXPECT_FALSE(recording->outputLevels.empty());

    const QString log = test::logText();
    EXPECT_TRUE(log.contains(QStringLiteral("Audio started (mic: true, echo cancellation: true)")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Microphone delivered "))) << log.toStdString();
}

TEST_F(AudioEngineOnPrivateBus, PlaysPushedReplyAudioAndSeesTheServersDevices) {
    auto audio = std::make_unique<AudioIO>(devices);
    std::mutex lock;
    float loudestOutput = 0;
    audio->onOutputLevel = [&](float level) {
        std::lock_guard guard(lock);
        loudestOutput = std::max(loudestOutput, level);
        wake();
    };
    bool started = false;
    audio->startAsync(false, [&](std::optional<AudioError> e) {
        started = true;
        EXPECT_FALSE(e);
    });
    ASSERT_TRUE(test::waitUntil([&] { return started; }, 10000));
    EXPECT_FALSE(audio->isCapturing());

    // Half a second of a loud tone through the pushed-reply path.
    QByteArray pcm;
    for (int i = 0; i < 12000; ++i) {
        const auto v = qint16(i % 2 ? -8000 : 8000);
        pcm.append(char(quint16(v) & 0xff));
        pcm.append(char(quint16(v) >> 8));
    }
    audio->play(pcm);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            std::lock_guard guard(lock);
            return loudestOutput > 0.7f;
        },
        5000));
    audio->stopAsync();
    EXPECT_TRUE(test::waitUntil([&] { return !audio->isRunning(); }, 5000));

    // The null sink has no microphone behind it: only its monitor, which is not an input.
    EXPECT_EQ(backend->defaultInputDevice(),
              std::optional<QString>(QStringLiteral("ixo_test.monitor")));
    EXPECT_TRUE(backend->inputDevices().isEmpty());
    EXPECT_FALSE(WakeMicrophone::listeningDevice(*backend, [] { return false; }));
}

TEST_F(AudioEngineOnPrivateBus, OpensACaptureAloneOnTheDeviceItNames) {
    // What the wake phrase opens: a recording from one named device and no output stream.
    std::mutex lock;
    float loudest = 0;
    int channels = 0;
    AudioBackend::StreamsRequest request;
    request.withOutput = false;
    request.inputDevice = QStringLiteral("ixo_test.monitor");
    request.render = [](float*, int) { ADD_FAILURE() << "no output was asked for"; };
    request.capture = [&](const float* samples, int frames, int n) {
        std::lock_guard guard(lock);
        channels = n;
        for (int i = 0; i < frames * n; ++i)
            loudest = std::max(loudest, std::abs(samples[i]));
        wake();
    };
    auto streams = backend->open(request);
    ASSERT_TRUE(streams);
    EXPECT_EQ(streams->inputFormat().sampleRate, 24000);
    EXPECT_EQ(streams->inputFormat().channels, 1);
    auto tone = std::make_shared<std::vector<std::int16_t>>(24000);
    for (std::size_t i = 0; i < tone->size(); ++i)
        (*tone)[i] = std::int16_t(i % 24 < 12 ? 16000 : -16000);
    auto sound = backend->playSound(tone, 24000, 1.0);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            std::lock_guard guard(lock);
            return loudest > 0.2f;
        },
        10000));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(channels, 1);
    }
    streams.reset();

    // A device that is not there.
    request.inputDevice = QStringLiteral("no_such_source");
    try {
        backend->open(request);
        ADD_FAILURE() << "opened a device that does not exist";
    } catch (const AudioDeviceError& error) {
        EXPECT_EQ(error.kind, AudioDeviceError::Kind::NoInput) << error.message.toStdString();
    }
}
