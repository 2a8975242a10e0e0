#include "voice/WakeNetwork.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace ixo;

namespace {

// inputs -> 2 -> 1, every weight a small known number.
WakeNetwork small() {
    WakeNetwork n;
    n.mean.assign(WakeNetwork::inputs, 0.5f);
    n.scale.assign(WakeNetwork::inputs, 2.0f);
    WakeNetwork::Layer first{WakeNetwork::inputs, 2, {}, {0.1f, -0.2f}};
    for (int i = 0; i < 2 * WakeNetwork::inputs; ++i)
        first.weights.push_back(float((i % 7) - 3) * 0.001f);
    n.layers.push_back(first);
    n.layers.push_back({2, 1, {0.5f, -0.25f}, {0.3f}});
    return n;
}

void setU32(QByteArray& bytes, qsizetype at, quint32 value) {
    qToLittleEndian(value, bytes.data() + at);
}

// Where the layers start in small()'s file: the magic, five counts, the inputs' scaling.
constexpr qsizetype header = 8 + 20;
constexpr qsizetype firstLayer = header + 2 * 4 * WakeNetwork::inputs;
constexpr qsizetype secondLayer = firstLayer + 8 + 4 * (2 * WakeNetwork::inputs + 2);

} // namespace

TEST(WakeNetworkTest, AFileSavedLoadsBackToTheSameNetwork) {
    const WakeNetwork n = small();
    QString why;
    const auto back = WakeNetwork::load(n.save(), &why);
    ASSERT_TRUE(back) << why.toStdString();
    std::vector<WakeFeatures::Frame> window(WakeNetwork::frames);
    for (int f = 0; f < WakeNetwork::frames; ++f)
        for (int b = 0; b < WakeFeatures::bands; ++b)
            window[std::size_t(f)][std::size_t(b)] = float((f * 3 + b) % 11) - 8.0f;
    EXPECT_FLOAT_EQ(back->probability(window.data()), n.probability(window.data()));
    // The logistic output of the last layer over ReLU: a window of zeros, worked by hand.
    WakeNetwork flat = small();
    std::fill(flat.layers[0].weights.begin(), flat.layers[0].weights.end(), 0.0f);
    const std::vector<WakeFeatures::Frame> level(WakeNetwork::frames);
    const float z = 0.5f * 0.1f - 0.25f * 0.0f + 0.3f; // relu(0.1), relu(-0.2)
    EXPECT_NEAR(flat.probability(level.data()), 1 / (1 + std::exp(-z)), 1e-6);
}

TEST(WakeNetworkTest, ADamagedFileIsRefusedWithItsReason) {
    const QByteArray good = small().save();
    struct Case {
        const char* what;
        std::function<void(QByteArray&)> damage;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"empty", [](QByteArray& b) { b.clear(); }},
        {"another file", [](QByteArray& b) { b[0] = 'J'; }},
        {"cut in the header", [](QByteArray& b) { b.truncate(14); }},
        {"cut in the last layer", [](QByteArray& b) { b.chop(4); }},
        {"bytes after the end", [](QByteArray& b) { b.append("x"); }},
        {"other bands", [](QByteArray& b) { setU32(b, 8, 40); }},
        {"another window", [](QByteArray& b) { setU32(b, 12, 100); }},
        {"inputs of an unknown kind", [](QByteArray& b) { setU32(b, 20, 7); }},
        {"no layers", [](QByteArray& b) { setU32(b, 24, 0); }},
        {"a billion layers", [](QByteArray& b) { setU32(b, 24, 1000000000); }},
        {"layers that don't chain", [](QByteArray& b) { setU32(b, secondLayer, 3); }},
        {"two outputs", [](QByteArray& b) { setU32(b, secondLayer + 4, 2); }},
        {"a huge layer", [](QByteArray& b) { setU32(b, firstLayer + 4, 0x7fffffff); }},
        {"NaN weight",
         [nan](QByteArray& b) { std::memcpy(b.data() + firstLayer + 8 + 40, &nan, 4); }},
        {"infinite scale",
         [](QByteArray& b) {
             const float inf = std::numeric_limits<float>::infinity();
             std::memcpy(b.data() + header + 4 * WakeNetwork::inputs, &inf, 4);
         }},
    };
    ASSERT_TRUE(WakeNetwork::load(good));
    for (const Case& c : cases) {
        QByteArray bytes = good;
        c.damage(bytes);
        QString why;
        EXPECT_FALSE(WakeNetwork::load(bytes, &why)) << c.what;
        EXPECT_FALSE(why.isEmpty()) << c.what;
    }
}

