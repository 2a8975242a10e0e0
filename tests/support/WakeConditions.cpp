#include "support/WakeConditions.h"

#include "platform/Resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace ixo::test {

namespace {

constexpr int clipRate = 24000; // every clip's samples a second

double peakOf(const std::vector<float>& s) {
    float most = 0;
    for (const float v : s)
        most = std::max(most, std::abs(v));
    return most;
}

// One second-order section (the audio cookbook's), run in place.
struct Biquad {
    double b0, b1, b2, a1, a2;
    static Biquad pass(double hz, bool high) {
        const double w = 2 * std::numbers::pi * hz / clipRate;
        const double alpha = std::sin(w) * std::numbers::sqrt2 / 2; // Q of 1/sqrt(2)
        const double c = std::cos(w);
        const double a0 = 1 + alpha;
        const double g = high ? (1 + c) / 2 : (1 - c) / 2;
        return {g / a0, (high ? -(1 + c) : 1 - c) / a0, g / a0, -2 * c / a0, (1 - alpha) / a0};
    }
    void run(std::vector<float>& s) const {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (float& v : s) {
            const double x = v;
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            v = float(y);
        }
    }
};

} // namespace

std::vector<float> withTempo(const std::vector<float>& clip, double factor) {
    constexpr int window = 480; // 20 ms
    constexpr int synthesisHop = window / 2;
    constexpr int tolerance = 120; // 5 ms either way
    if (clip.size() < std::size_t(window) * 2 || factor <= 0) return clip;
    std::vector<float> hann(window);
    for (int i = 0; i < window; ++i)
        hann[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / window));
    const std::size_t length = std::size_t(double(clip.size()) * factor);
    std::vector<float> out(length + window, 0.0f);
    const auto last = std::ptrdiff_t(clip.size()) - window - 1;
    std::ptrdiff_t previous = 0;
    for (std::size_t k = 0;; ++k) {
        const std::size_t at = k * synthesisHop;
        if (at + window > out.size()) break;
        const auto nominal = std::ptrdiff_t(std::lround(double(at) / factor));
        if (nominal > last) break;
        std::ptrdiff_t chosen = nominal;
        if (k > 0) {
            // The window that best continues the one placed last.
            const std::ptrdiff_t natural = std::min(previous + synthesisHop, last);
            double best = -1e30;
            for (std::ptrdiff_t c = std::max<std::ptrdiff_t>(0, nominal - tolerance);
                 c <= std::min(last, nominal + tolerance); c += 2) {
                double dot = 0, energy = 1e-9;
                for (int i = 0; i < window; i += 2) {
                    const double a = clip[std::size_t(c + i)];
                    dot += a * clip[std::size_t(natural + i)];
                    energy += a * a;
                }
                const double score = dot / std::sqrt(energy);
                if (score > best) {
                    best = score;
                    chosen = c;
                }
            }
        }
        for (int i = 0; i < window; ++i)
            out[at + std::size_t(i)] += clip[std::size_t(chosen + i)] * hann[std::size_t(i)];
        previous = chosen;
    }
    out.resize(length);
    return out;
}

std::vector<float> withPitch(const std::vector<float>& clip, double semitones) {
    const double ratio = std::pow(2.0, semitones / 12.0);
    const std::vector<float> longer = withTempo(clip, ratio);
    // Heard as if recorded at `ratio` times the rate: higher and back to the first length.
    Resampler::Stream played(int(std::lround(clipRate * ratio)), clipRate);
    std::vector<float> out = played.process(longer.data(), int(longer.size()));
    const std::vector<float> flush(4096, 0.0f);
    const std::vector<float> tail = played.process(flush.data(), int(flush.size()));
    out.insert(out.end(), tail.begin(), tail.end());
    out.resize(clip.size(), 0.0f);
    return out;
}

std::vector<float> inRoom(const std::vector<float>& clip, double rt60, unsigned seed) {
    std::mt19937 random(seed);
    // The reverberation as sparse noise: one impulse of random sign and place in every 0.5 ms,
    // decaying by 60 dB over rt60 seconds. It sounds like dense noise and costs a twelfth.
    constexpr std::size_t spacing = clipRate / 2000;
    const std::size_t taps = std::size_t(rt60 * clipRate);
    std::vector<std::pair<std::size_t, float>> response{{0, 1.0f}};
    double tail = 0;
    for (std::size_t at = std::size_t(0.003 * clipRate); at + spacing <= taps; at += spacing) {
        const std::size_t k = at + random() % spacing;
        const double v =
            (random() % 2 ? 1.0 : -1.0) * std::exp(-6.9078 * double(k) / clipRate / rt60);
        response.emplace_back(k, float(v));
        tail += v * v;
    }
    // As much energy in the reverberation as in the direct sound.
    const float scale = float(1.0 / std::sqrt(std::max(tail, 1e-12)));
    for (std::size_t i = 1; i < response.size(); ++i)
        response[i].second *= scale;
    std::vector<float> out(clip.size(), 0.0f);
    for (const auto& [k, h] : response) {
        float* into = out.data() + k;
        const float* from = clip.data();
        const std::size_t n = clip.size() > k ? clip.size() - k : 0;
        for (std::size_t i = 0; i < n; ++i)
            into[i] += h * from[i];
    }
    const double before = speechLevel(clip), after = speechLevel(out);
    const float gain = after > 0 ? float(before / after) : 1.0f;
    for (float& v : out)
        v = std::clamp(v * gain, -1.0f, 1.0f);
    return out;
}

