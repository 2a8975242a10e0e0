// The resampler against tones: the synthesiser's 22,050 Hz turned into the conversation's
// 24 kHz keeps the length in time, the pitch and the loudness.
#include "platform/Resampler.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace ixo;

namespace {

QByteArray sine(double frequency, int rate, int frames, double amplitude) {
    QByteArray pcm(frames * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(pcm.data());
    for (int i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate);
        qToLittleEndian<qint16>(qint16(std::lround(v * 32767)), out + 2 * i);
    }
    return pcm;
}

std::vector<double> samples(const QByteArray& pcm) {
    std::vector<double> values;
    const auto* in = reinterpret_cast<const uchar*>(pcm.constData());
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
        values.push_back(qFromLittleEndian<qint16>(in + i) / 32768.0);
    return values;
}

// Sign changes from negative to positive over the middle of the signal (the filter's start
// and end are left out), as cycles a second.
double frequencyOf(const std::vector<double>& v, int rate) {
    const std::size_t from = v.size() / 10, to = v.size() - v.size() / 10;
    std::size_t first = 0, last = 0;
    int rises = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (v[i - 1] < 0 && v[i] >= 0) {
            if (rises == 0) first = i;
            last = i;
            ++rises;
        }
    }
    if (rises < 2) return 0;
    return double(rises - 1) * rate / double(last - first);
}

double rmsOf(const std::vector<double>& v) {
    double sum = 0;
    const std::size_t from = v.size() / 10, to = v.size() - v.size() / 10;
    for (std::size_t i = from; i < to; ++i)
        sum += v[i] * v[i];
    return std::sqrt(sum / double(to - from));
}

// What is left of the middle of `v` once the best-fitting sine of `frequency` is taken away,
// relative to the signal: about 1e-4 for a band-limited converter, over 0.05 for one that
// drops or repeats samples.
double distortionOf(const std::vector<double>& v, double frequency, int rate) {
    const std::size_t from = v.size() / 10, to = v.size() - v.size() / 10;
    double ss = 0, sc = 0, cc = 0, vs = 0, vc = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double s = std::sin(2 * std::numbers::pi * frequency * double(i) / rate);
        const double c = std::cos(2 * std::numbers::pi * frequency * double(i) / rate);
        ss += s * s, sc += s * c, cc += c * c, vs += v[i] * s, vc += v[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (vs * cc - vc * sc) / det, b = (vc * ss - vs * sc) / det;
    double residual = 0, signal = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double fit = a * std::sin(2 * std::numbers::pi * frequency * double(i) / rate) +
                           b * std::cos(2 * std::numbers::pi * frequency * double(i) / rate);
        residual += (v[i] - fit) * (v[i] - fit);
        signal += v[i] * v[i];
    }
    return std::sqrt(residual / signal);
}

} // namespace

TEST(ResamplerTest, OneSecondOfToneKeepsItsLengthPitchAndLoudness) {
    for (const double frequency : {440.0, 3000.0, 9000.0}) {
        SCOPED_TRACE(frequency);
        const std::optional<QByteArray> out =
            Resampler::pcm16Mono(sine(frequency, 22050, 22050, 0.5), 22050, 24000);
        ASSERT_TRUE(out);
        const std::vector<double> v = samples(*out);
        EXPECT_NEAR(double(v.size()), 24000.0, 4.0);
        EXPECT_NEAR(frequencyOf(v, 24000), frequency, frequency * 0.002);
        EXPECT_NEAR(rmsOf(v), 0.5 / std::sqrt(2.0), 0.01);
        EXPECT_LT(distortionOf(v, frequency, 24000), 0.01);
    }
}

TEST(ResamplerTest, EdgeInputs) {
    // Equal rates give the same bytes, less a trailing odd byte.
    const QByteArray tone = sine(440, 24000, 100, 0.5);
    EXPECT_EQ(Resampler::pcm16Mono(tone + 'x', 24000, 24000), tone);
    EXPECT_EQ(Resampler::pcm16Mono(QByteArray(), 22050, 24000), QByteArray());
    EXPECT_FALSE(Resampler::pcm16Mono(tone, 0, 24000));
    EXPECT_FALSE(Resampler::pcm16Mono(tone, 22050, -1));
    // Full-scale input stays within the sample range rather than wrapping round.
    const std::optional<QByteArray> loud =
        Resampler::pcm16Mono(sine(5000, 22050, 22050, 1.0), 22050, 24000);
    ASSERT_TRUE(loud);
    EXPECT_NEAR(rmsOf(samples(*loud)), 1.0 / std::sqrt(2.0), 0.02);
}

TEST(ResamplerTest, AStreamCutIntoPiecesSoundsLikeTheWhole) {
    // The microphone's 24 kHz in pieces of uneven size, converted to 16 kHz: a converter that
    // started over with each piece would click at every cut.
    const int frames = 24000;
    std::vector<float> tone(frames);
    for (int i = 0; i < frames; ++i)
        tone[std::size_t(i)] = float(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * i / 24000));
    Resampler::Stream stream(24000, 16000);
    ASSERT_TRUE(stream.isValid());
    std::vector<double> out;
    const int pieces[] = {2048, 1, 777, 5000, 3};
    int offset = 0;
    for (int piece = 0; offset < frames; piece = (piece + 1) % 5) {
        const int n = std::min(pieces[piece], frames - offset);
        for (const float v : stream.process(tone.data() + offset, n))
            out.push_back(v);
        offset += n;
    }
    // All but the converter's short delay comes out.
    EXPECT_NEAR(double(out.size()), 16000.0, 200.0);
    EXPECT_NEAR(frequencyOf(out, 16000), 1000.0, 2.0);
    EXPECT_LT(distortionOf(out, 1000.0, 16000), 0.01);

    // Equal rates pass the samples through; bad rates make no converter.
    Resampler::Stream same(24000, 24000);
    EXPECT_EQ(same.process(tone.data(), 3), std::vector<float>(tone.begin(), tone.begin() + 3));
    Resampler::Stream bad(0, 16000);
    EXPECT_FALSE(bad.isValid());
    EXPECT_TRUE(bad.process(tone.data(), 100).empty());
}
