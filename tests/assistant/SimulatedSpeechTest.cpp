// Simulated speech: the WAVE reader's chunk walk, the feed through the microphone gate on
// virtual time with a fake synthesiser, and one run of the real synthesiser.
#include "assistant/SimulatedSpeech.h"
#include "base/AppPaths.h"
#include "base/Async.h"
#include "support/EventLoop.h"
#include "support/LogFile.h"
#include "support/LogFolder.h"
#include "support/Settle.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace ixo;
using ixo::test::VirtualClock;

namespace {

QByteArray le32(quint32 v) {
    QByteArray b(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(v, reinterpret_cast<uchar*>(b.data()));
    return b;
}

QByteArray le16(quint16 v) {
    QByteArray b(2, Qt::Uninitialized);
    qToLittleEndian<quint16>(v, reinterpret_cast<uchar*>(b.data()));
    return b;
}

QByteArray chunk(const QByteArray& id, const QByteArray& body, std::optional<quint32> size = {},
                 bool pad = true) {
    QByteArray c = id + le32(size.value_or(quint32(body.size()))) + body;
    if (pad && body.size() % 2) c += '\0';
    return c;
}

QByteArray fmt(quint16 tag, quint16 channels, quint32 rate, quint16 bits) {
    const quint16 align = quint16(channels * bits / 8);
    return chunk("fmt ", le16(tag) + le16(channels) + le32(rate) + le32(rate * align) +
                             le16(align) + le16(bits));
}

QByteArray riff(const QByteArray& chunks) {
    return "RIFF" + le32(quint32(chunks.size() + 4)) + "WAVE" + chunks;
}

const QByteArray samples = QByteArray("\x01\x02\x03\x04\x05\x06", 6);

} // namespace

TEST(SimulatedSpeechWavTest, ChunkWalk) {
    struct Case {
        const char* name;
        QByteArray file;
        std::optional<QByteArray> data;
        int rate = 0; // from "fmt "; 0 when none was read
    };
    const QByteArray fmt22k = fmt(1, 1, 22050, 16);
    const std::vector<Case> cases = {
        {"fmt then data", riff(fmt22k + chunk("data", samples)), samples, 22050},
        {"other chunks between fmt and data, one of odd size with its pad byte",
         riff(fmt22k + chunk("LIST", "abc") + chunk("fact", le32(3)) + chunk("data", samples)),
         samples, 22050},
        {"data at an odd offset when the pad byte is missing is not found",
         riff(fmt22k + chunk("LIST", "abc", {}, false) + chunk("data", samples)), std::nullopt, 0},
        {"a data size past the end gives the bytes up to the end",
         riff(fmt22k + chunk("data", samples, 100000)), samples, 22050},
        {"the largest data size", riff(fmt22k + chunk("data", samples, 0xffffffffu)), samples,
         22050},
        {"a chunk size past the end ends the walk",
         riff(fmt22k + chunk("junk", "xy", 0xfffffff0u) + chunk("data", samples)), std::nullopt, 0},
        {"an empty data chunk", riff(fmt22k + chunk("data", {})), QByteArray(), 22050},
        {"no data chunk", riff(fmt22k + chunk("LIST", "abcd")), std::nullopt, 0},
        {"data without fmt", riff(chunk("data", samples)), samples, 0},
        {"a header cut short", QByteArray("RIFF\x10\0\0\0WA", 10), std::nullopt, 0},
        {"a chunk header cut short", riff(fmt22k + "dat"), std::nullopt, 0},
        {"nothing", QByteArray(), std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SimulatedSpeech::Wav> wav = SimulatedSpeech::readWav(c.file);
        ASSERT_EQ(wav.has_value(), c.data.has_value());
        if (!wav) continue;
        EXPECT_EQ(wav->data, *c.data);
        EXPECT_EQ(wav->sampleRate, c.rate);
        if (c.rate) {
            EXPECT_EQ(wav->formatTag, 1);
            EXPECT_EQ(wav->channels, 1);
            EXPECT_EQ(wav->bitsPerSample, 16);
        }
    }
}

TEST(SimulatedSpeechWavTest, OnlySixteenBitMonoPcmBecomesConversationAudio) {
    const QByteArray pcm(4410 * 2, '\x10'); // 0.2 s at 22,050 Hz
    struct Case {
        const char* name;
        QByteArray file;
        std::optional<qsizetype> bytes;
    };
    const std::vector<Case> cases = {
        {"22,050 Hz is resampled to 24 kHz", riff(fmt(1, 1, 22050, 16) + chunk("data", pcm)),
         4800 * 2},
        {"24 kHz passes unchanged", riff(fmt(1, 1, 24000, 16) + chunk("data", pcm)), pcm.size()},
        {"stereo", riff(fmt(1, 2, 22050, 16) + chunk("data", pcm)), std::nullopt},
        {"8-bit", riff(fmt(1, 1, 22050, 8) + chunk("data", pcm)), std::nullopt},
        {"floating point", riff(fmt(3, 1, 22050, 32) + chunk("data", pcm)), std::nullopt},
        {"a rate of zero", riff(fmt(1, 1, 0, 16) + chunk("data", pcm)), std::nullopt},
        {"no fmt", riff(chunk("data", pcm)), std::nullopt},
        {"no data", riff(fmt(1, 1, 22050, 16)), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> audio = SimulatedSpeech::conversationAudio(c.file);
        ASSERT_EQ(audio.has_value(), c.bytes.has_value());
        if (audio) {
            EXPECT_NEAR(double(audio->size()), double(*c.bytes), 8.0);
        }
    }
}

namespace {

// `seconds` of 24 kHz audio: a loud tone for the first `loudSeconds`, silence after.
QByteArray speech(double seconds, double loudSeconds) {
    const int frames = int(std::lround(seconds * 24000));
    QByteArray pcm(frames * 2, '\0');
    auto* out = reinterpret_cast<uchar*>(pcm.data());
    for (int i = 0; i < frames && i < int(loudSeconds * 24000); ++i)
        qToLittleEndian<qint16>(qint16(16000 * std::sin(2 * std::numbers::pi * 300 * i / 24000)),
                                out + 2 * i);
    return pcm;
}

// A conversation as the feed sees it: a gate whose sends are recorded with their times.
struct Fixture {
    // The log of each feed goes to a folder of its own.
    test::LogFolder folder;
    VirtualClock clock;
    std::shared_ptr<MicGate> gate = std::make_shared<MicGate>();
    bool started = true;
    bool live = true;
    int synthesised = 0;
    int voices = 0;
    std::vector<qsizetype> sent;
    std::vector<double> sentAt;
    std::vector<bool> simulatingAtChunk;
    bool finished = false;
    double t0 = Clock::monotonicSeconds();

    Fixture() {
        EXPECT_TRUE(folder.isValid());
        AppPaths::overrideSupport(folder.path());
        gate->goLive();
        gate->setSend([this](const QByteArray& chunk) {
            sent.push_back(chunk.size());
            sentAt.push_back(Clock::monotonicSeconds() - t0);
        });
    }

    SimulatedSpeech::Feed hooks(std::optional<QByteArray> audio) {
        SimulatedSpeech::Feed f;
        f.sessionStarted = [this] { return started; };
        f.live = [this] {
            simulatingAtChunk.push_back(gate->isSimulating());
            return live;
        };
        f.gate = [this] { return gate; };
        f.voiceHeard = [this] { ++voices; };
        f.synthesize = [this, audio](QString) {
            ++synthesised;
            return test::answered(std::optional<QByteArray>(audio));
        };
        return f;
    }

    static QCoro::Task<void> run(SimulatedSpeech::Feed hooks, QString text, bool* done) {
        QCoro::Task<void> feeding = SimulatedSpeech::feed(std::move(hooks), std::move(text));
        co_await std::move(feeding);
        *done = true;
    }

    void start(std::optional<QByteArray> audio, const QString& text) {
        run(hooks(std::move(audio)), text, &finished);
        clock.runDue();
    }
};

} // namespace

TEST(SimulatedSpeechFeedTest, TwoAndAHalfSecondsGoOutAsFiftyChunksInRealTime) {
    Fixture f;
    f.start(speech(2.5, 1.0), QStringLiteral("open the calendar for me"));
    EXPECT_TRUE(f.gate->isSimulating());
    // The words to say stand for the user's: between the log's marks.
    EXPECT_TRUE(
        test::logText().contains(QStringLiteral("Simulating 2.5s of speech: ") +
                                 Log::userWords(QStringLiteral("open the calendar for me"))));

    // The real microphone is ignored while the simulation runs.
    f.gate->push(QByteArray(960, '\0'));
    for (int i = 0; i < 100 && !f.finished; ++i)
        f.clock.advance(seconds(0.05));
    ASSERT_TRUE(f.finished);

    ASSERT_EQ(f.sent.size(), 50u);
    for (std::size_t i = 0; i < f.sent.size(); ++i) {
        EXPECT_EQ(f.sent[i], 2400) << i;
        // Chunk i goes out at i × 50 ms: no drift over the whole text.
        EXPECT_NEAR(f.sentAt[i], 0.05 * double(i), 1e-6) << i;
    }
    EXPECT_NEAR(Clock::monotonicSeconds() - f.t0, 2.5, 1e-6);
    EXPECT_EQ(f.voices, 20); // the loud first second, as the real microphone would tell it
    EXPECT_FALSE(f.gate->isSimulating());
    EXPECT_TRUE(
        test::logText().contains(QStringLiteral("Speech simulation finished (audio ended)")));
    // The real microphone is heard again.
    f.gate->push(QByteArray(960, '\0'));
    EXPECT_EQ(f.sent.size(), 51u);
}

TEST(SimulatedSpeechFeedTest, TheLastChunkMayBeShorterAndLongTextsAreLoggedShort) {
    Fixture f;
    const QString text = QString(70, QLatin1Char('w')) + QStringLiteral("TAILWORD");
    f.start(speech(0.12, 0), text);
    f.clock.advance(seconds(1));
    ASSERT_TRUE(f.finished);
    EXPECT_EQ(f.sent, (std::vector<qsizetype>{2400, 2400, 960}));
    const QString log = test::logText();
    EXPECT_TRUE(
        log.contains(QStringLiteral("Simulating 0.1s of speech: ") +
                     Log::userWords(QString(60, QLatin1Char('w')) + QStringLiteral("\u2026"))));
    EXPECT_FALSE(log.contains(QStringLiteral("TAILWORD")));
}

TEST(SimulatedSpeechFeedTest, EmptyAudioPushesNothingAndLeavesSimulatingAtOnce) {
    Fixture f;
    f.start(QByteArray(), QStringLiteral("nothing to say here"));
    EXPECT_TRUE(f.finished);
    EXPECT_TRUE(f.sent.empty());
    EXPECT_FALSE(f.gate->isSimulating());
    const QString log = test::logText();
    EXPECT_TRUE(log.contains(QStringLiteral("Simulating 0.0s of speech: ") +
                             Log::userWords(QStringLiteral("nothing to say here"))));
}

TEST(SimulatedSpeechFeedTest, LosingTheLiveTransportStopsTheFeedBeforeTheNextChunk) {
    Fixture f;
    f.start(speech(2.5, 0), QStringLiteral("cut short"));
    f.clock.advance(seconds(0.49)); // chunks 0..9 are out
    EXPECT_EQ(f.sent.size(), 10u);
    f.live = false;
    f.clock.advance(seconds(0.01));
    EXPECT_TRUE(f.finished);
    EXPECT_EQ(f.sent.size(), 10u);
    EXPECT_FALSE(f.gate->isSimulating());
    for (bool on : f.simulatingAtChunk)
        EXPECT_TRUE(on);
}

TEST(SimulatedSpeechFeedTest, FailuresNeverSwitchTheGateToSimulating) {
    {
        SCOPED_TRACE("the synthesis fails");
        Fixture f;
        f.start(std::nullopt, QStringLiteral("x"));
        EXPECT_EQ(test::logText().count(QStringLiteral("Speech simulation failed")), 1);
        EXPECT_TRUE(f.finished);
        EXPECT_EQ(f.synthesised, 1);
        EXPECT_TRUE(f.simulatingAtChunk.empty());
        EXPECT_FALSE(f.gate->isSimulating());
        EXPECT_TRUE(f.sent.empty());
    }
    {
        SCOPED_TRACE("the session never starts");
        Fixture f;
        f.started = false;
        f.start(speech(1, 1), QStringLiteral("x"));
        f.clock.advance(seconds(7.9));
        EXPECT_FALSE(f.finished);
        f.clock.advance(seconds(0.2));
        EXPECT_TRUE(f.finished);
        EXPECT_EQ(f.synthesised, 0);
        EXPECT_TRUE(f.sent.empty());
        EXPECT_FALSE(f.gate->isSimulating());
        EXPECT_EQ(test::logText().count(QStringLiteral("Speech simulation failed")), 1);
    }
}

TEST(SimulatedSpeechFeedTest, WaitsForASessionThatStartsLate) {
    Fixture f;
    f.started = false;
    f.start(speech(0.1, 0), QStringLiteral("late session"));
    f.clock.advance(seconds(3));
    EXPECT_EQ(f.synthesised, 0);
    f.started = true;
    f.clock.advance(seconds(0.1));
    EXPECT_EQ(f.synthesised, 1);
    f.clock.advance(seconds(0.1));
    EXPECT_TRUE(f.finished);
    EXPECT_EQ(f.sent.size(), 2u);
}

namespace {

QStringList scratchFolders() {
    return QDir(QDir::tempPath())
        .entryList({QStringLiteral("ixo-sim-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

QCoro::Task<void> synthesizeInto(QString text, std::optional<std::optional<QByteArray>>* into) {
    QCoro::Task<std::optional<QByteArray>> speaking = SimulatedSpeech::synthesize(std::move(text));
    std::optional<QByteArray> audio = co_await std::move(speaking);
    *into = std::move(audio);
}

std::optional<QByteArray> synthesizeNow(const QString& text) {
    std::optional<std::optional<QByteArray>> result;
    synthesizeInto(text, &result);
    EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    return result.value_or(std::nullopt);
}

} // namespace

TEST(SimulatedSpeechSynthesisTest, TheRealSynthesiserSpeaksPlausibleConversationAudio) {
    if (!QFile::exists(QStringLiteral("/usr/bin/espeak-ng")))
        GTEST_SKIP() << "espeak-ng is not installed";
    const QStringList before = scratchFolders();

    const std::optional<QByteArray> audio = synthesizeNow(QStringLiteral("hello world"));
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->size() % 2, 0);
    const double duration = double(audio->size()) / double(SimulatedSpeech::bytesPerSecond);
    EXPECT_GE(duration, 0.5);
    EXPECT_LE(duration, 3.0);

    // A text that looks like an option is spoken, not obeyed (an obeyed "--version" writes
    // no file).
    const std::optional<QByteArray> dashed = synthesizeNow(QStringLiteral("--version"));
    ASSERT_TRUE(dashed);
    EXPECT_GT(dashed->size(), 0);

    EXPECT_EQ(scratchFolders(), before);
}
