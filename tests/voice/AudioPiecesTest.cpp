// The engine's small parts: PCM16 cutting, the sample ring, the level scale, the reply meter.
#include "voice/AudioLevel.h"
#include "voice/PCM16Chunker.h"
#include "voice/PlayerQueue.h"
#include "voice/ReplyMeter.h"
#include "voice/SampleRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ixo;

namespace {

qint16 sampleAt(const QByteArray& pcm, int index) {
    return qint16(quint8(pcm[2 * index]) | (quint8(pcm[2 * index + 1]) << 8));
}

QByteArray pcm16(const std::vector<qint16>& samples) {
    QByteArray out;
    for (qint16 s : samples) {
        out.append(char(quint16(s) & 0xff));
        out.append(char(quint16(s) >> 8));
    }
    return out;
}

} // namespace

TEST(PCM16ChunkerTest, ConvertsByClampingScalingAndTruncatingTowardZero) {
    const struct {
        float in;
        qint16 out;
    } cases[] = {{1.5f, 32767},   {-1.5f, -32767}, {0.5f, 16383}, {-0.5f, -16383}, {1.0f, 32767},
                 {-1.0f, -32767}, {0.0f, 0},       {0.00002f, 0}, {-0.00004f, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(PCM16Chunker::toPCM16(c.in), c.out);
    }
    // The same rule on the bytes a chunk carries, little-endian.
    PCM16Chunker chunker(6);
    const float in[] = {1.5f, -1.5f, 0.5f};
    const auto chunks = chunker.append(in, 3);
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_EQ(chunks[0], pcm16({32767, -32767, 16383}));
}

TEST(PCM16ChunkerTest, CutsWholeChunksAndCarriesTheRestToTheNextBuffer) {
    const struct {
        int chunkBytes;
        int frames;
        int chunks;
        int pending;
    } cases[] = {{960, 480, 1, 0},    {960, 700, 1, 440},   {960, 479, 0, 958},
                 {960, 1500, 3, 120}, {2400, 700, 0, 1400}, {2400, 2500, 2, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chunkBytes << " bytes, " << c.frames << " frames");
        PCM16Chunker chunker(c.chunkBytes);
        std::vector<float> in(std::size_t(c.frames));
        for (int i = 0; i < c.frames; ++i)
            in[i] = float(i % 1000) / 1000.0f;
        const auto chunks = chunker.append(in.data(), c.frames);
        ASSERT_EQ(chunks.size(), c.chunks);
        for (const auto& chunk : chunks)
            EXPECT_EQ(chunk.size(), c.chunkBytes);
        EXPECT_EQ(chunker.pending.size(), c.pending);
    }

    // 700 then 260 samples: the second chunk starts with the 220 samples held back.
    PCM16Chunker chunker;
    std::vector<float> ramp(960);
    for (int i = 0; i < 960; ++i)
        ramp[i] = float(i) / 1000.0f;
    ASSERT_EQ(chunker.append(ramp.data(), 700).size(), 1);
    const auto second = chunker.append(ramp.data() + 700, 260);
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(sampleAt(second[0], 0), PCM16Chunker::toPCM16(ramp[480]));
    EXPECT_EQ(sampleAt(second[0], 479), PCM16Chunker::toPCM16(ramp[959]));
    EXPECT_TRUE(chunker.pending.isEmpty());
}

TEST(PCM16ChunkerTest, TakesTheFirstChannelOfInterleavedAudioAndIgnoresAMissingBuffer) {
    PCM16Chunker chunker(4);
    const float stereo[] = {0.5f, -1.0f, -0.5f, 1.0f};
    const auto chunks = chunker.append(stereo, 2, 2);
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_EQ(chunks[0], pcm16({16383, -16383}));
    EXPECT_TRUE(chunker.append(nullptr, 100).isEmpty());
    EXPECT_TRUE(chunker.pending.isEmpty());
}

TEST(SampleRingTest, ReadsInOrderAcrossTheWrapAndOverwritesTheOldestWhenFull) {
    SampleRing ring(4);
    const float first[] = {1, 2, 3};
    ring.write(first, 3);
    float out[8] = {};
    EXPECT_EQ(ring.read(out, 2), 2);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    // Wraps: 3 is at the end of the storage, 4..6 continue at its start.
    const float second[] = {4, 5, 6};
    ring.write(second, 3);
    EXPECT_EQ(ring.available(), 4);
    // Full: the next sample pushes out the oldest (3).
    const float third[] = {7};
    ring.write(third, 1);
    EXPECT_EQ(ring.read(out, 8), 4);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{4, 5, 6, 7}));
    EXPECT_EQ(ring.available(), 0);

    // A stride takes the first channel of interleaved audio.
    const float stereo[] = {1, -1, 2, -2};
    ring.write(stereo, 2, 2);
    EXPECT_EQ(ring.read(out, 8), 2);
    EXPECT_EQ(out[1], 2);
}