std::vector<float> throughTelephone(const std::vector<float>& clip) {
    return throughBand(clip, 300.0, 3400.0);
}

std::vector<float> throughBand(const std::vector<float>& clip, double low, double high) {
    std::vector<float> out = clip;
    for (int k = 0; k < 2; ++k) {
        Biquad::pass(low, true).run(out);
        Biquad::pass(high, false).run(out);
    }
    return out;
}

double speechLevel(const std::vector<float>& clip) {
    constexpr std::size_t step = 240;
    double sum = 0;
    std::size_t counted = 0;
    for (std::size_t at = 0; at + step <= clip.size(); at += step) {
        double energy = 0;
        for (std::size_t i = at; i < at + step; ++i)
            energy += double(clip[i]) * clip[i];
        if (energy / step > 0.01 * 0.01) {
            sum += energy;
            counted += step;
        }
    }
    return counted ? std::sqrt(sum / double(counted)) : 0.0;
}

std::vector<float> withNoise(const std::vector<float>& clip, const std::vector<float>& noise,
                             double snr, std::size_t offset) {
    if (noise.empty()) return clip;
    double sum = 0;
    for (const float v : noise)
        sum += double(v) * v;
    const double level = std::sqrt(sum / double(noise.size()));
    const double gain = level > 0 ? speechLevel(clip) / std::pow(10.0, snr / 20.0) / level : 0.0;
    std::vector<float> out(clip.size());
    for (std::size_t i = 0; i < clip.size(); ++i)
        out[i] =
            std::clamp(float(clip[i] + gain * noise[(offset + i) % noise.size()]), -1.0f, 1.0f);
    return out;
}

std::vector<float> babble(const std::vector<std::vector<float>>& utterances, int talkers,
                          double seconds, unsigned seed) {
    std::vector<float> out(std::size_t(seconds * clipRate), 0.0f);
    if (utterances.empty()) return out;
    std::mt19937 random(seed);
    for (int t = 0; t < talkers; ++t) {
        std::size_t at = random() % std::size_t(clipRate);
        while (at < out.size()) {
            const std::vector<float>& u = utterances[random() % utterances.size()];
            // Each talker at its own loudness, within 6 dB.
            const float gain = std::pow(10.0f, -float(random() % 600) / 2000.0f);
            for (std::size_t i = 0; i < u.size() && at + i < out.size(); ++i)
                out[at + i] += gain * u[i];
            at += u.size() + random() % std::size_t(clipRate / 2);
        }
    }
    return out;
}

std::vector<float> musicLike(double seconds, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<float> out(std::size_t(seconds * clipRate), 0.0f);
    const double beat = 0.5;
    // A minor pentatonic over two octaves from A3.
    const int steps[] = {0, 3, 5, 7, 10, 12, 15, 17, 19, 22};
    const auto note = [&](double start, double length, double hz, double level, int harmonics) {
        const std::size_t from = std::size_t(start * clipRate);
        const std::size_t count = std::size_t(length * clipRate);
        for (std::size_t i = 0; i < count && from + i < out.size(); ++i) {
            const double t = double(i) / clipRate;
            const double envelope = std::min(1.0, t / 0.01) * std::exp(-3.0 * t / length);
            double v = 0;
            for (int h = 1; h <= harmonics; ++h)
                v += std::sin(2 * std::numbers::pi * hz * h * t) / h;
            out[from + i] += float(level * envelope * v);
        }
    };
    for (double t = 0; t < seconds; t += 4 * beat) {
        // A chord for the bar: root, third and fifth of a step of the scale.
        const int root = steps[random() % 5];
        for (const int interval : {0, 3, 7})
            note(t, 4 * beat, 110.0 * std::pow(2.0, (root + interval) / 12.0), 0.05, 3);
    }
    for (double t = 0; t < seconds;) {
        const double length = beat * double(1 + random() % 2) / 2;
        if (random() % 5 != 0)
            note(t, length, 220.0 * std::pow(2.0, steps[random() % std::size(steps)] / 12.0), 0.12,
                 5);
        t += length;
    }
    std::normal_distribution<float> white(0.0f, 1.0f);
    for (double t = 0; t < seconds; t += beat) {
        // The kick: a falling sine; the hi-hat: a short burst of noise on the half beat.
        const std::size_t from = std::size_t(t * clipRate);
        for (std::size_t i = 0; i < std::size_t(0.15 * clipRate) && from + i < out.size(); ++i) {
            const double s = double(i) / clipRate;
            out[from + i] += float(0.3 * std::exp(-s / 0.04) *
                                   std::sin(2 * std::numbers::pi * (90 - 200 * s) * s));
        }
        const std::size_t hat = std::size_t((t + beat / 2) * clipRate);
        float previous = 0;
        for (std::size_t i = 0; i < std::size_t(0.03 * clipRate) && hat + i < out.size(); ++i) {
            const float w = white(random);
            out[hat + i] +=
                float(0.05 * std::exp(-double(i) / (0.008 * clipRate))) * (w - previous);
            previous = w;
        }
    }
    const double most = peakOf(out);
    if (most > 0)
        for (float& v : out)
            v = float(v * 0.5 / most);
    return out;
}

} // namespace ixo::test
