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

TEST(WakeNetRecognizerTest, RefusesOptionsItCannotRunWith) {
    for (const double t : {0.0, 1.0, -0.5, std::nan("")})
        EXPECT_FALSE(makeWakeNetRecognizer(toneNetwork(), {t, 1.0})) << t;
    for (const int frames : {0, -1, 51}) {
        EXPECT_FALSE(makeWakeNetRecognizer(toneNetwork(), {0.5, 1.0, frames, 1})) << frames;
        EXPECT_FALSE(makeWakeNetRecognizer(toneNetwork(), {0.5, 1.0, 1, frames})) << frames;
    }
    EXPECT_TRUE(makeWakeNetRecognizer(toneNetwork(), {0.5, 1.0, 50, 50}));
    EXPECT_FALSE(makeWakeNetRecognizer(nullptr, {}));
}

// The decision over probabilities a frame (10 ms) apart, written one character a frame:
// '.' 0, '-' 0.4, '#' 0.9, '!' 1 and '?' no number; the threshold is 0.5.
TEST(WakeNetRecognizerTest, TheDecisionWakesOnceOnASustainedPeakAndNotOnASpike) {
    struct Case {
        const char* what;
        int smoothing;
        int sustain;
        double refractory; // seconds
        const char* frames;
        std::vector<int> hits; // frames that complete a hit
    };
    const Case cases[] = {
        {"a lone frame wakes a rule without sustain", 1, 1, 0.1, "...!.....", {3}},
        {"a lone frame is no peak held 3 frames", 1, 3, 0.1, "...!.....", {}},
        {"a lone frame is averaged away over 5", 5, 1, 0.1, "...!.....", {}},
        {"two frames are not three", 1, 3, 0.1, "...##.##..", {}},
        {"a held peak wakes on its third frame", 1, 3, 0.1, "...######....", {5}},
        {"the mean over 3 reaches it on the second", 3, 1, 0.1, "...######....", {4}},
        {"both: mean, then 2 in a row", 3, 2, 0.1, "...######....", {5}},
        {"a dip restarts the count", 1, 3, 0.1, "...##-###....", {8}},
        {"a peak longer than the refractory time wakes once", 1, 1, 0.05, "..##########..", {2}},
        {"a dip after the refractory time re-arms", 1, 1, 0.05, "..##.......##..", {2, 11}},
        {"a dip within it does not", 1, 1, 0.1, "..##.##########", {2}},
        {"a peak that ends the refractory time must fall first",
         1,
         2,
         0.03,
         "..#######-##..",
         {3, 11}},
        {"no number counts as nothing", 1, 2, 0.1, "..#?#.......", {}},
        {"the mean waits for its frames", 4, 1, 0.1, "!!!!!.......", {3}},
    };
    for (const Case& c : cases) {
        WakeNetOptions options{0.5, c.refractory, c.smoothing, c.sustain};
        ASSERT_TRUE(options.isValid()) << c.what;
        WakeDecision decision(options);
        std::vector<int> hits;
        for (int i = 0; c.frames[i]; ++i) {
            const char f = c.frames[i];
            const float p = f == '!'   ? 1.0f
                            : f == '#' ? 0.9f
                            : f == '-' ? 0.4f
                            : f == '?' ? std::nanf("")
                                       : 0.0f;
            if (decision.take(p)) hits.push_back(i);
        }
        EXPECT_EQ(hits, c.hits) << c.what;
    }
    // The shipped rule: 60 ms of certainty amid other speech wakes nothing, 300 ms wakes once.
    for (const auto& [frames, hits] : {std::pair{6, 0}, std::pair{30, 1}}) {
        WakeDecision decision{WakeNetOptions()};
        int woke = 0;
        for (int i = 0; i < 100; ++i)
            woke += decision.take(i >= 40 && i < 40 + frames ? 1.0f : 0.1f);
        EXPECT_EQ(woke, hits) << frames << " frames";
    }
}

// A peak on the stand-in network held shorter than the rule asks wakes nothing; held long
// enough it wakes once, as late as the rule asks.
TEST(WakeNetRecognizerTest, TheRecogniserRunsTheDecision) {
    const auto spike = run(audio({{1.0, 0.6}}, 4.0), {0.5, 1.5, 1, 50});
    EXPECT_TRUE(spike.empty());
    const auto held = run(audio({{1.0, 0.6}}, 4.0), {0.5, 1.5, 3, 3});
    ASSERT_EQ(held.size(), 1u);
    EXPECT_NEAR(held[0].result.transcriptions[0].segments[0].timestamp, 1.0, 0.06);
}
