#include "voice/WakeNetwork.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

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

using Kind = WakeNetwork::Layer::Kind;

struct Shape {
    Kind kind;
    int out;
    int kernel = 0;
    int stride = 0;
};

// Layers of the given shapes, chained from the prepared input, random weights from `seed`.
WakeNetwork randomNetwork(const std::vector<Shape>& shapes, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(-0.3f, 0.3f);
    WakeNetwork n;
    for (int i = 0; i < WakeNetwork::inputs; ++i) {
        n.mean.push_back(u(random));
        n.scale.push_back(1.0f + u(random));
    }
    int steps = WakeNetwork::steps, channels = WakeFeatures::bands;
    for (const Shape& s : shapes) {
        WakeNetwork::Layer layer;
        layer.kind = s.kind;
        layer.in = s.kind == Kind::Conv ? channels : steps * channels;
        layer.out = s.out;
        layer.kernel = s.kernel;
        layer.stride = s.stride;
        layer.weights.resize(std::size_t(layer.span()) * std::size_t(layer.out));
        // Spread so that each layer's outputs stay near one: the logistic output then moves.
        const float spread = 3.0f / std::sqrt(float(layer.span()));
        for (float& w : layer.weights)
            w = u(random) * spread;
        for (int o = 0; o < layer.out; ++o)
            layer.bias.push_back(u(random));
        steps = s.kind == Kind::Conv ? (steps - s.kernel) / s.stride + 1 : 1;
        channels = s.out;
        n.layers.push_back(std::move(layer));
    }
    return n;
}

// Two convolutions (60 steps -> 29 -> 14), then 28 -> 2 -> 1.
WakeNetwork smallConv() {
    return randomNetwork(
        {{Kind::Conv, 3, 4, 2}, {Kind::Conv, 2, 3, 2}, {Kind::Dense, 2}, {Kind::Dense, 1}}, 11);
}

// The same network worked out with plain indices: a convolution's output channel o at step t
// is its bias plus the sum over taps k and input channels c of w[o][k][c] * x[t * stride + k][c].
float reference(const WakeNetwork& n, const std::vector<float>& prepared) {
    std::vector<float> x(prepared.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = (prepared[i] - n.mean[i]) * n.scale[i];
    int steps = WakeNetwork::steps;
    for (std::size_t l = 0; l < n.layers.size(); ++l) {
        const WakeNetwork::Layer& layer = n.layers[l];
        std::vector<float> y;
        if (layer.kind == Kind::Conv) {
            const int given = (steps - layer.kernel) / layer.stride + 1;
            for (int t = 0; t < given; ++t)
                for (int o = 0; o < layer.out; ++o) {
                    double sum = layer.bias[std::size_t(o)];
                    for (int k = 0; k < layer.kernel; ++k)
                        for (int c = 0; c < layer.in; ++c)
                            sum += double(layer.weights[std::size_t(
                                       (o * layer.kernel + k) * layer.in + c)]) *
                                   x[std::size_t((t * layer.stride + k) * layer.in + c)];
                    y.push_back(float(sum));
                }
            steps = given;
        } else {
            for (int o = 0; o < layer.out; ++o) {
                double sum = layer.bias[std::size_t(o)];
                for (int i = 0; i < layer.in; ++i)
                    sum += double(layer.weights[std::size_t(o * layer.in + i)]) * x[std::size_t(i)];
                y.push_back(float(sum));
            }
            steps = 1;
        }
        if (l + 1 < n.layers.size())
            for (float& v : y)
                v = std::max(v, 0.0f);
        x = y;
    }
    return 1.0f / (1.0f + std::exp(-x[0]));
}

void setU32(QByteArray& bytes, qsizetype at, quint32 value) {
    qToLittleEndian(value, bytes.data() + at);
}

// Where the layers' headers start in small()'s and smallConv()'s files: after the magic, five
// counts and the inputs' scaling. Each layer's header is five counts.
constexpr qsizetype firstLayer = 8 + 20 + 2 * 4 * WakeNetwork::inputs;
constexpr qsizetype header = 20;
constexpr qsizetype secondLayer = firstLayer + header + 4 * (2 * WakeNetwork::inputs + 2);
constexpr qsizetype secondConv = firstLayer + header + 4 * (3 * 4 * 32 + 3);

} // namespace

