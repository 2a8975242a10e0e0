#include "voice/WakeFeatures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace ixo;

namespace {

std::vector<float> tone(double hz, double amplitude, int rate, double seconds) {
    std::vector<float> out(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return out;
}

int loudestBand(const WakeFeatures::Frame& frame) {
    return int(std::max_element(frame.begin(), frame.end()) - frame.begin());
}

int nearestBand(double hz) {
    int best = 0;
    for (int b = 1; b < WakeFeatures::bands; ++b)
        if (std::abs(WakeFeatures::bandCentre(b) - hz) <
            std::abs(WakeFeatures::bandCentre(best) - hz))
            best = b;
    return best;
}

std::vector<WakeFeatures::Frame> frames16k(const std::vector<float>& samples) {
    WakeFeatures features;
    std::vector<WakeFeatures::Frame> out;
    features.append16k(samples.data(), int(samples.size()), out);
    return out;
}

} // namespace

TEST(WakeFeaturesTest, ATonesEnergyLandsInTheBandAroundItsPitch) {
    for (const double hz : {150.0, 440.0, 1000.0, 2500.0, 6000.0}) {
        const auto frames = frames16k(tone(hz, 0.3, WakeFeatures::rate, 0.2));
        ASSERT_GE(frames.size(), 10u);
        EXPECT_EQ(loudestBand(frames[5]), nearestBand(hz)) << hz << " Hz";
    }
}

TEST(WakeFeaturesTest, SilenceSitsOnTheFloorAndLoudnessIsALogarithm) {
    const auto quiet = frames16k(std::vector<float>(4000, 0.0f));
    ASSERT_EQ(quiet.size(), std::size_t((4000 - WakeFeatures::window) / WakeFeatures::hop + 1));
    for (const auto& frame : quiet)
        for (const float v : frame)
            EXPECT_EQ(v, WakeFeatures::floor);
    // Twice the amplitude is four times the energy in every band the tone reaches.
    const auto soft = frames16k(tone(1000, 0.1, WakeFeatures::rate, 0.1));
    const auto loud = frames16k(tone(1000, 0.2, WakeFeatures::rate, 0.1));
    const int band = nearestBand(1000);
    EXPECT_NEAR(loud[3][std::size_t(band)] - soft[3][std::size_t(band)], std::log(4.0), 1e-3);
    EXPECT_GT(soft[3][std::size_t(band)], WakeFeatures::floor + 10);
}

TEST(WakeFeaturesTest, TheMicrophonesAudioInPiecesGivesTheFramesOfTheWhole) {
    // 24 kHz, as the wake engine hands it on: resampled, and the same however it is cut.
    const std::vector<float> audio = tone(1000, 0.3, 24000, 1.0);
    const auto whole = WakeFeatures::ofClip(audio);
    WakeFeatures features;
    std::vector<WakeFeatures::Frame> pieces;
    for (std::size_t at = 0; at < audio.size(); at += 1000)
        features.append(audio.data() + at, int(std::min<std::size_t>(1000, audio.size() - at)),
                        pieces);
    ASSERT_EQ(pieces.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i)
        for (int b = 0; b < WakeFeatures::bands; ++b)
            ASSERT_NEAR(pieces[i][std::size_t(b)], whole[i][std::size_t(b)], 1e-4) << i;
    // A second of audio is about a hundred frames, and the tone keeps its pitch.
    EXPECT_NEAR(double(whole.size()), 100.0, 4.0);
    EXPECT_EQ(loudestBand(whole[50]), nearestBand(1000));
}
