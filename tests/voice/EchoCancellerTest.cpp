// The echo canceller over the real processing library: it removes a played signal from
// the capture and keeps the near-end voice.
#include "voice/EchoCanceller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ixo;

namespace {

double energy(const std::vector<float>& s, std::size_t from) {
    double e = 0;
    for (std::size_t i = from; i < s.size(); ++i)
        e += double(s[i]) * s[i];
    return e;
}

// A warbling tone, closer to speech than a steady sine.
float farEnd(std::size_t i) {
    const double t = double(i) / EchoCanceller::sampleRate;
    return float(0.3 * std::sin(2 * M_PI * 440 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)));
}

} // namespace

TEST(EchoCancellerTest, RemovesThePlayedSignalFromTheCapture) {
    QString error;
    auto canceller = EchoCanceller::create(0.02, &error);
    ASSERT_TRUE(canceller) << error.toStdString();

    // Five seconds: the capture hears the output 20 ms late at half strength. Buffers of
    // 10 ms and 7 ms on the two sides, so framing is exercised too.
    const std::size_t total = 5 * EchoCanceller::sampleRate;
    const std::size_t lag = EchoCanceller::sampleRate / 50;
    std::vector<float> played(total), heard(total), out;
    for (std::size_t i = 0; i < total; ++i)
        played[i] = farEnd(i);
    for (std::size_t i = lag; i < total; ++i)
        heard[i] = 0.5f * played[i - lag];
    for (std::size_t at = 0; at < total; at += 240) {
        canceller->playout(played.data() + at, 240);
        for (std::size_t c = at; c < at + 240; c += 168)
            canceller->capture(heard.data() + c, int(std::min<std::size_t>(168, at + 240 - c)),
                               out);
    }
    ASSERT_GE(out.size(), total - 240);
    const std::size_t settled = 3 * EchoCanceller::sampleRate;
    // The echo is down by more than 20 dB once the filter has settled.
    EXPECT_LT(energy(out, settled), energy(heard, settled) / 100.0);
}

TEST(EchoCancellerTest, PassesNearEndSpeechWhenNothingPlays) {
    auto canceller = EchoCanceller::create(0.02);
    ASSERT_TRUE(canceller);
    std::vector<float> voice(EchoCanceller::sampleRate), out;
    for (std::size_t i = 0; i < voice.size(); ++i)
        voice[i] = farEnd(i);
    // Fewer than 240 samples wait for their frame.
    canceller->capture(voice.data(), 100, out);
    EXPECT_TRUE(out.empty());
    canceller->capture(voice.data() + 100, int(voice.size()) - 100, out);
    EXPECT_EQ(out.size(), voice.size());
    EXPECT_GT(energy(out, voice.size() / 2), energy(voice, voice.size() / 2) / 10.0);
}