TEST(WakeNetworkTest, AFileSavedLoadsBackToTheSameNetwork) {
    std::vector<WakeFeatures::Frame> window(WakeNetwork::frames);
    for (int f = 0; f < WakeNetwork::frames; ++f)
        for (int b = 0; b < WakeFeatures::bands; ++b)
            window[std::size_t(f)][std::size_t(b)] = float((f * 3 + b) % 11) - 8.0f;
    for (const WakeNetwork& n : {small(), smallConv()}) {
        QString why;
        const auto back = WakeNetwork::load(n.save(), &why);
        ASSERT_TRUE(back) << why.toStdString();
        ASSERT_EQ(back->layers.size(), n.layers.size());
        for (std::size_t l = 0; l < n.layers.size(); ++l) {
            EXPECT_EQ(back->layers[l].kind, n.layers[l].kind);
            EXPECT_EQ(back->layers[l].kernel, n.layers[l].kernel);
            EXPECT_EQ(back->layers[l].stride, n.layers[l].stride);
        }
        EXPECT_FLOAT_EQ(back->probability(window.data()), n.probability(window.data()));
    }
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
        {"layers that don't chain", [](QByteArray& b) { setU32(b, secondLayer + 4, 3); }},
        {"two outputs", [](QByteArray& b) { setU32(b, secondLayer + 8, 2); }},
        {"a huge layer", [](QByteArray& b) { setU32(b, firstLayer + 8, 0x7fffffff); }},
        {"a kind we don't know", [](QByteArray& b) { setU32(b, firstLayer, 2); }},
        {"a dense layer with a kernel", [](QByteArray& b) { setU32(b, firstLayer + 12, 1); }},
        {"a file of the older kind", [](QByteArray& b) { b[7] = '1'; }},
        {"NaN weight",
         [nan](QByteArray& b) { std::memcpy(b.data() + firstLayer + header + 40, &nan, 4); }},
        {"infinite scale",
         [](QByteArray& b) {
             const float inf = std::numeric_limits<float>::infinity();
             std::memcpy(b.data() + 8 + 20 + 4 * WakeNetwork::inputs, &inf, 4);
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

    // The file keeps which inputs its network reads.
    WakeNetwork n = small();
    n.input = kind;
    const auto back = WakeNetwork::load(n.save());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->input, kind);
    EXPECT_FLOAT_EQ(back->probability(window.data()), n.probability(window.data()));
    EXPECT_NE(n.probability(window.data()), small().probability(window.data()));
}

TEST(WakeNetworkTest, ADamagedConvolutionIsRefusedWithItsReason) {
    // In the file's bytes: the counts a damaged header could carry.
    struct Bytes {
        const char* what;
        qsizetype at;
        quint32 value;
    };
    const Bytes bytes[] = {
        {"no kernel", firstLayer + 12, 0},
        {"no stride", firstLayer + 16, 0},
        {"a kernel longer than the window", firstLayer + 12, 61},
        {"a huge kernel", firstLayer + 12, 0xffffffff},
        {"a huge stride", firstLayer + 16, 0x80000000},
        {"a huge channel count", firstLayer + 8, 0x7fffffff},
        {"channels that don't chain", secondConv + 4, 4},
        {"a convolution of an unknown kind", secondConv, 7},
    };
    const QByteArray good = smallConv().save();
    ASSERT_TRUE(WakeNetwork::load(good));
    for (const Bytes& c : bytes) {
        QByteArray damaged = good;
        setU32(damaged, c.at, c.value);
        QString why;
        EXPECT_FALSE(WakeNetwork::load(damaged, &why)) << c.what;
        EXPECT_FALSE(why.isEmpty()) << c.what;
    }

    // Whole networks whose weights fit their shapes, but whose shapes don't chain: the file's
    // sizes alone would not refuse them.
    const std::vector<Shape> good2{{Kind::Conv, 3, 4, 2}, {Kind::Conv, 2, 3, 2}, {Kind::Dense, 1}};
    ASSERT_TRUE(WakeNetwork::load(randomNetwork(good2, 3).save()));
    struct Shapes {
        const char* what;
        std::vector<Shape> shapes;
        std::function<void(WakeNetwork&)> change;
    };
    const auto resized = [](std::size_t l, int in) {
        return [l, in](WakeNetwork& n) {
            auto& layer = n.layers[l];
            layer.in = in;
            layer.weights.assign(std::size_t(layer.span()) * std::size_t(layer.out), 0.1f);
        };
    };
    const Shapes shapes[] = {
        {"a step left unread (60 steps, 5 every 2)", {{Kind::Conv, 3, 5, 2}, {Kind::Dense, 1}}, {}},
        {"a step left unread in the second convolution (29 steps, 4 every 2)",
         {{Kind::Conv, 3, 4, 2}, {Kind::Conv, 2, 4, 2}, {Kind::Dense, 1}},
         {}},
        {"a dense layer that takes one step of the convolution's 14", good2, resized(2, 2)},
        {"a dense layer that takes more than the convolution gives", good2, resized(2, 30)},
        {"a convolution that takes another count of channels", good2, resized(1, 2)},
        {"a first convolution over other bands", good2, resized(0, 16)},
        {"a last convolution of two channels", {{Kind::Conv, 3, 4, 2}, {Kind::Conv, 2, 29, 1}}, {}},
        {"a last convolution of two steps", {{Kind::Conv, 3, 4, 2}, {Kind::Conv, 1, 27, 2}}, {}},
    };
    for (const Shapes& c : shapes) {
        WakeNetwork n = randomNetwork(c.shapes, 5);
        if (c.change) c.change(n);
        QString why;
        EXPECT_FALSE(WakeNetwork::load(n.save(), &why)) << c.what;
        EXPECT_FALSE(why.isEmpty()) << c.what;
        EXPECT_FALSE(n.chains()) << c.what;
    }
}

TEST(WakeNetworkTest, AConvolutionGivesWhatPlainIndicesGive) {
    // Strides and kernels that move each step's reading by other amounts; a slice read at a
    // wrong offset or with a wrong stride gives another probability.
    const std::vector<Shape> networks[] = {
        {{Kind::Conv, 3, 4, 2}, {Kind::Conv, 2, 3, 2}, {Kind::Dense, 4}, {Kind::Dense, 1}},
        {{Kind::Conv, 2, 6, 3}, {Kind::Conv, 3, 19, 1}, {Kind::Dense, 1}},
        {{Kind::Conv, 5, 1, 1}, {Kind::Conv, 2, 2, 2}, {Kind::Dense, 1}},
        {{Kind::Conv, 4, 60, 1}, {Kind::Dense, 1}},
    };
    std::mt19937 random(99);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> prepared(WakeNetwork::inputs);
    unsigned seed = 1;
    for (const auto& shapes : networks) {
        const WakeNetwork n = randomNetwork(shapes, seed++);
        ASSERT_TRUE(n.chains());
        for (int trial = 0; trial < 3; ++trial) {
            for (float& v : prepared)
                v = u(random);
            const float want = reference(n, prepared);
            EXPECT_NEAR(n.probabilityOfInput(prepared.data()), want, 1e-5f * (1 + want))
                << "network " << seed - 1;
            // Far from either end, so a wrong reading moves it.
            EXPECT_GT(want, 1e-4f);
            EXPECT_LT(want, 1 - 1e-4f);
        }
    }
}

TEST(WakeNetworkTest, TheShippedNetworkLoads) {
    const auto network = WakeNetwork::shipped();
    ASSERT_TRUE(network);
    QString why;
    EXPECT_TRUE(network->chains(&why)) << why.toStdString();
}