TEST(WakeNetworkTest, AFirstVersionFileLoadsWithLevelsForInputs) {
    WakeNetwork n = small();
    n.input = WakeNetwork::Input::AboveBandFloor;
    QByteArray bytes = n.save();
    // The first files had no input kind after the step size.
    bytes[7] = '1';
    bytes.remove(20, 4);
    QString why;
    const auto back = WakeNetwork::load(bytes, &why);
    ASSERT_TRUE(back) << why.toStdString();
    EXPECT_EQ(back->input, WakeNetwork::Input::Levels);
    EXPECT_EQ(back->layers.size(), 2u);
    const auto saved = WakeNetwork::load(n.save());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->input, WakeNetwork::Input::AboveBandFloor);
}

// A steady change of the channel (a band turned up or down for the whole window, as a
// telephone or a cheap microphone does) leaves the inputs above each band's floor as they were,
// and a band's floor is its quiet stretch, not the one quietest step.
TEST(WakeNetworkTest, InputsAboveTheBandFloorIgnoreASteadyChannel) {
    constexpr int bands = WakeFeatures::bands;
    std::vector<WakeFeatures::Frame> window(WakeNetwork::frames), filtered(WakeNetwork::frames);
    for (int f = 0; f < WakeNetwork::frames; ++f)
        for (int b = 0; b < bands; ++b) {
            // A quiet start, then a sound that moves across the bands.
            const float sound = f < 40 ? -9.0f : -6.0f + 3.0f * std::sin(0.2f * float(f + 3 * b));
            window[std::size_t(f)][std::size_t(b)] = sound;
            filtered[std::size_t(f)][std::size_t(b)] = sound + 2.5f * std::cos(0.7f * float(b));
        }
    std::vector<float> plain(WakeNetwork::inputs), through(WakeNetwork::inputs);
    const auto kind = WakeNetwork::Input::AboveBandFloor;
    WakeNetwork::prepare(window.data(), plain.data(), kind);
    WakeNetwork::prepare(filtered.data(), through.data(), kind);
    for (int i = 0; i < WakeNetwork::inputs; ++i)
        ASSERT_NEAR(plain[std::size_t(i)], through[std::size_t(i)], 1e-4) << "input " << i;
    // The quiet start reads as nothing above the floor; the sound stands above it.
    EXPECT_NEAR(plain[0], 0.0f, 1e-5);
    EXPECT_GT(*std::max_element(plain.begin(), plain.end()), 3.0f);
    // Levels alone keep the channel's colour.
    WakeNetwork::prepare(window.data(), plain.data());
    WakeNetwork::prepare(filtered.data(), through.data());
    EXPECT_GT(std::abs(plain[1] - through[1]), 0.5f);

    // One dropped-out step in a band does not become its floor.
    std::vector<WakeFeatures::Frame> dropped = window;
    dropped[80][5] = dropped[81][5] = -20.0f;
    std::vector<float> withDrop(WakeNetwork::inputs);
    WakeNetwork::prepare(window.data(), plain.data(), kind);
    WakeNetwork::prepare(dropped.data(), withDrop.data(), kind);
    EXPECT_LT(std::abs(withDrop[5] - plain[5]), 0.5f);
}

TEST(WakeNetworkTest, TheShippedNetworkLoads) {
    const auto network = WakeNetwork::shipped();
    ASSERT_TRUE(network);
    EXPECT_EQ(network->layers.front().in, WakeNetwork::inputs);
    EXPECT_EQ(network->layers.back().out, 1);
}