TEST(PlayerQueueTest, PlaysBlocksInOrderAcrossRenderCallsAndPadsWithSilence) {
    PlayerQueue queue;
    auto block = [](std::initializer_list<float> values) {
        std::unique_ptr<float[]> b(new float[values.size()]);
        std::copy(values.begin(), values.end(), b.get());
        return b;
    };
    queue.schedule(block({1, 2, 3}), 3);
    queue.schedule(block({4, 5}), 2);
    float out[4];
    EXPECT_EQ(queue.render(out, 4), 4);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(queue.render(out, 4), 1);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{5, 0, 0, 0}));
    queue.schedule(block({6}), 1);
    queue.clear();
    EXPECT_EQ(queue.render(out, 2), 0);
    EXPECT_EQ(queue.queued(), 0);
}

TEST(AudioLevelTest, MapsDecibelsOntoTheOneScale) {
    auto tone = [](double rms, int n) {
        // A square wave: every sample is +-rms, so its root mean square is exactly rms.
        std::vector<float> s(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            s[i] = float(i % 2 ? -rms : rms);
        return s;
    };
    const struct {
        double rms;
        float level;
    } cases[] = {{0.01, 0.2f},
                 {0.001, 0.0f},
                 {std::pow(10.0, -60.0 / 20.0), 0.0f},
                 {1.0, 1.0f},
                 {std::pow(10.0, -35.0 / 20.0), 0.3f},
                 {0.0, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rms);
        const auto s = tone(c.rms, 480);
        EXPECT_NEAR(AudioLevel::of(s.data(), int(s.size())), c.level, 1e-5);
    }
    EXPECT_EQ(AudioLevel::of(nullptr, 10), 0.0f);
    EXPECT_EQ(AudioLevel::fromRms(2.0), 1.0f);
}

TEST(AudioLevelTest, ReadsPCM16BytesAndIgnoresAnOddLastByte) {
    EXPECT_EQ(AudioLevel::ofPCM16(QByteArray()), 0.0f);
    EXPECT_EQ(AudioLevel::ofPCM16(QByteArray(1, '\x7f')), 0.0f);
    EXPECT_EQ(AudioLevel::ofPCM16(QByteArray(960, '\0')), 0.0f);
    // +-328 of 32768 is an rms of 0.01: level 0.2, whatever odd byte trails.
    QByteArray quiet;
    for (int i = 0; i < 240; ++i)
        quiet += pcm16({328, -328});
    EXPECT_NEAR(AudioLevel::ofPCM16(quiet), 0.2f, 0.001);
    EXPECT_NEAR(AudioLevel::ofPCM16(quiet + QByteArray(1, '\x7f')), 0.2f, 0.001);
    // -60 dBFS: 33 of 32768.
    QByteArray faint;
    for (int i = 0; i < 240; ++i)
        faint += pcm16({33, -33});
    EXPECT_EQ(AudioLevel::ofPCM16(faint), 0.0f);
}

TEST(ReplyMeterTest, MeasuresOneReplyPerUserTurn) {
    // Each step: 'o' loud output or 'v' user voice at a time; the reply a step reports.
    struct Step {
        char kind;
        double at;
        std::optional<double> reply;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"reply after a pause, then nothing until the user speaks again",
         {{'o', 9.0, {}}, {'v', 10.0, {}}, {'o', 10.1, 0.1}, {'o', 10.3, {}}, {'o', 12.0, {}}}},
        {"output resumed after only 0.7 s: the voice waits for the next reply",
         {{'o', 9.5, {}}, {'v', 9.9, {}}, {'o', 10.2, {}}, {'o', 11.1, 1.2}}},
        {"voice within 0.3 s of loud output is the speakers, not the user",
         {{'o', 10.0, {}}, {'v', 10.2, {}}, {'o', 11.5, {}}}},
        {"a gap of 15 s or more is not reported",
         {{'v', 1.0, {}}, {'o', 16.0, {}}, {'v', 20.0, {}}, {'o', 21.0, 1.0}}},
        {"the first reply of a conversation", {{'v', 3.0, {}}, {'o', 3.5, 0.5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyMeter meter;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(testing::Message() << step.kind << " at " << step.at);
            if (step.kind == 'v') {
                meter.voice(step.at);
                continue;
            }
            const auto reply = meter.output(step.at);
            ASSERT_EQ(reply.has_value(), step.reply.has_value());
            if (reply) {
                EXPECT_NEAR(reply->seconds, *step.reply, 1e-9);
            }
        }
    }
}
