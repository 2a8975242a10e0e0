#include "voice/WakeNetRecognizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace ixo;

namespace {

constexpr int rate = 24000;
constexpr double toneHz = 1000;

int toneBand() {
    int best = 0;
    for (int b = 1; b < WakeFeatures::bands; ++b)
        if (std::abs(WakeFeatures::bandCentre(b) - toneHz) <
            std::abs(WakeFeatures::bandCentre(best) - toneHz))
            best = b;
    return best;
}

// A network that stands in for the trained one: it takes a 1 kHz tone that ended a moment
// ago for the phrase. The tone's band counts for it over the window's middle and against it
// over the last 100 ms, so it answers once the tone is over, and keeps answering while the
// tone is in view.
std::shared_ptr<const WakeNetwork> toneNetwork() {
    WakeNetwork n;
    // Silence (range below the loudest) is 0 after the offset.
    n.mean.assign(WakeNetwork::inputs, -WakeNetwork::range);
    n.scale.assign(WakeNetwork::inputs, 1.0f);
    WakeNetwork::Layer layer{
        WakeNetwork::inputs, 1, std::vector<float>(WakeNetwork::inputs, 0.0f), {-10.0f}};
    const int steps = WakeNetwork::frames / WakeNetwork::pool;
    for (int s = 0; s < steps; ++s) {
        const std::size_t at = std::size_t(s * WakeFeatures::bands + toneBand());
        if (s >= steps - 30 && s < steps - 5) layer.weights[at] = 1.0f / 25;
        if (s >= steps - 4) layer.weights[at] = -1.0f;
    }
    n.layers.push_back(layer);
    return std::make_shared<const WakeNetwork>(n);
}

struct Tone {
    double start; // seconds
    double length;
};

std::vector<float> audio(const std::vector<Tone>& tones, double seconds) {
    std::vector<float> out(std::size_t(seconds * rate), 0.0f);
    for (const Tone& t : tones)
        for (std::size_t i = std::size_t(t.start * rate);
             i < std::size_t((t.start + t.length) * rate) && i < out.size(); ++i)
            out[i] = float(0.3 * std::sin(2 * std::numbers::pi * toneHz * double(i) / rate));
    return out;
}

struct Heard {
    RecognitionResult result;
    double fedSeconds; // audio given when it came
};

std::vector<Heard> run(const std::vector<float>& samples, WakeNetOptions options,
                       bool endAudio = true) {
    const auto recognizer = makeWakeNetRecognizer(toneNetwork(), options);
    std::vector<Heard> heard;
    double fed = 0;
    auto request = recognizer->start({}, [&](const RecognitionResult& r) {
        heard.push_back({r, fed});
    });
    for (std::size_t at = 0; at < samples.size(); at += 1024) {
        const int n = int(std::min<std::size_t>(1024, samples.size() - at));
        fed = double(at + std::size_t(n)) / rate;
        request->append(samples.data() + at, n);
    }
    if (endAudio) request->endAudio();
    return heard;
}

} // namespace

TEST(WakeNetRecognizerTest, APhraseWakesOnceSoonAfterItEndsAndIsPlacedWhereItWasSaid) {
    const std::vector<Heard> heard = run(audio({{1.0, 0.6}}, 4.0), {0.5, 1.5});
    ASSERT_EQ(heard.size(), 1u);
    const RecognitionResult& r = heard[0].result;
    EXPECT_TRUE(r.final);
    ASSERT_EQ(r.transcriptions.size(), 1);
    EXPECT_EQ(r.transcriptions[0].text, QStringLiteral("hey ixo"));
    ASSERT_EQ(r.transcriptions[0].segments.size(), 1);
    const RecognizedSegment& s = r.transcriptions[0].segments[0];
    EXPECT_NEAR(s.timestamp, 1.0, 0.06);
    EXPECT_NEAR(s.timestamp + s.duration, 1.6, 0.06);
    // Reported within 300 ms of the end (plus the one buffer it came in).
    EXPECT_GT(heard[0].fedSeconds, 1.6);
    EXPECT_LT(heard[0].fedSeconds, 1.6 + 0.3 + 1024.0 / rate);
}

TEST(WakeNetRecognizerTest, ASecondHitWaitsForTheRefractoryTime) {
    struct Case {
        double gap;        // seconds between the two tones
        double refractory; // seconds
        std::size_t hits;
    };
    const Case cases[] = {
        {0.6, 1.5, 1},  // the same utterance: one wake
        {0.6, 1.25, 1}, // ... even when its second part is still in view as the time ends
        {0.6, 0.0, 2},  // without a refractory time the probability's dip re-arms it
        {2.5, 1.5, 2},  // a second utterance later wakes again
    };
    for (const Case& c : cases) {
        const double second = 1.0 + 0.6 + c.gap;
        const auto heard =
            run(audio({{1.0, 0.6}, {second, 0.6}}, second + 2.5), {0.5, c.refractory});
        EXPECT_EQ(heard.size(), c.hits) << "gap " << c.gap << " refractory " << c.refractory;
        if (heard.size() == 2) {
            const auto& s = heard[1].result.transcriptions[0].segments[0];
            EXPECT_NEAR(s.timestamp, second, 0.06);
        }
    }
}

TEST(WakeNetRecognizerTest, APhraseThatEndsTheAudioIsFoundWhenTheAudioEnds) {
    EXPECT_TRUE(run(audio({{1.0, 0.6}}, 1.62), {0.5, 1.5}, false).empty());
    const auto heard = run(audio({{1.0, 0.6}}, 1.62), {0.5, 1.5}, true);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NEAR(heard[0].result.transcriptions[0].segments[0].timestamp, 1.0, 0.06);
}

TEST(WakeNetRecognizerTest, RefusesThresholdsThatAreNoProbability) {
    for (const double t : {0.0, 1.0, -0.5, std::nan("")})
        EXPECT_FALSE(makeWakeNetRecognizer(toneNetwork(), {t, 1.0})) << t;
    EXPECT_FALSE(makeWakeNetRecognizer(nullptr, {}));
}
